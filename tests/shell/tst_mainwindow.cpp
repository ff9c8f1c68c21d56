#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/AppInitAPI.h"
#include "api/NewEventAPI.h"
#include "api/SocketIO.h"
#include "api/TicketsAPI.h"
#include "capture_frame/SelectFrame.h"
#include "core/Globals.h"
#include "core/Logging.h"
#include "core/Options.h"
#include "core/TrayActions.h"
#include "mainform/MainForm.h"
#include "mainform/Ui_MainForm.h"
#include "mainform/ManageCategories.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "mainform/Ui_MainForm.h"
#include "shell/InstanceControl.h"
#include "shell/LoginForm.h"
#include "shell/MainWindow.h"
#include "shell/Ui_SettingsForm.h"
#include "widgets/HintWidget.h"
#include "widgets/InfoDialog.h"
#include "widgets/HoveringListView.h"
#include "shell/SettingsForm.h"
#include "shell/TrayController.h"
#include "shell/UnsentStop.h"
#include "shell/Ui_LoginForm.h"
#include "shell/Ui_MainWindow.h"
#include "timetracking/TimeManager.h"
#include "widgets/ButtonLabel.h"
#include "widgets/LineEditNote.h"
#include "widgets/LinkLabel.h"
#include "widgets/UiMetrics.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStyle>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>

using tovi::test::waitFor;

// Counts the events of one type an object receives.
class EventCounter : public QObject
{
public:
    EventCounter(QEvent::Type type, int* count, QObject* parent) : QObject(parent), m_type(type), m_count(count) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++*m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int* m_count;
};

// Every text a label was painted with, in order, repeats folded: what the user saw of it.
class PaintedTexts : public QObject
{
public:
    explicit PaintedTexts(QLabel* label) : QObject(label) { label->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const QString text = static_cast<QLabel*>(watched)->text();
            if (texts.isEmpty() || texts.last() != text)
                texts << text;
        }
        return false;
    }
};

// Whether the tray icon was up when a main form was first painted.
class PaintProbe : public QObject
{
public:
    bool formPainted = false;
    bool trayUpAtFirstFormPaint = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !formPainted && qobject_cast<MainForm*>(watched)) {
            formPainted = true;
            MainWindow* window = Globals::instance().mainWindow();
            trayUpAtFirstFormPaint = window && window->trayIcon()->isVisible();
        }
        return false;
    }
};

// The main window itself: where it opens, the sizes of its pages, hidden starts, the title,
// and what repeated sign-ins leave behind.
class TestMainWindow : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};

    MainWindow* window() { return m_harness.window(); }
    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    int trayCheckTimers()
    {
        int count = window()->tray()->isChecking() ? 1 : 0;
        for (QTimer* timer : window()->findChildren<QTimer*>()) {
            if (timer->interval() == 1000 && timer->isActive())
                ++count;
        }
        return count;
    }
    // The service's tickets list is shown: the form's list request is done and the list holds
    // tickets. On a busy machine a start asks twice (the project comes in after the first
    // request), each reply a few seconds: the bound is the sign-in's.
    bool waitTicketsListed(MainForm* form)
    {
        return waitFor(
            [form] { return !form->ticketsApi()->isBusy() && Globals::instance().tickets()->count() > 0; }, 20000);
    }
    // What the log holds from `from` (a size it had) on.
    static QString logSince(int from) { return QString::fromUtf8(tovi::test::readFile(logFilePath()).mid(from)); }
    static int logSize() { return tovi::test::readFile(logFilePath()).size(); }
    // A refusal is said as what it is from the first: the strip never showed "not connected", nor
    // told a busy service's user to sign in again, and the log never said "cannot connect". What
    // went wrong, empty when nothing did.
    static QString refusalMisspoken(const PaintedTexts& painted, int logFrom, bool busy)
    {
        QStringList wrong;
        for (const QString& text : painted.texts) {
            if (text.contains(QLatin1String("not connected")) || (busy && text.contains(QLatin1String("Signing in"))))
                wrong << QStringLiteral("the strip showed: ") + text;
        }
        for (const QString& line : logSince(logFrom).split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("the live channel cannot connect"))
                || line.contains(QLatin1String("refused the channel at the upgrade")))
                wrong << QStringLiteral("the log says: ") + line;
        }
        // The upgrade's answers alone are no fault.
        bool said = false;
        for (const QString& item : wrong)
            said = said || !item.contains(QLatin1String("at the upgrade"));
        return said ? wrong.join(QLatin1Char('\n')) : QString();
    }
    // The first listed ticket of the project shown is tracked, until the service has the timer.
    void startTracking()
    {
        MainForm* form = window()->mainForm();
        QSettings().setValue(LocalService::demoEmail() + "/agreeToScreenshot", true);
        QVERIFY(waitTicketsListed(form));
        form->onEnterTicketComments(Globals::instance().tickets()->idAt(0));
        form->startStopTimer();
        QVERIFY(form->isTimerRunning());
        QVERIFY(waitFor([this] { return m_service.requests("/v2/timers").size() == 1; }));
    }
    void signInThroughForm()
    {
        const Ui_LoginForm& ui = window()->loginForm()->ui();
        ui.emailLineEdit->setText(LocalService::demoEmail());
        ui.passwordLineEdit->setText(LocalService::demoPassword());
        QTest::mouseClick(ui.loginButton, Qt::LeftButton);
        QVERIFY(m_harness.waitSignedIn());
    }

