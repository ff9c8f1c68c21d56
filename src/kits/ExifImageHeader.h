#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

class QDateTime;
class QIODevice;

// One value of an EXIF tag: its TIFF type, count and raw bytes. Multi-byte numbers are held in
// little-endian order whatever the order of the header they came from, so values can move into
// a header we write ourselves.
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

    // An ASCII value of the text, with its terminating zero counted.
    static ExifValue fromText(const QString& text);
    // An ASCII value "yyyy:MM:dd HH:mm:ss" (count 20); an invalid date-time gives an empty text.
    static ExifValue fromDateTime(const QDateTime& dateTime);
    static ExifValue fromLong(quint32 value);
    static ExifValue fromShort(quint16 value);
    static ExifValue fromRational(quint32 numerator, quint32 denominator);
    // Raw bytes, as the version tags and the components configuration hold them.
    static ExifValue fromUndefined(const QByteArray& bytes);
};

// The EXIF header of an image: the tags of IFD 0 ("image tags") and of the Exif sub-IFD
// ("extended tags"), read from a TIFF block or from the APP1 segment of a JPEG, and written back
// as a little-endian TIFF block. The input is untrusted (images from the network): every offset
// and count is checked against the block. A block whose IFD 0 does not fit loads as "no header";
// smaller faults (a value or IFD out of range, IFDs that point back at each other) are skipped
// on reading and reported by `isIntact`. Reentrant; one object per thread.
class ExifImageHeader
{
public:
    // Tags the program uses (fixed numbers of the Exif standard).
    enum Tag : quint16 {
        XResolution = 282,
        YResolution = 283,
        ResolutionUnit = 296,
        Software = 305,
        YCbCrPositioning = 531,
        ExifIfdPointer = 34665,
        ExifVersion = 36864,
        DateTimeOriginal = 36867,
        ComponentsConfiguration = 37121,
        FlashpixVersion = 40960,
        ColorSpace = 40961,
        PixelXDimension = 40962,
        PixelYDimension = 40963,
    };

    void clear();

    // Reads a TIFF block ("II" or "MM", 42, IFD offsets) from the device's current position.
    bool read(QIODevice* device);
    bool read(const QByteArray& tiff);
    // Walks a JPEG from the device's current position (which must be its start-of-image marker)
    // to its EXIF APP1 segment and reads the TIFF block in it. False when there is none.
    bool loadFromJpeg(QIODevice* device);
    // False when the last read met a fault that `read` stepped over.
    bool isIntact() const { return m_intact; }

    const QMap<quint16, ExifValue>& imageTags() const { return m_imageTags; }
    const QMap<quint16, ExifValue>& extendedTags() const { return m_extendedTags; }
    void setImageTag(quint16 tag, const ExifValue& value);
    void setExtendedTag(quint16 tag, const ExifValue& value);

    // The TIFF block: "II", 42, IFD 0 at offset 8 with its entries in ascending tag order and the
    // pointer to the Exif IFD (when there are extended tags), next-IFD offset 0, then the Exif
    // IFD; values longer than 4 bytes follow their IFD on even offsets. Tags that hold offsets
    // into the block they came from (strips, thumbnails, sub-IFDs, maker notes) are left out:
    // their offsets would point into nothing.
    QByteArray toTiff() const;
    bool write(QIODevice* device) const;

private:
    QMap<quint16, ExifValue> m_imageTags;
    QMap<quint16, ExifValue> m_extendedTags;
    bool m_intact = true;
};
