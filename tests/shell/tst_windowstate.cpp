#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"
#include "X11Probe.h"
#include "XTestInput.h"

#include "capture_frame/CaptureFrame.h"
#include "capture_frame/RecordsButtonMenu.h"
#include "capture_frame/RecordButton.h"
#include "capture_frame/StartRecordButton.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "recording/NativeScreenRecorder.h"
#include "shell/LoginForm.h"
#include "shell/MainWindow.h"
#include "shell/Ui_LoginForm.h"
#include "shell/TrayController.h"
#include "shell/WindowStateControl.h"
#include "timetracking/MinimalBarWindow.h"
#include "widgets/ButtonLabel.h"
#include "widgets/LineEditNote.h"

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

using tovi::test::waitFor;

// The main window's state under openbox with a tray panel: the floating bar and the tray's
// entries while a recording of the capture overlay runs (also at device pixel ratio 2, where the
// suite runs a second time with QT_SCALE_FACTOR=2), closing and minimising with the tray
// settings off, and a change of screens that ends an overlay recording.
class TestWindowState : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    XTestInput m_input;

    MainWindow* window() { return m_harness.window(); }
    MinimalBarWindow* bar() { return window()->floatingBar(); }
    Settings* settings() { return Globals::instance().settings(); }
    unsigned long windowId() { return static_cast<unsigned long>(window()->winId()); }
    bool signIn()
    {
        m_harness.open();
        return m_harness.waitSignedIn();
    }
    // The timer runs, as the floating bar's rules ask, and the bar stands where the test says.
    void barAt(const QPoint& place)
    {
        Globals::instance().setTimerStarted(true);
        bar()->show();
        bar()->move(place);
        QVERIFY(waitFor([&] { return bar()->isVisible() && bar()->geometry().topLeft() == place; }));
    }
    static QList<QAction*> recordingOffActions()
    {
        TrayActions* actions = Globals::instance().trayActions();
        return {actions->makeScreenshotAction(), actions->captureVideoAction(), actions->quitAction()};
    }

