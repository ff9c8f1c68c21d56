#include "widgets/JpegExifWriter.h"

#include "core/Globals.h"
#include "kits/ExifImageHeader.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QFileDevice>
#include <QHash>
#include <QSize>
#include <QtEndian>

namespace {

// The identifier that starts the payload of an EXIF APP1 segment (fixed by the Exif standard).
const QByteArray& exifId()
{
    static const QByteArray id("Exif\0\0", 6);
    return id;
}

// A segment's length field is 16 bits and counts itself.
constexpr int kMaxPayload = 0xFFFF - 2;

struct Segment
{
    quint16 marker = 0;
    QByteArray payload;
    // Written back with a length field (also when the payload is empty).
    bool hasLength = false;
};

struct ScannedJpeg
{
    QList<Segment> segments;
    QByteArray entropyData;
    // The EXIF APP1 segment that gets the new payload; -1 when there is none.
    int exifIndex = -1;
    ExifImageHeader header;
    // From the frame header; invalid when none was met.
    QSize pixels;
};

// For log texts only.
const QHash<quint16, QString>& markerNames()
{
    static const QHash<quint16, QString> names{
        {0xFFD8, QStringLiteral("SOI")}, {0xFFC0, QStringLiteral("SOF0")},
        {0xFFC2, QStringLiteral("SOF2")}, {0xFFC4, QStringLiteral("DHT")},
        {0xFFDB, QStringLiteral("DQT")}, {0xFFDD, QStringLiteral("DRI")},
        {0xFFDA, QStringLiteral("SOS")}, {0xFFD0, QStringLiteral("RST")},
        {0xFFE0, QStringLiteral("APP")}, {0xFFE1, QStringLiteral("EXIF")},
        {0xFFFE, QStringLiteral("COM")}, {0xFFD9, QStringLiteral("EOI")},
    };
    return names;
}

quint16 u16At(const QByteArray& data, int at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(data.constData()) + at);
}

bool isNamedSegment(quint16 marker)
{
    return marker == 0xFFC0 || marker == 0xFFC2 || marker == 0xFFC4 || marker == 0xFFDB
        || marker == 0xFFDD || marker == 0xFFFE;
}

// Markers followed by a length field: frame headers and tables (0xFFC0 to 0xFFCF, 0xFFDA to
// 0xFFDF), application segments (0xFFE0 to 0xFFEF) and the reserved 0xFFF0 to 0xFFFE.
bool hasLengthField(quint16 marker)
{
    return (marker >= 0xFFC0 && marker <= 0xFFCF) || (marker >= 0xFFDA && marker <= 0xFFFE);
}

void logSegment(quint16 marker, int length)
{
    const QString id = QString::number(marker);
    const QString hex = QString::number(marker, 16);
    if (marker == 0xFFD8 || marker == 0xFFD9) {
        qInfo().noquote() << QStringLiteral("JPEG::%1 segment detected, segmentId %2 (0x%3), no payload")
                                 .arg(markerNames().value(marker), id, hex);
    } else if (isNamedSegment(marker) || marker == 0xFFDA) {
        qInfo().noquote() << QStringLiteral("JPEG::%1 segment detected, segmentId %2 (0x%3), %4B")
                                 .arg(markerNames().value(marker), id, hex)
                                 .arg(length);
    } else if (marker <= 0xFFD7 && !hasLengthField(marker)) {
        qInfo().noquote() << QStringLiteral("JPEG::RST%1 segment detected, segmentId %2 (0x%3), no payload")
                                 .arg(int(marker) - 0xFFD0)
                                 .arg(id, hex);
    } else if (marker >= 0xFFC0 && marker <= 0xFFCF) {
        qInfo().noquote() << QStringLiteral("JPEG::SOF%1 segment detected, segmentId %2 (0x%3), %4B")
                                 .arg(int(marker) - 0xFFC0)
                                 .arg(id, hex)
                                 .arg(length);
    } else if (marker >= 0xFFDC && marker <= 0xFFEF) {
        qInfo().noquote() << QStringLiteral("JPEG::APP%1 segment detected, segmentId %2 (0x%3), %4B")
                                 .arg(int(marker) - 0xFFE0)
                                 .arg(id, hex)
                                 .arg(length);
    }
}

