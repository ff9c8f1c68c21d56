#include "TestSupport.h"

#include "capture_frame/drawer/Arrow.h"
#include "capture_frame/drawer/ColoredRectangle.h"
#include "capture_frame/drawer/Line.h"
#include "capture_frame/drawer/PaintedText.h"
#include "capture_frame/drawer/PixelatorRectangle.h"
#include "capture_frame/drawer/Polyline.h"
#include "widgets/UiMetrics.h"

#include <QPainter>

#include <cmath>
#include <memory>

namespace {

// A picture full of detail: stripes of changing colour, a checkerboard and text.
QImage busyPicture(const QSize& size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const bool cell = ((x / 6) + (y / 6)) % 2;
            line[x] = cell ? qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256) : qRgb(250, 250, 240);
        }
    }
    QPainter painter(&image);
    painter.setPen(Qt::black);
    for (int y = 20; y < size.height(); y += 24)
        painter.drawText(QPoint(8, y), QStringLiteral("Account 4711-0815  balance 12,345.67  password hunter2"));
    painter.end();
    return image.convertToFormat(format);
}

QImage blank(const QSize& size = QSize(300, 200))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

void paintOn(QImage& image, PaintedObject& object)
{
    QPainter painter(&image);
    object.paint(&painter);
}

} // namespace

class PaintedObjectsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void metricsAreFifteen();
    void distance_data();
    void distance();
    void arrowDot_data();
    void arrowDot();
    void shortArrowHasNoShaft_data();
    void shortArrowHasNoShaft();
    void shiftSnaps_data();
    void shiftSnaps();
    void shiftSquare_data();
    void shiftSquare();
    void hits_data();
    void hits();
    void blockSizes_data();
    void blockSizes();
    void pixelationAveragesBlocks();
    void pixelationIsOpaque_data();
    void pixelationIsOpaque();
    void pixelatorShowsOnlyInsideClip();
    void destroyedPixelatorLeavesRegistry();
    void movedEnough_data();
    void movedEnough();
    void moveAndBounds_data();
    void moveAndBounds();
    void paintRectCoversPainting_data();
    void paintRectCoversPainting();
    void rendersShapes();
};

void PaintedObjectsTest::init() { PixelatorRectangle::clearRegistry(); }

void PaintedObjectsTest::metricsAreFifteen()
{
    QCOMPARE(UiMetrics::basePixelSize, 15);
    QCOMPARE(PaintedObject::tolerance(), 15);
}

void PaintedObjectsTest::distance_data()
{
    QTest::addColumn<QPoint>("p");
    QTest::addColumn<QPoint>("a");
    QTest::addColumn<QPoint>("b");
    QTest::addColumn<double>("expected");
    QTest::newRow("on end point a") << QPoint(10, 10) << QPoint(10, 10) << QPoint(50, 10) << 0.0;
    QTest::newRow("on end point b") << QPoint(50, 10) << QPoint(10, 10) << QPoint(50, 10) << 0.0;
    QTest::newRow("on a zero-length segment") << QPoint(7, 7) << QPoint(7, 7) << QPoint(7, 7) << 0.0;
    QTest::newRow("off a zero-length segment") << QPoint(10, 11) << QPoint(7, 7) << QPoint(7, 7) << 5.0;
    QTest::newRow("above the middle") << QPoint(30, 2) << QPoint(10, 10) << QPoint(50, 10) << 8.0;
    QTest::newRow("beyond b") << QPoint(53, 14) << QPoint(10, 10) << QPoint(50, 10) << 5.0;
    QTest::newRow("before a") << QPoint(7, 6) << QPoint(10, 10) << QPoint(50, 10) << 5.0;
    QTest::newRow("on the line inside") << QPoint(20, 20) << QPoint(10, 10) << QPoint(40, 40) << 0.0;
}

