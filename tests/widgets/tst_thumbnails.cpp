#include "TestSupport.h"

#include "widgets/PixmapCache.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QPainter>

namespace
{

QPixmap solid(const QSize& size, const QColor& color)
{
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

// Top half `top`, bottom half `bottom`.
QPixmap split(const QSize& size, const QColor& top, const QColor& bottom)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(bottom);
    QPainter(&image).fillRect(0, 0, size.width(), size.height() / 2, top);
    return QPixmap::fromImage(image);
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

} // namespace

class TestThumbnails : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
        UiMetrics::init();
        UiMetrics::scaleRatio = 1.0;
    }

    void fitSize_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("maximum");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("canvas");
        QTest::newRow("small image, minimum canvas")
            << QSize(50, 50) << QSize(100, 100) << QSize(400, 300) << 1.0 << QSize(50, 50)
            << QSize(100, 100);
        QTest::newRow("large image shrinks into the maximum")
            << QSize(1000, 500) << QSize(100, 100) << QSize(400, 300) << 1.0 << QSize(400, 200)
            << QSize(400, 200);
        QTest::newRow("tall image") << QSize(300, 900) << QSize(100, 100) << QSize(400, 300) << 1.0
                                    << QSize(100, 300) << QSize(100, 300);
        QTest::newRow("interface scale") << QSize(100, 50) << QSize(0, 0) << QSize(400, 300) << 1.5
                                         << QSize(150, 75) << QSize(150, 75);
        QTest::newRow("no maximum") << QSize(1000, 500) << QSize(-1, -1) << QSize(-1, -1) << 1.0
                                    << QSize(1000, 500) << QSize(1000, 500);
        QTest::newRow("empty image") << QSize(0, 0) << QSize(20, 10) << QSize(400, 300) << 1.0
                                     << QSize(0, 0) << QSize(20, 10);
    }
    void fitSize()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, minimum);
        QFETCH(QSize, maximum);
        QFETCH(double, scale);
        QFETCH(QSize, picture);
        QFETCH(QSize, canvas);
        UiMetrics::scaleRatio = scale;
        QSize p, c;
        PixmapUtils::fitSize(p, c, image, minimum, maximum);
        UiMetrics::scaleRatio = 1.0;
        QCOMPARE(p, picture);
        QCOMPARE(c, canvas);
    }

    void roundedRectPath_data()
    {
        QTest::addColumn<int>("corners");
        QTest::addColumn<QList<bool>>("sharp"); // top-left, top-right, bottom-left, bottom-right
        QTest::newRow("none") << 0 << QList<bool>{true, true, true, true};
        QTest::newRow("top") << 3 << QList<bool>{false, false, true, true};
        QTest::newRow("bottom right") << 8 << QList<bool>{true, true, true, false};
        QTest::newRow("all") << 15 << QList<bool>{false, false, false, false};
    }
    void roundedRectPath()
    {
        QFETCH(int, corners);
        QFETCH(QList<bool>, sharp);
        const QRect rect(10, 20, 100, 50);
        const QPainterPath path = PixmapUtils::roundedRectPath(rect, 10, corners);
        const QRectF r(rect);
        const QList<QPointF> points = {
            r.topLeft() + QPointF(0.5, 0.5), r.topRight() + QPointF(-0.5, 0.5),
            r.bottomLeft() + QPointF(0.5, -0.5), r.bottomRight() + QPointF(-0.5, -0.5)};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(path.contains(points.at(i)) == sharp.at(i), qPrintable(QString::number(i)));
        QVERIFY(path.contains(r.center()));
        QCOMPARE(path.boundingRect(), r);
    }

    void roundedPixmap()
    {
        const QPixmap source = solid(QSize(100, 50), Qt::red);
        for (double ratio : {1.0, 2.0}) {
            const QPixmap pixmap =
                PixmapUtils::roundedPixmap(source, QSize(40, 40), 5, Qt::blue, true, ratio);
            QCOMPARE(pixmap.size(), QSize(qRound(40 * ratio), qRound(20 * ratio)));
            QCOMPARE(pixmap.devicePixelRatioF(), ratio);
            const QImage image = argb(pixmap);
            PROBE(image, 0, 0, Qt::blue); // outside the rounding: background
            PROBE(image, image.width() / 2, image.height() / 2, Qt::red);
            PROBE(image, image.width() / 2, 0, Qt::red);
        }
    }

    void roundedThumbnail_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("selected");
        QTest::newRow("1") << 1.0 << false;
        QTest::newRow("1 selected") << 1.0 << true;
        QTest::newRow("2") << 2.0 << false;
        QTest::newRow("2 selected") << 2.0 << true;
    }
    void roundedThumbnail()
    {
        QFETCH(double, ratio);
        QFETCH(bool, selected);
        // 100 x 50 into 60 x 60: 60 x 30 plain, 70 x 35 selected (size(10) larger).
        const QPixmap pixmap = PixmapUtils::roundedThumbnail(
            solid(QSize(100, 50), Qt::red), QSize(60, 60), 6, selected, Qt::black, ratio, true);
        QCOMPARE(pixmap.size(), QSize(qRound(60 * ratio), qRound(60 * ratio)));
        QCOMPARE(pixmap.devicePixelRatioF(), ratio);
        const QImage image = argb(pixmap);
        auto px = [ratio](double v) { return int(v * ratio); };
        PROBE(image, 0, 0, kClear);
        PROBE(image, px(30), px(30), Qt::red);
        PROBE(image, px(30), px(8), Qt::black);
        PROBE(image, px(30), px(14), selected ? QColor(Qt::red) : QColor(Qt::black));
        // The selection frame follows the outline; without it the picture reaches the edge.
        PROBE(image, px(0.5), px(30), selected ? UiPalette::selectionColor : QColor(Qt::red));
        PROBE(image, px(30), px(0.5), selected ? UiPalette::selectionColor : QColor(Qt::black));
        PROBE(image, px(5), px(30), Qt::red);
    }

    void roundedThumbnailFitCovers_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::newRow("portrait") << QSize(50, 100);
        QTest::newRow("landscape") << QSize(100, 50);
        QTest::newRow("square") << QSize(80, 80);
        QTest::newRow("landscape but narrower than the box") << QSize(80, 60);
        // Drawn from the middle of the source only: covering the box whole, these became
        // pictures of 60x120000 and 120000x40.
        QTest::newRow("very tall") << QSize(2, 4000);
        QTest::newRow("very wide") << QSize(4000, 2);
    }
    void roundedThumbnailFitCovers()
    {
        QFETCH(QSize, source);
        const QImage image = argb(PixmapUtils::roundedThumbnailFit(
            split(source, Qt::red, Qt::blue), QSize(60, 40), 4, false, Qt::green, 1.0, true));
        QCOMPARE(image.size(), QSize(60, 40));
        // No background anywhere inside the rounding.
        for (const QPoint& p : {QPoint(2, 20), QPoint(57, 20), QPoint(30, 1), QPoint(30, 38)})
            QVERIFY2(!near(image.pixel(p), Qt::green),
                     qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        // The middle of the source sits in the middle of the thumbnail.
        PROBE(image, 30, 5, Qt::red);
        PROBE(image, 30, 35, Qt::blue);
    }

    void videoThumbnailOverlays()
    {
        const QPixmap source = solid(QSize(160, 90), Qt::red);
        const QImage play = argb(PixmapUtils::videoThumbnail(source, QSize(80, 80), 4, false, true,
                                                             1.0, Qt::black, true));
        QCOMPARE(play.size(), QSize(80, 80));
        PROBE(play, 40, 40, Qt::white); // the play triangle
        PROBE(play, 40, 5, Qt::red);
        const QImage film = argb(PixmapUtils::videoThumbnail(source, QSize(80, 80), 4, false, false,
                                                             1.0, Qt::black, true));
        // The film frame darkens both side strips; the middle stays clear.
        QVERIFY(qRed(film.pixel(3, 36)) < 150);
        QVERIFY(qRed(film.pixel(1, 40)) < 150);
        QVERIFY(qRed(film.pixel(78, 36)) < 150);
        PROBE(film, 40, 40, Qt::red);
        QVERIFY(film != play);
    }

    void thumbnailKeys()
    {
        const QPixmap source = solid(QSize(30, 30), Qt::red);
        const QString ck = QString::number(source.cacheKey());
        PixmapUtils::roundedThumbnail(source, QSize(20, 20), 3, true, Qt::black, 2.0);
        PixmapUtils::roundedThumbnailFit(source, QSize(20, 20), 3, false, Qt::white, 1.0);
        PixmapUtils::videoThumbnail(source, QSize(20, 20), 3, false, true, 1.0, Qt::black);
        PixmapUtils::roundedPixmap(source, QSize(20, 20), 3, Qt::blue, false, 1.5);
        PixmapUtils::roundedPreview(source, QSize(50, 50), QSize(100, 100), 3, 5, 2.0, Qt::white);
        QPixmap out;
        QVERIFY(PixmapCache::find("rcrpix|" + ck + "|20x20|2|3|#ff000000|1", out));
        QVERIFY(PixmapCache::find("rcrpixnm|" + ck + "|20x20|1|3|#ffffffff|0", out));
        QVERIFY(PixmapCache::find("rcrpixt|" + ck + "|20x20|1|3|#ff000000|0|1", out));
        QVERIFY(PixmapCache::find("rcpix|" + ck + "|20x20|1.5|3|#ff0000ff", out));
        QVERIFY(PixmapCache::find("rcpoc|" + ck + "|50x50|100x100|2|3|#ffffffff|5", out));
    }

    void roundedPreviewCheckerboardAndCorners_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("1") << 1.0;
        QTest::newRow("2") << 2.0;
    }
    void roundedPreviewCheckerboardAndCorners()
    {
        QFETCH(double, ratio);
        // A transparent 50 x 50 picture on a 100 x 100 canvas (98 wide: size(2) left off).
        const QPixmap source = solid(QSize(50, 50), Qt::transparent);
        const QPixmap square = PixmapUtils::roundedPreview(source, QSize(100, 100), QSize(400, 300),
                                                           10, 0, ratio, Qt::black);
        QCOMPARE(square.size(), QSize(qRound(98 * ratio), qRound(100 * ratio)));
        QCOMPARE(square.devicePixelRatioF(), ratio);
        const QImage image = argb(square);
        auto px = [ratio](double v) { return int(v * ratio); };
        PROBE(image, 0, 0, Qt::black);
        PROBE(image, px(5), px(50), Qt::black);
        // The picture box (24, 25, 50 x 50) shows the checkerboard: 6-pixel squares.
        QColor gray(0xdf, 0xdf, 0xdf);
        PROBE(image, px(3), px(3), Qt::black);
        const QColor a = QColor::fromRgba(image.pixel(px(27), px(28)));
        const QColor b = QColor::fromRgba(image.pixel(px(27 + 6), px(28)));
        QVERIFY(near(a.rgba(), gray) || near(a.rgba(), Qt::white));
        QVERIFY(near(b.rgba(), gray) || near(b.rgba(), Qt::white));
        QVERIFY(a != b);

        // Other corners are another picture (the corners are in the key).
        const QImage rounded = argb(PixmapUtils::roundedPreview(
            source, QSize(100, 100), QSize(400, 300), 10, 15, ratio, Qt::black));
        PROBE(rounded, 0, 0, kClear);
        PROBE(rounded, px(5), px(50), Qt::black);
        const QImage top = argb(PixmapUtils::roundedPreview(
            source, QSize(100, 100), QSize(400, 300), 10, 3, ratio, Qt::black));
        PROBE(top, 0, 0, kClear);
        PROBE(top, 0, top.height() - 1, Qt::black);
    }

    void roundedPreviewOfAnOpaquePicture()
    {
        const QImage image =
            argb(PixmapUtils::roundedPreview(solid(QSize(1000, 500), Qt::red), QSize(100, 100),
                                             QSize(400, 300), 0, 0, 1.0, Qt::black, true));
        QCOMPARE(image.size(), QSize(398, 200));
        PROBE(image, 10, 10, Qt::red);
        PROBE(image, 200, 100, Qt::red);
        QVERIFY(PixmapUtils::roundedPreview(QPixmap(), QSize(0, 0), QSize(10, 10), 0, 0, 1.0,
                                            Qt::black, true)
                    .isNull());
    }
};

TOVI_TEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
