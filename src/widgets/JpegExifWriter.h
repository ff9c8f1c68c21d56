#pragma once

#include "widgets/JpgExif.h"

class QIODevice;

// The program's EXIF segment in its JPEG files: the Software text and the moment the picture
// was taken, in an APP1 segment that replaces an existing EXIF segment or follows the APP0
// segment. Works on a random-access device open for reading and writing (in practice a buffer
// over freshly encoded bytes) and rewrites it from the start, shortening it when the result is
// shorter. Data that is not a sound JPEG, or whose EXIF segment is damaged, is left untouched.
// Reentrant: touches only the device it is given.

// Opens the device read-write (a buffer keeps its bytes) and writes the program's segment:
// the current local time and "Tovi <version with OS>". Leaves the device open.
void jpgExif(QIODevice* device);

// The device must be open for reading and writing.
void writeJpegExif(QIODevice* device);
void writeJpegExif(QIODevice* device, const JpgExif& exif);
