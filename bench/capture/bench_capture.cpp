// The capture overlay's speed. Prints, in milliseconds:
//  - one grab of the desktop: the shared-memory grab into kept buffers, the same through
//    XGetImage, and Qt's grab of the desktop window (the anchor), with their ratio;
//  - capture key to overlay painted: from the XTEST press of the capture key to the first real
//    paint flushed, split into the hook's delivery, the grab, the frontmost answer and show, the
//    mapping up to the real paint, and the paint itself; beside it the anchor road (Qt's grab,
//    a window made at the key);
//  - one repaint per mouse move while the selection is dragged out and while it is moved.
// Run it on an X display of its own, one screen or two:
//   scripts/run-test.sh x11 build/bench/bench_capture
//   TOVI_XEPHYR_ARGS="+xinerama -extension RANDR +extension RECORD +extension XTEST -origin 0,0
//     -screen 1920x1080 -origin 1920,0 -screen 1920x1080" scripts/run-test.sh x11 build/bench/bench_capture
#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "platform/DesktopGrab.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/UiohookWorker.h"
#include "widgets/UiMetrics.h"

#include "TestSupport.h"
#include "XTestInput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kGrabRuns = 30;
constexpr int kHotkeyRuns = 12;
constexpr int kMoves = 120;

// A busy desktop under the overlay.
class Desktop : public QWidget
{
public:
    Desktop()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(ScreenUtils::virtualDesktopRect());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient background(0, 0, width(), height());
        background.setColorAt(0, QColor(40, 60, 110));
        background.setColorAt(1, QColor(200, 170, 120));
        painter.fillRect(rect(), background);
        painter.setPen(Qt::white);
        for (int line = 0; line < 45; ++line)
            painter.drawText(80, 90 + line * 21, QStringLiteral("%1 The quick brown fox jumps over the lazy dog").arg(line));
    }
};

struct Figures {
    double median = 0;
    double fastest = 0;
    double slowest = 0;
};

Figures figuresOf(std::vector<double> runs)
{
    if (runs.empty())
        return {};
    std::sort(runs.begin(), runs.end());
    return {runs[runs.size() / 2], runs.front(), runs.back()};
}

void print(const char* name, const Figures& f)
{
    std::printf("%-44s median %7.2f ms   (fastest %7.2f, slowest %7.2f)\n", name, f.median, f.fastest, f.slowest);
}

