// Resident memory of the signed-in main window: idle with the timer stopped, and with the work
// timer running (the input hook and the tick working), as RSS and PSS of this process, which
// holds the program's library and its window as the program does. Runs itself twice: with the
// xcb GL integration off (as the program starts unless the user chose otherwise) and on.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_memory

#include "LocalService.h"
#include "SmapsBreakdown.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "core/Globals.h"
#include "entities/EntityCollection.h"
#include "mainform/MainForm.h"
#include "platform/MemoryTrim.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/TimeManager.h"

#include <QFile>
#include <QProcess>
#include <QSettings>

#include <cstdio>

namespace {

QPair<double, double> memory()
{
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    double rss = 0, pss = 0;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2 && parts[0] == "Rss:")
                rss = parts[1].toDouble() / 1024;
            if (parts.size() >= 2 && parts[0] == "Pss:")
                pss = parts[1].toDouble() / 1024;
        }
    }
    return {rss, pss};
}

QByteArray verdict(const QPair<double, double>& memory)
{
    return QByteArray("  (goals: RSS <= 90 ") + (memory.first <= 90 ? "met" : "NOT met") + ", PSS <= 70 "
        + (memory.second <= 70 ? "met" : "NOT met") + ")";
}

// Runs the event loop for `ms` without anything to wait for: the state settles.
void settle(int ms)
{
    tovi::test::waitFor([] { return false; }, ms);
}

int measure(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const QByteArray gl = qgetenv("QT_XCB_GL_INTEGRATION");
    LocalService service;
    WindowHarness harness(service);
    if (!harness.start(5000) || !harness.reset(true)) {
        std::fprintf(stderr, "set-up: %s\n", qPrintable(harness.errorString()));
        return 1;
    }
    QSettings().setValue(LocalService::demoEmail() + "/agreeToScreenshot", true);
    harness.open();
    if (!harness.waitSignedIn()) {
        std::fprintf(stderr, "never signed in\n");
        return 1;
    }
    MainForm* form = harness.mainForm();
    tovi::test::waitFor([form] { return form->currentProjectId() == 11 && Globals::instance().tickets()->count() > 0; });
    settle(4000);
    // As the program does once start-up has settled.
    releaseFreeHeap();
    const auto idle = memory();
    std::printf("  GL integration %-8s signed in, timer stopped: RSS %6.1f MB  PSS %6.1f MB%s\n",
                gl.isEmpty() ? "default" : gl.constData(), idle.first, idle.second, verdict(idle).constData());
    printSmaps(0);

    form->onEnterTicketComments(Globals::instance().tickets()->idAt(0));
    form->startStopTimer();
    if (!form->timeManager()->isRunning()) {
        std::fprintf(stderr, "the timer did not start\n");
        return 1;
    }
    settle(6000);
    const auto running = memory();
    std::printf("  GL integration %-8s signed in, timer running: RSS %6.1f MB  PSS %6.1f MB%s\n",
                gl.isEmpty() ? "default" : gl.constData(), running.first, running.second, verdict(running).constData());
    printSmaps(0);
    form->startStopTimer();
    harness.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--measure")
        return measure(argc, argv);
    std::printf("resident memory of the signed-in main window\n");
    std::fflush(stdout);
    int result = 0;
    for (const char* gl : {"none", "xcb_glx"}) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QString::fromLatin1(gl));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--measure")});
        if (!child.waitForFinished(120000) || child.exitCode() != 0)
            result = 1;
    }
    return result;
}
