// CPU the work timer costs while it runs: the real one-second tick with the global input hook
// running and no input, for 60 s of real time (or the seconds given as the first argument).
// Prints the CPU time of the whole process (all threads) as a share of one core, and the cost
// of one tick measured in a tight loop.
//
// Run: bash scripts/run-test.sh x11 build-hD/bench/bench_timer_tick [seconds]

#include "LocalService.h"
#include "SignedInService.h"
#include "TestSupport.h"
#include "api/BaseAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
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

    Task task(11, -1, QStringLiteral("bench"), nullptr); // a project of the demo user
    {
        TimeManager manager;
        manager.setCurrentTask(&task);
        QSignalSpy updated(&manager, &TimeManager::timerUpdated);
        manager.startTimer(0, QDateTime::currentDateTimeUtc());
        QTest::qWait(1500); // the START goes out first

        const double cpuStart = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        const int ticksBefore = updated.count();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = cpuSeconds() - cpuStart;
        const double wallSeconds = wall.elapsed() / 1000.0;
        std::printf("ticks: %d in %.1f s of real time\n", updated.count() - ticksBefore, wallSeconds);
        std::printf("CPU while ticking with the hook running and no input: %.4f s = %.4f %% of one core\n", cpu,
                    100.0 * cpu / wallSeconds);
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
    }
    tracker->stopUiohookWorker();
    CacheStorage::instance().close();
    signedIn.stop();
    return 0;
}
