#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/TicketsAPI.h"
#include "core/Globals.h"
#include "core/TrayActions.h"
#include "entities/EntityCollection.h"
#include "mainform/MainForm.h"
#include "shell/MainWindow.h"
#include "shell/TrayController.h"
#include "shell/UserQuit.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/MinimalBarWindow.h"
#include "timetracking/TimeManager.h"
#include "widgets/InfoDialog.h"

#include <QAction>
#include <QJsonArray>
#include <QPushButton>
#include <QSettings>
#include <QUrlQuery>

using tovi::test::waitFor;

// The ways a signed-in window that tracks time ends its session, through the real window against
// the local service: what the service ends up with, what the window says meanwhile and after.
class TestSessionClose : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};

    MainWindow* window() { return m_harness.window(); }
    MainForm* form() { return m_harness.mainForm(); }

    QJsonArray serviceTimers()
    {
        return m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
    }

    // Signs in and tracks the first ticket of the first project until the service has the timer.
    void signInTracking()
    {
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        MainForm* signedIn = form();
        QVERIFY(waitFor([signedIn] {
            return !signedIn->ticketsApi()->isBusy() && Globals::instance().tickets()->count() > 0;
        }));
        signedIn->onEnterTicketComments(Globals::instance().tickets()->idAt(0));
        signedIn->startStopTimer();
        QVERIFY(signedIn->isTimerRunning());
        QVERIFY(waitFor([this] { return serviceTimers().size() == 1; }));
    }

    // What the window, the tray and the floating bar say of the timer; empty when they all say
    // it is stopped.
    QString claimsTracking()
    {
        QStringList claims;
        if (form()->currentTaskBar()->startButton()->text() != QStringLiteral("Start working"))
            claims << QStringLiteral("the bar's button says \"%1\"").arg(form()->currentTaskBar()->startButton()->text());
        const QString action = Globals::instance().trayActions()->startStopAction()->text();
        if (!action.startsWith(QStringLiteral("Start tracking")))
            claims << QStringLiteral("the tray's entry says \"%1\"").arg(action);
        if (window()->tray()->showsTracking())
            claims << QStringLiteral("the tray shows the tracking picture");
        if (Globals::instance().isTimerStarted())
            claims << QStringLiteral("the program counts a running timer");
        return claims.join(QStringLiteral("; "));
    }

private slots:
    void initTestCase() { QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString())); }

    void init()
    {
        QVERIFY(m_harness.reset(true));
        QSettings().setValue(LocalService::demoEmail() + "/agreeToScreenshot", true);
    }

    void cleanup()
    {
        UserQuit::cancel();
        m_harness.close();
    }
    void cleanupTestCase() { m_harness.stop(); }

    // A quit called off while its message says the service could not be told of the stop (a
    // launch brings the program back): the window, the tray and the floating bar say the timer
    // is stopped, and the next press starts a new one.
    void calledOffQuitShowsStopped()
    {
        signInTracking();
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(m_service.queueDrop("PUT", "/v2/timers/change-dta-end"));
        Globals::instance().trayActions()->quitAction()->trigger();
        QVERIFY(waitFor([] { return UserQuit::notice() != nullptr; }));
        // A launch meanwhile.
        window()->onInstanceMessage(0, "raise");
        QVERIFY(!UserQuit::notice());
        QVERIFY(waitFor([this] { return window()->isVisible() && window()->trayIcon()->isVisible(); }));
        QVERIFY(!form()->isTimerRunning());
        const QString claims = claimsTracking();
        QVERIFY2(claims.isEmpty(), qPrintable(claims));
        QVERIFY(WindowHarness::shot(window(), "sessionclose-quit-called-off"));

        QVERIFY(m_service.clearReplies());
        form()->currentTaskBar()->startButton()->click();
        QVERIFY(form()->isTimerRunning());
        QCOMPARE(form()->currentTaskBar()->startButton()->text(), QStringLiteral("Stop working"));
        QVERIFY(waitFor([this] { return serviceTimers().size() == 2; }));
    }
};

TOVI_TEST_MAIN(TestSessionClose)
#include "tst_sessionclose.moc"