private slots:
    void initTestCase() { QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString())); }
    void init()
    {
        QVERIFY(m_harness.reset(true));
        QSettings().remove("MainWindow");
        settings()->setMinimizeToTray(true);
        settings()->setCloseToTray(true);
        settings()->setShowFloatingPanel(true);
        settings()->setAllowContinuousRecord(false);
    }
    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        Globals::instance().setTimerStarted(false);
        Globals::instance().recording = false;
        m_harness.close();
    }
    void cleanupTestCase() { m_harness.stop(); }

    // A recording area over the floating bar hides it; one elsewhere leaves it. The overlay's
    // selection and the bar's geometry are both logical: at ratio 2 too.
    void floatingBarKeptOutOfRecording_data()
    {
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("over the bar") << QRect(380, 300, 200, 150) << true;
        QTest::newRow("half the size of the bar's place") << QRect(190, 150, 100, 75) << false;
        QTest::newRow("touching its corner") << QRect(300, 200, 101, 101) << true;
        QTest::newRow("beside it") << QRect(10, 10, 150, 100) << false;
    }
    void floatingBarKeptOutOfRecording()
    {
        QFETCH(QRect, selection);
        QFETCH(bool, hidden);
        QVERIFY(signIn());
        const qreal ratio = window()->devicePixelRatioF();
        qInfo() << "device pixel ratio" << ratio;
        barAt(QPoint(400, 300));
        CaptureFrame* frame = Globals::instance().captureFrame();
        frame->setSelectionRect(selection);
        QCOMPARE(frame->selectionRect(), selection);

        emit Globals::instance().recordingStarted();
        QCOMPARE(bar()->isHidden(), hidden);
        for (QAction* action : recordingOffActions())
            QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
        QVERIFY(Globals::instance().recording);

        emit Globals::instance().recordingStopped();
        for (QAction* action : recordingOffActions())
            QVERIFY2(action->isEnabled(), qPrintable(action->text()));
        QVERIFY(!Globals::instance().recording);
        // The window is on the screen: the bar does not come back by itself.
        QCOMPARE(bar()->isHidden(), hidden);
    }

    // A recording made through the overlay as a user makes it: the tray's "Video" entry, an area
    // dragged over the floating bar, the record button. While it runs the bar is gone and the
    // tray's Quit, Screenshot and Video entries are off; stopped from its toolbar with the window
    // in the tray, the entries are on again and the bar is back. Also at ratio 2, where the drag
    // is made in the screen's pixels.
    void overlayRecording()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        settings()->setRecordingDir(folder.path());
        settings()->setSkipVideoTimer(0);
        Globals::instance().setLastSelectedArea(QRect(), 1);
        QVERIFY(signIn());
        QVERIFY(waitFor([this] { return window()->tray()->isDocked(); }, 15000));
        const qreal ratio = window()->devicePixelRatioF();
        qInfo() << "device pixel ratio" << ratio;
        const auto device = [ratio](const QPoint& logical) { return QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)); };
        window()->showMinimized();
        QVERIFY(waitFor([this] { return !window()->isVisible(); }));
        barAt(QPoint(400, 300));
        QSignalSpy stopped(&Globals::instance(), &Globals::recordingStopped);

        QPointer<CaptureFrame> frame = Globals::instance().captureFrame();
        const auto stopIfRecording = qScopeGuard([&frame] {
            if (frame && frame->mode() == FrameMode::Recording)
                frame->onRecord();
            else if (frame)
                frame->closeFrame();
        });
        m_input.moveTo(device(QPoint(250, 150)));
        m_input.sync();
        Globals::instance().trayActions()->captureVideoAction()->trigger();
        QVERIFY(waitFor([&] { return frame->isVisible(); }));
        // Room below it for the toolbar also on the 960 x 540 screen of ratio 2.
        const QRect area(QPoint(300, 150), QPoint(650, 380));
        m_input.moveTo(device(area.topLeft()));
        m_input.sync();
        QTest::qWait(100);
        m_input.button(1, true);
        for (int step = 1; step <= 8; ++step) {
            m_input.moveTo(device(area.topLeft() + (area.bottomRight() - area.topLeft()) * step / 8));
            m_input.sync();
            QTest::qWait(20);
        }
        m_input.button(1, false);
        m_input.sync();
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::AreaSelected; }));
        QVERIFY2(frame->selectionRect().intersects(area) && frame->selectionRect().intersects(bar()->geometry()),
                 qPrintable(WindowStateControl::rectText(frame->selectionRect())));
        QVERIFY(waitFor([&] { return frame->recordToolbar()->isVisible(); }));
        StartRecordButton* start = frame->recordToolbar()->startButton();
        m_input.clickAt(device(start->mapToGlobal(start->rect().center())));
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::Recording && frame->recorder()->isRecording(); }));

        QVERIFY(bar()->isHidden());
        for (QAction* action : recordingOffActions())
            QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
        // Stopped once the file holds a picture: the first grabs are left out, and a busy X
        // server answers each one late.
        QVERIFY(waitFor([&] { return frame->recorder()->keptFrames() > 0; }, 30000));
        QWidget* stop = frame->recordToolbar()->stopButton();
        QVERIFY(stop->isVisible());
        m_input.clickAt(device(stop->mapToGlobal(stop->rect().center())));
        QVERIFY(waitFor([&] { return stopped.count() == 1; }, 20000));
        for (QAction* action : recordingOffActions())
            QVERIFY2(action->isEnabled(), qPrintable(action->text()));
        QVERIFY(bar()->isVisible());
        QCOMPARE(QDir(folder.path()).entryList({"*.mp4"}, QDir::Files).size(), 1);
    }

    // The bar a recording hid comes back when it ends while the window is away and a timer runs;
    // a recording that outlives the sign-out still gives the tray its entries back.
    void barBackAfterRecording()
    {
        QVERIFY(signIn());
        barAt(QPoint(400, 300));
        Globals::instance().captureFrame()->setSelectionRect(QRect(300, 200, 300, 300));
        emit Globals::instance().recordingStarted();
        QVERIFY(bar()->isHidden());
        window()->showMinimized();
        QVERIFY(waitFor([this] { return !window()->isVisible() || window()->isMinimized(); }));
        bar()->hide();
        emit Globals::instance().recordingStopped();
        QVERIFY(bar()->isVisible());

        window()->onRaiseMainWindow();
        emit Globals::instance().recordingStarted();
        Globals::instance().trayActions()->logoutAction()->trigger();
        QVERIFY(m_harness.waitLoginPage());
        emit Globals::instance().recordingStopped();
        QVERIFY(!Globals::instance().recording);
        // Hidden actions read as disabled: signed in again they must be usable.
        const Ui_LoginForm& form = window()->loginForm()->ui();
        form.emailLineEdit->setText(LocalService::demoEmail());
        form.passwordLineEdit->setText(LocalService::demoPassword());
        QTest::mouseClick(form.loginButton, Qt::LeftButton);
        QVERIFY(m_harness.waitSignedIn());
        for (QAction* action : recordingOffActions())
            QVERIFY2(action->isEnabled(), qPrintable(action->text()));
    }

    // Minimised with "minimize to tray" off, the window stays minimised on the taskbar (not
    // hidden, no balloon) and the floating bar shows while a timer runs.
    void minimiseWithoutTray()
    {
        settings()->setMinimizeToTray(false);
        QVERIFY(signIn());
        QVERIFY(waitFor([this] { return window()->tray()->isDocked(); }, 15000));
        Globals::instance().setTimerStarted(true);
        bar()->hide();
        const int balloons = window()->tray()->messagesShown();
        window()->showMinimized();
        QVERIFY(waitFor([this] { return x11probe::wmState(windowId()) == 3; }));
        QVERIFY(waitFor([this] { return bar()->isVisible(); }));
        QTest::qWait(300);
        QVERIFY(window()->isVisible());
        QVERIFY(window()->isMinimized());
        QCOMPARE(x11probe::wmState(windowId()), 3);
        QCOMPARE(window()->tray()->messagesShown(), balloons);
    }

    // Screens that change while an overlay recording runs (continuous recording off) end it: the
    // capture-video action fires as the overlay's stop.
    void screensChangeEndsOverlayRecording()
    {
        QVERIFY(signIn());
        QSignalSpy stop(Globals::instance().trayActions()->captureVideoAction(), &QAction::triggered);
        Globals::instance().captureFrame()->setSelectionRect(QRect(0, 0, 100, 100));
        emit Globals::instance().recordingStarted();
        QVERIFY(!Globals::instance().trayActions()->captureVideoAction()->isEnabled());
        QVERIFY(x11probe::useSmallScreenMode(true));
        // The overlay here records nothing, so the toggle starts a capture instead: closed again.
        QVERIFY(waitFor([&] { return stop.count() >= 1; }, 10000));
        QCOMPARE(stop.at(0).at(0).toBool(), true);
        emit Globals::instance().recordingStopped();
        Globals::instance().captureFrame()->closeFrame();
        QVERIFY(x11probe::useSmallScreenMode(false));
        QVERIFY(waitFor([] {
            QScreen* screen = QGuiApplication::primaryScreen();
            return qRound(screen->geometry().width() * screen->devicePixelRatio()) == 1920;
        }));
        // Without a recording a change ends nothing.
        const int seen = stop.count();
        QVERIFY(x11probe::useSmallScreenMode(true));
        QTest::qWait(500);
        QVERIFY(x11probe::useSmallScreenMode(false));
        QTest::qWait(500);
        QCOMPARE(stop.count(), seen);
    }
    // Close with "Close button minimizes" off ends the program (its event loop); with it on the
    // window only goes to the tray. The suite's last case.
    void closeQuitsWithoutCloseToTray_data()
    {
        QTest::addColumn<bool>("closeToTray");
        QTest::newRow("on: hides") << true;
        // Last: a quit leaves Qt's event loops refusing to run until the next exec().
        QTest::newRow("off: quits") << false;
    }
    void closeQuitsWithoutCloseToTray()
    {
        QFETCH(bool, closeToTray);
        settings()->setCloseToTray(closeToTray);
        QVERIFY(signIn());
        QVERIFY(waitFor([this] { return window()->tray()->isDocked(); }, 15000));
        // The loop the program runs in: QCoreApplication::quit ends it with 0.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [this] { x11probe::sendToWindowManager(windowId(), "_NET_CLOSE_WINDOW"); });
        QTimer::singleShot(5000, &loop, [&loop] { loop.exit(1); });
        const int code = loop.exec();
        QCOMPARE(code, closeToTray ? 1 : 0);
        if (closeToTray)
            QVERIFY(waitFor([this] { return !x11probe::isViewable(windowId()); }));
    }
};

TOVI_TEST_MAIN(TestWindowState)
#include "tst_windowstate.moc"
