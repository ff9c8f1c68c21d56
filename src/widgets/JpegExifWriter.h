#pragma once

#include "widgets/JpgExif.h"

#include <QSize>

class ExifImageHeader;
class QDateTime;
class QIODevice;
class QString;

// The program's EXIF segment in its JPEG files: the Software text and the moment the picture
// was taken, in an APP1 segment that replaces an existing EXIF segment or follows the APP0
// segment. Works on a random-access device open for reading and writing (in practice a buffer
// over freshly encoded bytes) and rewrites it from the start, shortening it when the result is
// shorter. Data that is not a sound JPEG, or whose EXIF segment is damaged, is left untouched.
// Reentrant: touches only the device it is given.

// The two entries every stamp of the program carries: DateTimeOriginal and Software. The first
// form stamps now and "Tovi <version with OS>"; the second the given values, as they are.
void stampExifHeader(ExifImageHeader& header);
void stampExifHeader(ExifImageHeader& header, const QDateTime& date, const QString& software);
// The entries the Exif standard requires of every header, each only where the header lacks it:
// resolution (72 dpi), YCbCr positioning, Exif and FlashPix versions, components, colour space,
// and the picture's size when `pixels` is valid.
void stampRequiredExifTags(ExifImageHeader& header, const QSize& pixels = QSize());

// Opens the device read-write (a buffer keeps its bytes) and writes the program's segment:
// the current local time and "Tovi <version with OS>". Leaves the device open.
void jpgExif(QIODevice* device);

// The device must be open for reading and writing.
void writeJpegExif(QIODevice* device);
void writeJpegExif(QIODevice* device, const JpgExif& exif);