void PaintedObjectsTest::distance()
{
    QFETCH(QPoint, p);
    QFETCH(QPoint, a);
    QFETCH(QPoint, b);
    QFETCH(double, expected);
    const double d = PaintedObject::distanceToSegment(p, a, b);
    QVERIFY2(std::abs(d - expected) < 1e-6, qPrintable(QString::number(d)));
}

void PaintedObjectsTest::arrowDot_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("hit");
    // The dot at (100, 100), width 10: its short diagonal runs from (90, 90) to (110, 110) and
    // the tolerance is 3 × H = 45. Points across the diagonal lie d·√2 from it.
    QTest::newRow("on the dot") << QPoint(100, 100) << true;
    QTest::newRow("43.8 across") << QPoint(131, 69) << true;
    QTest::newRow("45.3 across") << QPoint(132, 68) << false;
    QTest::newRow("44 past the end") << QPoint(141, 120) << true;
    QTest::newRow("far past the end") << QPoint(150, 150) << false;
}

void PaintedObjectsTest::arrowDot()
{
    QFETCH(QPoint, point);
    QFETCH(bool, hit);
    Arrow arrow(QPoint(100, 100), QPoint(100, 100), Qt::red, 10);
    QVERIFY(arrow.isDot());
    QVERIFY(arrow.isEmpty());
    QCOMPARE(arrow.contains(point), hit);

    QImage image = blank();
    paintOn(image, arrow);
    QCOMPARE(image.pixelColor(100, 100), QColor(Qt::red));
    QCOMPARE(image.pixelColor(103, 100), QColor(Qt::red));
    QCOMPARE(image.pixelColor(108, 100), QColor(Qt::white));
    QCOMPARE(image.pixelColor(100, 108), QColor(Qt::white));
}

void PaintedObjectsTest::shortArrowHasNoShaft_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("shaft");
    // Width 10: the head is 30 long and ends 25.2 back from the tip.
    QTest::newRow("20") << 20 << false;
    QTest::newRow("26: shaft end on the tail") << 26 << false;
    QTest::newRow("27") << 27 << true;
    QTest::newRow("80") << 80 << true;
}

void PaintedObjectsTest::shortArrowHasNoShaft()
{
    QFETCH(int, length);
    QFETCH(bool, shaft);
    const QPoint tail(50, 100);
    Arrow arrow(tail, tail, Qt::red, 10);
    arrow.setEndPoint(tail + QPoint(length, 0));
    QVERIFY(!arrow.isDot());
    QVERIFY(!arrow.isEmpty());
    QCOMPARE(arrow.hasShaft(), shaft);

    QImage image = blank();
    paintOn(image, arrow);
    if (shaft)
        QCOMPARE(image.pixelColor(tail + QPoint(1, 0)), QColor(Qt::red));
    // The tip is always filled.
    QCOMPARE(image.pixelColor(tail + QPoint(length - 3, 0)), QColor(Qt::red));
}

void PaintedObjectsTest::shiftSnaps_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QPoint>("end");
    // From (100, 100): 20° above the horizontal snaps to it, 30° to the diagonal; both keep the
    // length (99.96 and 100.34, truncated).
    QTest::newRow("arrow 20°") << 2 << QPoint(194, 66) << QPoint(199, 100);
    QTest::newRow("arrow 30°") << 2 << QPoint(187, 50) << QPoint(170, 30);
    QTest::newRow("line 20°") << 4 << QPoint(194, 66) << QPoint(199, 100);
    QTest::newRow("line 30°") << 4 << QPoint(187, 50) << QPoint(170, 30);
    QTest::newRow("line straight down") << 4 << QPoint(103, 160) << QPoint(100, 160);
    QTest::newRow("line 20° left of down") << 4 << QPoint(80, 160) << QPoint(100, 163);
}

void PaintedObjectsTest::shiftSnaps()
{
    QFETCH(int, shape);
    QFETCH(QPoint, pointer);
    QFETCH(QPoint, end);
    const QPoint press(100, 100);
    if (shape == 2) {
        Arrow arrow(press, press, Qt::red, 4);
        arrow.setEndPointConstrained(pointer);
        QCOMPARE(arrow.head(), end);
        QCOMPARE(arrow.tail(), press);
    } else {
        Line line(press, press, Qt::red, 4);
        line.setEndPointConstrained(pointer);
        QCOMPARE(line.line(), QLine(press, end));
    }
}

