#include "CaptureTestSupport.h"
#include "CompositorProcess.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "capture_frame/CaptureFrame.h"
#include "capture_frame/SelectFrame.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "platform/FrontmostApplication.h"
#include "shell/MainWindow.h"
#include "widgets/UiMetrics.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include <signal.h>

// The two pickers of a recording area, the capture overlay in video mode and the continuous
// recorder's area overlay, on one 1920 x 1080 screen under openbox with the program's look:
// what the screen shows under them with a compositing manager (the live desktop, dimmed outside
// the area) and without one (the screens as they were, dimmed the same), never black.

using namespace tovi::test;

namespace {

constexpr int kButtonLeft = 1;
constexpr int kDimAlpha = 100;

CaptureFrame* overlay() { return Globals::instance().captureFrame(); }

QColor onScreen(const QPoint& point)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Waits until the screen shows `wanted` at `point`; says what it showed when it does not.
QString screenShows(const QPoint& point, const QColor& wanted)
{
    if (waitFor([&] { return near(onScreen(point), wanted, 16); }, 3000))
        return QString();
    return QStringLiteral("at %1,%2 the screen shows %3, not %4")
        .arg(point.x())
        .arg(point.y())
        .arg(onScreen(point).name(), wanted.name());
}

// Each case without a compositing manager and with one.
void compositorRows()
{
    QTest::addColumn<bool>("compositor");
    QTest::newRow("no compositing manager") << false;
    QTest::newRow("compositing manager") << true;
}

// The window manager of this display, stopped (SIGSTOP) while held, as a busy machine keeps it
// from its work: a minimise asked of it waits. Resumed when let go or destroyed.
class StalledWindowManager : public QObject
{
public:
    StalledWindowManager()
    {
        const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
            QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "openbox"
                || !environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(display))
                continue;
            m_pid = entry.toInt();
            ::kill(m_pid, SIGSTOP);
            return;
        }
    }
    ~StalledWindowManager() { letGo(); }
    StalledWindowManager(const StalledWindowManager&) = delete;
    StalledWindowManager& operator=(const StalledWindowManager&) = delete;

    bool isHeld() const { return m_pid > 0; }
    // Lets go `holdMs` after `window` is asked to minimise.
    void letGoAfterMinimise(QWidget* window, int holdMs)
    {
        m_holdMs = holdMs;
        window->installEventFilter(this);
    }
    void letGo()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
        m_pid = 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange && static_cast<QWidget*>(watched)->isMinimized()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(m_holdMs, this, [this] { letGo(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int m_pid = 0;
    int m_holdMs = 0;
};

void saveScreen(const QString& name)
{
    const QString path = QStringLiteral(TOVI_BINARY_DIR "/%1.png").arg(name);
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(path));
    qInfo().noquote() << "picture:" << path;
}

} // namespace

class TestAreaPickers : public QObject
{
    Q_OBJECT
private:
    ProgramLook* m_look = nullptr;
    XTestInput m_input;
    DesktopPattern m_desktop;
    CompositorProcess m_compositor;
    QTemporaryDir m_folder;
    QRect m_area;
    QPointer<SelectFrame> m_select;

    void useCompositor(bool on)
    {
        if (!on) {
            QVERIFY(m_compositor.stop());
            return;
        }
        if (!m_compositor.start())
            QSKIP("xcompmgr is missing (scripts/deps.sh)");
    }

    void moveTo(const QPoint& point)
    {
        m_input.moveTo(point);
        m_input.sync();
        QVERIFY(waitFor([&] { return QCursor::pos() == point; }));
    }

    void drag(AreaOverlay* picker, const QPoint& from, const QPoint& to)
    {
        moveTo(from);
        QVERIFY(waitFor([&] { return picker->cursorPosition() == from; }));
        m_input.button(kButtonLeft, true);
        for (int step = 1; step <= 8; ++step) {
            m_input.moveTo(from + (to - from) * step / 8);
            m_input.sync();
            QTest::qWait(10);
        }
        QVERIFY(waitFor([&] { return picker->cursorPosition() == to; }));
        m_input.button(kButtonLeft, false);
        m_input.sync();
        QVERIFY(waitFor([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
    }

    // Inside `area` the desktop as it is, outside it dimmed, at a point of each quarter.
    void checkDimmedAround(const QRect& area)
    {
        const QPoint inside = area.center();
        QString why = screenShows(inside, DesktopPattern::colourAt(inside));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        for (const QPoint& outside : {QPoint(300, 200), QPoint(1600, 200), QPoint(300, 900), QPoint(1600, 900)}) {
            why = screenShows(outside, dimmed(DesktopPattern::colourAt(outside), kDimAlpha));
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
    }

private slots:
    void initTestCase()
    {
        m_look = new ProgramLook;
        QVERIFY(m_input.isOpen());
        QVERIFY(m_folder.isValid());
        m_desktop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_desktop));
        QVERIFY(startInputHook());
        // The first-use hints are done: they would lie over the points looked at.
        QSettings hints;
        hints.beginGroup(QStringLiteral("ScreenshotMode"));
        hints.setValue(QStringLiteral("clickDragNotificationCount"), 3);
        hints.setValue(QStringLiteral("hoverPrevAreaNotificationCount"), 3);
        hints.endGroup();
        Globals::instance().settings()->setRecordingDir(m_folder.path());
        Globals::instance().initCaptureFrame();
    }

    void cleanupTestCase() { delete m_look; }

    void init()
    {
        Globals::instance().setLastSelectedArea(QRect(), 1);
        overlay()->setLastRecordRect(QRect());
        m_area = QRect();
    }

    void cleanup()
    {
        if (overlay()->isVisible())
            overlay()->closeFrame();
        if (m_select)
            m_select->closeFrame();
        QVERIFY(waitFor([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !overlay()->isVisible() && m_select.isNull();
        }));
        QVERIFY(m_compositor.stop());
        m_desktop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_desktop));
    }

