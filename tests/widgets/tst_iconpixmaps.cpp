#include "TestSupport.h"

#include "core/Globals.h"
#include "kits/QtAwesome.h"
#include "widgets/PixmapCache.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QFontDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtMath>

#include <cmath>
#include <functional>

namespace
{

QPixmap solid(const QSize& size, const QColor& color, double ratio = 1.0)
{
    QPixmap pixmap(size);
    pixmap.fill(color);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

bool near(QRgb actual, const QColor& expected, int tolerance = 10)
{
    const QColor a = QColor::fromRgba(actual);
    return qAbs(a.red() - expected.red()) <= tolerance &&
           qAbs(a.green() - expected.green()) <= tolerance &&
           qAbs(a.blue() - expected.blue()) <= tolerance &&
           qAbs(a.alpha() - expected.alpha()) <= tolerance;
}

#define PROBE(image, x, y, color)                                                                  \
    QVERIFY2(near((image).pixel((x), (y)), (color)),                                               \
             qPrintable(QStringLiteral("(%1,%2) is %3, wanted %4")                                 \
                            .arg(x)                                                                \
                            .arg(y)                                                                \
                            .arg(QColor::fromRgba((image).pixel((x), (y))).name(QColor::HexArgb))  \
                            .arg(QColor(color).name(QColor::HexArgb))))

const QColor kClear(0, 0, 0, 0);

QImage argb(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Pixels in `area` close to `color` (opaque ones only).
int countNear(const QImage& image, const QRect& area, const QColor& color, int tolerance = 10)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 240 && near(image.pixel(x, y), color, tolerance))
                ++n;
    return n;
}

// The darkest opaque pixel in `area`.
QColor darkest(const QImage& image, const QRect& area)
{
    QRgb best = qRgb(255, 255, 255);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < qGray(best))
                best = image.pixel(x, y);
    return QColor::fromRgba(best);
}

} // namespace

class TestIconPixmaps : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_wideSvg; // 10 x 5 view box, blue