void PaintedObjectsTest::shiftSquare_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRect>("square");
    // The stored corners: the press point and the corner on the pointer's side, 30 away.
    QTest::newRow("30 right, 10 up") << QPoint(130, 90) << QRect(QPoint(100, 100), QPoint(130, 68));
    QTest::newRow("10 right, 30 down") << QPoint(110, 130) << QRect(QPoint(100, 100), QPoint(130, 130));
    // Leftward and upward the stored extent is −29, which spans the 31 pixels 70 to 100.
    QTest::newRow("30 left, 30 up") << QPoint(70, 70) << QRect(QPoint(100, 100), QPoint(70, 70));
}

void PaintedObjectsTest::shiftSquare()
{
    QFETCH(QPoint, pointer);
    QFETCH(QRect, square);
    const QPoint press(100, 100);
    ColoredRectangle rect(QRect(press, press), Qt::red, 1);
    QVERIFY(rect.isEmpty());
    QSignalSpy changed(&rect, &ColoredRectangle::changed);
    rect.setEndPointConstrained(pointer);
    QCOMPARE(rect.rect(), square);
    // Drawn as stored, a width and height of ±31 cover 31 × 31 pixels from the press point.
    if (pointer.x() > press.x())
        QCOMPARE(std::abs(rect.rect().width()), 31);
    if (pointer.x() > press.x() && pointer.y() < press.y())
        QCOMPARE(rect.rect().height(), -31);
    QVERIFY(!rect.isEmpty());
    QCOMPARE(changed.count(), 1);
}

void PaintedObjectsTest::hits_data()
{
    QTest::addColumn<bool>("pixelator");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("hit");
    // The rectangle (100, 100)–(299, 199); H = 15.
    QTest::newRow("rectangle: middle") << false << QPoint(200, 150) << false;
    QTest::newRow("rectangle: 14 inside the left edge") << false << QPoint(114, 150) << true;
    QTest::newRow("rectangle: 16 inside the left edge") << false << QPoint(116, 150) << false;
    QTest::newRow("rectangle: 14 outside the corner") << false << QPoint(86, 100) << true;
    QTest::newRow("rectangle: on the bottom edge") << false << QPoint(250, 199) << true;
    QTest::newRow("pixelator: middle") << true << QPoint(200, 150) << true;
    QTest::newRow("pixelator: on the edge") << true << QPoint(100, 100) << true;
    QTest::newRow("pixelator: just outside") << true << QPoint(99, 150) << false;
}

void PaintedObjectsTest::hits()
{
    QFETCH(bool, pixelator);
    QFETCH(QPoint, point);
    QFETCH(bool, hit);
    std::unique_ptr<ColoredRectangle> rect;
    const QPoint press(100, 100);
    if (pixelator) {
        QRect clip(0, 0, 400, 300);
        rect = std::make_unique<PixelatorRectangle>(&clip, QRect(press, press), busyPicture(QSize(400, 300)), 0);
    } else {
        rect = std::make_unique<ColoredRectangle>(QRect(press, press), Qt::red, 3);
    }
    rect->setEndPoint(QPoint(299, 199));
    QCOMPARE(rect->contains(point), hit);
}

void PaintedObjectsTest::blockSizes_data()
{
    QTest::addColumn<QRect>("second");
    QTest::addColumn<int>("block");
    // The first pixelator covers (0, 0)–(99, 99); the second covers part of its area.
    QTest::newRow("alone") << QRect(200, 200, 50, 50) << 8;
    QTest::newRow("50 % of the first") << QRect(50, 0, 100, 100) << 16;
    QTest::newRow("10 % of the first") << QRect(90, 0, 100, 100) << 8;
    QTest::newRow("1 % of the first") << QRect(99, 0, 100, 100) << 8;
    QTest::newRow("all of the first") << QRect(0, 0, 120, 120) << 16;
}

