#include "kits/ExifImageHeader.h"

#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QtEndian>

#include <algorithm>

namespace {

// An APP1 segment holds at most 64 KiB; a TIFF block read on its own is capped likewise, with
// room to spare.
constexpr qint64 kMaxTiffSize = 1 << 20;
// More entries than this in one IFD is not a header written by a camera or a program.
constexpr int kMaxEntries = 1000;

int typeSize(quint16 type)
{
    switch (type) {
    case ExifValue::Byte:
    case ExifValue::Ascii:
    case ExifValue::SignedByte:
    case ExifValue::Undefined:
        return 1;
    case ExifValue::Short:
    case ExifValue::SignedShort:
        return 2;
    case ExifValue::Long:
    case ExifValue::SignedLong:
    case ExifValue::Float:
        return 4;
    case ExifValue::Rational:
    case ExifValue::SignedRational:
    case ExifValue::Double:
        return 8;
    default:
        return 0;
    }
}

// The unit in which a type's numbers change byte order (a rational is two longs).
int swapUnit(quint16 type)
{
    return type == ExifValue::Rational || type == ExifValue::SignedRational ? 4 : typeSize(type);
}

class TiffReader
{
public:
    explicit TiffReader(const QByteArray& data) : m_data(data) {}

    bool header(quint32* ifd0)
    {
        if (m_data.size() < 8)
            return false;
        if (m_data.startsWith("II"))
            m_littleEndian = true;
        else if (m_data.startsWith("MM"))
            m_littleEndian = false;
        else
            return false;
        if (u16(2) != 42)
            return false;
        *ifd0 = u32(4);
        return true;
    }

    // The entries of the IFD at `offset`; false when the IFD does not fit in the block. Values
    // that lie outside the block are skipped and mark the block as damaged. `next` receives the
    // offset of the following IFD.
    bool ifd(quint32 offset, QMap<quint16, ExifValue>* tags, quint32* next = nullptr)
    {
        if (!fits(offset, 2)) {
            m_damaged = true;
            return false;
        }
        const int entries = u16(offset);
        if (entries > kMaxEntries || !fits(qint64(offset) + 2, qint64(entries) * 12)) {
            m_damaged = true;
            return false;
        }
        for (int i = 0; i < entries; ++i) {
            const quint32 entry = offset + 2 + quint32(i) * 12;
            ExifValue value;
            const quint16 tag = u16(entry);
            value.type = u16(entry + 2);
            value.count = u32(entry + 4);
            const int unit = typeSize(value.type);
            if (unit == 0)
                continue; // an unknown type is skipped, as the standard asks of readers
            const qint64 length = qint64(unit) * value.count;
            // Values of up to four bytes sit in the entry itself, longer ones at an offset.
            const qint64 at = length <= 4 ? qint64(entry) + 8 : qint64(u32(entry + 8));
            if (!fits(at, length)) {
                m_damaged = true;
                continue;
            }
            value.bytes = m_data.mid(int(at), int(length));
            if (!m_littleEndian)
                toLittleEndian(&value.bytes, swapUnit(value.type));
            tags->insert(tag, value);
        }
        // A missing next-IFD offset at the very end of the block reads as "none".
        const quint32 nextField = offset + 2 + quint32(entries) * 12;
        if (next)
            *next = fits(nextField, 4) ? u32(nextField) : 0;
        return true;
    }

    // Follows the chain of IFDs after IFD 0 (thumbnails) only to check it: every link must lie
    // inside the block and none may come back to an IFD already seen.
    void checkChain(quint32 ifd0, quint32 next, quint32 exifIfd)
    {
        QList<quint32> seen{ifd0};
        if (exifIfd != 0)
            seen.append(exifIfd);
        while (next != 0) {
            if (seen.contains(next) || seen.size() > 64) {
                m_damaged = true;
                return;
            }
            seen.append(next);
            QMap<quint16, ExifValue> ignored;
            quint32 after = 0;
            if (!ifd(next, &ignored, &after))
                return;
            next = after;
        }
    }

    bool damaged() const { return m_damaged; }
    void setDamaged() { m_damaged = true; }

private:
    static void toLittleEndian(QByteArray* bytes, int unit)
    {
        if (unit < 2)
            return;
        for (int i = 0; i + unit <= bytes->size(); i += unit)
            std::reverse(bytes->begin() + i, bytes->begin() + i + unit);
    }
    bool fits(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset + length <= m_data.size();
    }
    quint16 u16(quint32 offset) const
    {
        const auto* p = reinterpret_cast<const uchar*>(m_data.constData()) + offset;
        return m_littleEndian ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    }
    quint32 u32(quint32 offset) const
    {
        const auto* p = reinterpret_cast<const uchar*>(m_data.constData()) + offset;
        return m_littleEndian ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    }