private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
        UiMetrics::init();
        QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/tovi-font.ttf")) >=
                0);
        QVERIFY(m_dir.isValid());
        m_wideSvg = m_dir.filePath(QStringLiteral("wide|symbol.svg"));
        QVERIFY(tovi::test::writeFile(m_wideSvg,
                                      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 5'>"
                                      "<rect width='10' height='5' fill='#0000ff'/></svg>"));
    }

    // Every generator stores its picture under its full key, and the key holds every input.
    void keysAreStoredComplete()
    {
        const QPixmap icon = solid(QSize(10, 10), Qt::blue);
        const QPixmap source = solid(QSize(20, 10), Qt::red, 2.0);
        const QString wide = PixmapUtils::keyText(m_wideSvg);
        const QString ic = QString::number(icon.cacheKey());
        struct Case {
            QString key;
            std::function<QPixmap()> make;
        };
        const QList<Case> cases = {
            {"hlogo|" + ic + "|40x40|#ffff0000",
             [&] { return PixmapUtils::circleIcon(icon, QSize(40, 40), Qt::red); }},
            {"hrlogo|" + ic + "|40x30|#80ff0000|6x7",
             [&] {
                 return PixmapUtils::roundedRectIcon(icon, QSize(40, 30), QColor(255, 0, 0, 128),
                                                     QSize(6, 7));
             }},
            {"icon-" + wide + "|-1x20|2",
             [&] { return PixmapUtils::svgIcon(m_wideSvg, QSize(-1, 20), false, 2.0); }},
            {"svgpix|" + wide + "|20x20|4|1.5",
             [&] { return PixmapUtils::svgPixmap(m_wideSvg, QSize(20, 20), 4, false, 1.5); }},
            {"awicon-61832|20x20|#ff00ff00|2|5|1|2|3",
             [&] {
                 return PixmapUtils::awesomeIcon(0xF188, 20, Qt::green, QMargins(5, 1, 2, 3), false,
                                                 2.0);
             }},
            {"rotatePix|x|22x22|1|#ffc44512|90",
             [&] {
                 return PixmapUtils::rotatedAwesomeIcon('x', QSize(22, 22),
                                                        QColor(0xc4, 0x45, 0x12), 90);
             }},
            {"rotpix|" + QString::number(source.cacheKey()) + "|45|2|1",
             [&] { return PixmapUtils::rotatedPixmap(source, true, false, 45); }},
            {PixmapUtils::initialsLogoKey(QString(QChar(0xE850)), Qt::white, Qt::black,
                                          QSize(52, 52), true, 3, "Fontello"),
             [&] {
                 return PixmapUtils::fontelloIcon(QChar(0xE850), Qt::white, true, Qt::black, 3);
             }},
            {"spin|21x21|90|2",
             [&] { return PixmapUtils::spinnerFrame(QSize(21, 21), 90, false, 2.0); }},
            {"trimicon|14x40|#ff123456|1",
             [&] { return PixmapUtils::trimIcon(QSize(14, 40), true, QColor(0x12, 0x34, 0x56)); }},
            {"nextPrev|1|0|1.25|2",
             [&] { return PixmapUtils::nextPrevIcon(true, false, 2, false, 1.25); }},
        };
        for (const Case& c : cases) {
            const QPixmap made = c.make();
            QVERIFY2(!made.isNull(), qPrintable(c.key));
            QPixmap stored;
            QVERIFY2(PixmapCache::find(c.key, stored), qPrintable(c.key));
            QCOMPARE(stored.cacheKey(), made.cacheKey());
        }
    }

    void cacheIsUsedWhateverNoCacheSays()
    {
        const QPixmap icon = solid(QSize(6, 6), Qt::blue);
        const QPixmap uncached = PixmapUtils::circleIcon(icon, QSize(30, 30), Qt::cyan, true);
        QPixmap stored;
        QVERIFY(!PixmapCache::find(QStringLiteral("hlogo|%1|30x30|#ff00ffff").arg(icon.cacheKey()),
                                   stored));
        const QPixmap first = PixmapUtils::circleIcon(icon, QSize(30, 30), Qt::cyan);
        QVERIFY(first.cacheKey() != uncached.cacheKey());
        QCOMPARE(PixmapUtils::circleIcon(icon, QSize(30, 30), Qt::cyan, true).cacheKey(),
                 first.cacheKey());
        QCOMPARE(PixmapUtils::circleIcon(icon, QSize(30, 30), Qt::cyan).cacheKey(),
                 first.cacheKey());
    }

    void circleAndRoundedRectAreCachedApart()
    {
        const QPixmap icon = solid(QSize(10, 10), Qt::blue);
        const QImage circle = argb(PixmapUtils::circleIcon(icon, QSize(40, 40), Qt::red));
        const QImage rect =
            argb(PixmapUtils::roundedRectIcon(icon, QSize(40, 40), Qt::red, QSize(10, 10)));
        QCOMPARE(circle.size(), QSize(40, 40));
        PROBE(circle, 20, 20, Qt::blue); // icon at its own size, centred
        PROBE(circle, 15, 15, Qt::blue); // (19 - 4): integer centring
        PROBE(circle, 24, 24, Qt::blue);
        PROBE(circle, 14, 20, Qt::red);
        PROBE(circle, 25, 20, Qt::red);
        PROBE(circle, 20, 3, Qt::red);
        PROBE(circle, 0, 0, kClear);
        PROBE(rect, 0, 0, Qt::red); // square on the left
        PROBE(rect, 0, 39, Qt::red);
        PROBE(rect, 39, 0, kClear); // rounded on the right
        PROBE(rect, 39, 39, kClear);
        PROBE(rect, 39, 20, Qt::red);
        PROBE(rect, 20, 20, Qt::blue);
        // Other radii, other picture.
        const QImage rounder =
            argb(PixmapUtils::roundedRectIcon(icon, QSize(40, 40), Qt::red, QSize(2, 2)));
        PROBE(rounder, 38, 1, Qt::red);
    }

    void circleIconCentresAHighDensityIconAtItsPixelSize()
    {
        const QImage image = argb(
            PixmapUtils::circleIcon(solid(QSize(20, 20), Qt::blue, 2.0), QSize(40, 40), Qt::red));
        PROBE(image, 10, 20, Qt::blue);
        PROBE(image, 29, 20, Qt::blue);
        PROBE(image, 8, 20, Qt::red);
    }

    void svgIconSizes_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("width from aspect") << QSize(-1, 20) << 1.0 << QSize(40, 20);
        QTest::newRow("width from aspect at 2") << QSize(-1, 20) << 2.0 << QSize(80, 40);
        QTest::newRow("height from aspect") << QSize(30, -1) << 1.0 << QSize(30, 15);
        QTest::newRow("both given at 1.5") << QSize(10, 10) << 1.5 << QSize(15, 15);
    }
    void svgIconSizes()
    {
        QFETCH(QSize, requested);
        QFETCH(double, ratio);
        QFETCH(QSize, pixels);
        const QPixmap pixmap = PixmapUtils::svgIcon(m_wideSvg, requested, true, ratio);
        QCOMPARE(pixmap.size(), pixels);
        QCOMPARE(pixmap.devicePixelRatioF(), ratio);
        const QImage image = argb(pixmap);
        PROBE(image, pixels.width() / 2, pixels.height() / 2, Qt::blue);
        // One logical pixel stays free on the right and at the bottom.
        PROBE(image, pixels.width() - 1, pixels.height() / 2, kClear);
        PROBE(image, pixels.width() / 2, pixels.height() - 1, kClear);
    }

    void svgIconOfAMissingFileIsNull()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("svgIcon cannot read"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*")); // Qt's own complaint
        QVERIFY(PixmapUtils::svgIcon(m_dir.filePath("none.svg"), QSize(-1, 10)).isNull());
    }

    void svgPixmapInset_data()
    {
        QTest::addColumn<int>("inset");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("edgeFilled");
        QTest::newRow("inset 8 at 1") << 8 << 1.0 << false;
        QTest::newRow("inset 8 at 2") << 8 << 2.0 << false;
        QTest::newRow("inset wider than the picture") << 30 << 1.0 << true;
    }
    void svgPixmapInset()
    {
        QFETCH(int, inset);
        QFETCH(double, ratio);
        QFETCH(bool, edgeFilled);
        const QPixmap pixmap = PixmapUtils::svgPixmap(m_wideSvg, QSize(20, 20), inset, true, ratio);
        QCOMPARE(pixmap.size(), QSize(qRound(20 * ratio), qRound(20 * ratio)));
        QCOMPARE(pixmap.devicePixelRatioF(), ratio);
        const QImage image = argb(pixmap);
        const int mid = image.width() / 2;
        PROBE(image, mid, mid, Qt::blue);
        PROBE(image, 1, mid, edgeFilled ? QColor(Qt::blue) : kClear);
        // The inset counts device pixels, whatever the ratio; integer centring leaves 3 on the
        // left and 5 on the right.
        if (!edgeFilled) {
            PROBE(image, 2, mid, kClear);
            PROBE(image, 3, mid, Qt::blue);
            PROBE(image, image.width() - 6, mid, Qt::blue);
            PROBE(image, image.width() - 5, mid, kClear);
        }
    }

    void awesomeIconWithMargins_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("1") << 1.0;
        QTest::newRow("2") << 2.0;
    }
    void awesomeIconWithMargins()
    {
        QFETCH(double, ratio);
        const QColor white(Qt::white);
        const QPixmap pixmap =
            PixmapUtils::awesomeIcon(0xF04B, 20, white, QMargins(5, 0, 0, 2), true, ratio);
        QCOMPARE(pixmap.size(), QSize(qRound(25 * ratio), qRound(22 * ratio)));
        QCOMPARE(pixmap.devicePixelRatioF(), ratio);
        const QImage image = argb(pixmap);
        const int margin = int(5 * ratio);
        QCOMPARE(countNear(image, QRect(0, 0, margin, image.height()), white, 255), 0);
        QVERIFY(countNear(image, QRect(margin, 0, image.width() - margin, image.height()), white) >
                20 * ratio * ratio);
        // The play glyph is a triangle pointing right: its left half holds more ink than its right.
        const QRect glyph(margin, 0, qRound(20 * ratio), qRound(20 * ratio));
        const QRect left(glyph.left(), glyph.top(), glyph.width() / 2, glyph.height());
        QVERIFY(countNear(image, left, white) >
                countNear(image, left.translated(glyph.width() / 2, 0), white));
    }

    void rotatedPixmapTurnsAboutTheCentre_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("1") << 1.0;
        QTest::newRow("2") << 2.0;
    }
    void rotatedPixmapTurnsAboutTheCentre()
    {
        QFETCH(double, ratio);
        // Red on the left half, blue on the right.
        QImage halves(20, 20, QImage::Format_ARGB32_Premultiplied);
        halves.fill(Qt::blue);
        QPainter(&halves).fillRect(0, 0, 10, 20, Qt::red);
        QPixmap source = QPixmap::fromImage(halves);
        source.setDevicePixelRatio(ratio);
        const QPixmap turned = PixmapUtils::rotatedPixmap(source, false, true, 180);
        QCOMPARE(turned.size(), QSize(20, 20));
        QCOMPARE(turned.devicePixelRatioF(), ratio);
        const QImage image = argb(turned);
        PROBE(image, 3, 10, Qt::blue);
        PROBE(image, 16, 10, Qt::red);
        const QImage quarter = argb(PixmapUtils::rotatedPixmap(source, true, true, 90));
        PROBE(quarter, 10, 3, Qt::red); // the left half turned to the top
        PROBE(quarter, 10, 16, Qt::blue);
        QVERIFY(PixmapUtils::rotatedPixmap(QPixmap(), false, true, 90).isNull());
    }

    void rotatedAwesomeIconKeepsColoursApart()
    {
        const int side = UiMetrics::iconFontSize;
        const QColor warning(0xc4, 0x45, 0x12);
        const QPixmap a = PixmapUtils::rotatedAwesomeIcon('t', QSize(5, 5), warning, 0);
        const QPixmap b = PixmapUtils::rotatedAwesomeIcon('t', QSize(5, 5), Qt::gray, 0);
        QCOMPARE(a.size(), QSize(side, side));
        QVERIFY(a.cacheKey() != b.cacheKey());
        QVERIFY(countNear(argb(a), QRect(0, 0, side, side), warning) > 10);
        QCOMPARE(countNear(argb(b), QRect(0, 0, side, side), warning), 0);
        QCOMPARE(PixmapUtils::rotatedAwesomeIcon('t', QSize(5, 5), warning, 0).cacheKey(),
                 a.cacheKey());
        const QPixmap sharp =
            PixmapUtils::rotatedAwesomeIcon('t', QSize(5, 5), warning, 90, true, 2.0);
        QCOMPARE(sharp.size(), QSize(2 * side, 2 * side));
        QCOMPARE(sharp.devicePixelRatioF(), 2.0);
    }

    void fontelloIconIsAGlyphOnADisc()
    {
        const int s = UiMetrics::size(52);
        const QImage image =
            argb(PixmapUtils::fontelloIcon(QChar(0xE86F), Qt::white, false, Qt::darkBlue, 0));
        QCOMPARE(image.size(), QSize(s, s));
        PROBE(image, 0, 0, kClear);
        PROBE(image, s / 2, 3, Qt::darkBlue);
        // The plus glyph crosses the centre in white.
        PROBE(image, s / 2, s / 2, Qt::white);
        QVERIFY(countNear(image, image.rect(), Qt::white) > 30);
    }

    void spinnerFrame_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("1") << 1.0;
        QTest::newRow("2") << 2.0;
    }
    void spinnerFrame()
    {
        QFETCH(double, ratio);
        // 21 x 21: pen 3, arc rectangle (2, 2, 17, 17): centre 10.5, radius 8.5.
        auto at = [ratio](double degrees) {
            const double a = qDegreesToRadians(degrees);
            return QPoint(int((10.5 + 8.5 * std::cos(a)) * ratio),
                          int((10.5 - 8.5 * std::sin(a)) * ratio));
        };
        const QPixmap frame = PixmapUtils::spinnerFrame(QSize(21, 21), 0, true, ratio);
        QCOMPARE(frame.size(), QSize(qRound(21 * ratio), qRound(21 * ratio)));
        QCOMPARE(frame.devicePixelRatioF(), ratio);
        QImage image = argb(frame);
        // Angle 0: 300 degrees from three o'clock counter-clockwise; the gap below three o'clock.
        for (double d : {45.0, 135.0, 225.0, 280.0})
            PROBE(image, at(d).x(), at(d).y(), Qt::black);
        PROBE(image, at(-30).x(), at(-30).y(), kClear);
        PROBE(image, int(10.5 * ratio), int(10.5 * ratio), kClear);
        // Angle 90 starts a quarter turn clockwise: the gap moves to between six and eight o'clock.
        image = argb(PixmapUtils::spinnerFrame(QSize(21, 21), 90, true, ratio));
        PROBE(image, at(-30).x(), at(-30).y(), Qt::black);
        PROBE(image, at(240).x(), at(240).y(), kClear);
    }

    void trimIcon()
    {
        const QColor color(0x20, 0xa0, 0x60);
        const QColor grip(0x30, 0x30, 0x30);
        QImage right = argb(PixmapUtils::trimIcon(QSize(14, 40), true, color));
        QCOMPARE(right.size(), QSize(14, 40));
        // h = 7, g = 1: grip at (6, 10), 2 x 20.
        PROBE(right, 6, 20, grip);
        PROBE(right, 7, 11, grip);
        PROBE(right, 4, 20, color);
        PROBE(right, 9, 20, color);
        PROBE(right, 6, 5, color);
        PROBE(right, 0, 0, kClear); // rounded outer corners
        PROBE(right, 0, 39, kClear);
        PROBE(right, 13, 0, color); // square corners towards the range
        PROBE(right, 13, 39, color);
        const QImage left = argb(PixmapUtils::trimIcon(QSize(14, 40), false, color));
        PROBE(left, 0, 0, color);
        PROBE(left, 13, 0, kClear);
        PROBE(left, 6, 20, grip);
    }

    void nextPrevIcon_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("1") << 1.0;
        QTest::newRow("2") << 2.0;
    }
    void nextPrevIcon()
    {
        QFETCH(double, ratio);
        const QPixmap pixmap = PixmapUtils::nextPrevIcon(true, true, 1, true, ratio);
        QCOMPARE(pixmap.size(), QSize(qRound(200 * ratio), qRound(40 * ratio)));
        QCOMPARE(pixmap.devicePixelRatioF(), ratio);
        const QImage image = argb(pixmap);
        auto px = [ratio](int v) { return int(v * ratio); };
        PROBE(image, px(10), px(20), QColor(0xf9, 0xf9, 0xf9));
        PROBE(image, px(110), px(20), QColor(0xe0, 0xe0, 0xe0));
        const QRect leftInside(px(20), px(5), px(60), px(30));
        const QRect rightInside(px(120), px(5), px(60), px(30));
        QVERIFY(near(darkest(image, leftInside).rgba(), QColor(0xac, 0xac, 0xac), 12));
        QVERIFY(near(darkest(image, rightInside).rgba(), QColor(0x65, 0x65, 0x65), 12));
        // Not hovered, not active: white halves, plain arrows.
        const QImage idle = argb(PixmapUtils::nextPrevIcon(false, false, 0, true, ratio));
        PROBE(idle, px(10), px(20), Qt::white);
        PROBE(idle, px(190), px(20), Qt::white);
        QVERIFY(near(darkest(idle, leftInside).rgba(), QColor(0x65, 0x65, 0x65), 12));
        // The separating line.
        QVERIFY(qGray(image.pixel(px(100), px(20))) < 0xd0);
    }

    void audioLevels()
    {
        const QColor color(Qt::red);
        QVERIFY(PixmapUtils::audioLevelsPixmap({42}, QSize(10, 20), color, 0).isNull());
        // Pairs (0, 64) and (0, -128): half and full height; the first one played.
        const QImage image =
            argb(PixmapUtils::audioLevelsPixmap({0, 64, 0, -128}, QSize(10, 19), color, 1));
        QCOMPARE(image.size(), QSize(6, 20));
        PROBE(image, 0, 10, color);
        PROBE(image, 1, 10, color);
        PROBE(image, 0, 2, kClear);
        PROBE(image, 0, 7, color);
        PROBE(image, 3, 1, QColor(255, 0, 0, 102)); // unplayed: faint
        PROBE(image, 3, 18, QColor(255, 0, 0, 102));
        PROBE(image, 2, 10, kClear);
    }
};

TOVI_TEST_MAIN(TestIconPixmaps)
#include "tst_iconpixmaps.moc"