void PaintedObjectsTest::blockSizes()
{
    QFETCH(QRect, second);
    QFETCH(int, block);
    QRect clip(0, 0, 400, 300);
    const QImage picture = busyPicture(clip.size());
    PixelatorRectangle first(&clip, QRect(0, 0, 1, 1), picture, 0);
    first.setEndPoint(QPoint(99, 99));
    QCOMPARE(first.blockSize(), 8);
    PixelatorRectangle other(&clip, QRect(second.topLeft(), second.topLeft()), picture, 1);
    other.setEndPoint(second.bottomRight());
    QCOMPARE(other.rect(), second);
    QCOMPARE(other.blockSize(), block);
    QCOMPARE(PixelatorRectangle::registrySize(), 2);
}

void PaintedObjectsTest::pixelationAveragesBlocks()
{
    QRect clip(0, 0, 64, 64);
    QImage picture(64, 64, QImage::Format_RGB32);
    // Left half black, right half (10, 20, 250): a block straddling x = 20 averages both.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, x < 20 ? qRgb(0, 0, 0) : qRgb(10, 20, 250));
    PixelatorRectangle pixelator(&clip, QRect(16, 0, 1, 1), picture, 0);
    pixelator.setEndPoint(QPoint(35, 9));
    const QImage result = pixelator.pixelated();
    QCOMPARE(result.size(), QSize(20, 10));
    // Block x 16..23: half black. Block x 24..31: all colour. Block 32..39 runs past the
    // rectangle and is whole.
    QCOMPARE(QColor(result.pixel(0, 0)), QColor(5, 10, 125));
    QCOMPARE(QColor(result.pixel(7, 7)), QColor(5, 10, 125));
    QCOMPARE(QColor(result.pixel(8, 0)), QColor(10, 20, 250));
    QCOMPARE(QColor(result.pixel(19, 9)), QColor(10, 20, 250));
    // Rows 8..15 lie half outside the rectangle but inside the picture.
    QCOMPARE(QColor(result.pixel(8, 9)), QColor(10, 20, 250));
}

void PaintedObjectsTest::pixelationIsOpaque_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
    QTest::newRow("ARGB32 premultiplied") << int(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("RGB32") << int(QImage::Format_RGB32);
    QTest::newRow("RGB888, converted") << int(QImage::Format_RGB888);
}

void PaintedObjectsTest::pixelationIsOpaque()
{
    QFETCH(int, format);
    const QSize size(200, 120);
    const QImage picture = busyPicture(size, QImage::Format(format));
    QRect clip(QPoint(0, 0), size);
    PixelatorRectangle pixelator(&clip, QRect(20, 20, 1, 1), picture, 0);
    // Runs past the right and bottom edges of the picture, where blocks take in black.
    pixelator.setEndPoint(QPoint(199, 119));
    const QImage result = pixelator.pixelated();
    for (int y = 0; y < result.height(); ++y)
        for (int x = 0; x < result.width(); ++x)
            QCOMPARE(qAlpha(result.pixel(x, y)), 255);

    // Painted into an exported picture with an alpha channel, nothing underneath shows through.
    QImage exported(size, QImage::Format_ARGB32_Premultiplied);
    exported.fill(Qt::transparent);
    QPainter painter(&exported);
    pixelator.paint(&painter);
    painter.end();
    for (int y = 20; y < 120; ++y)
        for (int x = 20; x < 200; ++x)
            QCOMPARE(qAlpha(exported.pixel(x, y)), 255);
    QCOMPARE(qAlpha(exported.pixel(19, 19)), 0);
}

