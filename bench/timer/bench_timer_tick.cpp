// CPU the work timer costs while it runs: the real one-second tick with the global input hook
// running and no input, for 60 s of real time (or the seconds given as the first argument).
// Prints the CPU time of the whole process (all threads) as a share of one core and per tracked
// hour, and the cost of one tick and of the tick's checkpoint measured in tight loops.
//
// Run: bash scripts/run-test.sh x11 build-hD/bench/bench_timer_tick [seconds]

#include "LocalService.h"
#include "SignedInService.h"
#include "TestSupport.h"
#include "api/BaseAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/Task.h"
#include "timetracking/TimeManager.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;

    LocalService service;
    SignedInService signedIn(service);
    // No company chosen, as a fresh sign-in.
    if (!signedIn.start(BaseAPI::kDefaultTimeoutMs) || !signedIn.reset(QString())) {
        const QString why = signedIn.errorString().isEmpty() ? service.errorString() : signedIn.errorString();
        std::fprintf(stderr, "service: %s\n", qPrintable(why));
        return 1;
    }
    Options* options = Globals::instance().options();
    options->user()->setEmail(QStringLiteral("bench@tovi.test"));
    // Ticking alone: no periodic screenshots.
    options->setScreensInterval(0);
    CacheStorage::instance().init();

    KeyMouseEventsTracker* tracker = KeyMouseEventsTracker::instance();
    tracker->startUiohookWorker();
    QTest::qWait(1000);
    std::printf("input hook running: %s\n", tracker->isHookThreadRunning() ? "yes" : "no");

    // CPU of the whole process over `seconds` of real time: its share of one core.
    auto measure = [seconds](double* wallSeconds) {
        const double cpuStart = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        *wallSeconds = wall.elapsed() / 1000.0;
        return (cpuSeconds() - cpuStart) / *wallSeconds;
    };

    Task task(11, -1, QStringLiteral("bench"), nullptr); // a project of the demo user
    {
        TimeManager manager;
        manager.setCurrentTask(&task);
        QTest::qWait(1500);
        // The same process without a running interval: the hook, the toolkit's own timers and
        // threads. What the work timer adds is the difference.
        double idleWall = 0;
        const double idleShare = measure(&idleWall);
        std::printf("CPU without tracking (hook running, no input): %.4f %% of one core over %.1f s\n",
                    100.0 * idleShare, idleWall);

        QSignalSpy updated(&manager, &TimeManager::timerUpdated);
        manager.startTimer(0, QDateTime::currentDateTimeUtc());
        QTest::qWait(1500); // the START goes out first
        const int ticksBefore = updated.count();
        double wallSeconds = 0;
        const double share = measure(&wallSeconds);
        std::printf("ticks: %d in %.1f s of real time\n", updated.count() - ticksBefore, wallSeconds);
        std::printf("CPU while tracking (hook running, no input): %.4f %% of one core\n", 100.0 * share);
        std::printf("the work timer's own: %.4f %% of one core = %.2f s of CPU per tracked hour "
                    "(the tick writes its checkpoint every second; an activity record a minute)\n",
                    100.0 * (share - idleShare), (share - idleShare) * 3600.0);
        manager.stopTimer();

        // One tick alone, in a tight loop (no input, the activity record once a minute of
        // tracked time included).
        manager.setManualTicks(true);
        manager.startTimer(0, QDateTime::currentDateTimeUtc().addSecs(3600));
        constexpr int kTicks = 100000;
        QElapsedTimer tickLoop;
        tickLoop.start();
        for (int i = 0; i < kTicks; ++i)
            manager.tick();
        std::printf("one tick: %.2f us\n", tickLoop.nsecsElapsed() / 1000.0 / kTicks);
        manager.stopTimer();

        // The checkpoint alone: one prepared UPDATE of the open interval's last tick.
        manager.startTimer(0, QDateTime::currentDateTimeUtc().addSecs(7200));
        ActionQueue* queue = manager.actionQueue();
        QElapsedTimer checkpoints;
        checkpoints.start();
        const QDateTime base = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < kTicks; ++i)
            queue->checkpoint(base.addSecs(i));
        std::printf("one checkpoint: %.2f us\n", checkpoints.nsecsElapsed() / 1000.0 / kTicks);
        manager.stopTimer();
    }
    tracker->stopUiohookWorker();
    CacheStorage::instance().close();
    signedIn.stop();
    return 0;
}
