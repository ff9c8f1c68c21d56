#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

class QIODevice;

// One value of an EXIF tag as stored: its TIFF type, count and raw bytes (in the byte order of
// the header it came from).
struct ExifValue
{
    enum Type : quint16 {
        Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, SignedByte = 6, Undefined = 7,
        SignedShort = 8, SignedLong = 9, SignedRational = 10, Float = 11, Double = 12,
    };

    quint16 type = 0;
    quint32 count = 0;
    QByteArray bytes;

    // The text of an ASCII value, up to its terminating zero; empty for other types.
    QString toString() const;
};

// The EXIF header of an image: the tags of IFD 0 ("image tags") and of the Exif sub-IFD
// ("extended tags"), read from a TIFF block or from the APP1 segment of a JPEG. The input is
// untrusted (images from the network): every offset and count is checked against the block,
// and a malformed header loads as "no header". Reentrant; one object per thread.
class ExifImageHeader
{
public:
    // Tags the program uses (fixed numbers of the Exif standard).
    enum Tag : quint16 {
        Software = 305,
        ExifIfdPointer = 34665,
        DateTimeOriginal = 36867,
    };

    void clear();

    // Reads a TIFF block ("II" or "MM", 42, IFD offsets) from the device's current position.
    bool read(QIODevice* device);
    bool read(const QByteArray& tiff);
    // Walks a JPEG from the device's current position (which must be its start-of-image marker)
    // to its EXIF APP1 segment and reads the TIFF block in it. False when there is none.
    bool loadFromJpeg(QIODevice* device);

    const QMap<quint16, ExifValue>& imageTags() const { return m_imageTags; }
    const QMap<quint16, ExifValue>& extendedTags() const { return m_extendedTags; }

private:
    QMap<quint16, ExifValue> m_imageTags;
    QMap<quint16, ExifValue> m_extendedTags;
};
