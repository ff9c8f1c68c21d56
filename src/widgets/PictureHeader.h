#pragma once

#include <QByteArray>
#include <QSize>

// What the first bytes of a downloaded picture say: its format, told by the magic bytes alone
// (never by a file name, a content type or an image plugin's guess), and its size, read from the
// header by this class before any decoder sees the bytes. Only the raster formats the service
// serves are known: PNG, JPEG and GIF. Any other bytes (vector or compressed formats, which
// inflate or open further files while a plugin only measures them) read as Unknown.
// Thread-safe (no state).
struct PictureHeader
{
    enum Format { Unknown, Png, Jpeg, Gif };

    Format format = Unknown;
    // The largest canvas the decoder will allocate for the first frame; invalid when the header
    // is cut short or malformed.
    QSize size;

    static PictureHeader read(const QByteArray& bytes);

    bool isValid() const { return format != Unknown && size.isValid() && !size.isEmpty(); }
    qint64 pixels() const { return isValid() ? qint64(size.width()) * size.height() : 0; }
    // The Qt image format name of the decoder to use: "png", "jpeg" or "gif"; null for Unknown.
    const char* formatName() const;
};
