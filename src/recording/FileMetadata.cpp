#include "recording/FileMetadata.h"

#include "core/Globals.h"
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
#include <QSaveFile>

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

// Re-encodes the image with the program's text entries, through a temporary file.
void reencodePng(const QString& path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        qInfo().noquote() << "updateFileMetadata: can't re-encode" << path << ":" << out.errorString();
        return;
    }
    QImageWriter writer(&out, QFileInfo(path).suffix().toLatin1());
    const QString now = nowText();
    writer.setText(QStringLiteral("CreationTime"), now);
    writer.setText(QStringLiteral("Software"), Globals::appNameWithVersion());
    writer.setText(QStringLiteral("OS"), Globals::osPrettyName());
    const QString comment = serviceWebDomain() + QLatin1Char(' ') + now;
    writer.setText(QStringLiteral("Comment"), comment);
    if (writer.supportsOption(QImageIOHandler::Description))
        writer.setText(QStringLiteral("Description"), comment);
    if (!writer.write(image) || !out.commit()) {
        qInfo().noquote() << "updateFileMetadata: re-encoding" << path << "failed, file left as it was:"
                          << writer.errorString() << out.errorString();
        out.cancelWriting();
    }
}

void stampPng(QFile* file)
{
    file->seek(0);
    const QByteArray original = file->readAll();
    file->close();

    ExifImageHeader header;
    stampExifHeader(header);
    QByteArray exif;
    QBuffer buffer(&exif);
    if (!buffer.open(QIODevice::WriteOnly) || !header.write(&buffer))
        return;
    buffer.close();

    const QByteArray stamped = insertPngExifChunk(original, exif);
    if (stamped.isEmpty())
        return;
    QSaveFile out(file->fileName());
    if (!out.open(QIODevice::WriteOnly) || out.write(stamped) != stamped.size() || !out.commit()) {
        qInfo().noquote() << "updateFileMetadata: can't write" << file->fileName()
                          << ", file left as it was:" << out.errorString();
        out.cancelWriting();
    }
}

} // namespace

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
    const bool png = path.contains(QLatin1String(".png"));
    if (png)
        reencodePng(path);

    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    if (path.contains(QLatin1String(".jpg"))) {
        writeJpegExif(&file);
    } else if (png) {
        stampPng(&file);
    } else if (path.contains(QLatin1String(".mp4"))) {
        walkMp4Atoms(&file);
        file.close();
        logContainerMetadata(path);
    } else {
        qInfo().noquote() << "updating metadata for" << QStringLiteral("\"%1\"").arg(path) << "not yet supported";
    }
}
