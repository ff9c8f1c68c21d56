#include "TestSupport.h"

#include "core/Globals.h"
#include "kits/ExifImageHeader.h"
#include "recording/FileMetadata.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>

#include <unistd.h>

namespace {

QStringList g_log;

void collect(QtMsgType, const QMessageLogContext&, const QString& message) { g_log.append(message); }

struct LogCapture
{
    LogCapture()
    {
        g_log.clear();
        m_previous = qInstallMessageHandler(collect);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QtMessageHandler m_previous;
};

// An independent bitwise CRC-32 (no table), to check the program's.
quint32 referenceCrc(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Chunk
{
    QByteArray type;
    QByteArray data;
    quint32 crc = 0;
};

QList<Chunk> chunksOf(const QByteArray& png)
{
    QList<Chunk> chunks;
    int at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(png.constData()) + at);
        if (at + 12 + qint64(length) > png.size())
            break;
        Chunk chunk;
        chunk.type = png.mid(at + 4, 4);
        chunk.data = png.mid(at + 8, int(length));
        chunk.crc = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(png.constData()) + at + 8 + length);
        chunks.append(chunk);
        at += 12 + int(length);
    }
    return chunks;
}

QImage pattern()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(8, 8, 20, 16, Qt::red);
    painter.fillRect(30, 20, 20, 20, Qt::blue);
    return image;
}

QString writePng(const QString& path)
{
    pattern().save(path, "PNG");
    return path;
}

QStringList typesOf(const QList<Chunk>& chunks)
{
    QStringList types;
    for (const Chunk& c : chunks)
        types.append(QString::fromLatin1(c.type));
    return types;
}

} // namespace

class TestFileMetadata : public QObject
{
    Q_OBJECT

private slots:
    void crcOfIend()
    {
        QCOMPARE(pngCrc32("IEND"), 0xAE426082u);
        const QByteArray data = QByteArrayLiteral("eXIf") + QByteArray(300, '\x5a');
        QCOMPARE(pngCrc32(data), referenceCrc(data));
    }

    void pngGainsExifChunkAfterIhdr()
    {
        QTemporaryDir dir;
        const QString path = writePng(dir.filePath(QStringLiteral("shot.png")));
        LogCapture log;
        updateFileMetadata(path);

        const QByteArray after = tovi::test::readFile(path);
        const QList<Chunk> chunks = chunksOf(after);
        QVERIFY(chunks.size() >= 4);
        QCOMPARE(chunks.at(0).type, QByteArray("IHDR"));
        QCOMPARE(chunks.at(1).type, QByteArray("eXIf"));
        QCOMPARE(chunks.at(1).crc, referenceCrc(chunks.at(1).type + chunks.at(1).data));
        QVERIFY(chunks.at(1).data.startsWith("II"));
        QCOMPARE(typesOf(chunks).count(QStringLiteral("eXIf")), 1);
        QCOMPARE(chunks.last().type, QByteArray("IEND"));
        for (const Chunk& chunk : chunks)
            QCOMPARE(chunk.crc, referenceCrc(chunk.type + chunk.data));

        ExifImageHeader header;
        QVERIFY(header.read(chunks.at(1).data));
        QCOMPARE(header.imageTags().value(ExifImageHeader::Software).toString(),
                 QStringLiteral("Tovi %1").arg(Globals::versionWithOs()));
        QVERIFY(header.extendedTags().contains(ExifImageHeader::DateTimeOriginal));

        QImageReader reader(path);
        QCOMPARE(reader.text(QStringLiteral("Software")), Globals::appNameWithVersion());
        QCOMPARE(reader.text(QStringLiteral("OS")), Globals::osPrettyName());
        QVERIFY(reader.text(QStringLiteral("Comment")).startsWith(serviceWebDomain() + QLatin1Char(' ')));
        QCOMPARE(reader.text(QStringLiteral("Description")), reader.text(QStringLiteral("Comment")));
        QVERIFY(!reader.text(QStringLiteral("CreationTime")).isEmpty());
        QCOMPARE(reader.read().convertToFormat(QImage::Format_RGB32), pattern());
        QVERIFY(g_log.contains(QStringLiteral("PNG: found eXIf chunk, %1B, CRC: %2")
                                   .arg(chunks.at(1).data.size())
                                   .arg(chunks.at(1).crc)));
    }

