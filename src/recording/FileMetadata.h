#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

class QIODevice;
class QImage;

// Stamps of when and by what a saved file was made. PNG files are re-encoded with text entries
// and get an eXIf chunk right after IHDR; JPEG files get the program's EXIF segment; MP4 files
// are only inspected in the log (the encoder writes their metadata). Everything is synchronous,
// reports only to the log and never loses the file: a PNG is rewritten through a temporary file
// that replaces it only when the whole rewrite succeeded. Reentrant.

// The web domain the service runs under; it begins the "Comment" and "Description" texts and is
// the "description" of recorded videos.
QString serviceWebDomain();

void updateFileMetadata(const QString& path);

// The picture as PNG bytes with the stamps updateFileMetadata gives a PNG file, in one encoding;
// empty when it cannot be encoded.
QByteArray pngWithMetadata(const QImage& image);
// Writes the picture with its stamps to `path` through a temporary file: the file appears whole
// or not at all. False with the reason in `error` when it could not be written.
bool savePngWithMetadata(const QImage& image, const QString& path, QString* error = nullptr);

// Logs every entry of a media file's container metadata as "key=value"; silent when the file
// cannot be opened as media.
void logContainerMetadata(const QString& path);

// CRC-32 as PNG chunks use it (ISO 3309): over `data`, continuing from `crc` (0 to begin).
quint32 pngCrc32(const QByteArray& data, quint32 crc = 0);

// Walks the MP4 boxes of the device from its current position, entering the container boxes and
// skipping the payload of the others (never past the end). A box of size 0 ends the walk; sizes
// 1 to 7 advance by the 8-byte header only. `visit` gets each box's type and size; each is also
// logged as "MP4: found <type> atom, <size>B".
void walkMp4Atoms(QIODevice* device, const std::function<void(const QByteArray& type, quint32 size)>& visit = {});

// The PNG bytes with an eXIf chunk holding `exif` inserted right after IHDR, every other chunk
// as it was; each chunk met is logged. Empty when the bytes are not a PNG or no IHDR is found
// before a chunk runs past the end.
QByteArray insertPngExifChunk(const QByteArray& png, const QByteArray& exif);
