#include "widgets/PictureHeader.h"

#include <algorithm>

namespace {

int byteAt(const QByteArray& bytes, int at)
{
    return uchar(bytes.at(at));
}

int bigEndian16(const QByteArray& bytes, int at)
{
    return (byteAt(bytes, at) << 8) | byteAt(bytes, at + 1);
}

int littleEndian16(const QByteArray& bytes, int at)
{
    return byteAt(bytes, at) | (byteAt(bytes, at + 1) << 8);
}

qint64 bigEndian32(const QByteArray& bytes, int at)
{
    return (qint64(byteAt(bytes, at)) << 24) | (byteAt(bytes, at + 1) << 16) | (byteAt(bytes, at + 2) << 8)
           | byteAt(bytes, at + 3);
}

QSize pngSize(const QByteArray& bytes)
{
    // Signature, then the first chunk, which must be IHDR: length, type, width, height.
    if (bytes.size() < 24 || bytes.mid(12, 4) != "IHDR")
        return QSize();
    const qint64 width = bigEndian32(bytes, 16);
    const qint64 height = bigEndian32(bytes, 20);
    // PNG allows 2^31 - 1; anything that large is refused by the caller's cap anyway.
    if (width <= 0 || height <= 0 || width > 0x7fffffff || height > 0x7fffffff)
        return QSize();
    return QSize(int(width), int(height));
}

QSize jpegSize(const QByteArray& bytes)
{
    int i = 2;
    while (i + 3 < bytes.size()) {
        if (byteAt(bytes, i) != 0xff)
            return QSize();
        // Markers may be padded with any number of fill bytes.
        while (i + 1 < bytes.size() && byteAt(bytes, i + 1) == 0xff)
            ++i;
        if (i + 3 >= bytes.size())
            return QSize();
        const int marker = byteAt(bytes, i + 1);
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            i += 2;
            continue;
        }
        // Image data or the end before any frame header: nothing to size.
        if (marker == 0xd9 || marker == 0xda)
            return QSize();
        const int length = bigEndian16(bytes, i + 2);
        if (length < 2)
            return QSize();
        // Frame headers: every SOFn except DHT (c4), JPG (c8) and DAC (cc).
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (length < 7 || i + 8 >= bytes.size())
                return QSize();
            const int height = bigEndian16(bytes, i + 5);
            const int width = bigEndian16(bytes, i + 7);
            // A height of 0 means "given later by a DNL marker": not sized here, not decoded.
            if (width <= 0 || height <= 0)
                return QSize();
            return QSize(width, height);
        }
        i += 2 + length;
    }
    return QSize();
}

QSize gifSize(const QByteArray& bytes)
{
    // Header (6), logical screen: width, height, flags, background, aspect (7).
    if (bytes.size() < 13)
        return QSize();
    const int screenWidth = littleEndian16(bytes, 6);
    const int screenHeight = littleEndian16(bytes, 8);
    const int flags = byteAt(bytes, 10);
    int i = 13;
    if (flags & 0x80)
        i += 3 * (1 << ((flags & 0x07) + 1));
    // The decoder sizes its canvas by the screen, or by the first frame when the screen says 0:
    // both are read, and the larger of each side counts.
    while (i < bytes.size()) {
        const int block = byteAt(bytes, i);
        if (block == 0x21) {
            // Extension: label, then sub-blocks up to an empty one.
            i += 2;
            while (i < bytes.size() && byteAt(bytes, i) != 0)
                i += byteAt(bytes, i) + 1;
            ++i;
            continue;
        }
        if (block != 0x2c || i + 9 >= bytes.size())
            return QSize();
        const int frameWidth = littleEndian16(bytes, i + 5);
        const int frameHeight = littleEndian16(bytes, i + 7);
        const int width = std::max(screenWidth, frameWidth);
        const int height = std::max(screenHeight, frameHeight);
        if (width <= 0 || height <= 0)
            return QSize();
        return QSize(width, height);
    }
    return QSize();
}

} // namespace

PictureHeader PictureHeader::read(const QByteArray& bytes)
{
    PictureHeader header;
    if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8))) {
        header.format = Png;
        header.size = pngSize(bytes);
    } else if (bytes.startsWith(QByteArray("\xff\xd8\xff", 3))) {
        header.format = Jpeg;
        header.size = jpegSize(bytes);
    } else if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) {
        header.format = Gif;
        header.size = gifSize(bytes);
    }
    return header;
}

const char* PictureHeader::formatName() const
{
    switch (format) {
    case Png:
        return "png";
    case Jpeg:
        return "jpeg";
    case Gif:
        return "gif";
    case Unknown:
        break;
    }
    return nullptr;
}