void PaintedObjectsTest::pixelatorShowsOnlyInsideClip()
{
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 200));
    QRect clip(0, 0, 50, 100);
    PixelatorRectangle pixelator(&clip, QRect(10, 10, 1, 1), picture, 0);
    pixelator.setEndPoint(QPoint(89, 89));
    QImage canvas = blank(QSize(100, 100));
    paintOn(canvas, pixelator);
    QCOMPARE(canvas.pixelColor(30, 30), QColor(0, 0, 200));
    QCOMPARE(canvas.pixelColor(60, 30), QColor(Qt::white));
    // The selection can change after the pixelator was made.
    clip = QRect(0, 0, 100, 100);
    paintOn(canvas, pixelator);
    QCOMPARE(canvas.pixelColor(60, 30), QColor(0, 0, 200));
}

void PaintedObjectsTest::destroyedPixelatorLeavesRegistry()
{
    QRect clip(0, 0, 200, 200);
    const QImage picture = busyPicture(clip.size());
    auto first = std::make_unique<PixelatorRectangle>(&clip, QRect(0, 0, 1, 1), picture, 0);
    first->setEndPoint(QPoint(99, 99));
    QCOMPARE(PixelatorRectangle::registrySize(), 1);
    first.reset();
    QCOMPARE(PixelatorRectangle::registrySize(), 0);
    PixelatorRectangle second(&clip, QRect(0, 0, 1, 1), picture, 3);
    second.setEndPoint(QPoint(99, 99));
    QCOMPARE(second.blockSize(), 8);
    PixelatorRectangle::pruneRegistry(3);
    QCOMPARE(PixelatorRectangle::registrySize(), 0);
}

void PaintedObjectsTest::movedEnough_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<bool>("moved");
    QTest::newRow("5 px") << 5 << false;
    QTest::newRow("6 px") << 6 << true;
    QTest::newRow("6 px up") << -6 << true;
}

void PaintedObjectsTest::movedEnough()
{
    QFETCH(int, dx);
    QFETCH(bool, moved);
    ColoredRectangle rect(QRect(50, 50, 40, 30), Qt::red, 3);
    QSignalSpy selectChanged(&rect, &PaintedObject::selectChanged);
    rect.setHovered(true);
    rect.setSelected(true);
    QVERIFY(!rect.isHovered());
    rect.moveBy(dx, -dx);
    QCOMPARE(rect.movedEnough(), moved);
    if (!moved) {
        // Clicked in place: later drags keep it selected until it is deselected.
        rect.moveBy(40, 40);
        QVERIFY(!rect.movedEnough());
        rect.setSelected(false);
        rect.setSelected(true);
        rect.moveBy(40, 0);
        QVERIFY(rect.movedEnough());
    }
    QVERIFY(selectChanged.count() >= 1);
}

void PaintedObjectsTest::moveAndBounds_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<QRect>("before");
    QTest::newRow("rectangle") << 1 << QRect(QPoint(10, 20), QPoint(60, 50));
    QTest::newRow("arrow") << 2 << QRect(QPoint(10, 20), QPoint(60, 50));
    QTest::newRow("line") << 4 << QRect(QPoint(10, 20), QPoint(60, 50));
    QTest::newRow("freehand") << 6 << QRect(QPoint(10, 20), QPoint(60, 50));
}

void PaintedObjectsTest::moveAndBounds()
{
    QFETCH(int, shape);
    QFETCH(QRect, before);
    std::unique_ptr<PaintedObject> object;
    const QPoint p = before.topLeft();
    switch (shape) {
    case 1:
        object = std::make_unique<ColoredRectangle>(QRect(p, p), Qt::red, 3);
        break;
    case 2:
        object = std::make_unique<Arrow>(p, p, Qt::red, 2);
        break;
    case 4:
        object = std::make_unique<Line>(p, p, Qt::red, 3);
        break;
    default:
        object = std::make_unique<Polyline>(p, p, Qt::red, 3);
        object->setEndPoint(QPoint(30, 45));
        break;
    }
    QCOMPARE(object->type(), shape);
    object->setEndPoint(before.bottomRight());
    QVERIFY(!object->isEmpty());
    const QRect bounds = object->boundingRect();
    QVERIFY(bounds.contains(before.topLeft()) && bounds.contains(before.bottomRight()));
    object->moveBy(7, -3);
    QCOMPARE(object->boundingRect(), bounds.translated(7, -3));
    QVERIFY(object->contains(before.bottomRight() + QPoint(7, -3)));
}