// Walks the JPEG's segments. Everything between the end of the scan header and the last two
// bytes is the entropy-coded data (markers inside it, as in a progressive JPEG, travel with
// it); the last two bytes are the final marker. False, with `error` set, when the data is
// not a sound JPEG or its EXIF segment is damaged.
bool scan(const QByteArray& data, ScannedJpeg* jpeg, QString* error)
{
    const int size = data.size();
    int at = 0;
    bool sawEoi = false;
    while (at < size) {
        if (size - at < 2) {
            *error = QStringLiteral("truncated marker at offset %1").arg(at);
            return false;
        }
        const quint16 marker = u16At(data, at);
        if (marker < 0xFF00) {
            *error = QStringLiteral("no marker at offset %1").arg(at);
            return false;
        }
        if (marker == 0xFFFF) { // a fill byte before a marker
            at += 1;
            continue;
        }
        at += 2;
        Segment segment;
        segment.marker = marker;
        int length = 0;
        if (hasLengthField(marker)) {
            if (size - at < 2) {
                *error = QStringLiteral("truncated length of marker 0x%1 at offset %2")
                             .arg(QString::number(marker, 16))
                             .arg(at - 2);
                return false;
            }
            length = u16At(data, at);
            if (length < 2 || length > size - at) {
                *error = QStringLiteral("length %1 of marker 0x%2 at offset %3 runs past the end")
                             .arg(length)
                             .arg(QString::number(marker, 16))
                             .arg(at - 2);
                return false;
            }
            segment.hasLength = true;
            segment.payload = data.mid(at + 2, length - 2);
            at += length;
        }
        logSegment(marker, length);
        // Baseline to lossless frame headers (not DHT, JPG, DAC): precision, height, width.
        if (marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFC8 && marker != 0xFFCC
            && segment.payload.size() >= 5 && !jpeg->pixels.isValid())
            jpeg->pixels = QSize(u16At(segment.payload, 3), u16At(segment.payload, 1));

        if (marker == 0xFFE1 && segment.payload.startsWith(exifId())) {
            if (jpeg->exifIndex < 0) {
                if (!jpeg->header.read(segment.payload.mid(exifId().size()))
                    || !jpeg->header.isIntact()) {
                    *error = QStringLiteral("damaged EXIF segment at offset %1").arg(at - length - 2);
                    return false;
                }
                jpeg->exifIndex = jpeg->segments.size();
            } else {
                // A second EXIF segment would contradict the one we write: it goes.
                continue;
            }
        }
        jpeg->segments.append(segment);
        sawEoi = marker == 0xFFD9;

        if (marker == 0xFFDA) {
            const int available = size - at;
            if (available < 2) {
                *error = QStringLiteral("no data after the scan header");
                return false;
            }
            jpeg->entropyData = data.mid(at, available - 2);
            qInfo().noquote() << QStringLiteral("%1 bytes of entropy-coded data").arg(available - 2);
            at = size - 2;
            Segment last;
            last.marker = u16At(data, at);
            logSegment(last.marker, 0);
            jpeg->segments.append(last);
            return true;
        }
    }
    if (!sawEoi) {
        *error = QStringLiteral("the data ends before the image does");
        return false;
    }
    return true;
}

void appendU16(QByteArray* out, int value)
{
    out->append(char((value >> 8) & 0xFF));
    out->append(char(value & 0xFF));
}

QByteArray assemble(const ScannedJpeg& jpeg, const QByteArray& exifPayload)
{
    QByteArray out;
    bool inserted = false;
    for (int i = 0; i < jpeg.segments.size(); ++i) {
        const Segment& segment = jpeg.segments.at(i);
        const bool isExif = i == jpeg.exifIndex;
        if (isExif)
            qInfo("JPEG: EXIF was present, replacing with new one...");
        appendU16(&out, segment.marker);
        if (segment.hasLength) {
            const QByteArray& data = isExif ? exifPayload : segment.payload;
            appendU16(&out, data.size() + 2);
            out.append(data);
        }
        if (segment.marker == 0xFFE0 && segment.hasLength && jpeg.exifIndex < 0 && !inserted) {
            qInfo("JPEG: no EXIF was present, inserting new one after APP0...");
            appendU16(&out, 0xFFE1);
            appendU16(&out, exifPayload.size() + 2);
            out.append(exifPayload);
            inserted = true;
        } else if (segment.marker == 0xFFDA && segment.hasLength) {
            out.append(jpeg.entropyData);
        }
    }
    return out;
}

bool canShorten(QIODevice* device)
{
    return qobject_cast<QBuffer*>(device) || qobject_cast<QFileDevice*>(device);
}

bool setSize(QIODevice* device, qint64 size)
{
    if (auto* buffer = qobject_cast<QBuffer*>(device)) {
        if (buffer->buffer().size() > size)
            buffer->buffer().resize(int(size));
        return true;
    }
    if (auto* file = qobject_cast<QFileDevice*>(device))
        return file->flush() && (file->size() == size || file->resize(size));
    return device->size() == size;
}

bool overwrite(QIODevice* device, const QByteArray& bytes)
{
    return device->seek(0) && device->write(bytes) == bytes.size() && setSize(device, bytes.size());
}