private slots:
    void initTestCase() { QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString())); }
    void init() { QVERIFY(m_harness.reset(true)); }
    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
    }
    void cleanupTestCase() { m_harness.stop(); }

    // The remembered geometry, fitted into the available area with the title bar counted.
    void geometry_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("expected");
        const QRect area = available();
        const QSize size = MainWindow::defaultSize();
        const int title = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
        const QPoint centred((area.left() + area.right()) / 2 - (size.width() - 1) / 2,
                             (area.top() + area.bottom()) / 2 - (size.height() - 1) / 2);
        QTest::newRow("first start") << QRect() << QRect(centred, size);
        QTest::newRow("inside") << QRect(100, 200, 1100, 700) << QRect(100, 200, 1100, 700);
        QTest::newRow("past the bottom right")
            << QRect(area.right() - 400, area.bottom() - 300, size.width(), size.height())
            << QRect(area.right() - size.width() + 1, area.bottom() - size.height() + 1, size.width(), size.height());
        QTest::newRow("under the title bar") << QRect(-500, 0, 800, 600) << QRect(area.left(), area.top() + title, 800, 600);
        QTest::newRow("larger than the screen")
            << QRect(0, 0, area.width() + 500, area.height() + 500)
            << QRect(area.left(), area.top() + title, area.width(), area.height() - title);
    }

    void geometry()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, expected);
        QSettings().setValue("MainWindow/geometry", stored);
        MainWindow created;
        QCOMPARE(created.normalGeometry(), expected);
    }

    // The sign-in page has a fixed size without minimise and maximise buttons; after sign-in
    // both come back and the size is free again (from the default size up).
    void signInPageSize()
    {
        QVERIFY(m_harness.reset(false));
        m_harness.open();
        QVERIFY(m_harness.waitLoginPage());
        const QSize login(UiMetrics::size(735), UiMetrics::size(520));
        QCOMPARE(window()->minimumSize(), login);
        QCOMPARE(window()->maximumSize(), login);
        QVERIFY(!(window()->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(window()->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(window()->windowTitle(), "Tovi " + Globals::version());

        signInThroughForm();
        QVERIFY(window()->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(window()->windowFlags() & Qt::WindowMaximizeButtonHint);
        QCOMPARE(window()->minimumSize(), MainWindow::defaultSize());
        QCOMPARE(window()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QVERIFY2(window()->windowTitle().startsWith(QStringLiteral("Tovi %1. User: Demo User. Worked today: ")
                                                        .arg(Globals::version())),
                 qPrintable(window()->windowTitle()));
        QVERIFY(window()->trayIcon()->toolTip().startsWith("Worked today: "));
    }

    // A screen lower than the default height: the window takes the screen's height less a
    // margin, and says so in the log.
    void shortScreen()
    {
        const int base = UiMetrics::basePixelSize;
        UiMetrics::basePixelSize = 30;
        UiMetrics::init();
        QVERIFY(MainWindow::defaultSize().height() > available().height());
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        const QSize expected(UiMetrics::size(1032), available().height() - UiMetrics::size(40));
        QCOMPARE(window()->minimumSize(), expected);
        QCOMPARE(window()->mainForm()->minimumSize(), expected);
        QVERIFY(tovi::test::readFile(logFilePath()).contains("Mainwindow::oversize "));
        m_harness.close();
        UiMetrics::basePixelSize = base;
        UiMetrics::init();
    }

    // A window started hidden stays hidden after the sign-in; one shown before is shown again.
    void hiddenStart_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("hidden") << false;
        QTest::newRow("shown") << true;
    }

    // The tray icon comes either way; a shown window's signed-in page is painted before it.
    void hiddenStart()
    {
        QFETCH(bool, shown);
        PaintProbe probe;
        qApp->installEventFilter(&probe);
        m_harness.open(shown);
        QVERIFY(waitFor([this] { return window()->isAuthorized(); }));
        QCOMPARE(window()->isVisible(), shown);
        QVERIFY(waitFor([this] { return window()->trayIcon()->isVisible(); }));
        if (shown) {
            QVERIFY(probe.formPainted);
            QVERIFY(!probe.trayUpAtFirstFormPaint);
        }
    }

    // A second start while the init request is out sends nothing more.
    void initWhileBusy()
    {
        QVERIFY(m_service.queueReply("GET", "/v2/auth/init", 403, QJsonObject{{"message", "refused"}}, {}, 800));
        m_harness.open();
        QVERIFY(window()->appInitApi()->isBusy());
        window()->initAppFromApi();
        window()->initAppFromApi();
        QVERIFY(waitFor([this] { return !window()->appInitApi()->isBusy(); }));
        QCOMPARE(m_service.requests("/v2/auth/init").size(), 1);
        QVERIFY(m_harness.waitLoginPage());
    }

    // A start with a stored token builds neither the sign-in page nor the settings page; the
    // sign-out builds the one, the settings button the other.
    void pagesBuiltOnFirstNeed()
    {
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(!window()->loginForm());
        QVERIFY(!window()->findChild<SettingsForm*>());
        // Nor the discussion's composer, the tags page's content or the new-projects notice; the
        // tags page, opened, shows its content.
        MainForm* form = window()->mainForm();
        QVERIFY(!form->ui().commentEditor);
        QVERIFY(!Globals::instance().commentEditor());
        QVERIFY(!form->ui().manageCategories);
        QVERIFY(!form->ui().joinProject);
        form->onManageCategories();
        QVERIFY(form->ui().manageCategories);
        QVERIFY(waitFor([form] { return form->ui().manageCategories->isVisible(); }));
        QVERIFY(WindowHarness::shot(window(), "mainwindow-tags-page"));
        form->onLeaveTicketComments();
        window()->goToSettings();
        auto* page = window()->findChild<SettingsForm*>();
        QVERIFY(page);
        QVERIFY(waitFor([page] { return page->isVisible(); }));
        emit page->back();
        Globals::instance().trayActions()->logoutAction()->trigger();
        QVERIFY(m_harness.waitLoginPage());
        QVERIFY(window()->loginForm());
        m_harness.flushDeletes();
        QVERIFY(!window()->findChild<SettingsForm*>());
    }

    // Signing in again and again keeps one tray check; the tray's sign-out action signs out.
    void repeatedSignIns()
    {
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QCOMPARE(trayCheckTimers(), 1);
        for (int round = 0; round < 2; ++round) {
            Globals::instance().trayActions()->logoutAction()->trigger();
            QVERIFY(m_harness.waitLoginPage());
            QVERIFY(!window()->isAuthorized());
            signInThroughForm();
            QCOMPARE(trayCheckTimers(), 1);
        }
    }

    // With no recorder running, the tray's save starts as a continuous recording would: with
    // the area overlay.
    void saveLastRecordingFromTray()
    {
        m_harness.open();
        QVERIFY(waitFor([this] { return window()->isAuthorized(); }));
        MainWindow::continuousRecordingArea() = QRect();
        QVERIFY(!window()->continuousRecorder());
        QVERIFY(!window()->selectFrame());
        Globals::instance().trayActions()->saveLastScreenRecordingAction()->trigger();
        QPointer<SelectFrame> frame = window()->selectFrame();
        QVERIFY(frame);
        QVERIFY(!window()->continuousRecorder());
        // Without the window the overlay's end starts nothing.
        m_harness.close();
        delete frame;
    }

    // A failing unread-count request is asked again as the live channel reconnects: the pause
    // doubles from the first up to the longest, and starts afresh after an answer. Each pause is
    // read from the request's own signals, from its error to the next start, and held to its
    // lower bound, which a busy machine can only lengthen. That it is not longer than meant is
    // told by a timer of ours started with the error: timers of one thread that are both due
    // fire in the order they were due, however late a busy machine gets to them.
    void unreadCountBacksOff()
    {
        const ReconnectBackoff::Times times{200, 1000, 1600, 60000};
        SocketIO::setDefaultBackoff(times);
        const auto restore = qScopeGuard([] { SocketIO::setDefaultBackoff(ReconnectBackoff::Times()); });
        const QString path = QStringLiteral("/v2/events/counts-by-project-unread");
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        auto* api = window()->findChild<NewEventAPI*>();
        QVERIFY(api);
        QVERIFY(waitFor([api] { return !api->isBusy(); }));
        QTest::qWait(300);
        QVERIFY(!api->isBusy());

        // The window's own handler of the error, connected before, has started its retry.
        struct Pause {
            QElapsedTimer since;
            qint64 ms = -1;
            bool beforeOurs = false;
        };
        QList<Pause> pauses;
        QTimer ours;
        ours.setTimerType(Qt::PreciseTimer);
        ours.setSingleShot(true);
        QObject watching;
        const QList<int> expected{200, 400, 800, 1600, 1600, 200};
        connect(api, &BaseAPI::error, &watching, [&] {
            Pause pause;
            pause.since.start();
            pauses << pause;
            // Beyond the 5 % a coarse timer may be late, and short of the next pause's length.
            const int meant = expected.value(pauses.size() - 1, 1600);
            ours.start(meant * 3 / 2 + 50);
        });
        connect(api, &BaseAPI::started, &watching, [&] {
            if (pauses.isEmpty() || pauses.last().ms >= 0)
                return;
            pauses.last().ms = pauses.last().since.elapsed();
            pauses.last().beforeOurs = ours.isActive();
            ours.stop();
        });
        const auto check = [&](int from, int count) {
            for (int i = from; i < from + count; ++i) {
                const Pause& pause = pauses.at(i);
                QVERIFY2(pause.ms >= tovi::test::coarseTimerShortest(expected.at(i)),
                         qPrintable(QStringLiteral("pause %1: %2 ms").arg(i).arg(pause.ms)));
                QVERIFY2(pause.beforeOurs, qPrintable(QStringLiteral("pause %1 longer than %2 ms").arg(i).arg(expected.at(i))));
            }
        };

        int from = m_service.requests(path).size();
        QVERIFY(m_service.queueReply("GET", path, 503, QJsonObject{{"message", "busy"}}, {}, 0, 5));
        enqueueApiRequest(api);
        QVERIFY(waitFor([&] { return pauses.size() == 5 && pauses.last().ms >= 0; }));
        QVERIFY(waitFor([api] { return !api->isBusy(); }));
        QVERIFY(m_service.requests(path).size() >= from + 6);
        check(0, 5);

        // After the answer the next failure is retried after the first pause again.
        from = m_service.requests(path).size();
        QVERIFY(m_service.queueReply("GET", path, 503, QJsonObject{{"message", "busy"}}));
        enqueueApiRequest(api);
        QVERIFY(waitFor([&] { return pauses.size() == 6 && pauses.last().ms >= 0; }));
        QVERIFY(waitFor([&] { return m_service.requests(path).size() >= from + 2 && !api->isBusy(); }));
        check(5, 1);
        QTest::qWait(500);
        QCOMPARE(m_service.requests(path).size(), from + 2);
    }

    void instanceMessages()
    {
        m_harness.open(false);
        QVERIFY(waitFor([this] { return window()->isAuthorized(); }));
        window()->onInstanceMessage(1, "RAISE");
        QVERIFY(!window()->isVisible());
        window()->onInstanceMessage(1, "raise");
        QVERIFY(window()->isVisible());
        QVERIFY(!Globals::instance().uninstall());
        window()->onInstanceMessage(1, "Uninstall");
        QVERIFY(!Globals::instance().uninstall());
    }

    // A restart the user asked for comes back with the window, whatever hid the first start.
    void restartArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("restarted");
        QTest::newRow("autostart") << QStringList{"--autostart", "--main-process"} << QStringList{"--main-process"};
        QTest::newRow("started hidden") << QStringList{"--main-process", "--start-hidden", "--verbose-mouse-tracking"}
                                        << QStringList{"--main-process", "--verbose-mouse-tracking"};
        QTest::newRow("plain") << QStringList{"--main-process"} << QStringList{"--main-process"};
        QTest::newRow("a file named like an option's text")
            << QStringList{"autostart", "--autostartx"} << QStringList{"autostart", "--autostartx"};
    }
    void restartArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, restarted);
        QCOMPARE(InstanceControl::restartArguments(arguments), restarted);
    }

    // The service refusing the live channel is said in the window, whether it refuses inside the
    // channel ("44") or answers the upgrade with an HTTP error. While the REST side takes the
    // token the user stays signed in, and the notice goes when the channel is back; when the REST
    // side refuses it too, the user is signed out.
    void liveChannelRefused_data()
    {
        QTest::addColumn<int>("upgradeStatus"); // 0: "44" in the channel; -1: the token revoked
        QTest::addColumn<bool>("restRefuses");
        QTest::addColumn<QString>("says");
        const QString refused = QStringLiteral("Live updates are paused: the service refused this session's live channel");
        QTest::newRow("44, live channel only") << 0 << false << refused;
        QTest::newRow("44, the session too") << 0 << true << QString();
        QTest::newRow("upgrade 403, live channel only") << 403 << false << refused;
        QTest::newRow("upgrade 401, the session too") << 401 << true << QString();
        QTest::newRow("token revoked") << -1 << true << QString();
        QTest::newRow("upgrade 503, a busy service")
            << 503 << false << QStringLiteral("Live updates are paused: the service is busy and did not take the live channel");
    }
    void liveChannelRefused()
    {
        QFETCH(int, upgradeStatus);
        QFETCH(bool, restRefuses);
        QFETCH(QString, says);
        // With the REST side refusing, the channel stays away meanwhile: the sign-out must come
        // from the refusal itself, not from the unread counts asked once the channel is back.
        const int refusalPauseMs = restRefuses ? 60000 : 1500;
        SocketIO::setDefaultBackoff(ReconnectBackoff::Times{200, refusalPauseMs, qMax(refusalPauseMs, 3000), 60000});
        const auto restore = qScopeGuard([] { SocketIO::setDefaultBackoff(ReconnectBackoff::Times()); });
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QLabel* notice = window()->liveChannelNotice();
        QVERIFY(notice->isHidden());
        const QString counts = QStringLiteral("/v2/events/counts-by-project-unread");
        auto* api = window()->findChild<NewEventAPI*>();
        QVERIFY(waitFor([api] { return !api->isBusy(); }));
        const int asked = m_service.requests(counts).size();
        if (restRefuses && upgradeStatus >= 0)
            QVERIFY(m_service.queueReply("GET", counts, 401, QJsonObject{{"message", "token expired"}}));

        QSignalSpy refused(window()->socket(), &SocketIO::refused);
        PaintedTexts painted(notice);
        const int logFrom = logSize();
        if (upgradeStatus == 0) {
            QCOMPARE(m_service.sendRawFrame(R"(44"token or uid not valid")"), 1);
        } else if (upgradeStatus > 0) {
            QVERIFY(m_service.refuseSockets(upgradeStatus));
            QCOMPARE(m_service.disconnectSockets(), 1);
        } else {
            QCOMPARE(m_service.revokeToken(), 1);
        }
        if (restRefuses) {
            QVERIFY(m_harness.waitLoginPage());
            QVERIFY(refused.count() > 0);
            QVERIFY(!window()->isAuthorized());
            QVERIFY(notice->isHidden());
            return;
        }
        QVERIFY(waitFor([notice] { return notice->isVisible(); }));
        QVERIFY2(notice->text().startsWith(says), qPrintable(notice->text()));
        // The REST side was asked, and said yes.
        QVERIFY(waitFor([&] { return m_service.requests(counts).size() > asked && !api->isBusy(); }));
        QVERIFY(window()->isAuthorized());
        QVERIFY(notice->width() <= window()->width());
        QVERIFY(WindowHarness::shot(window(), upgradeStatus == 503 ? QStringLiteral("mainwindow-live-updates-off-busy")
                                                                   : QStringLiteral("mainwindow-live-updates-off")));
        // Back after the refusal's pause: live updates are on again.
        QVERIFY(m_service.refuseSockets(0));
        QVERIFY(waitFor([this, notice] { return window()->socket()->isConnected() && notice->isHidden(); }, 10000));
        const QString wrong = refusalMisspoken(painted, logFrom, upgradeStatus >= 500);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // With the live channel down from the start (nothing listening, or the service refusing the
    // handshake) the window says so, and when the next try is. Projects and tickets load over the
    // requests meanwhile; when the channel connects the strip goes.
    void liveChannelDownSaysSo_data()
    {
        QTest::addColumn<int>("upgradeStatus"); // 0: nothing listening
        QTest::addColumn<QString>("says");
        QTest::newRow("nothing listening") << 0 << "Live updates are paused: the live channel is not connected";
        QTest::newRow("handshake refused") << 403 << "Live updates are paused: the service refused";
        QTest::newRow("handshake refused, a busy service") << 503 << "Live updates are paused: the service is busy";
    }
    void liveChannelDownSaysSo()
    {
        QFETCH(int, upgradeStatus);
        QFETCH(QString, says);
        SocketIO::setDefaultBackoff(ReconnectBackoff::Times{1500, 3000, 6000, 60000});
        const auto restore = qScopeGuard([] { SocketIO::setDefaultBackoff(ReconnectBackoff::Times()); });
        QTcpServer probe;
        if (upgradeStatus == 0) {
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            setSocketUrl(QStringLiteral("wss://127.0.0.1:%1").arg(probe.serverPort()));
            probe.close();
        } else {
            QVERIFY(m_service.refuseSockets(upgradeStatus));
        }
        const int logFrom = logSize();
        m_harness.open();
        QLabel* notice = window()->liveChannelNotice();
        PaintedTexts painted(notice);
        QVERIFY(waitFor([this] {
            MainForm* form = m_harness.mainForm();
            return form && window()->ui().stackedWidget->currentWidget() == form;
        }));

        QVERIFY(waitFor([notice] { return notice->isVisible(); }));
        QVERIFY2(notice->text().startsWith(says), qPrintable(notice->text()));
        const QRegularExpression next(QStringLiteral("Next try in (\\d+) s\\."));
        QRegularExpressionMatch match = next.match(notice->text());
        QVERIFY2(match.hasMatch(), qPrintable(notice->text()));
        QVERIFY(match.captured(1).toInt() >= 1 && match.captured(1).toInt() <= 6);
        QVERIFY(notice->width() <= window()->width());
        QVERIFY(waitFor([this] { return !m_service.requests(QStringLiteral("/v2/projects")).isEmpty(); }));
        QVERIFY(window()->isAuthorized());
        // The count goes down, and "Trying again now" comes between the tries.
        const QString first = notice->text();
        QVERIFY(waitFor([&] { return notice->text() != first; }));
        QVERIFY(WindowHarness::shot(window(), QStringLiteral("mainwindow-live-channel-down-%1").arg(upgradeStatus)));
        if (upgradeStatus > 0) {
            const QString wrong = refusalMisspoken(painted, logFrom, upgradeStatus >= 500);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }

        // The service takes the channel again: it connects at its next try.
        if (upgradeStatus == 0)
            setSocketUrl(m_service.socketUrl());
        else
            QVERIFY(m_service.refuseSockets(0));
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(notice->isHidden());
        QVERIFY(!m_service.requests(QStringLiteral("/v2/projects")).isEmpty());
    }

    // A channel that was up and comes back at its first try says nothing: no strip comes and goes.
    void liveChannelBreakSaysNothing()
    {
        SocketIO::setDefaultBackoff(ReconnectBackoff::Times{300, 1000, 2000, 60000});
        const auto restore = qScopeGuard([] { SocketIO::setDefaultBackoff(ReconnectBackoff::Times()); });
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QLabel* notice = window()->liveChannelNotice();
        int shown = 0;
        notice->installEventFilter(new EventCounter(QEvent::Show, &shown, notice));
        const QString first = m_service.sockets().at(0).toObject().value("id").toString();

        QCOMPARE(m_service.disconnectSockets(), 1);
        QVERIFY(waitFor([&] {
            const QJsonArray live = m_service.sockets();
            return window()->socket()->isConnected() && live.size() == 1
                   && live.at(0).toObject().value("id").toString() != first;
        }));
        QCOMPARE(shown, 0);
    }

    // A sign-out because the service no longer takes the session says so on the sign-in page,
    // until the next sign-in; the user's own sign-out says nothing.
    void sessionEndSaysWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("said");
        QTest::newRow("a request refused") << "request" << true;
        QTest::newRow("a request refused while tracking") << "tracking" << true;
        QTest::newRow("the stored token refused at start") << "start" << true;
        QTest::newRow("signed out by the user") << "user" << false;
    }
    void sessionEndSaysWhy()
    {
        QFETCH(QString, how);
        QFETCH(bool, said);
        if (how == "start")
            QCOMPARE(m_service.revokeToken(), 0);
        m_harness.open();
        QDateTime stopped;
        if (how == "request" || how == "tracking") {
            QVERIFY(m_harness.waitSignedIn());
            if (how == "tracking") {
                startTracking();
                stopped = QDateTime::currentDateTime();
            }
            // Signed in on the projects kept from before, the page may still wait for the start's
            // own: the counts they ask for when they come would take the refusal below and sign
            // out before any event (on a busy machine they come that late). The refusal is the
            // event's.
            QVERIFY(tovi::test::waitRequestsEnded());
            const QString counts = QStringLiteral("/v2/events/counts-by-project-unread");
            QVERIFY(m_service.queueReply("GET", counts, 401, QJsonObject{{"message", "token expired"}}));
            // A busy machine may have the channel between a lost keep-alive and its next try.
            int reached = -1;
            const bool emitted = waitFor([&] {
                reached = m_service.emitEvent("dashboard_event", QJsonObject());
                return reached == 1;
            });
            QVERIFY2(emitted, qPrintable(QStringLiteral("the event reached %1 channels; %2 counts requests, the window on %3")
                                             .arg(reached)
                                             .arg(m_service.requests(counts).size())
                                             .arg(window()->ui().stackedWidget->currentWidget() == window()->loginForm()
                                                      ? "the sign-in page"
                                                      : "another page")));
        } else if (how == "user") {
            QVERIFY(m_harness.waitSignedIn());
            Globals::instance().trayActions()->logoutAction()->trigger();
        }
        QVERIFY(m_harness.waitLoginPage());
        QLabel* note = window()->loginForm()->sessionNote();
        QCOMPARE(note->isVisible(), said);
        if (!said)
            return;
        QString expected = QStringLiteral("Your session has ended: sign in again.");
        if (how == "tracking") {
            // Stopped by the sign-out, a moment after `stopped`: the same minute or the next.
            const QString told = QStringLiteral("\nYour timer stopped at %1 on this computer;\nsign in as %2 to tell "
                                                "the service.")
                                     .arg("%1", LocalService::demoEmail());
            const QString sameMinute = expected + told.arg(stopped.toString("HH:mm"));
            expected = note->text() == sameMinute ? sameMinute : expected + told.arg(stopped.addSecs(60).toString("HH:mm"));
        }
        QCOMPARE(note->text(), expected);
        const Ui_LoginForm& ui = window()->loginForm()->ui();
        QVERIFY(note->geometry().bottom() < ui.emailLineEdit->geometry().top());
        // Not cut by the layout.
        QVERIFY(waitFor([note] { return note->height() >= note->sizeHint().height(); }));
        // The page keeps its height: the note takes its room from under the button, and the
        // sign-up link stays where it is without it (the timer's lines take more than that).
        const QScrollBar* scrollBar = ui.scrollArea->verticalScrollBar();
        QVERIFY(waitFor([scrollBar] { return !scrollBar->isVisible(); }));
        const auto linkTop = [&ui] {
            QApplication::processEvents();
            return ui.signupLabel->mapTo(ui.scrollArea, QPoint()).y();
        };
        if (how != "tracking") {
            const int withNote = linkTop();
            window()->loginForm()->setSessionEnded(false);
            QCOMPARE(linkTop(), withNote);
            window()->loginForm()->setSessionEnded(true);
            QCOMPARE(linkTop(), withNote);
            QVERIFY(!scrollBar->isVisible());
        }
        QVERIFY(WindowHarness::shot(window(), how == "tracking" ? QStringLiteral("loginform-session-ended-tracking")
                                                                 : QStringLiteral("loginform-session-ended")));
        if (how == "tracking") {
            // Signed in again, the STOP goes; the row ends once the program has its answer too
            // (the service has it a moment before, as on a busy machine), so nothing of it is
            // left for the next: neither its STOP in the queue nor the sign-in page's word of it.
            QVERIFY(m_service.queueLateAnswer("PUT", "/v2/timers/change-dta-end", 2000));
            signInThroughForm();
            QVERIFY(waitFor([this] {
                const QJsonArray timers =
                    m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
                return timers.size() == 1 && !timers.at(0).toObject().value("dta_end").isNull();
            }));
            ActionQueue* queue = window()->mainForm()->timeManager()->actionQueue();
            QVERIFY(waitFor([queue] { return UnsentStop::all().isEmpty() && queue->waitingCount() == 0 && !queue->isBusy(); }));
            QVERIFY(note->isHidden());
            return;
        }

        m_service.reset();
        signInThroughForm();
        Globals::instance().trayActions()->logoutAction()->trigger();
        QVERIFY(m_harness.waitLoginPage());
        QVERIFY(note->isHidden());
    }

    // A restart interrupted tracking: the ticket's task starts again in the new window whatever
    // project that opens; a ticket gone meanwhile is said, and nothing starts.
    void interruptedTrackingAfterRestart_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("ticketId");
        // Support desk's ticket 33; the window opens on Website relaunch.
        QTest::newRow("a ticket of another project") << "tovi-demo|14|1430|33" << 1430;
        QTest::newRow("a ticket that is gone") << "tovi-demo|14|1499|98" << -1;
    }
    void interruptedTrackingAfterRestart()
    {
        QFETCH(QString, stored);
        QFETCH(int, ticketId);
        QSettings().setValue(LocalService::demoEmail() + "/agreeToScreenshot", true);
        Globals& globals = Globals::instance();
        QVERIFY(globals.initializing());
        // Fixed: the runtime value of an interrupted task, "company|project|ticket|number".
        globals.setRuntimeValue("resumeTracking", stored);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        MainForm* form = window()->mainForm();
        if (ticketId >= 0) {
            QVERIFY(waitFor([this] { return m_service.requests("/v2/timers").size() == 1; }));
            const QJsonObject start = m_service.requests("/v2/timers").at(0).toObject().value("json").toObject();
            QCOMPARE(start.value("id_issue").toVariant().toInt(), ticketId);
            QCOMPARE(start.value("id_project").toVariant().toInt(), 14);
            QVERIFY(form->isTimerRunning());
            QVERIFY(waitFor([form] { return form->currentProjectId() == 11; }));
            QVERIFY(form->isTimerRunning());
            return;
        }
        InfoDialog* notice = nullptr;
        QVERIFY(waitFor([&] {
            notice = form->findChild<InfoDialog*>("trackingResumeNotice");
            return notice && notice->isVisible();
        }));
        QLabel* text = nullptr;
        for (QLabel* label : notice->findChildren<QLabel*>()) {
            if (label->text().contains("Tracking did not go on"))
                text = label;
        }
        QVERIFY(text);
        QCOMPARE(text->text(), QString("Tracking did not go on after the restart:\nticket 98 is no longer there."));
        QVERIFY(notice->grab().save(TOVI_BINARY_DIR "/mainwindow-resume-ticket-gone.png"));
        QVERIFY(!form->isTimerRunning());
        QVERIFY(m_service.requests("/v2/timers").isEmpty());
    }

    // The running timer is deleted on the service (as its web pages do): the next upload, a
    // screenshot, is refused; tracking goes on with a new timer at once and the window says so,
    // and that the deleted timer's time is not counted once its STOP is refused too.
    void timerDeletedOnServiceSaysSo()
    {
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        startTracking();
        if (QTest::currentTestFailed())
            return;
        MainForm* form = window()->mainForm();
        QJsonArray timers;
        QVERIFY(waitFor([&] {
            timers = m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
            return timers.size() == 1;
        }));
        const int deleted = timers.at(0).toObject().value("id").toInt();
        QCOMPARE(m_service.apiCall("DELETE", QStringLiteral("/timers/%1").arg(deleted)), 200);

        form->timeManager()->takeInstantScreenshot(-1);
        InfoDialog* notice = nullptr;
        QVERIFY(waitFor([&] {
            notice = form->findChild<InfoDialog*>("timerRestartNotice");
            return notice && notice->isVisible();
        }, 20000));
        QLabel* text = nullptr;
        for (QLabel* label : notice->findChildren<QLabel*>()) {
            if (label->text().contains("Tovi went on with a new timer at"))
                text = label;
        }
        QVERIFY(text);
        QVERIFY(form->isTimerRunning());
        // The deleted timer's STOP is refused too: its time is not counted, and the notice says so.
        QVERIFY(waitFor([&] { return text->text().contains("is not counted"); }, 20000));
        QVERIFY(notice->grab().save(TOVI_BINARY_DIR "/mainwindow-timer-restarted.png"));
        // The new timer runs at the service.
        QVERIFY(waitFor([&] {
            timers = m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
            return timers.size() == 1 && timers.at(0).toObject().value("id").toInt() != deleted
                && timers.at(0).toObject().value("dta_end").isNull();
        }));
    }

    // Hints off from the start: no empty band in the tickets list where the hint would be.
    void hintsOffFromTheStart()
    {
        Globals::instance().settings()->setShowHintAboutApp(false);
        const auto restore = qScopeGuard([] { Globals::instance().settings()->setShowHintAboutApp(true); });
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        MainForm* form = window()->mainForm();
        HoveringListView* view = form->ui().ticketsListView;
        QVERIFY(waitTicketsListed(form));
        QVERIFY(waitFor([view] { return view->model()->rowCount() > 3; }));
        // Past the hint's own late look at the setting.
        QTest::qWait(300);
        QVERIFY(WindowHarness::shot(window(), "mainwindow-hints-off-from-start"));
        QCOMPARE(view->visualRect(view->model()->index(1, 0)).height(), 0);
        const QRect creatorRow = view->visualRect(view->model()->index(0, 0));
        QCOMPARE(form->ui().controlBarWidget->y(), creatorRow.bottom() + 1);
    }

    // Hints off: the tickets list keeps no empty band where the hint was, and on again it shows.
    void hintsOffLeaveNoBand()
    {
        Globals::instance().settings()->setShowHintAboutApp(true);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        MainForm* form = window()->mainForm();
        HoveringListView* view = form->ui().ticketsListView;
        HintWidget* hint = Globals::instance().hintWidget();
        QVERIFY(hint);
        const auto hintRow = [view] { return view->visualRect(view->model()->index(1, 0)); };
        QVERIFY(waitFor([&] { return hint->isActive() && hintRow().height() > 0 && hint->isVisible(); }));
        QVERIFY(waitTicketsListed(form));
        QTest::qWait(300);
        QVERIFY(WindowHarness::shot(window(), "mainwindow-hints-on"));

        window()->goToSettings();
        SettingsForm* page = window()->settingsForm();
        QVERIFY(waitFor([page] { return page->isVisible(); }));
        QCheckBox* box = page->ui().showHintAboutApp;
        QVERIFY(box->isChecked());
        page->findChild<QScrollArea*>()->ensureWidgetVisible(box);
        box->click();
        QVERIFY(!box->isChecked());
        // The list takes the row back when the hint goes, not only when something else happens
        // to lay it out again.
        QCOMPARE(hintRow().height(), 0);
        QVERIFY(WindowHarness::shot(window(), "mainwindow-settings-hints-off"));
        emit page->back();
        QVERIFY(waitFor([&] { return !page->isVisible() && view->isVisible(); }));
        QVERIFY(waitFor([&] { return hintRow().height() == 0; }));
        QVERIFY(!hint->isVisible());
        // The control bar follows the creator's row at once.
        const QRect creatorRow = view->visualRect(view->model()->index(0, 0));
        QVERIFY(waitFor([&] { return form->ui().controlBarWidget->y() == creatorRow.bottom() + 1; }));
        QVERIFY(WindowHarness::shot(window(), "mainwindow-hints-off"));

        window()->goToSettings();
        QVERIFY(waitFor([page] { return page->isVisible(); }));
        box->click();
        emit page->back();
        QVERIFY(waitFor([&] { return hintRow().height() > 0 && hint->isVisible(); }));
    }

    // Signed out and in again, the window is back where it was (not where the sign-in page
    // sat), and while signed out the tray shows no badge of the session that ended.
    void signOutAndInKeepsPlace()
    {
        QSettings().setValue("MainWindow/geometry", QRect(60, 70, UiMetrics::size(1032) + 40, UiMetrics::size(820)));
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return window()->trayIcon()->isVisible(); }));
        const QRect placed = window()->geometry();
        QCOMPARE(placed.topLeft(), QPoint(60, 70));
        window()->setNotificationCount(7);
        QVERIFY(waitFor([this] { return window()->tray()->blinkPhase(); }, 8000));
        QVERIFY(window()->trayIcon()->icon().availableSizes().size() > 1);

        Globals::instance().trayActions()->logoutAction()->trigger();
        QVERIFY(m_harness.waitLoginPage());
        QVERIFY(window()->geometry().topLeft() != placed.topLeft());
        QVERIFY(waitFor([this] { return window()->tray()->blinkPhase(); }, 8000));
        // The plain picture: one size, no badge.
        QCOMPARE(window()->trayIcon()->icon().availableSizes().size(), 1);

        signInThroughForm();
        QVERIFY(waitFor([&] { return window()->geometry() == placed; }));
        QCOMPARE(window()->normalGeometry(), placed);
    }
};

TOVI_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
