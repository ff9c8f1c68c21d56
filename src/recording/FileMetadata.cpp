#include "recording/FileMetadata.h"

#include "core/Globals.h"
#include "core/WholeFile.h"
#include "kits/ExifImageHeader.h"
#include "widgets/JpegExifWriter.h"

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <array>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

const char kPngSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

const char* const kMp4Containers[] = {"moov", "moof", "mfra", "skip", "meta", "trak", "mvex", "traf",
                                      "udta", "dinf", "ipro", "edts", "mdia", "sinf", "minf", "stbl"};

const std::array<quint32, 256>& crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

QString nowText() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

quint32 u32At(const QByteArray& data, qint64 at)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

void appendU32(QByteArray* out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->append(char((value >> shift) & 0xFF));
}

struct PngChunk
{
    QByteArray type;
    quint32 length = 0;
    quint32 crc = 0;
    qint64 end = 0; // offset just past the CRC
};

// The chunk at `at`, or false when its header or its declared length runs past the end.
bool readChunk(const QByteArray& png, qint64 at, PngChunk* chunk)
{
    if (png.size() - at < 12)
        return false;
    chunk->length = u32At(png, at);
    chunk->type = png.mid(int(at) + 4, 4);
    if (qint64(chunk->length) > png.size() - at - 12) {
        qInfo().noquote() << QStringLiteral("PNG: %1 chunk of %2B runs past the end of the file, walk ends")
                                 .arg(QString::fromLatin1(chunk->type))
                                 .arg(chunk->length);
        return false;
    }
    chunk->crc = u32At(png, at + 8 + chunk->length);
    chunk->end = at + 12 + chunk->length;
    qInfo().noquote() << QStringLiteral("PNG: found %1 chunk, %2B, CRC: %3")
                             .arg(QString::fromLatin1(chunk->type))
                             .arg(chunk->length)
                             .arg(chunk->crc);
    return true;
}

bool hasPngSignature(const QByteArray& bytes)
{
    for (int i = 0; i < 8; ++i) {
        if (i >= bytes.size() || bytes.at(i) != kPngSignature[i]) {
            qInfo() << "checking signature failed at i:" << i << "file is not PNG" << bytes.left(8).toHex(' ')
                    << "vs" << QByteArray(kPngSignature, 8).toHex(' ');
            return false;
        }
    }
    return true;
}

// The program's EXIF block, as the eXIf chunk carries it; empty when it cannot be built.
QByteArray exifBlock(const QSize& pixels = QSize())
{
    ExifImageHeader header;
    stampExifHeader(header);
    stampRequiredExifTags(header, pixels);
    QByteArray exif;
    QBuffer buffer(&exif);
    if (!buffer.open(QIODevice::WriteOnly) || !header.write(&buffer))
        return QByteArray();
    return exif;
}

// The picture as PNG with the program's text entries and, with `exifChunk`, its eXIf chunk.
QByteArray encodePng(const QImage& image, bool exifChunk)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly))
        return QByteArray();
    QImageWriter writer(&buffer, "png");
    const QString now = nowText();
    writer.setText(QStringLiteral("CreationTime"), now);
    writer.setText(QStringLiteral("Software"), Globals::appNameWithVersion());
    writer.setText(QStringLiteral("OS"), Globals::osPrettyName());
    const QString comment = serviceWebDomain() + QLatin1Char(' ') + now;
    writer.setText(QStringLiteral("Comment"), comment);
    if (writer.supportsOption(QImageIOHandler::Description))
        writer.setText(QStringLiteral("Description"), comment);
    if (!writer.write(image))
        return QByteArray();
    buffer.close();
    if (!exifChunk)
        return png;
    const QByteArray exif = exifBlock(image.size());
    const QByteArray stamped = exif.isEmpty() ? QByteArray() : insertPngExifChunk(png, exif);
    // Without the eXIf chunk the text entries still say when and by what.
    return stamped.isEmpty() ? png : stamped;
}

