#include "TestSupport.h"

#include "core/Globals.h"
#include "kits/ExifImageHeader.h"
#include "widgets/ImageDownloader.h"
#include "widgets/JpegExifWriter.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

struct SegmentInfo
{
    int marker;
    int offset;
    QByteArray payload;
};

// The segments of a JPEG up to and including its scan header.
QList<SegmentInfo> segmentsOf(const QByteArray& jpeg)
{
    QList<SegmentInfo> result;
    int at = 2;
    while (at + 4 <= jpeg.size()) {
        const int marker = qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(jpeg.constData()) + at);
        const int length = qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(jpeg.constData()) + at + 2);
        result.append({marker, at, jpeg.mid(at + 4, length - 2)});
        if (marker == 0xFFDA)
            break;
        at += 2 + length;
    }
    return result;
}

int countMarker(const QByteArray& jpeg, int marker)
{
    int n = 0;
    for (const SegmentInfo& s : segmentsOf(jpeg))
        n += s.marker == marker;
    return n;
}

QByteArray freshJpeg()
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x + y) * 2));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// The JPEG with an extra segment right after its APP0 segment.
QByteArray withSegmentAfterApp0(const QByteArray& jpeg, int marker, const QByteArray& payload)
{
    const SegmentInfo app0 = segmentsOf(jpeg).first();
    Q_ASSERT(app0.marker == 0xFFE0);
    const int end = app0.offset + 4 + app0.payload.size();
    QByteArray segment(4, '\0');
    qToBigEndian<quint16>(quint16(marker), reinterpret_cast<uchar*>(segment.data()));
    qToBigEndian<quint16>(quint16(payload.size() + 2), reinterpret_cast<uchar*>(segment.data()) + 2);
    return jpeg.left(end) + segment + payload + jpeg.mid(end);
}

QByteArray withExif(const QByteArray& jpeg, const QByteArray& tiff)
{
    return withSegmentAfterApp0(jpeg, 0xFFE1, QByteArray("Exif\0\0", 6) + tiff);
}

QByteArray rewritten(const QByteArray& jpeg, const JpgExif& exif)
{
    QByteArray bytes = jpeg;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    writeJpegExif(&buffer, exif);
    return bytes;
}

// Software "Tovi", DateTimeOriginal 2021:03:04 05:06:07, laid out by hand.
const QByteArray& goldenTiff()
{
    static const QByteArray bytes = [] {
        const unsigned char raw[] = {
            'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,
            // IFD 0: two entries
            0x02, 0x00,
            0x31, 0x01, 0x02, 0x00, 0x05, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00, // Software @38
            0x69, 0x87, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, // Exif IFD @44
            0x00, 0x00, 0x00, 0x00,
            'T', 'o', 'v', 'i', 0x00, 0x00, // value, padded to an even offset
            // Exif IFD: one entry
            0x01, 0x00,
            0x03, 0x90, 0x02, 0x00, 0x14, 0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00, // date @62
            0x00, 0x00, 0x00, 0x00,
            '2', '0', '2', '1', ':', '0', '3', ':', '0', '4', ' ',
            '0', '5', ':', '0', '6', ':', '0', '7', 0x00,
        };
        return QByteArray(reinterpret_cast<const char*>(raw), sizeof raw);
    }();
    return bytes;
}

QByteArray patched(QByteArray bytes, int at, const QByteArray& with)
{
    bytes.replace(at, with.size(), with);
    return bytes;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, reinterpret_cast<uchar*>(b.data()));
    return b;
}

const JpgExif kGoldenExif{QStringLiteral("Tovi"), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7))};

} // namespace

class TestExif : public QObject
{
    Q_OBJECT
private slots:
    void tiffBlockLayout()
    {
        ExifImageHeader header;
        header.setImageTag(ExifImageHeader::Software, ExifValue::fromText(kGoldenExif.software));
        header.setExtendedTag(ExifImageHeader::DateTimeOriginal, ExifValue::fromDateTime(kGoldenExif.date));
        QCOMPARE(header.toTiff().toHex(' '), goldenTiff().toHex(' '));

        // The same entries land in the JPEG, right after APP0, behind the Exif identifier,
        // with those every Exif header must have.
        const QByteArray jpeg = freshJpeg();
        const QByteArray out = rewritten(jpeg, kGoldenExif);
        const QList<SegmentInfo> segments = segmentsOf(out);
        QCOMPARE(segments.at(0).marker, 0xFFE0);
        QCOMPARE(segments.at(1).marker, 0xFFE1);
        stampRequiredExifTags(header, QSize(64, 48));
        QCOMPARE(segments.at(1).payload.toHex(' '), (QByteArray("Exif\0\0", 6) + header.toTiff()).toHex(' '));
    }