void writeExif(QIODevice* device, const QDateTime& date, const QString& software)
{
    if (!device || device->isSequential())
        return;
    {
        QDataStream stream(device);
        stream.setByteOrder(QDataStream::BigEndian);
        quint16 start = 0;
        stream >> start;
        if (stream.status() != QDataStream::Ok || start != 0xFFD8)
            return;
        quint16 next = 0;
        stream >> next;
        if (next == 0xFFE0)
            qInfo("detected JFIF");
    }
    if (!device->isWritable()) {
        qWarning("writeJpegExif: the device is not open for writing; left unchanged");
        return;
    }
    if (!device->seek(0)) {
        qWarning().noquote() << "writeJpegExif: can't seek:" << device->errorString();
        return;
    }
    const QByteArray original = device->readAll();

    ScannedJpeg jpeg;
    QString error;
    if (!scan(original, &jpeg, &error)) {
        qWarning().noquote() << "writeJpegExif: not a sound JPEG, left unchanged:" << error;
        return;
    }

    stampExifHeader(jpeg.header, date, software);
    stampRequiredExifTags(jpeg.header, jpeg.pixels);
    QByteArray tiff;
    QBuffer buffer(&tiff);
    if (!buffer.open(QIODevice::WriteOnly))
        return;
    const bool written = jpeg.header.write(&buffer);
    buffer.close();
    const QByteArray exifPayload = exifId() + tiff;
    if (!written || exifPayload.size() > kMaxPayload) {
        qWarning().noquote() << "writeJpegExif: the EXIF segment does not fit (" << exifPayload.size()
                             << "bytes); left unchanged";
        return;
    }

    const QByteArray result = assemble(jpeg, exifPayload);
    if (result.size() < original.size() && !canShorten(device)) {
        qWarning("writeJpegExif: the result is shorter and this device can't be shortened; left unchanged");
        return;
    }
    if (!overwrite(device, result)) {
        qWarning().noquote() << "writeJpegExif: writing failed, restoring the original bytes:"
                             << device->errorString();
        if (!overwrite(device, original))
            qWarning().noquote() << "writeJpegExif: restoring failed:" << device->errorString();
    }
}

} // namespace

void stampExifHeader(ExifImageHeader& header)
{
    stampExifHeader(header, QDateTime::currentDateTime(), QStringLiteral("Tovi %1").arg(Globals::versionWithOs()));
}

void stampRequiredExifTags(ExifImageHeader& header, const QSize& pixels)
{
    auto image = [&header](quint16 tag, const ExifValue& value) {
        if (!header.imageTags().contains(tag))
            header.setImageTag(tag, value);
    };
    auto extended = [&header](quint16 tag, const ExifValue& value) {
        if (!header.extendedTags().contains(tag))
            header.setExtendedTag(tag, value);
    };
    // Fixed values of the Exif standard: 2 = inches, 1 = centred, 1 = sRGB; Y, Cb, Cr.
    image(ExifImageHeader::XResolution, ExifValue::fromRational(72, 1));
    image(ExifImageHeader::YResolution, ExifValue::fromRational(72, 1));
    image(ExifImageHeader::ResolutionUnit, ExifValue::fromShort(2));
    image(ExifImageHeader::YCbCrPositioning, ExifValue::fromShort(1));
    extended(ExifImageHeader::ExifVersion, ExifValue::fromUndefined(QByteArrayLiteral("0232")));
    extended(ExifImageHeader::ComponentsConfiguration, ExifValue::fromUndefined(QByteArray("\x01\x02\x03\x00", 4)));
    extended(ExifImageHeader::FlashpixVersion, ExifValue::fromUndefined(QByteArrayLiteral("0100")));
    extended(ExifImageHeader::ColorSpace, ExifValue::fromShort(1));
    if (pixels.isValid()) {
        header.setExtendedTag(ExifImageHeader::PixelXDimension, ExifValue::fromLong(quint32(pixels.width())));
        header.setExtendedTag(ExifImageHeader::PixelYDimension, ExifValue::fromLong(quint32(pixels.height())));
    }
}

void stampExifHeader(ExifImageHeader& header, const QDateTime& date, const QString& software)
{
    header.setExtendedTag(ExifImageHeader::DateTimeOriginal, ExifValue::fromDateTime(date));
    header.setImageTag(ExifImageHeader::Software, ExifValue::fromText(software));
}

void jpgExif(QIODevice* device)
{
    // An already open device that can't be written would only be reopened behind its owner's back.
    if (!device || (device->isOpen() && !device->isWritable())
        || !device->open(QIODevice::ReadWrite)) {
        qWarning("jpgExif not open");
        return;
    }
    writeJpegExif(device);
}

void writeJpegExif(QIODevice* device)
{
    writeExif(device, QDateTime::currentDateTime(), QStringLiteral("Tovi %1").arg(Globals::versionWithOs()));
}

void writeJpegExif(QIODevice* device, const JpgExif& exif)
{
    writeExif(device, exif.date, exif.software);
}