bool writeWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("the picture could not be encoded");
        return false;
    }
    return WholeFile::write(path, bytes, error);
}

// Re-encodes a PNG file's picture with the stamps, once, through a temporary file. A file that
// does not decode is left as it was; its chunks are still walked for the log.
void restampPng(const QString& path, bool exifChunk)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray original = file.readAll();
    file.close();
    QImage image;
    if (!image.loadFromData(original)) {
        if (exifChunk)
            insertPngExifChunk(original, exifBlock());
        return;
    }
    QString error;
    if (!writeWhole(path, encodePng(image, exifChunk), &error))
        qInfo().noquote() << "updateFileMetadata: re-encoding" << path << "failed, file left as it was:" << error;
}

} // namespace

QByteArray pngWithMetadata(const QImage& image) { return encodePng(image, true); }

bool savePngWithMetadata(const QImage& image, const QString& path, QString* error)
{
    return writeWhole(path, pngWithMetadata(image), error);
}

QString serviceWebDomain() { return QStringLiteral("tovi.app"); }

quint32 pngCrc32(const QByteArray& data, quint32 crc)
{
    const auto& table = crcTable();
    crc = ~crc;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

QByteArray insertPngExifChunk(const QByteArray& png, const QByteArray& exif)
{
    if (!hasPngSignature(png))
        return {};
    qint64 at = 8;
    PngChunk chunk;
    while (readChunk(png, at, &chunk)) {
        at = chunk.end;
        if (chunk.type != "IHDR")
            continue;
        QByteArray inserted;
        appendU32(&inserted, quint32(exif.size()));
        const QByteArray typeAndData = QByteArrayLiteral("eXIf") + exif;
        inserted.append(typeAndData);
        appendU32(&inserted, pngCrc32(typeAndData));
        const QByteArray result = png.left(int(at)) + inserted + png.mid(int(at));
        // The rest of the walk only logs, now over the new chunk and whatever followed IHDR.
        while (readChunk(result, at, &chunk))
            at = chunk.end;
        return result;
    }
    return {};
}

void walkMp4Atoms(QIODevice* device, const std::function<void(const QByteArray&, quint32)>& visit)
{
    QDataStream stream(device);
    stream.setByteOrder(QDataStream::BigEndian);
    while (device->bytesAvailable() >= 8) {
        quint32 size = 0;
        stream >> size;
        if (size == 0)
            break;
        const QByteArray type = device->read(4);
        qInfo().noquote() << QStringLiteral("MP4: found %2 atom, %3B").arg(QString::fromLatin1(type)).arg(size);
        if (visit)
            visit(type, size);
        bool container = false;
        for (const char* name : kMp4Containers)
            container = container || type == name;
        if (container)
            continue;
        const qint64 skip = qMin<qint64>(size >= 8 ? size - 8 : 0, device->bytesAvailable());
        if (!device->seek(device->pos() + skip))
            break;
    }
}

void logContainerMetadata(const QString& path)
{
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(input->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        qInfo().noquote() << QStringLiteral("%1=%2").arg(QString::fromUtf8(entry->key), QString::fromUtf8(entry->value));
    avformat_close_input(&input);
}

void updateFileMetadata(const QString& path)
{
    // Fixed: a ".png" anywhere in the name re-encodes; only a name without ".jpg" gets the chunk.
    const bool png = path.contains(QLatin1String(".png"));
    const bool jpeg = path.contains(QLatin1String(".jpg"));
    if (png) {
        restampPng(path, !jpeg);
        if (!jpeg)
            return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    if (path.contains(QLatin1String(".jpg"))) {
        writeJpegExif(&file);
    } else if (path.contains(QLatin1String(".mp4"))) {
        walkMp4Atoms(&file);
        file.close();
        logContainerMetadata(path);
    } else {
        qInfo().noquote() << "updating metadata for" << QStringLiteral("\"%1\"").arg(path) << "not yet supported";
    }
}