    const QByteArray& m_data;
    bool m_littleEndian = true;
    bool m_damaged = false;
};

quint32 longValue(const ExifValue& value)
{
    if (value.type != ExifValue::Long || value.bytes.size() != 4)
        return 0;
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(value.bytes.constData()));
}

// Tags whose values are offsets into the block they were read from (or data addressed by such
// offsets, like a maker note's inner offsets); a header written anew cannot keep them valid.
bool holdsOffsets(quint16 tag)
{
    switch (tag) {
    case 273:   // StripOffsets
    case 279:   // StripByteCounts
    case 324:   // TileOffsets
    case 325:   // TileByteCounts
    case 330:   // SubIFDs
    case 513:   // JPEGInterchangeFormat
    case 514:   // JPEGInterchangeFormatLength
    case ExifImageHeader::ExifIfdPointer:
    case 34853: // GPS IFD pointer
    case 37500: // MakerNote
    case 40965: // Interoperability IFD pointer
        return true;
    default:
        return false;
    }
}

void putU16(QByteArray* out, int at, quint16 value)
{
    qToLittleEndian<quint16>(value, reinterpret_cast<uchar*>(out->data()) + at);
}

void putU32(QByteArray* out, int at, quint32 value)
{
    qToLittleEndian<quint32>(value, reinterpret_cast<uchar*>(out->data()) + at);
}

// Appends one IFD at the end of `out` (its offset is out's size, kept even) followed by its
// long values. Returns the position of each entry's value field, by tag.
QMap<quint16, int> appendIfd(QByteArray* out, const QMap<quint16, ExifValue>& tags)
{
    QMap<quint16, int> fields;
    const int start = out->size();
    const int entries = tags.size();
    int data = start + 2 + entries * 12 + 4;
    out->resize(data);
    putU16(out, start, quint16(entries));
    int entry = start + 2;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it, entry += 12) {
        const ExifValue& value = it.value();
        putU16(out, entry, it.key());
        putU16(out, entry + 2, value.type);
        putU32(out, entry + 4, value.count);
        std::fill(out->begin() + entry + 8, out->begin() + entry + 12, '\0');
        fields.insert(it.key(), entry + 8);
        if (value.bytes.size() <= 4) {
            std::copy(value.bytes.cbegin(), value.bytes.cend(), out->begin() + entry + 8);
        } else {
            putU32(out, entry + 8, quint32(data));
            out->append(value.bytes);
            if (out->size() % 2)
                out->append('\0'); // values start on word boundaries
            data = out->size();
        }
    }
    putU32(out, start + 2 + entries * 12, 0); // no next IFD: we write no thumbnail
    return fields;
}

QMap<quint16, ExifValue> writableTags(const QMap<quint16, ExifValue>& tags)
{
    QMap<quint16, ExifValue> result;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        const ExifValue& value = it.value();
        if (holdsOffsets(it.key()) || typeSize(value.type) == 0
            || qint64(typeSize(value.type)) * value.count != value.bytes.size())
            continue;
        result.insert(it.key(), value);
    }
    return result;
}

bool readByte(QIODevice* device, uchar* byte)
{
    char c;
    if (!device->getChar(&c))
        return false;
    *byte = uchar(c);
    return true;
}

} // namespace

