#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Options.h"
#include "timetracking/CursorPosBuffer.h"
#include "timetracking/Screenshot.h"
#include "widgets/ImageDownloader.h"
#include "widgets/UiMetrics.h"

#include <QBuffer>
#include <QCursor>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QWidget>

// Offscreen: one 800 x 600 screen, whose grab of the desktop only works while a window covers it.

namespace {

struct JpegSegment
{
    int marker = 0;
    QByteArray payload;
};

// The marker segments before the scan data, in file order.
QList<JpegSegment> jpegSegments(const QByteArray& jpeg)
{
    QList<JpegSegment> segments;
    int at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg.at(at)) == 0xFF) {
        const int marker = 0xFF00 | uchar(jpeg.at(at + 1));
        const int length = (uchar(jpeg.at(at + 2)) << 8) | uchar(jpeg.at(at + 3));
        segments.append({marker, jpeg.mid(at + 4, length - 2)});
        if (marker == 0xFFDA)
            break;
        at += 2 + length;
    }
    return segments;
}

QByteArray quantTables(const QByteArray& jpeg)
{
    QByteArray tables;
    for (const JpegSegment& segment : jpegSegments(jpeg)) {
        if (segment.marker == 0xFFDB)
            tables += segment.payload;
    }
    return tables;
}

QByteArray plainJpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

QImage testPattern(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    return image;
}

QImage transparentCanvas(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// The smallest rectangle holding every pixel that is not fully transparent.
QRect paintedRect(const QImage& image)
{
    QRect rect;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                rect |= QRect(x, y, 1, 1);
        }
    }
    return rect;
}

int whitePixels(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.red() > 200 && colour.green() > 200 && colour.blue() > 200)
                ++count;
        }
    }
    return count;
}

// A frameless window over the whole screen in one colour: something for the grab to see.
class Backdrop : public QWidget
{
public:
    Backdrop()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 255)); }
};

} // namespace

class TestScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void storedFormRoundTrip_data()
    {
        QTest::addColumn<bool>("instant");
        QTest::addColumn<int>("idOwner");
        QTest::newRow("periodic") << false << -1;
        QTest::newRow("instant") << true << 17;
    }
    void storedFormRoundTrip()
    {
        QFETCH(bool, instant);
        QFETCH(int, idOwner);
        Screenshot original;
        original.setDateTime(QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0), Qt::UTC));
        original.setInstant(instant);
        original.setIdOwner(idOwner);
        original.setScreenshot(QByteArray("\xFF\xD8jpeg\0bytes", 12));

        const QVariantMap stored = original.toVariant().toMap();
        QCOMPARE(QSet<QString>(stored.keyBegin(), stored.keyEnd()),
                 (QSet<QString>{"dateTime", "screenshot", "mimetype", "isInstant", "idOwner"}));

        const Screenshot restored = Screenshot::fromVariant(stored);
        QCOMPARE(restored.dateTime(), original.dateTime());
        QCOMPARE(restored.dateTime().timeSpec(), Qt::UTC);
        QCOMPARE(restored.screenshot(), original.screenshot());
        QCOMPARE(restored.mimetype(), QStringLiteral("image/jpeg"));
        QCOMPARE(restored.isInstant(), instant);
        QCOMPARE(restored.idOwner(), idOwner);
        QVERIFY(restored.pixmap().isNull());
    }

    void storedFormMissingKeys()
    {
        const Screenshot restored = Screenshot::fromVariant(QVariantMap{});
        QVERIFY(!restored.dateTime().isValid());
        QVERIFY(restored.isEmpty());
        QVERIFY(restored.mimetype().isEmpty());
        QCOMPARE(restored.isInstant(), false);
        QCOMPARE(restored.idOwner(), -1);
    }

    void trailFadesFromOldestToNewest()
    {
        // Three segments of 100 pixels along y = 50; the cursor image lands past the last one.
        const QList<QPoint> trail{{10, 50}, {110, 50}, {210, 50}, {310, 50}};
        const int expected[3][2] = {{0, 63}, {63, 127}, {127, 191}};
        for (int i = 0; i < 3; ++i) {
            const Screenshot::SegmentAlphas alphas = Screenshot::trailSegmentAlphas(i, trail.size());
            QCOMPARE(alphas.start, expected[i][0]);
            QCOMPARE(alphas.end, expected[i][1]);
        }

        QImage canvas = transparentCanvas({400, 100});
        {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            Screenshot::paintTrailAndCursor(&painter, trail, {}, 1.0);
        }
        // The 2-pixel pen covers rows 49 and 50; the gradient runs along each segment.
        for (int i = 0; i < 3; ++i) {
            const int left = trail.at(i).x();
            for (int offset : {3, 50, 96}) {
                const QColor pixel = canvas.pixelColor(left + offset, 49);
                const double t = (offset + 0.5) / 100.0;
                const int alpha = qRound(expected[i][0] + t * (expected[i][1] - expected[i][0]));
                QVERIFY2(qAbs(pixel.alpha() - alpha) <= 3,
                         qPrintable(QStringLiteral("segment %1 at +%2: alpha %3, expected %4")
                                        .arg(i).arg(offset).arg(pixel.alpha()).arg(alpha)));
                if (pixel.alpha() > 8)
                    QCOMPARE(pixel.red() > 240 && pixel.green() < 15 && pixel.blue() < 15, true);
            }
        }
        QCOMPARE(qAlpha(canvas.pixel(200, 47)), 0);
        QCOMPARE(qAlpha(canvas.pixel(200, 52)), 0);
    }

    void shortTrailDrawsNoLine()
    {
        QImage canvas = transparentCanvas({200, 100});
        {
            QPainter painter(&canvas);
            Screenshot::paintTrailAndCursor(&painter, {{150, 40}}, {10, 10}, 1.0);
        }
        // Only the cursor image, at the trail's one position rather than at the cursor.
        const QRect painted = paintedRect(canvas);
        QVERIFY(!painted.isEmpty());
        QVERIFY2(painted.left() >= 150 - UiMetrics::size(2) && painted.top() >= 40 - UiMetrics::size(2),
                 qPrintable(QStringLiteral("%1,%2").arg(painted.left()).arg(painted.top())));
    }

    void cursorGrowsWithScreenHeight_data()
    {
        QTest::addColumn<int>("screenHeight");
        QTest::addColumn<double>("scale");
        QTest::newRow("1080") << 1080 << 1.0;
        QTest::newRow("2160") << 2160 << 2.0;
        QTest::newRow("720") << 720 << 720 / 1080.0;
        QTest::newRow("no screen") << 0 << 1.0;
    }
    void cursorGrowsWithScreenHeight()
    {
        QFETCH(int, screenHeight);
        QFETCH(double, scale);
        QCOMPARE(Screenshot::cursorScale(screenHeight), scale);
    }

    void cursorImageIsDrawnScaledAtTheCursor()
    {
        const QPoint cursor(100, 100);
        const int margin = UiMetrics::size(2);
        QRect painted[2];
        const qreal scales[2] = {1.0, Screenshot::cursorScale(2160)};
        for (int i = 0; i < 2; ++i) {
            QImage canvas = transparentCanvas({300, 300});
            {
                QPainter painter(&canvas);
                painter.setRenderHint(QPainter::Antialiasing);
                Screenshot::paintTrailAndCursor(&painter, {}, cursor, scales[i]);
            }
            painted[i] = paintedRect(canvas);
            QVERIFY(!painted[i].isEmpty());
            // The image's top-left corner is at the cursor less the margin.
            QVERIFY(painted[i].left() >= cursor.x() - margin);
            QVERIFY(painted[i].top() >= cursor.y() - margin);
        }
        QVERIFY2(qAbs(painted[1].width() - 2 * painted[0].width()) <= 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(painted[1].width()).arg(painted[0].width())));
        QVERIFY(qAbs(painted[1].height() - 2 * painted[0].height()) <= 2);
    }

    void scalingToQuality_data()
    {
        QTest::addColumn<QSize>("grabbed");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("full HD to 480") << QSize(1920, 1080) << 480 << QSize(854, 480);  // 853.3 wide
        QTest::newRow("two screens to 720") << QSize(3840, 1080) << 720 << QSize(2560, 720);
        QTest::newRow("already at quality") << QSize(1920, 1080) << 1080 << QSize(1920, 1080);
        // A height of nothing keeps the grab instead of producing an empty picture.
        QTest::newRow("quality 0") << QSize(1920, 1080) << 0 << QSize(1920, 1080);
        QTest::newRow("negative quality") << QSize(1920, 1080) << -5 << QSize(1920, 1080);
    }
    void scalingToQuality()
    {
        QFETCH(QSize, grabbed);
        QFETCH(int, quality);
        QFETCH(QSize, stored);
        QPixmap picture(grabbed);
        picture.fill(Qt::gray);
        QCOMPARE(Screenshot::scaledToQuality(picture, quality).size(), stored);
    }

    void jpegAtQuality80WithExif()
    {
        const QImage image = testPattern({640, 360});
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const QByteArray jpeg = Screenshot::encodeJpeg(QPixmap::fromImage(image));
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        QVERIFY(jpeg.endsWith("\xFF\xD9"));

        // APP0, then the program's EXIF segment, then the encoder's tables.
        const QList<JpegSegment> segments = jpegSegments(jpeg);
        QVERIFY(segments.size() >= 3);
        QCOMPARE(segments.at(0).marker, 0xFFE0);
        QCOMPARE(segments.at(1).marker, 0xFFE1);
        QVERIFY(segments.at(1).payload.startsWith(QByteArray("Exif\0\0", 6)));
        const JpgExif exif = ImageDownloader::readExif(jpeg);
        QVERIFY2(exif.software.startsWith("Tovi "), qPrintable(exif.software));
        QVERIFY(exif.date.isValid());
        QVERIFY(exif.date >= before && exif.date <= QDateTime::currentDateTime().addSecs(1));

        // The quantisation tables are those of quality 80, not of the encoder's default.
        QCOMPARE(quantTables(jpeg), quantTables(plainJpeg(image, 80)));
        QVERIFY(quantTables(jpeg) != quantTables(plainJpeg(image, 75)));

        const QImage decoded = QImage::fromData(jpeg, "JPEG");
        QCOMPARE(decoded.size(), image.size());
    }

    void nothingToEncode()
    {
        QVERIFY(Screenshot::encodeJpeg(QPixmap()).isEmpty());
    }

    void takesTheWholeScreen_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("half height") << 300 << QSize(400, 300);
        QTest::newRow("unusable quality keeps the grab") << 0 << QSize(800, 600);
    }
    void takesTheWholeScreen()
    {
        QFETCH(int, quality);
        QFETCH(QSize, stored);
        Backdrop backdrop;
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 600));
        Globals::instance().options()->setScreensQuality(quality);
        QCursor::setPos(400, 300);

        CursorPosBuffer trail;
        trail.start();
        Screenshot screenshot(&trail);
        screenshot.setInstant(true);
        const QDateTime time(QDate(2024, 3, 1), QTime(8, 0, 0), Qt::UTC);
        QVERIFY(screenshot.takeScreenShot(time));
        QVERIFY(!trail.isArmed());
        QCOMPARE(screenshot.dateTime(), time);
        QVERIFY(screenshot.isInstant());
        QCOMPARE(screenshot.pixmap().size(), stored);

        const QImage decoded = QImage::fromData(screenshot.screenshot(), "JPEG");
        QCOMPARE(decoded.size(), stored);
        QVERIFY(!ImageDownloader::readExif(screenshot.screenshot()).software.isEmpty());
        // The backdrop in a corner; the cursor image's white body just below the cursor.
        const QColor corner = decoded.pixelColor(5, 5);
        QVERIFY(corner.blue() > 200 && corner.red() < 40 && corner.green() < 40);
        const double factor = double(stored.height()) / 600;
        const QImage picture = screenshot.pixmap().toImage();
        QCOMPARE(whitePixels(picture, QRect(QPoint(400, 300) * factor, QSize(20, 20) * factor)) > 0, true);
        QCOMPARE(whitePixels(picture, QRect(QPoint(200, 100) * factor, QSize(20, 20) * factor)), 0);
    }

    void failedGrabLeavesItEmpty()
    {
        // Nothing covers the offscreen screen, so its grab comes back empty.
        Globals::instance().options()->setScreensQuality(480);
        CursorPosBuffer trail;
        trail.start();
        Screenshot screenshot(&trail);
        QVERIFY(!screenshot.takeScreenShot(QDateTime::currentDateTimeUtc()));
        QVERIFY(screenshot.isEmpty());
        QVERIFY(screenshot.pixmap().isNull());
        QVERIFY(!trail.isArmed());
    }
};

TOVI_TEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
