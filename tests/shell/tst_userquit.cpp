#include "LocalService.h"
#include "ShellProgram.h"
#include "TestSupport.h"
#include "X11Probe.h"
#include "XTestInput.h"

#include "core/Globals.h"
#include "shell/UserQuit.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

using tovi::test::waitFor;

// The real program, signed in to the local service, tracking time when the user quits it: from
// the tray's menu or with a later launch's --quit, the window goes at once and the program ends
// once the service has the interval's end; a service that does not take it holds the program a
// few seconds at most, and the next run delivers it. Tracking starts the way a restart resumes
// it. Under openbox, with a tray panel.
class TestUserQuit : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    XTestInput m_input;

    // The demo user's timers at the service.
    QJsonArray serviceTimers()
    {
        return m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
    }

    static int logCount(const QString& line) { return shellprogram::logText().count(line); }

    // Starts the program signed in to a fresh service, tracking a ticket of the project it opens
    // on (it takes the task up by itself, as after a restart that interrupted it), and waits until
    // the service has the timer. `ticketsLateMs`: the project's ticket list comes that late, after
    // the project and its task.
    void startTracking(QProcess& program, int ticketsLateMs = 0)
    {
        // A reset drops the tokens issued since: the program signs in anew.
        QVERIFY(m_service.reset());
        QString error;
        QVERIFY2(shellprogram::prepare(m_service, &error), qPrintable(error));
        if (ticketsLateMs > 0) {
            bool ok = false;
            const QJsonDocument list = m_service.api("GET", "/issues", {}, QUrlQuery("filters[id_project]=11"), &ok);
            QVERIFY(ok);
            QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, list.object(), {}, ticketsLateMs, -1));
        }
        Globals& globals = Globals::instance();
        QVERIFY(globals.initializing());
        // Fixed: the runtime value of an interrupted task, "company|project|ticket".
        globals.setRuntimeValue("resumeTracking", "tovi-demo|11|101");
        globals.closing();
        shellprogram::start(program);
        QVERIFY(waitFor([&] { return shellprogram::signedInWindow(program.processId()) != 0; }, 30000));
        QVERIFY(waitFor([this] { return serviceTimers().size() == 1; }, 30000));
        QVERIFY(m_service.clearReplies());
        QVERIFY(serviceTimers().at(0).toObject().value("dta_end").isNull());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_input.isOpen());
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    }

    void cleanupTestCase() { m_service.stop(); }

    // The program ends once the service has the interval's end, so the service (and every
    // colleague's view of the user) no longer shows the user at work.
    void quitWhileTrackingStopsTimer_data()
    {
        QTest::addColumn<bool>("fromTray");
        QTest::newRow("tray Quit") << true;
        QTest::newRow("--quit") << false;
    }

    void quitWhileTrackingStopsTimer()
    {
        QFETCH(bool, fromTray);
        QProcess program;
        startTracking(program);
        if (QTest::currentTestFailed())
            return;
        const qint64 pid = program.processId();
        const int quits = logCount("UserQuit: everything was sent - quitting");

        if (fromTray) {
            QVERIFY(waitFor([&] { return x11probe::trayIconOf(pid) != 0; }, 15000));
            // Moved onto it from elsewhere: a press with the pointer already in place (an earlier
            // test's) may go unseen.
            const QPoint icon = x11probe::rootGeometry(x11probe::trayIconOf(pid)).center();
            m_input.moveTo(icon + QPoint(0, 60));
            m_input.sync();
            m_input.moveTo(icon);
            m_input.sync();
            m_input.click(3);
            m_input.sync();
            QVERIFY(waitFor([&] { return x11probe::popupOf(pid) != 0; }));
            // "&Quit": its mnemonic is the one Q of the menu.
            m_input.chord({Evdev::Q});
            m_input.sync();
        } else {
            QCOMPARE(shellprogram::run({"--quit"}), 0);
        }
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 0);
        const QJsonArray timers = serviceTimers();
        QCOMPARE(timers.size(), 1);
        QVERIFY2(!timers.at(0).toObject().value("dta_end").isNull(), "the timer is still running at the service");
        QCOMPARE(logCount("UserQuit: everything was sent - quitting"), quits + 1);
    }

    // A service that does not take the STOP holds a quitting program a few seconds at most, its
    // window already gone; the STOP stays queued and the next run delivers it.
    void quitWithServiceDownKeepsStop()
    {
        QProcess program;
        startTracking(program);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_service.queueReply("PUT", "/v2/timers/change-dta-end", 503, QJsonValue(QJsonValue::Undefined), {}, 0, -1));
        const int left = logCount("actions stay queued for the next run");
        const unsigned long window = shellprogram::signedInWindow(program.processId());
        QVERIFY(window);
        QCOMPARE(shellprogram::run({"--quit"}), 0);
        QVERIFY(waitFor([&] { return !x11probe::isViewable(window) && x11probe::trayIconOf(program.processId()) == 0; }));
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(logCount("actions stay queued for the next run"), left + 1);
        QVERIFY(!m_service.requests("/v2/timers/change-dta-end").isEmpty());
        QVERIFY(serviceTimers().at(0).toObject().value("dta_end").isNull());

        QVERIFY(m_service.clearReplies());
        QProcess next;
        shellprogram::start(next);
        QVERIFY(waitFor([&] { return !serviceTimers().at(0).toObject().value("dta_end").isNull(); }, 30000));
        shellprogram::stop(next);
        QCOMPARE(serviceTimers().size(), 1);
    }

    // A launch while the quit still waits for the service calls the quit off: the window and
    // the tray icon come back and the program stays, its timer stopped.
    void launchDuringQuitKeepsProgram()
    {
        QProcess program;
        startTracking(program);
        if (QTest::currentTestFailed())
            return;
        const qint64 pid = program.processId();
        const unsigned long window = shellprogram::signedInWindow(pid);
        QVERIFY(waitFor([&] { return x11probe::trayIconOf(pid) != 0; }, 15000));
        QVERIFY(m_service.queueReply("PUT", "/v2/timers/change-dta-end", 503, QJsonValue(QJsonValue::Undefined), {}, 0, -1));
        QCOMPARE(shellprogram::run({"--quit"}), 0);
        QVERIFY(waitFor([&] { return !x11probe::isViewable(window); }));
        QCOMPARE(shellprogram::run({}), 0);
        QVERIFY(waitFor([&] { return x11probe::isViewable(window) && x11probe::trayIconOf(pid) != 0; }));
        QVERIFY(waitFor([] { return shellprogram::logText().contains("UserQuit: called off"); }));
        // Well past the quit's moment: still there, and the STOP goes once the service takes it.
        QTest::qWait(UserQuit::kDeliveryMs + 2000);
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(x11probe::isViewable(window));
        QVERIFY(m_service.clearReplies());
        QVERIFY(waitFor([&] { return !serviceTimers().at(0).toObject().value("dta_end").isNull(); }, 30000));
        shellprogram::stop(program);
    }

    // Tracking that a restart interrupted goes on in the new process also when the project's
    // ticket list comes after the project and its task.
    void resumeWaitsForTicketList()
    {
        QProcess program;
        startTracking(program, 2000);
        shellprogram::stop(program);
    }
};

TOVI_TEST_MAIN(TestUserQuit)
#include "tst_userquit.moc"