QString ExifValue::toString() const
{
    if (type != Ascii)
        return QString();
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

ExifValue ExifValue::fromText(const QString& text)
{
    ExifValue value;
    value.type = Ascii;
    value.bytes = text.toUtf8();
    const int end = value.bytes.indexOf('\0');
    if (end >= 0)
        value.bytes.truncate(end);
    value.bytes.append('\0');
    value.count = quint32(value.bytes.size());
    return value;
}

ExifValue ExifValue::fromDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return fromText(QString());
    return fromText(dateTime.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
}

ExifValue ExifValue::fromLong(quint32 number)
{
    ExifValue value;
    value.type = Long;
    value.count = 1;
    value.bytes.resize(4);
    qToLittleEndian<quint32>(number, reinterpret_cast<uchar*>(value.bytes.data()));
    return value;
}

ExifValue ExifValue::fromShort(quint16 number)
{
    ExifValue value;
    value.type = Short;
    value.count = 1;
    value.bytes.resize(2);
    qToLittleEndian<quint16>(number, reinterpret_cast<uchar*>(value.bytes.data()));
    return value;
}

ExifValue ExifValue::fromRational(quint32 numerator, quint32 denominator)
{
    ExifValue value;
    value.type = Rational;
    value.count = 1;
    value.bytes.resize(8);
    qToLittleEndian<quint32>(numerator, reinterpret_cast<uchar*>(value.bytes.data()));
    qToLittleEndian<quint32>(denominator, reinterpret_cast<uchar*>(value.bytes.data()) + 4);
    return value;
}

ExifValue ExifValue::fromUndefined(const QByteArray& bytes)
{
    ExifValue value;
    value.type = Undefined;
    value.count = quint32(bytes.size());
    value.bytes = bytes;
    return value;
}

void ExifImageHeader::clear()
{
    m_imageTags.clear();
    m_extendedTags.clear();
    m_intact = true;
}

bool ExifImageHeader::read(QIODevice* device)
{
    if (!device || !device->isReadable())
        return false;
    return read(device->read(kMaxTiffSize));
}

bool ExifImageHeader::read(const QByteArray& tiff)
{
    clear();
    TiffReader reader(tiff);
    quint32 ifd0 = 0;
    quint32 next = 0;
    if (!reader.header(&ifd0) || !reader.ifd(ifd0, &m_imageTags, &next)) {
        clear();
        m_intact = false;
        return false;
    }
    quint32 exifIfd = 0;
    const auto pointer = m_imageTags.constFind(ExifIfdPointer);
    if (pointer != m_imageTags.constEnd()) {
        exifIfd = longValue(*pointer);
        if (exifIfd == 0 || exifIfd == ifd0)
            reader.setDamaged(); // a wrong type, or an IFD that contains itself
        else
            reader.ifd(exifIfd, &m_extendedTags);
    }
    reader.checkChain(ifd0, next, exifIfd);
    m_intact = !reader.damaged();
    return true;
}

void ExifImageHeader::setImageTag(quint16 tag, const ExifValue& value)
{
    m_imageTags.insert(tag, value);
}

void ExifImageHeader::setExtendedTag(quint16 tag, const ExifValue& value)
{
    m_extendedTags.insert(tag, value);
}

QByteArray ExifImageHeader::toTiff() const
{
    QByteArray out("II\x2A\0\x08\0\0\0", 8);
    QMap<quint16, ExifValue> image = writableTags(m_imageTags);
    const QMap<quint16, ExifValue> extended = writableTags(m_extendedTags);
    if (!extended.isEmpty())
        image.insert(ExifIfdPointer, ExifValue::fromLong(0)); // filled in once the IFD is placed
    const QMap<quint16, int> fields = appendIfd(&out, image);
    if (!extended.isEmpty()) {
        putU32(&out, fields.value(ExifIfdPointer), quint32(out.size()));
        appendIfd(&out, extended);
    }
    return out;
}

bool ExifImageHeader::write(QIODevice* device) const
{
    if (!device || !device->isWritable())
        return false;
    const QByteArray tiff = toTiff();
    return device->write(tiff) == tiff.size();
}

bool ExifImageHeader::loadFromJpeg(QIODevice* device)
{
    clear();
    if (!device || !device->isReadable())
        return false;
    if (device->read(2) != QByteArray("\xFF\xD8", 2))
        return false;
    for (;;) {
        uchar byte = 0;
        if (!readByte(device, &byte) || byte != 0xFF)
            return false;
        // Any number of fill bytes may precede a marker.
        do {
            if (!readByte(device, &byte))
                return false;
        } while (byte == 0xFF);
        const uchar marker = byte;
        if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan: no EXIF before them
            return false;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) // no length field
            continue;
        uchar high = 0;
        uchar low = 0;
        if (!readByte(device, &high) || !readByte(device, &low))
            return false;
        const int length = (high << 8) | low;
        if (length < 2)
            return false;
        const QByteArray payload = device->read(length - 2);
        if (payload.size() != length - 2)
            return false;
        static const QByteArray exifId("Exif\0\0", 6);
        if (marker == 0xE1 && payload.startsWith(exifId))
            return read(payload.mid(exifId.size()));
    }
}