Figures measure(int runs, const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return figuresOf(times);
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Waits, pumping events, until the condition holds; false after timeoutMs.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The anchor road: Qt's grab of the desktop window and a window made at the key.
class AnchorOverlay : public QWidget
{
public:
    QPixmap picture;
    bool painted = false;
    AnchorOverlay()
    {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, picture);
        painter.fillRect(rect(), QColor(0, 0, 0, 100));
        painted = true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    UiMetrics::init();
    Desktop desktop;
    desktop.show();
    settle(300);
    const QRect rect = ScreenUtils::virtualDesktopRect();
    std::printf("desktop %dx%d on %d screen(s)\n", rect.width(), rect.height(), int(QGuiApplication::screens().size()));

    // --- one grab ---
    DesktopGrab& grab = DesktopGrab::instance();
    grab.prepare(rect, 1.0);
    const Figures shm = measure(kGrabRuns, [&] { grab.grab(rect, 1.0); });
    grab.setSharedMemoryAllowedForTesting(false);
    const Figures xget = measure(kGrabRuns, [&] { grab.grab(rect, 1.0); });
    grab.setSharedMemoryAllowedForTesting(true);
    QScreen* primary = QGuiApplication::primaryScreen();
    const Figures qtGrab = measure(kGrabRuns, [&] {
        primary->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
    });
    std::printf("grab (%d runs)\n", kGrabRuns);
    print("  shared memory, kept buffers", shm);
    print("  XGetImage, kept picture", xget);
    print("  Qt's grab of the desktop (anchor)", qtGrab);
    std::printf("  anchor / shared memory: %.1fx\n", qtGrab.median / std::max(0.001, shm.median));

    // --- capture key to painted overlay ---
    XTestInput input;
    KeyMouseEventsTracker::instance()->startUiohookWorker();
    settle(500);
    Globals::instance().initCaptureFrame();
    std::vector<double> total, hook, setUp, grabbing, showing, mapping, painting;
    for (int run = 0; run < kHotkeyRuns; ++run) {
        CaptureFrame* frame = Globals::instance().captureFrame();
        settle(150);
        QElapsedTimer clock;
        bool flushed = false;
        double flushedAt = -1;
        QMetaObject::Connection painted = QObject::connect(frame, &CaptureFrame::framePainted, frame, [&] {
            if (flushed)
                return;
            flushed = true;
            // The backing store is flushed right after the paint, in the same update.
            QTimer::singleShot(0, frame, [&] { flushedAt = clock.nsecsElapsed() / 1e6; });
        });
        clock.start();
        input.chord({Evdev::LeftAlt, Evdev::Key1});
        input.sync();
        if (!waitUntil([&] { return flushedAt >= 0; })) {
            std::printf("run %d: the overlay never painted\n", run);
            return 1;
        }
        QObject::disconnect(painted);
        const CaptureFrame::StartTimings t = frame->startTimings();
        total.push_back(flushedAt);
        hook.push_back(flushedAt - t.painted);
        setUp.push_back(t.grabbed - t.grabMs);
        grabbing.push_back(t.grabMs);
        showing.push_back(t.shown - t.grabbed);
        mapping.push_back(t.painted - t.paintMs - t.shown);
        painting.push_back(t.paintMs);
        frame->closeFrame();
        settle(200);
    }
    std::printf("capture key to overlay painted (%d runs)\n", kHotkeyRuns);
    print("  total, key press to painted", figuresOf(total));
    print("  key to start, and the flush (hook, hotkey)", figuresOf(hook));
    print("  set-up before the grab", figuresOf(setUp));
    print("  grab", figuresOf(grabbing));
    print("  frontmost answer and show", figuresOf(showing));
    print("  mapping to the real paint", figuresOf(mapping));
    print("  first real paint", figuresOf(painting));

    std::vector<double> anchorTotal, anchorGrab;
    for (int run = 0; run < kHotkeyRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        auto* anchor = new AnchorOverlay;
        QElapsedTimer grabClock;
        grabClock.start();
        anchor->picture = primary->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
        anchorGrab.push_back(grabClock.nsecsElapsed() / 1e6);
        anchor->setGeometry(rect);
        anchor->show();
        waitUntil([&] { return anchor->painted; });
        anchorTotal.push_back(clock.nsecsElapsed() / 1e6);
        delete anchor;
        settle(150);
    }
    print("  anchor: Qt grab, window made at the key", figuresOf(anchorTotal));
    print("  anchor: its grab", figuresOf(anchorGrab));
    // The anchor starts at the call, not at the key: compare it with the overlay from its start.
    std::printf("  anchor / overlay from its start: %.1fx\n",
                figuresOf(anchorTotal).median / std::max(0.001, figuresOf(total).median - figuresOf(hook).median));

    // --- repaint per mouse move while dragging ---
    CaptureFrame* frame = Globals::instance().captureFrame();
    frame->start();
    waitUntil([&] { return frame->startTimings().painted >= 0; });
    settle(200);
    const QPoint anchorPoint(rect.width() / 8, rect.height() / 8);
    auto send = [&](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, frame->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(frame, &event);
    };
    send(QEvent::MouseButtonPress, anchorPoint, Qt::LeftButton);
    std::vector<double> dragOut;
    for (int i = 1; i <= kMoves; ++i) {
        const QPoint at = anchorPoint + QPoint(i * rect.width() / 2 / kMoves, i * rect.height() / 2 / kMoves);
        QElapsedTimer timer;
        timer.start();
        send(QEvent::MouseMove, at, Qt::LeftButton);
        // What the move marked, painted and flushed now.
        QCoreApplication::sendPostedEvents(frame, QEvent::UpdateRequest);
        dragOut.push_back(timer.nsecsElapsed() / 1e6);
    }
    send(QEvent::MouseButtonRelease, anchorPoint + QPoint(rect.width() / 2, rect.height() / 2), Qt::NoButton);
    settle(100);
    std::printf("repaint per mouse move (%d moves)\n", kMoves);
    print("  dragging the area out", figuresOf(dragOut));

    // Moving the chosen area by its inside, painting only what the move marked.
    const QRect chosen = frame->selectionRect();
    const QPoint grip = chosen.center();
    send(QEvent::MouseMove, grip, Qt::NoButton);
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    std::vector<double> moving;
    for (int i = 1; i <= kMoves; ++i) {
        const QPoint at = grip + QPoint(i * 2, i);
        QElapsedTimer timer;
        timer.start();
        send(QEvent::MouseMove, at, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(frame, QEvent::UpdateRequest);
        moving.push_back(timer.nsecsElapsed() / 1e6);
    }
    send(QEvent::MouseButtonRelease, grip + QPoint(kMoves * 2, kMoves), Qt::NoButton);
    print("  moving the chosen area", figuresOf(moving));
    std::printf("  area moved from %d,%d to %d,%d\n", chosen.x(), chosen.y(), frame->selectionRect().x(),
                frame->selectionRect().y());
    frame->closeFrame();
    KeyMouseEventsTracker::instance()->stopUiohookWorker();
    return 0;
}
