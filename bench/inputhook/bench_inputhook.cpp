// CPU use of the global input hook while the pointer moves 1000 times a second for about five
// seconds (XTEST on a connection of its own). Prints the hook thread's CPU time per wall second,
// and the GUI thread's, which receives the queued signals and adds up the cursor travel; a first
// round without the hook gives the GUI thread's own share (the window under the pointer handles
// every move too). Run it on an X display of its own:
// scripts/run-test.sh x11 build/bench/bench_inputhook
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/UiohookWorker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <pthread.h>
#include <string>
#include <vector>
#include <sys/syscall.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr int kRate = 1000;
constexpr int kSeconds = 5;

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Sends the moves at an even pace on its own connection and thread.
void sendMoves(std::atomic<int>* sent)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int i = 0; i < kRate * kSeconds; ++i) {
        // A small circle-free zigzag: every move changes the position.
        XTestFakeMotionEvent(display, -1, 200 + (i % 400), 300 + (i % 2) * 5, CurrentTime);
        XFlush(display);
        sent->fetch_add(1);
        next.tv_nsec += 1000000000 / kRate;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    XSync(display, False);
    XCloseDisplay(display);
}

// Streams the moves and runs the event loop until they are sent; the wall seconds it took.
double streamMoves(std::atomic<int>* sent)
{
    QElapsedTimer wall;
    wall.start();
    QThread* sender = QThread::create(sendMoves, sent);
    QEventLoop loop;
    QObject::connect(sender, &QThread::finished, &loop, &QEventLoop::quit);
    sender->start();
    loop.exec();
    sender->wait();
    delete sender;
    return wall.elapsed() / 1000.0;
}

// How often a thread has been switched out so far: each time it waited (a wake-up follows) or
// was preempted.
long contextSwitches(long tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    long total = 0;
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ScreenUtils::updateScreensCache();
    // A window under the pointer that follows it, as on a real desktop: the server passes recorded
    // input on whenever it writes to a client, so this keeps the hook's wake-ups realistic.
    QWidget desk;
    desk.setGeometry(0, 0, 1920, 1080);
    desk.setMouseTracking(true);
    desk.show();

    std::atomic<bool> hookReady{false};
    clockid_t hookClock{};
    std::atomic<long> hookTid{0};
    QObject::connect(UiohookWorker::instance(), &UiohookWorker::started, UiohookWorker::instance(), [&] {
        pthread_getcpuclockid(pthread_self(), &hookClock);
        hookTid = syscall(SYS_gettid);
        hookReady = true;
    }, Qt::DirectConnection);
    clockid_t guiClock{};
    pthread_getcpuclockid(pthread_self(), &guiClock);
    {
        std::atomic<int> sent{0};
        const double guiBefore = cpuSeconds(guiClock);
        const double seconds = streamMoves(&sent);
        std::printf("input hook: without the hook, GUI thread CPU %.3f %% of a core\n",
                    (cpuSeconds(guiClock) - guiBefore) / seconds * 100);
    }

    int received = 0;
    QObject::connect(KeyMouseEventsTracker::instance(), &KeyMouseEventsTracker::mouseMoved, &app,
                     [&received](QPoint) { ++received; });
    QObject::connect(KeyMouseEventsTracker::instance(), &KeyMouseEventsTracker::startFailed, &app, [](int status) {
        std::printf("the hook failed to start: status %d\n", status);
        std::exit(1);
    });
    KeyMouseEventsTracker::instance()->startUiohookWorker();
    QElapsedTimer waiting;
    waiting.start();
    while (!hookReady && waiting.elapsed() < 10000)
        app.processEvents(QEventLoop::AllEvents, 10);
    if (!hookReady) {
        std::printf("the hook did not start\n");
        return 1;
    }

    // A running work timer: every move also adds to the cursor travel.
    Globals::instance().setTimerStarted(true);
    std::atomic<int> sent{0};
    const double hookBefore = cpuSeconds(hookClock);
    const long switchesBefore = contextSwitches(hookTid);
    const double guiBefore = cpuSeconds(guiClock);
    // The moves' own seconds: the hook's last read, which may come up to 750 ms after the
    // last move, counts against them.
    const double seconds = streamMoves(&sent);
    // Let the last reports arrive.
    QElapsedTimer tail;
    tail.start();
    while (received < sent && tail.elapsed() < 2000) {
        app.processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    const double hookCpu = cpuSeconds(hookClock) - hookBefore;
    const double guiCpu = cpuSeconds(guiClock) - guiBefore;
    const long switches = contextSwitches(hookTid) - switchesBefore;

    std::printf("input hook: %d moves sent over %.2f s, %d reported\n", int(sent), seconds, received);
    std::printf("input hook: hook thread CPU %.3f %% of a core (%.1f us per event)\n",
                hookCpu / seconds * 100, received ? hookCpu / received * 1e6 : 0.0);
    std::printf("input hook: hook thread woke %.1f times a second (%.1f us each)\n", switches / seconds,
                switches ? hookCpu / switches * 1e6 : 0.0);
    std::printf("input hook: GUI thread CPU %.3f %% of a core (queued signals and cursor travel)\n",
                guiCpu / seconds * 100);

    // What a screenshot's cursor trail waits for: the moves held back, read at once. Every 250 ms
    // while the moves stream.
    std::vector<double> waits;
    QTimer flushes;
    QObject::connect(&flushes, &QTimer::timeout, &app, [&waits] {
        QElapsedTimer took;
        took.start();
        KeyMouseEventsTracker::instance()->flushMouseReports();
        waits.push_back(took.nsecsElapsed() / 1e6);
    });
    flushes.start(250);
    std::atomic<int> flushRound{0};
    streamMoves(&flushRound);
    flushes.stop();
    std::sort(waits.begin(), waits.end());
    if (!waits.empty()) {
        std::printf("input hook: %zu flushes while moves stream: median %.2f ms, longest %.2f ms\n", waits.size(),
                    waits[waits.size() / 2], waits.back());
    }
    KeyMouseEventsTracker::instance()->stopUiohookWorker();
    return 0;
}
