// Costs of the annotation canvas at full-screen size, each printed as median, fastest and
// slowest, thread CPU time unless said otherwise:
//  1. one frame of a drag on a 1920 x 1080 canvas holding 1,000 objects: painting all of them,
//     painting all under a clip of the changed region, and the canvas's own repaint of that
//     region (objects outside it skipped);
//  2. 1,000 undo steps then 1,000 redo steps, and the heap each step keeps;
//  3. recomputing a pixelator on every pointer move at 600 x 400 and at 1920 x 1080, beside a
//     plain form that copies a fresh area for every move.
// Run it with scripts/run-test.sh unit build/bench/bench_drawer (or x11).
#include "TestSupport.h"

#include "capture_frame/drawer/Arrow.h"
#include "capture_frame/drawer/ColoredRectangle.h"
#include "capture_frame/drawer/Drawer.h"
#include "capture_frame/drawer/Line.h"
#include "capture_frame/drawer/PaintedText.h"
#include "capture_frame/drawer/PixelatorRectangle.h"
#include "capture_frame/drawer/Polyline.h"
#include "capture_frame/drawer/commands/MoveObjectCommand.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <vector>

namespace {

double threadMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Figures {
    double median = 0, fastest = 0, slowest = 0;
};

Figures measure(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = threadMs();
        work();
        times.push_back(threadMs() - start);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

void print(const char* what, const Figures& f)
{
    std::printf("  %-58s median %7.2f ms  fastest %7.2f  slowest %7.2f\n", what, f.median, f.fastest, f.slowest);
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

QImage screenPicture()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor(30, 50, 90));
    gradient.setColorAt(1, QColor(220, 180, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    for (int y = 20; y < 1080; y += 18)
        painter.drawText(10, y, QStringLiteral("Invoice 2026-0412  customer 88213  total 4,310.00 EUR  ").repeated(4));
    return image;
}

class BenchCanvas : public Drawer
{
public:
    BenchCanvas() { resize(1920, 1080); }
    QImage imageDisplay() override { return QImage(); }
    void add(PaintedObjectPtr object) { addPaintedObject(std::move(object)); }
    QRect clip{0, 0, 1920, 1080};

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(40, 60, 80));
        paintObjects(&painter);
    }
};

// 1,000 annotations of every kind spread over the screen, as a heavily annotated capture.
void fill(BenchCanvas& canvas, const QImage& picture)
{
    QRandomGenerator random(4711);
    for (int i = 0; i < 1000; ++i) {
        const QPoint p(random.bounded(40, 1760), random.bounded(40, 960));
        const QPoint q = p + QPoint(random.bounded(20, 160), random.bounded(-30, 110));
        const QColor color = QColor::fromHsv(random.bounded(360), 220, 230);
        const int width = random.bounded(2, 12);
        PaintedObjectPtr object;
        switch (i % 6) {
        case 0:
            object = std::make_shared<ColoredRectangle>(QRect(p, q).normalized(), color, width);
            break;
        case 1:
            object = std::make_shared<Arrow>(p, p, color, width);
            object->setEndPoint(q);
            break;
        case 2:
            object = std::make_shared<Line>(p, q, color, width);
            break;
        case 3: {
            object = std::make_shared<Polyline>(p, p, color, width);
            for (int k = 1; k <= 40; ++k)
                object->setEndPoint(p + QPoint(k * 4, int(std::sin(k / 4.0) * 25)));
            break;
        }
        case 4:
            object = std::make_shared<PaintedText>(q, QStringLiteral("note %1 check this").arg(i), 18, color);
            break;
        default:
            if (i % 60 == 5) {
                object = std::make_shared<PixelatorRectangle>(&canvas.clip, QRect(p, p), picture, i);
                object->setEndPoint(p + QPoint(90, 60));
            } else {
                object = std::make_shared<Line>(q, p, color, width);
            }
            break;
        }
        canvas.add(std::move(object));
    }
}

void benchDragFrame()
{
    std::printf("Repaint of a 1920 x 1080 canvas with 1,000 objects, one dragged by 6 px a frame:\n");
    const QImage picture = screenPicture();
    BenchCanvas canvas;
    fill(canvas, picture);
    auto dragged = std::make_shared<ColoredRectangle>(QRect(800, 400, 250, 250), Qt::red, 6);
    canvas.add(dragged);
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QUndoStack* stack = canvas.undoStack();

    int step = 0;
    QRect dirty;
    auto dragOnce = [&] {
        const QRect before = dragged->paintRect();
        const int dx = (step++ % 20) < 10 ? 6 : -6;
        stack->push(new MoveObjectCommand(&canvas, dragged, dx, 0));
        dirty = before.united(dragged->paintRect());
    };

    const Figures all = measure(30, [&] {
        dragOnce();
        QPainter painter(&frame);
        painter.fillRect(frame.rect(), QColor(40, 60, 80));
        for (const PaintedObjectPtr& object : canvas.paintedObjects())
            object->paint(&painter);
    });
    print("every object, whole canvas", all);
    const Figures clipped = measure(30, [&] {
        dragOnce();
        QPainter painter(&frame);
        painter.setClipRect(dirty);
        painter.fillRect(dirty, QColor(40, 60, 80));
        for (const PaintedObjectPtr& object : canvas.paintedObjects())
            object->paint(&painter);
    });
    print(qPrintable(QStringLiteral("every object, clipped to the %1 x %2 region").arg(dirty.width()).arg(dirty.height())),
          clipped);
    const Figures culled = measure(60, [&] {
        dragOnce();
        canvas.render(&frame, dirty.topLeft(), QRegion(dirty));
    });
    print("the canvas's repaint of that region (culled)", culled);
    std::printf("  clipped / culled: %.1f x; goal <= 16 ms a frame\n", clipped.median / culled.median);
}

void undoRedoRounds(QUndoStack* stack)
{
    QElapsedTimer wall;
    for (int round = 0; round < 3; ++round) {
        wall.start();
        double start = threadMs();
        while (stack->canUndo())
            stack->undo();
        const double undoCpu = threadMs() - start;
        const qint64 undoWall = wall.nsecsElapsed();
        wall.start();
        start = threadMs();
        while (stack->canRedo())
            stack->redo();
        const double redoCpu = threadMs() - start;
        const qint64 redoWall = wall.nsecsElapsed();
        std::printf("    round %d: 1,000 undos %.2f ms (%.2f us a step, wall %.2f ms), 1,000 redos %.2f ms "
                    "(%.2f us a step, wall %.2f ms)\n",
                    round + 1, undoCpu, undoCpu, undoWall / 1e6, redoCpu, redoCpu, redoWall / 1e6);
        QCoreApplication::processEvents();
    }
}

void benchUndoRedo()
{
    std::printf("1,000 undo steps then 1,000 redo steps, on a shown canvas:\n");
    {
        BenchCanvas canvas;
        canvas.show();
        const size_t before = heapInUse();
        for (int i = 0; i < 1000; ++i)
            canvas.add(std::make_shared<ColoredRectangle>(QRect(i % 1800, i % 1000, 80, 60), Qt::red, 4));
        std::printf("  additions: heap per step %zu bytes (the rectangle included)\n", (heapInUse() - before) / 1000);
        undoRedoRounds(canvas.undoStack());
    }
    {
        BenchCanvas canvas;
        canvas.show();
        const auto a = std::make_shared<ColoredRectangle>(QRect(100, 100, 80, 60), Qt::red, 4);
        const auto b = std::make_shared<ColoredRectangle>(QRect(400, 100, 80, 60), Qt::red, 4);
        canvas.add(a);
        canvas.add(b);
        canvas.undoStack()->clear();
        const size_t before = heapInUse();
        // Moves of two objects in turn never merge: 1,000 steps.
        for (int i = 0; i < 1000; ++i)
            canvas.undoStack()->push(new MoveObjectCommand(&canvas, i % 2 ? a : b, 3, 1));
        std::printf("  moves: heap per step %zu bytes\n", (heapInUse() - before) / 1000);
        undoRedoRounds(canvas.undoStack());
    }
    std::printf("  (a whole-picture copy per step would be 8,294,400 bytes at 1920 x 1080)\n");
}

// The plain form: a fresh copy of the area for every move, averaged through the per-pixel calls.
QImage plainPixelate(const QImage& image, const QRect& rect, int block)
{
    QImage copy = image.copy(QRect(rect.topLeft(), rect.bottomRight() + QPoint(block, block)));
    for (int x = 0; x < rect.width(); x += block)
        for (int y = 0; y < rect.height(); y += block) {
            int r = 0, g = 0, b = 0;
            for (int i = 0; i < block; ++i)
                for (int j = 0; j < block; ++j) {
                    const QRgb p = copy.pixel(x + i, y + j);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
            const QRgb average = qRgb(r / (block * block), g / (block * block), b / (block * block));
            for (int i = 0; i < block; ++i)
                for (int j = 0; j < block; ++j)
                    copy.setPixel(x + i, y + j, average);
        }
    return copy.copy(0, 0, rect.width(), rect.height());
}

void benchPixelator()
{
    std::printf("Pixelator recomputed on every pointer move (wall time, page faults included):\n");
    const QImage picture = screenPicture();
    PixelatorRectangle::clearRegistry();
    for (const QSize size : {QSize(600, 400), QSize(1920, 1080)}) {
        QRect clip(0, 0, 1920, 1080);
        PixelatorRectangle pixelator(&clip, QRect(0, 0, 1, 1), picture, 0);
        int move = 0;
        std::vector<double> ours, plain, fresh;
        QElapsedTimer wall;
        for (int i = 0; i < 40; ++i) {
            // The pointer wobbles by a pixel, as in a drag.
            const QPoint end(size.width() - 1 - (move++ % 2), size.height() - 1);
            wall.start();
            pixelator.setEndPoint(end);
            ours.push_back(wall.nsecsElapsed() / 1e6);
            wall.start();
            const QImage reference = plainPixelate(picture, QRect(QPoint(0, 0), end), 8);
            plain.push_back(wall.nsecsElapsed() / 1e6);
            Q_UNUSED(reference)
            // The same averaging into a buffer of its own each time.
            wall.start();
            PixelatorRectangle once(&clip, QRect(0, 0, 1, 1), picture, 1);
            once.setEndPoint(end);
            fresh.push_back(wall.nsecsElapsed() / 1e6);
        }
        std::sort(fresh.begin(), fresh.end());
        std::sort(ours.begin(), ours.end());
        std::sort(plain.begin(), plain.end());
        const double oursMedian = ours[ours.size() / 2];
        const double plainMedian = plain[plain.size() / 2];
        std::printf("  %4d x %-4d  ours median %6.2f ms (fastest %.2f, slowest %.2f); fresh copy + per-pixel calls "
                    "median %6.2f ms; ratio %.1f x; goal <= 16 ms\n",
                    size.width(), size.height(), oursMedian, ours.front(), ours.back(), plainMedian,
                    plainMedian / oursMedian);
        std::printf("              a fresh buffer for every move, same averaging: median %6.2f ms; ratio %.1f x\n",
                    fresh[fresh.size() / 2], fresh[fresh.size() / 2] / oursMedian);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    benchDragFrame();
    benchUndoRedo();
    benchPixelator();
    return 0;
}