void PaintedObjectsTest::paintRectCoversPainting_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<bool>("selected");
    for (int shape : {1, 2, 3, 4, 6}) {
        QTest::addRow("tool %d", shape) << shape << false;
        QTest::addRow("tool %d selected", shape) << shape << true;
    }
}

void PaintedObjectsTest::paintRectCoversPainting()
{
    QFETCH(int, shape);
    QFETCH(bool, selected);
    // Culling and partial repaints trust paintRect: nothing may be painted outside it.
    std::unique_ptr<PaintedObject> object;
    const QPoint p(120, 110);
    const QPoint end(200, 60);
    switch (shape) {
    case 1:
        object = std::make_unique<ColoredRectangle>(QRect(p, p), Qt::red, 20);
        break;
    case 2:
        object = std::make_unique<Arrow>(p, p, Qt::red, 20);
        break;
    case 3:
        object = std::make_unique<PaintedText>(p, QStringLiteral("Wjgy quarterly"), 40, Qt::red);
        break;
    case 4:
        object = std::make_unique<Line>(p, p, Qt::red, 20);
        break;
    default:
        object = std::make_unique<Polyline>(p, p, Qt::red, 20);
        break;
    }
    object->setEndPoint(end);
    object->setSelected(selected);
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    paintOn(image, *object);
    const QRect allowed = object->paintRect();
    int inside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 0)
                continue;
            QVERIFY2(allowed.contains(x, y), qPrintable(QStringLiteral("(%1, %2) outside").arg(x).arg(y)));
            ++inside;
        }
    QVERIFY(inside > 0);
}

void PaintedObjectsTest::rendersShapes()
{
    QImage image = busyPicture(QSize(640, 360));
    QRect clip(0, 0, 640, 360);
    PixelatorRectangle pixelator(&clip, QRect(420, 200, 1, 1), image, 0);
    pixelator.setEndPoint(QPoint(619, 339));
    ColoredRectangle rect(QRect(30, 30, 1, 1), QColor("#da0000"), 4);
    rect.setEndPoint(QPoint(200, 130));
    ColoredRectangle selectedRect(QRect(250, 40, 1, 1), QColor("#238e24"), 6);
    selectedRect.setEndPoint(QPoint(380, 120));
    selectedRect.setSelected(true);
    Arrow arrow(QPoint(40, 300), QPoint(40, 300), QColor("#0000dc"), 6);
    arrow.setEndPoint(QPoint(220, 180));
    Arrow dot(QPoint(260, 300), QPoint(260, 300), QColor("#b00067"), 14);
    Line line(QPoint(300, 200), QPoint(300, 200), QColor("#fc7300"), 5);
    line.setEndPoint(QPoint(400, 320));
    Polyline stroke(QPoint(450, 40), QPoint(450, 40), QColor("#afd510"), 8);
    for (int i = 1; i <= 30; ++i)
        stroke.setEndPoint(QPoint(450 + i * 5, 40 + int(std::sin(i / 3.0) * 30) + i * 2));
    PaintedText text(QPoint(60, 170), QStringLiteral("Quarterly report"), 24, QColor("#000000"));
    QPainter painter(&image);
    for (PaintedObject* object : std::initializer_list<PaintedObject*>{&pixelator, &rect, &selectedRect, &arrow, &dot,
                                                                       &line, &stroke, &text})
        object->paint(&painter);
    painter.end();
    const QString path = QStringLiteral(TOVI_BINARY_DIR "/drawer_shapes.png");
    QVERIFY(image.save(path));
    QCOMPARE(image.pixelColor(30, 80), QColor("#da0000"));
}

TOVI_TEST_MAIN(PaintedObjectsTest)
#include "tst_paintedobjects.moc"