    void pathsChooseTheirBranch_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("exifChunk");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("upper-case .PNG") << "shot.PNG" << false << false << "not yet supported";
        QTest::newRow("x.jpg.png") << "x.jpg.png" << true << false << "";
        QTest::newRow("plain .png") << "plain.png" << true << true << "PNG: found IHDR chunk";
    }

    void pathsChooseTheirBranch()
    {
        QFETCH(QString, name);
        QFETCH(bool, changed);
        QFETCH(bool, exifChunk);
        QFETCH(QString, logLine);
        QTemporaryDir dir;
        const QString path = writePng(dir.filePath(name));
        const QByteArray before = tovi::test::readFile(path);
        LogCapture log;
        updateFileMetadata(path);
        const QByteArray after = tovi::test::readFile(path);
        QCOMPARE(after != before, changed);
        QCOMPARE(typesOf(chunksOf(after)).contains(QStringLiteral("eXIf")), exifChunk);
        if (changed) {
            QImageReader reader(path);
            reader.setFormat("png");
            QCOMPARE(reader.text(QStringLiteral("Software")), Globals::appNameWithVersion());
        }
        if (!logLine.isEmpty())
            QVERIFY2(!g_log.filter(logLine).isEmpty(), qPrintable(g_log.join('\n')));
    }

    void chunkRunningPastTheEndLeavesFileAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.png"));
        QByteArray png = tovi::test::readFile(writePng(path));
        // IHDR claims more bytes than the file has.
        qToBigEndian<quint32>(0x7FFFFFF0u, reinterpret_cast<uchar*>(png.data()) + 8);
        QVERIFY(tovi::test::writeFile(path, png));
        LogCapture log;
        updateFileMetadata(path);
        QCOMPARE(tovi::test::readFile(path), png);
        QVERIFY(!g_log.filter(QStringLiteral("runs past the end")).isEmpty());
    }

    void notPngSignatureLogged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fake.png"));
        QVERIFY(tovi::test::writeFile(path, "GIF89a not a png at all"));
        LogCapture log;
        updateFileMetadata(path);
        QCOMPARE(tovi::test::readFile(path), QByteArray("GIF89a not a png at all"));
        QVERIFY(!g_log.filter(QStringLiteral("checking signature failed at i: 0")).isEmpty());
    }

    void readOnlyFolderLeavesPngIntact()
    {
        QTemporaryDir dir(QStringLiteral("/tmp/tovi-readonly-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString path = writePng(dir.filePath(QStringLiteral("kept.png")));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther
                                        | QFile::ReadGroup | QFile::WriteGroup);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
                                              | QFile::ReadGroup | QFile::ExeGroup);
        const QByteArray before = tovi::test::readFile(path);
        if (geteuid() == 0) {
            // Root writes anywhere: run the writer as an ordinary user.
            QProcess child;
            child.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                         QStringLiteral(METADATA_CHILD), path});
            QVERIFY(child.waitForFinished(20000));
            QCOMPARE(child.exitCode(), 0);
        } else {
            updateFileMetadata(path);
        }
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(tovi::test::readFile(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.png")});
    }

    void mp4IsOnlyInspected()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("testsrc2=size=64x48:rate=10:duration=1"),
                      QStringLiteral("-metadata"), QStringLiteral("description=hello"), QStringLiteral("-c:v"),
                      QStringLiteral("libx264"), path});
        QVERIFY(ffmpeg.waitForFinished(60000));
        const QByteArray before = tovi::test::readFile(path);
        QVERIFY(!before.isEmpty());
        LogCapture log;
        updateFileMetadata(path);
        QCOMPARE(tovi::test::readFile(path), before);
        for (const char* atom : {"ftyp", "moov", "trak", "mdia", "stbl", "mdat"})
            QVERIFY2(!g_log.filter(QStringLiteral("MP4: found %1 atom,").arg(QLatin1String(atom))).isEmpty(), atom);
        QVERIFY2(g_log.contains(QStringLiteral("description=hello")), qPrintable(g_log.join('\n')));
        QVERIFY(g_log.contains(QStringLiteral("major_brand=isom")));
    }

    void atomSizes()
    {
        auto box = [](quint32 size, const char* type, int payload) {
            QByteArray bytes(4, '\0');
            qToBigEndian<quint32>(size, reinterpret_cast<uchar*>(bytes.data()));
            return bytes + QByteArray(type, 4) + QByteArray(payload, 'x');
        };
        // moov (a container) holds a 3-byte-sized box that advances by its header only, then
        // a free box; a box of size 0 ends the walk before "late".
        QByteArray data = box(16, "ftyp", 8) + box(8 + 8 + 16, "moov", 0) + box(3, "odd1", 0) + box(16, "free", 8)
                          + box(0, "stop", 0) + box(8, "late", 0);
        QBuffer buffer(&data);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QStringList seen;
        walkMp4Atoms(&buffer, [&](const QByteArray& type, quint32 size) {
            seen.append(QStringLiteral("%1:%2").arg(QString::fromLatin1(type)).arg(size));
        });
        QCOMPARE(seen, (QStringList{"ftyp:16", "moov:32", "odd1:3", "free:16"}));
    }

    void sizePastTheEndStopsAtTheEnd()
    {
        QByteArray data(4, '\0');
        qToBigEndian<quint32>(1000, reinterpret_cast<uchar*>(data.data()));
        data += "mdat" + QByteArray(20, 'x');
        QBuffer buffer(&data);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        int visits = 0;
        walkMp4Atoms(&buffer, [&](const QByteArray&, quint32) { ++visits; });
        QCOMPARE(visits, 1);
        QVERIFY(buffer.atEnd());
    }
};

TOVI_TEST_MAIN(TestFileMetadata)
#include "tst_filemetadata.moc"