    // What a validator asks of an Exif header: no warning for the program's JPEG files, none for
    // the eXIf chunk of its PNG files either (see the metadata suite).
    void validatorFindsNothingMissing()
    {
        const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
        QVERIFY2(!exiftool.isEmpty(), "exiftool is missing (scripts/deps.sh)");
        QByteArray bytes = freshJpeg();
        QBuffer buffer(&bytes);
        jpgExif(&buffer);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shot.jpg"));
        QVERIFY(tovi::test::writeFile(path, bytes));
        QProcess validate;
        validate.start(exiftool, {QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-a"),
                                  QStringLiteral("-s"), path});
        QVERIFY(validate.waitForFinished(30000));
        const QString report = QString::fromUtf8(validate.readAllStandardOutput());
        QVERIFY2(report.contains(QStringLiteral("Validate") ) && report.contains(QStringLiteral(": OK")),
                 qPrintable(report));
        QVERIFY2(!report.contains(QStringLiteral("Warning")), qPrintable(report));

        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        ExifImageHeader header;
        QVERIFY(header.loadFromJpeg(&device));
        QCOMPARE(header.extendedTags().value(ExifImageHeader::ExifVersion).bytes, QByteArray("0232"));
        QCOMPARE(header.extendedTags().value(ExifImageHeader::PixelXDimension).bytes, le32(64));
        QCOMPARE(header.extendedTags().value(ExifImageHeader::PixelYDimension).bytes, le32(48));
        QCOMPARE(header.imageTags().value(ExifImageHeader::ResolutionUnit).bytes, QByteArray("\x02\0", 2));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("software");
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("short") << "Tovi" << QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7));
        QTest::newRow("four bytes in the entry") << "Tov" << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59));
        QTest::newRow("empty software") << "" << QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5));
        QTest::newRow("long software")
            << QStringLiteral("Tovi 1.2.3 Debian GNU/Linux 12 (bookworm) ").repeated(5)
            << QDateTime(QDate(2024, 2, 29), QTime(12, 0, 0));
        QTest::newRow("invalid date") << "Tovi 9" << QDateTime();
    }
    void roundTrip()
    {
        QFETCH(QString, software);
        QFETCH(QDateTime, date);
        const QByteArray jpeg = freshJpeg();
        const QByteArray out = rewritten(jpeg, JpgExif{software, date});

        const JpgExif back = ImageDownloader::readExif(out);
        QCOMPARE(back.software, software);
        QCOMPARE(back.date, date);
        QVERIFY(!QImage::fromData(out, "JPEG").isNull());

        QBuffer device;
        device.setData(out);
        device.open(QIODevice::ReadOnly);
        ExifImageHeader header;
        QVERIFY(header.loadFromJpeg(&device));
        QVERIFY(header.isIntact());
        const ExifValue stored = header.extendedTags().value(ExifImageHeader::DateTimeOriginal);
        QCOMPARE(stored.type, quint16(ExifValue::Ascii));
        QCOMPARE(stored.count, date.isValid() ? 20u : 1u);
    }

    void insertsAfterApp0()
    {
        const QByteArray jpeg = freshJpeg();
        QCOMPARE(countMarker(jpeg, 0xFFE1), 0);
        QDateTime before = QDateTime::currentDateTime();
        before.setTime(QTime(before.time().hour(), before.time().minute(), before.time().second()));

        QByteArray bytes = jpeg;
        QBuffer buffer(&bytes);
        jpgExif(&buffer);
        QVERIFY(buffer.isOpen());
        const QDateTime after = QDateTime::currentDateTime();

        const JpgExif exif = ImageDownloader::readExif(bytes);
        QCOMPARE(exif.software, QStringLiteral("Tovi %1").arg(Globals::versionWithOs()));
        QVERIFY2(exif.date >= before && exif.date <= after, qPrintable(exif.date.toString()));

        // APP0 as before, the new segment, then everything else byte for byte.
        const SegmentInfo app0 = segmentsOf(jpeg).first();
        const int app0End = app0.offset + 4 + app0.payload.size();
        const SegmentInfo app1 = segmentsOf(bytes).at(1);
        QCOMPARE(app1.marker, 0xFFE1);
        QCOMPARE(app1.offset, app0End);
        QVERIFY(app1.payload.startsWith(QByteArray("Exif\0\0II", 8)));
        const int inserted = 4 + app1.payload.size();
        QCOMPARE(bytes.size(), jpeg.size() + inserted);
        QCOMPARE(bytes.left(app0End), jpeg.left(app0End));
        QCOMPARE(bytes.mid(app0End + inserted), jpeg.mid(app0End));
        QVERIFY(!QImage::fromData(bytes, "JPEG").isNull());
    }

    void secondRunReplaces()
    {
        const QByteArray once = rewritten(freshJpeg(), kGoldenExif);
        const QByteArray twice = rewritten(once, kGoldenExif);
        QCOMPARE(countMarker(twice, 0xFFE1), 1);
        QCOMPARE(twice, once);
    }

    // A longer EXIF segment in a big-endian header, with a tag of its own, replaced by ours:
    // the result is shorter and must end where the image ends.
    void replaceShortens_data()
    {
        QTest::addColumn<bool>("onFile");
        QTest::newRow("buffer") << false;
        QTest::newRow("file") << true;
    }
    void replaceShortens()
    {
        QFETCH(bool, onFile);
        // MM, IFD 0 with Software (long text) and Orientation (SHORT 6), no Exif IFD.
        const QByteArray text = QByteArray("An old camera firmware ").repeated(20) + '\0';
        QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
        tiff += QByteArray("\0\x02", 2);
        tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12);           // Orientation 6
        tiff += QByteArray("\x01\x31\0\x02", 4) + QByteArray(4, '\0') + QByteArray(4, '\0');
        tiff += QByteArray(4, '\0');                                              // no next IFD
        qToBigEndian<quint32>(quint32(text.size()), reinterpret_cast<uchar*>(tiff.data()) + 8 + 2 + 12 + 4);
        qToBigEndian<quint32>(quint32(tiff.size()), reinterpret_cast<uchar*>(tiff.data()) + 8 + 2 + 12 + 8);
        tiff += text;
        const QByteArray original = withExif(freshJpeg(), tiff);
        QCOMPARE(ImageDownloader::readExif(original).software, QString::fromLatin1(text.chopped(1)));

        QByteArray out;
        if (onFile) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("shot.jpg"));
            QVERIFY(tovi::test::writeFile(path, original));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            writeJpegExif(&file, kGoldenExif);
            file.close();
            out = tovi::test::readFile(path);
        } else {
            out = rewritten(original, kGoldenExif);
        }

        QVERIFY(out.size() < original.size());
        QVERIFY(out.endsWith(QByteArray("\xFF\xD9", 2)));
        QCOMPARE(countMarker(out, 0xFFE1), 1);
        QCOMPARE(ImageDownloader::readExif(out).software, kGoldenExif.software);
        QCOMPARE(ImageDownloader::readExif(out).date, kGoldenExif.date);
        QVERIFY(!QImage::fromData(out, "JPEG").isNull());

        // The camera's own tag travels on, now little endian.
        QBuffer device;
        device.setData(out);
        device.open(QIODevice::ReadOnly);
        ExifImageHeader header;
        QVERIFY(header.loadFromJpeg(&device));
        QCOMPARE(header.imageTags().value(274).bytes, QByteArray("\x06\0", 2));
    }

    void otherApp1Kept()
    {
        const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41);
        const QByteArray jpeg = withSegmentAfterApp0(freshJpeg(), 0xFFE1, xmp);
        const QByteArray out = rewritten(jpeg, kGoldenExif);
        QList<QByteArray> app1;
        for (const SegmentInfo& s : segmentsOf(out))
            if (s.marker == 0xFFE1)
                app1.append(s.payload);
        QCOMPARE(app1.size(), 2);
        QVERIFY(app1.at(0).startsWith("Exif"));
        QCOMPARE(app1.at(1), xmp);
        QCOMPARE(ImageDownloader::readExif(out).software, kGoldenExif.software);
    }

    void secondExifSegmentDropped()
    {
        const QByteArray jpeg = withExif(withExif(freshJpeg(), goldenTiff()), goldenTiff());
        QCOMPARE(countMarker(jpeg, 0xFFE1), 2);
        const QByteArray out = rewritten(jpeg, JpgExif{QStringLiteral("Other"), kGoldenExif.date});
        QCOMPARE(countMarker(out, 0xFFE1), 1);
        QCOMPARE(ImageDownloader::readExif(out).software, QStringLiteral("Other"));
    }

    void bytesAfterEndKept()
    {
        const QByteArray jpeg = freshJpeg() + QByteArray("trailing");
        const QByteArray out = rewritten(jpeg, kGoldenExif);
        QVERIFY(out.endsWith("trailing"));
        ExifImageHeader header;
        stampExifHeader(header, kGoldenExif.date, kGoldenExif.software);
        stampRequiredExifTags(header, QSize(64, 48));
        QCOMPARE(out.size(), jpeg.size() + 4 + 6 + header.toTiff().size());
    }

    void withoutApp0Unchanged()
    {
        const QByteArray jpeg = freshJpeg();
        const SegmentInfo app0 = segmentsOf(jpeg).first();
        const QByteArray noApp0 = jpeg.left(2) + jpeg.mid(app0.offset + 4 + app0.payload.size());
        QCOMPARE(rewritten(noApp0, kGoldenExif), noApp0);
    }

    void notJpegUntouched()
    {
        const QByteArray png("\x89PNG\r\n\x1a\n0000", 12);
        QCOMPARE(rewritten(png, kGoldenExif), png);
        QCOMPARE(rewritten(QByteArray(), kGoldenExif), QByteArray());
    }

    void readOnlyDeviceUntouched()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shot.jpg"));
        const QByteArray jpeg = freshJpeg();
        QVERIFY(tovi::test::writeFile(path, jpeg));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::ignoreMessage(QtWarningMsg, "jpgExif not open");
        jpgExif(&file);
        file.close();
        QCOMPARE(tovi::test::readFile(path), jpeg);

        QByteArray bytes = jpeg;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QTest::ignoreMessage(QtWarningMsg, "jpgExif not open");
        jpgExif(&buffer);
        QCOMPARE(bytes, jpeg);
    }

    void malformedRefused_data()
    {
        QTest::addColumn<QByteArray>("input");
        const QByteArray jpeg = freshJpeg();
        const QList<SegmentInfo> segments = segmentsOf(jpeg);
        const SegmentInfo app0 = segments.first();
        const int app0End = app0.offset + 4 + app0.payload.size();
        const SegmentInfo sos = segments.last();
        const QByteArray g = goldenTiff();

        QTest::newRow("cut inside a marker") << QByteArray("\xFF\xD8\xFF", 3);
        QTest::newRow("cut inside a length") << jpeg.left(app0End + 3);
        QTest::newRow("cut inside a table") << jpeg.left(app0End + 20);
        QTest::newRow("length past the end") << patched(jpeg, app0.offset + 2, QByteArray("\xFF\xF0", 2));
        QTest::newRow("length below two") << patched(jpeg, app0.offset + 2, QByteArray("\0\x01", 2));
        QTest::newRow("no marker between segments")
            << jpeg.left(app0End) + QByteArray("\x12\x34", 2) + jpeg.mid(app0End);
        QTest::newRow("odd byte between segments")
            << jpeg.left(app0End) + QByteArray("\x00", 1) + jpeg.mid(app0End);
        QTest::newRow("ends after the scan header") << jpeg.left(sos.offset + 4 + sos.payload.size() + 1);
        QTest::newRow("ends before any image") << jpeg.left(app0End);
        QTest::newRow("exif not tiff") << withExif(jpeg, patched(g, 0, "XX"));
        QTest::newRow("exif empty") << withExif(jpeg, QByteArray());
        QTest::newRow("exif IFD 0 out of range") << withExif(jpeg, patched(g, 4, le32(0x10000)));
        QTest::newRow("exif entry count past the end") << withExif(jpeg, patched(g, 8, QByteArray("\xFF\x00", 2)));
        QTest::newRow("exif value out of range") << withExif(jpeg, patched(g, 18, le32(0xFFFFFFF0)));
        QTest::newRow("exif count overflows") << withExif(jpeg, patched(g, 14, le32(0x7FFFFFFF)));
        QTest::newRow("exif IFD pointer out of range") << withExif(jpeg, patched(g, 30, le32(5000)));
        QTest::newRow("exif IFD pointer loops to IFD 0") << withExif(jpeg, patched(g, 30, le32(8)));
        QTest::newRow("next IFD loops to IFD 0") << withExif(jpeg, patched(g, 34, le32(8)));
        QTest::newRow("next IFD is the exif IFD") << withExif(jpeg, patched(g, 34, le32(44)));
        QTest::newRow("next IFD out of range") << withExif(jpeg, patched(g, 34, le32(70000)));
    }
    void malformedRefused()
    {
        QFETCH(QByteArray, input);
        for (bool onFile : {false, true}) {
            QByteArray out;
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^writeJpegExif: ")));
            if (onFile) {
                QTemporaryDir dir;
                const QString path = dir.filePath(QStringLiteral("bad.jpg"));
                QVERIFY(tovi::test::writeFile(path, input));
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite));
                writeJpegExif(&file);
                file.close();
                out = tovi::test::readFile(path);
            } else {
                out = rewritten(input, kGoldenExif);
            }
            QCOMPARE(out.toHex(), input.toHex());
        }
    }
};

TOVI_TEST_MAIN(TestExif)
#include "tst_exif.moc"