    void theVideoPickerShowsTheScreens_data() { compositorRows(); }

    // The capture overlay choosing a video area: the screens dimmed, then the area clear; its
    // Cancel button as wide as its text.
    void theVideoPickerShowsTheScreens()
    {
        QFETCH(bool, compositor);
        useCompositor(compositor);
        moveTo(QPoint(100, 100));
        overlay()->instantRecord();
        QVERIFY(waitFor([] { return overlay()->isVisible() && overlay()->startTimings().painted >= 0; }));
        for (const QPoint& point : {QPoint(300, 200), QPoint(1600, 900)}) {
            const QString why = screenShows(point, dimmed(DesktopPattern::colourAt(point), kDimAlpha));
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }

        const QRect area(QPoint(700, 300), QPoint(1200, 700));
        drag(overlay(), area.topLeft(), area.bottomRight());
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::AreaSelected; }));
        checkDimmedAround(area);

        QPushButton* cancel = overlay()->cancelButton();
        QVERIFY(cancel->isVisible());
        QVERIFY2(cancel->width() >= cancel->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 px for a text that needs %2").arg(cancel->width()).arg(cancel->sizeHint().width())));
        saveScreen(QStringLiteral("areapicker-video-%1").arg(compositor ? "composited" : "plain"));
    }

    void theContinuousPickerShowsTheScreens_data() { compositorRows(); }

    // The continuous recorder's overlay: the screens dimmed, the offered area too; Enter to adjust
    // it shows it clear.
    void theContinuousPickerShowsTheScreens()
    {
        QFETCH(bool, compositor);
        useCompositor(compositor);
        moveTo(QPoint(100, 100));
        const QRect area(QPoint(700, 300), QPoint(1200, 700));
        m_area = area;
        SelectFrame::setLastDesktop(QGuiApplication::primaryScreen()->virtualGeometry());
        m_select = new SelectFrame(&m_area);
        m_select->instantRecord();
        QVERIFY(waitFor([this] { return m_select && m_select->isVisible(); }));
        for (const QPoint& point : {QPoint(300, 200), area.center(), QPoint(1600, 900)}) {
            const QString why = screenShows(point, dimmed(DesktopPattern::colourAt(point), kDimAlpha));
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
        saveScreen(QStringLiteral("areapicker-continuous-%1").arg(compositor ? "composited" : "plain"));

        QVERIFY(tapKeys(m_input, {Evdev::Enter}));
        QVERIFY(waitFor([this] { return m_select->mode() == SelectFrame::Annotating; }));
        checkDimmedAround(area);
    }

    void theMinimisedMainWindowIsNotInThePicture_data()
    {
        QTest::addColumn<bool>("continuous");
        QTest::addColumn<bool>("busyWindowManager");
        QTest::newRow("video capture") << false << false;
        QTest::newRow("continuous recording") << true << false;
        QTest::newRow("video capture, busy window manager") << false << true;
        QTest::newRow("continuous recording, busy window manager") << true << true;
    }

    // The main window, behind the application in front, is minimised for the choice: the frozen
    // screens are read once it is gone and the desktop beneath has painted its place, however
    // long the window manager takes, and show what lies under it.
    void theMinimisedMainWindowIsNotInThePicture()
    {
        QFETCH(bool, continuous);
        QFETCH(bool, busyWindowManager);
        // A desktop the window manager stacks, below the main window.
        DesktopPattern managed;
        managed.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        managed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&managed));
        m_desktop.hide();
        MainWindow window;
        window.setGeometry(QRect(500, 250, 800, 500));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint under = window.geometry().center();
        QVERIFY(waitFor([&] { return !near(onScreen(under), DesktopPattern::colourAt(under), 16); }));
        // Another program in front.
        QProcess other;
        other.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("+1500+850"),
                                                 QStringLiteral("another program")});
        QVERIFY(other.waitForStarted());
        QString frontmost;
        QVERIFY2(waitFor([&] {
            frontmostApplicationName(this, [&frontmost](const QString& name) { frontmost = name; });
            QTest::qWait(100);
            return frontmost == QLatin1String("xmessage");
        }), qPrintable(frontmost));
        moveTo(QPoint(100, 100));
        std::unique_ptr<StalledWindowManager> stalled(busyWindowManager ? new StalledWindowManager : nullptr);
        if (stalled) {
            QVERIFY2(stalled->isHeld(), "no window manager on this display");
            // Longer than the window manager takes on an idle machine, within what the overlay
            // waits for.
            stalled->letGoAfterMinimise(&window, 300);
        }
        if (continuous) {
            m_area = QRect();
            m_select = new SelectFrame(&m_area);
            m_select->instantRecord();
            QVERIFY(waitFor([this] { return m_select && m_select->isVisible(); }));
        } else {
            overlay()->instantRecord();
            QVERIFY(waitFor([] { return overlay()->isVisible() && overlay()->startTimings().painted >= 0; }));
        }
        QVERIFY(!window.isVisible() || window.isMinimized());
        const QString why = screenShows(under, dimmed(DesktopPattern::colourAt(under), kDimAlpha));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        other.kill();
        other.waitForFinished();
    }
};

TOVI_TEST_MAIN(TestAreaPickers)
#include "tst_areapickers.moc"
