// The tracked second as the shell sees it, in the signed-in window on a display with a tray:
//  1. CPU of the title and tray tooltip update each tracked second (MainWindow::updateTitle),
//     and of the whole tracking tick that calls it, as a share of one core;
//  2. resident memory after eight hours of tracked seconds (an injected clock, so it takes
//     minutes) with the title and tooltip each second and 500 blinks of the tray badge.
// The anchor is the same update with a fixed text (what Qt does when nothing changes).
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_tray_tick [hours [ticks|titles|blinks]]

#include "LocalService.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "core/Globals.h"
#include "entities/EntityCollection.h"
#include "mainform/MainForm.h"
#include "shell/MainWindow.h"
#include "shell/TrayController.h"
#include "timetracking/Clock.h"
#include "timetracking/TimeManager.h"

#include <QFile>
#include <QSettings>
#include <QSystemTrayIcon>

#include <cstdio>
#include <ctime>

namespace {

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double rssMb()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const double hours = argc > 1 ? QByteArray(argv[1]).toDouble() : 8.0;
    // "ticks", "titles" or "blinks" alone, to tell growth apart; all three by default.
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    LocalService service;
    WindowHarness harness(service);
    if (!harness.start(5000) || !harness.reset(true)) {
        std::fprintf(stderr, "set-up: %s\n", qPrintable(harness.errorString()));
        return 1;
    }
    QSettings().setValue(LocalService::demoEmail() + "/agreeToScreenshot", true);
    ManualClock clock;
    Clock::setInstance(&clock);
    MainWindow* window = harness.open();
    if (!harness.waitSignedIn()) {
        std::fprintf(stderr, "never signed in\n");
        return 1;
    }
    MainForm* form = harness.mainForm();
    tovi::test::waitFor([form] { return form->currentProjectId() == 11 && Globals::instance().tickets()->count() > 0; });
    tovi::test::waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);
    form->onEnterTicketComments(Globals::instance().tickets()->idAt(0));
    TimeManager* timer = form->timeManager();
    timer->setManualTicks(true);
    form->startStopTimer();
    if (!timer->isRunning()) {
        std::fprintf(stderr, "the timer did not start\n");
        return 1;
    }
    tovi::test::waitFor([] { return false; }, 2000);

    // 1. One tracked second: the title and tooltip alone, then the whole tick.
    constexpr int kSamples = 3000;
    double titleMs = 0;
    for (int i = 0; i < kSamples; ++i) {
        clock.advance(1000);
        timer->tick();
        const double start = cpuMs();
        window->updateTitle();
        titleMs += cpuMs() - start;
        QCoreApplication::processEvents();
    }
    const QString fixed = window->windowTitle();
    double anchorMs = 0;
    for (int i = 0; i < kSamples; ++i) {
        const double start = cpuMs();
        window->setWindowTitle(fixed);
        window->trayIcon()->setToolTip(fixed);
        anchorMs += cpuMs() - start;
    }
    double tickMs = 0;
    for (int i = 0; i < kSamples; ++i) {
        clock.advance(1000);
        const double start = cpuMs();
        timer->tick();
        QCoreApplication::processEvents();
        tickMs += cpuMs() - start;
    }
    std::printf("title and tooltip per tracked second: %.4f ms CPU (%.5f %% of a core); unchanged text (anchor) %.4f ms, "
                "ratio %.1f\n",
                titleMs / kSamples, titleMs / kSamples / 10.0, anchorMs / kSamples, titleMs / qMax(1e-9, anchorMs));
    std::printf("whole tracking tick with events: %.4f ms CPU per second (%.4f %% of a core; goal <= 0.05 %%)\n",
                tickMs / kSamples, tickMs / kSamples / 10.0);
    std::fflush(stdout);

    // 2. Hours of tracked seconds with titles, and 500 blinks spread over them.
    tovi::test::waitFor([] { return false; }, 1000);
    const double before = rssMb();
    const int seconds = int(hours * 3600);
    const int blinkEvery = qMax(1, seconds / 500);
    TrayController* tray = window->tray();
    int blinks = 0;
    for (int second = 1; second <= seconds; ++second) {
        clock.advance(1000);
        if (only.isEmpty() || only == "ticks")
            timer->tick();
        if (only == "titles")
            window->updateTitle();
        if (second % 3600 == 0)
            std::printf("  after %d h: RSS %.1f MB\n", second / 3600, rssMb());
        if ((only.isEmpty() || only == "blinks") && second % blinkEvery == 0 && blinks < 500) {
            // A new count each time (1 to 40), as unread counts move over a day: each is a new badge.
            window->setNotificationCount(blinks % 40 + 1);
            // The ten 500 ms steps of a blink, then the badge stays on.
            for (int step = 0; step < 10; ++step) {
                tray->setBlinkPhase(step % 2 == 1);
                window->updateTrayIcon();
            }
            tray->setBlinkPhase(true);
            window->updateTrayIcon();
            ++blinks;
        }
        if (second % 50 == 0)
            QCoreApplication::processEvents();
    }
    tovi::test::waitFor([] { return false; }, 2000);
    const double after = rssMb();
    std::printf("resident memory over %.1f h of tracked seconds and %d blinks: %.1f MB -> %.1f MB, growth %.2f MB "
                "(goal <= 1 MB)\n",
                hours, blinks, before, after, after - before);
    form->startStopTimer();
    Clock::setInstance(nullptr);
    harness.stop();
    return 0;
}
