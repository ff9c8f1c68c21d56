#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/TicketsAPI.h"
#include "core/Globals.h"
#include "core/Logging.h"
#include "core/Options.h"
#include "core/TrayActions.h"
#include "entities/EntityCollection.h"
#include "mainform/MainForm.h"
#include "shell/DeliveryWait.h"
#include "shell/LoginForm.h"
#include "shell/MainWindow.h"
#include "shell/SettingsForm.h"
#include "shell/TrayController.h"
#include "shell/Ui_LoginForm.h"
#include "shell/UnsentStop.h"
#include "shell/UserQuit.h"
#include "widgets/ButtonLabel.h"
#include "widgets/LineEditNote.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/MinimalBarWindow.h"
#include "timetracking/TimeManager.h"
#include "widgets/InfoDialog.h"

#include <QAction>
#include <QDateTime>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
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

    // The demo user's one timer at the service has its end.
    bool timerEnded()
    {
        const QJsonArray timers = serviceTimers();
        return timers.size() == 1 && !timers.at(0).toObject().value("dta_end").isNull();
    }

    // "Logout" on the settings page.
    void signOutFromSettings()
    {
        window()->goToSettings();
        SettingsForm* page = window()->settingsForm();
        QVERIFY(waitFor([page] { return page->isVisible(); }));
        page->logoutButton()->click();
    }

    void signInThroughForm(const QString& email, const QString& password)
    {
        QVERIFY(m_harness.waitLoginPage());
        const Ui_LoginForm& ui = window()->loginForm()->ui();
        QVERIFY(waitFor([&ui] { return ui.loginButton->isEnabled(); }));
        ui.emailLineEdit->setText(email);
        ui.passwordLineEdit->setText(password);
        QTest::mouseClick(ui.loginButton, Qt::LeftButton);
        QVERIFY(m_harness.waitSignedIn());
    }

    // The sign-in page shows and takes a sign-in again.
    bool waitSignInPage()
    {
        return m_harness.waitLoginPage()
               && waitFor([this] { return window()->loginForm()->ui().loginButton->isEnabled(); });
    }
    // The sign-in page laid out for its size: no scroll bar.
    bool loginPageSettled()
    {
        return waitFor([this] { return !window()->loginForm()->ui().scrollArea->verticalScrollBar()->isVisible(); });
    }
    // For a failure: the end of the log.
    static QByteArray logTail() { return tovi::test::readFile(logFilePath()).right(3000); }

    // What the sign-in page's note says of the demo user's timer: empty when nothing, else the
    // time it names (HH:mm).
    QString noteOnDemoTimer()
    {
        static const QRegularExpression line(
            QStringLiteral("Your timer stopped at (\\d\\d:\\d\\d) on this computer;\n"
                           "sign in as %1 to tell the service\\.")
                .arg(QRegularExpression::escape(LocalService::demoEmail())));
        QLabel* note = window()->loginForm()->sessionNote();
        return note->isVisible() ? line.match(note->text()).captured(1) : QString();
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
        QSettings settings;
        settings.setValue(LocalService::demoEmail() + "/agreeToScreenshot", true);
        // Owed by an earlier test's session, which the service no longer knows.
        settings.remove("Authentication/unsent_stops");
    }

    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        UserQuit::cancel();
        // A case ends owing the service nothing: the next case's fresh service would take a
        // START whose answer had not come back yet for a second timer of its own.
        QString owed;
        if (MainForm* signedIn = form()) {
            if (signedIn->isTimerRunning())
                signedIn->startStopTimer();
            ActionQueue* queue = signedIn->timeManager()->actionQueue();
            queue->deliverNow();
            if (!waitFor([queue] { return queue->waitingCount() == 0 && !queue->isBusy(); }))
                owed = QStringLiteral("%1 actions still owed").arg(queue->waitingCount());
        }
        m_harness.close();
        QVERIFY2(owed.isEmpty(), qPrintable(owed));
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

    // Signing out while tracking: the STOP reaches the service with the session's token before
    // the token goes, and the sign-in page has nothing to say of the timer. Also when the
    // START's answer comes only after the sign-out's moment for the STOP is over (a busy
    // machine): the STOP its answer lets go is waited for too.
    void signOutWhileTrackingSendsStop_data()
    {
        QTest::addColumn<int>("startAnswerMs");
        QTest::addColumn<int>("heldUpMs");
        QTest::newRow("the start answered") << 0 << 0;
        QTest::newRow("the start answered late") << DeliveryWait::kDeliveryMs + 1000 << 0;
        // The window's thread busy past the sign-out's moment while the START's answer comes:
        // that answer and the moment's end are taken in together.
        QTest::newRow("the start answered while the window is held up")
            << DeliveryWait::kDeliveryMs + 1000 << DeliveryWait::kDeliveryMs + 2000;
    }
    void signOutWhileTrackingSendsStop()
    {
        QFETCH(int, startAnswerMs);
        QFETCH(int, heldUpMs);
        if (startAnswerMs > 0)
            QVERIFY(m_service.queueLateAnswer("POST", "/v2/timers", startAnswerMs));
        signInTracking();
        QVERIFY(!QTest::currentTestFailed());
        // Only this session's requests: the first sign-in sends what earlier tests left queued.
        m_service.clearRequests();
        signOutFromSettings();
        if (heldUpMs > 0)
            QTest::qSleep(heldUpMs);
        QVERIFY(waitSignInPage());
        QVERIFY(waitFor([this] { return timerEnded(); }));
        const QJsonArray stops = m_service.requests("/v2/timers/change-dta-end");
        QCOMPARE(stops.size(), 1);
        QCOMPARE(stops.at(0).toObject().value("headers").toObject().value("authorization").toString(),
                 "Bearer " + LocalService::demoToken());
        QVERIFY(Globals::instance().options()->token()->value().isEmpty());
        QVERIFY(window()->loginForm()->sessionNote()->isHidden());
        QVERIFY(UnsentStop::all().isEmpty());
    }

    // A STOP that does not get through (the service drops it, or refuses the session on the STOP
    // itself): the sign-in page says when the timer stopped and which account must sign in for
    // the service to hear of it. The note stays across a relaunch and another account's session,
    // and goes once that account's sign-in delivered the STOP.
    void unsentStopNamesItsAccount_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("signed out, the stop lost") << false;
        QTest::newRow("the stop refused (401)") << true;
    }
    void unsentStopNamesItsAccount()
    {
        QFETCH(bool, refused);
        signInTracking();
        QVERIFY(!QTest::currentTestFailed());
        const QDateTime before = QDateTime::currentDateTime();
        if (refused) {
            QVERIFY(m_service.queueReply("PUT", "/v2/timers/change-dta-end", 401, QJsonObject{{"name", "Unauthorized"}},
                                         {}, 0, -1));
            form()->currentTaskBar()->startButton()->click();
        } else {
            QVERIFY(m_service.queueDrop("PUT", "/v2/timers/change-dta-end"));
            signOutFromSettings();
            // The page comes at once; its sign-in waits for the STOP meanwhile.
            QVERIFY(m_harness.waitLoginPage());
            QVERIFY(!window()->loginForm()->ui().loginButton->isEnabled());
            QVERIFY(loginPageSettled());
            QVERIFY(WindowHarness::shot(window(), "sessionclose-signing-out"));
        }
        QVERIFY(waitSignInPage());
        const QDateTime after = QDateTime::currentDateTime();
        const QStringList minutes{before.toString("HH:mm"), after.toString("HH:mm")};
        QVERIFY2(minutes.contains(noteOnDemoTimer()), qPrintable(window()->loginForm()->sessionNote()->text()));
        QCOMPARE(window()->loginForm()->sessionNote()->text().startsWith("Your session has ended"), refused);
        QVERIFY(!m_service.requests("/v2/timers/change-dta-end").isEmpty());
        QVERIFY(!timerEnded());
        QVERIFY(Globals::instance().options()->token()->value().isEmpty());
        QVERIFY(loginPageSettled());
        QVERIFY(WindowHarness::shot(window(), refused ? "sessionclose-stop-refused" : "sessionclose-stop-lost"));
        const QString said = noteOnDemoTimer();

        // Closed and started again: the page still says it.
        m_harness.close();
        m_harness.open();
        QVERIFY(waitSignInPage());
        QCOMPARE(noteOnDemoTimer(), said);

        // Another account's session leaves it owed.
        QVERIFY(m_service.clearReplies());
        signInThroughForm(QStringLiteral("quinn@tovi.test"), QStringLiteral("q\"uote\\back\\\"slash"));
        QVERIFY(!QTest::currentTestFailed());
        signOutFromSettings();
        QVERIFY2(waitSignInPage(), logTail().constData());
        QCOMPARE(noteOnDemoTimer(), said);
        QVERIFY(!timerEnded());

        // Its own account's sign-in delivers it; then nothing more is said.
        signInThroughForm(LocalService::demoEmail(), LocalService::demoPassword());
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(waitFor([this] { return timerEnded(); }));
        QVERIFY(waitFor([] { return UnsentStop::all().isEmpty(); }));
        signOutFromSettings();
        QVERIFY(waitSignInPage());
        QVERIFY(window()->loginForm()->sessionNote()->isHidden());
    }
};

TOVI_TEST_MAIN(TestSessionClose)
#include "tst_sessionclose.moc"
