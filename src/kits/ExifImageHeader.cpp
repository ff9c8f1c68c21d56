#include "kits/ExifImageHeader.h"

#include <QIODevice>
#include <QtEndian>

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

    // The entries of the IFD at `offset`; false when the IFD does not fit in the block.
    bool ifd(quint32 offset, QMap<quint16, ExifValue>* tags)
    {
        if (!fits(offset, 2))
            return false;
        const int entries = u16(offset);
        if (entries > kMaxEntries || !fits(qint64(offset) + 2, qint64(entries) * 12))
            return false;
        for (int i = 0; i < entries; ++i) {
            const quint32 entry = offset + 2 + quint32(i) * 12;
            ExifValue value;
            const quint16 tag = u16(entry);
            value.type = u16(entry + 2);
            value.count = u32(entry + 4);
            const int unit = typeSize(value.type);
            if (unit == 0)
                continue;
            const qint64 length = qint64(unit) * value.count;
            // Values of up to four bytes sit in the entry itself, longer ones at an offset.
            const qint64 at = length <= 4 ? qint64(entry) + 8 : qint64(u32(entry + 8));
            if (!fits(at, length))
                continue;
            value.bytes = m_data.mid(int(at), int(length));
            tags->insert(tag, value);
        }
        return true;
    }

    quint32 longValue(const ExifValue& value) const
    {
        if (value.bytes.size() < 4)
            return 0;
        const auto* p = reinterpret_cast<const uchar*>(value.bytes.constData());
        return m_littleEndian ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    }

private:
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
};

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

void ExifImageHeader::clear()
{
    m_imageTags.clear();
    m_extendedTags.clear();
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
    if (!reader.header(&ifd0) || !reader.ifd(ifd0, &m_imageTags)) {
        clear();
        return false;
    }
    const auto pointer = m_imageTags.constFind(ExifIfdPointer);
    if (pointer != m_imageTags.constEnd() && pointer->type == ExifValue::Long)
        reader.ifd(reader.longValue(*pointer), &m_extendedTags);
    return true;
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
