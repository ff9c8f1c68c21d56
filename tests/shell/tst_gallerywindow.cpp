#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"
#include "X11Probe.h"
#include "XTestInput.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "gallery/ScreenshotsVideoForm.h"
#include "shell/MainWindow.h"

#include <QScreen>
#include <QSettings>

#include <cstdio>

using tovi::test::waitFor;

// The gallery window "My Screenshots and Videos" as the desktop sees it under openbox: opened by
// its hotkey (as after every capture), where it stands, how the server stacks it against the main
// window, and "Open the app" (Ctrl+Alt+1) bringing the main window to the front.
class TestGalleryWindow : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    XTestInput m_input;

    // Where the gallery is to stand.
    enum Placed { Beside, AtItsPlace, WholeOnTheScreen };

    MainWindow* window() { return m_harness.window(); }
    Settings* settings() { return Globals::instance().settings(); }
    static unsigned long idOf(QWidget* widget) { return static_cast<unsigned long>(widget->winId()); }
    // The window with its frame, as the server has it.
    static QRect frameRect(QWidget* widget) { return x11probe::rootGeometry(x11probe::frameOf(idOf(widget))); }

    bool mainWindowAt(const QRect& geometry)
    {
        window()->setGeometry(geometry);
        const bool placed = waitFor([&] { return x11probe::rootGeometry(idOf(window())) == geometry; }, 20000);
        if (!placed) {
            const QRect at = x11probe::rootGeometry(idOf(window()));
            std::printf("main window at %d,%d %dx%d, Qt %d,%d %dx%d, minimum %dx%d\n", at.x(), at.y(), at.width(),
                        at.height(), window()->x(), window()->y(), window()->width(), window()->height(),
                        window()->minimumWidth(), window()->minimumHeight());
        }
        return placed;
    }
    // Alt+R, the screenshots-manager hotkey the capture overlay also fires: the gallery shown,
    // framed by the window manager and active, as the server and the program see it. The hotkeys
    // come over a display connection of their own: a key sent before the program has taken the
    // gallery's map would be answered before the gallery's own activation, which then wins.
    ScreenshotsVideoForm* openGallery()
    {
        m_input.chord({Evdev::LeftAlt, Evdev::R});
        ScreenshotsVideoForm* gallery = window()->galleryWindow();
        const bool shown = waitFor([&] {
            return gallery->isVisible() && x11probe::isViewable(idOf(gallery)) && x11probe::wmState(idOf(gallery)) == 1
                && x11probe::frameOf(idOf(gallery)) != idOf(gallery) && x11probe::activeWindow() == idOf(gallery)
                && gallery->isActiveWindow();
        }, 20000);
        return shown ? gallery : nullptr;
    }
    void openTheApp() { m_input.chord({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::Key1}); }
    static void saveScreen(const QString& name)
    {
        const QImage screen = x11probe::grab(x11probe::rootWindow());
        const QString path = QStringLiteral(TOVI_BINARY_DIR "/%1.png").arg(name);
        QVERIFY(screen.save(path));
        qInfo().noquote() << "picture:" << path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_input.isOpen());
        QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString()));
    }
    void init()
    {
        QVERIFY(m_harness.reset(true));
        QSettings().remove("MainWindow");
        settings()->setAllowContinuousRecord(false);
        settings()->setScreenGalleryGeometry(QRect());
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(settings()->screenshotsManagerHotKey()->isRegistered());
        QVERIFY(settings()->showMainWindowHotKey()->isRegistered());
    }
    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
    }
    void cleanupTestCase() { m_harness.stop(); }

    // Opened over the main window, always on top, the gallery hid it and got into the next
    // recording's area; then it was squeezed into whatever room the main window left (a strip
    // 826x182 under it), and a place the user had given it that covered the main window was
    // thrown away. It keeps its size (its own, or the main window's), goes beside the main window
    // where the screen has room for it, stays at the user's place where no side has, and is
    // whole on the screen. It is an ordinary window, and "Open the app" brings the main window in
    // front.
    void opensBesideTheMainWindow_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<int>("placed");
        QTest::newRow("no place of its own") << QRect() << int(WholeOnTheScreen);
        QTest::newRow("its own place over the main window, no room beside")
            << QRect(60, 80, 1000, 780) << int(AtItsPlace);
        QTest::newRow("its own place over the main window, room beside") << QRect(100, 100, 800, 500) << int(Beside);
        QTest::newRow("its own place elsewhere") << QRect(1100, 300, 780, 500) << int(AtItsPlace);
        QTest::newRow("its own place partly off the screen") << QRect(1500, 700, 780, 500) << int(WholeOnTheScreen);
    }
    void opensBesideTheMainWindow()
    {
        QFETCH(QRect, stored);
        QFETCH(int, placed);
        QVERIFY(mainWindowAt(QRect(40, 60, 1040, 830)));
        settings()->setScreenGalleryGeometry(stored);

        ScreenshotsVideoForm* gallery = openGallery();
        QVERIFY(gallery);
        const unsigned long galleryId = idOf(gallery);
        const unsigned long mainId = idOf(window());
        const QRect galleryFrame = frameRect(gallery);
        const QRect mainFrame = frameRect(window());
        const QRect galleryArea = x11probe::rootGeometry(galleryId);
        qInfo() << "main window" << mainFrame << "gallery" << galleryFrame;
        const QSize size = stored.isValid() ? stored.size() : window()->size();
        QCOMPARE(galleryArea.size(), size);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.contains(galleryFrame), qPrintable(QStringLiteral("screen %1,%2 %3x%4")
                                                               .arg(screen.x()).arg(screen.y())
                                                               .arg(screen.width()).arg(screen.height())));
        if (placed == Beside)
            QVERIFY2(!galleryFrame.intersects(mainFrame), qPrintable(QStringLiteral("overlap %1,%2 %3x%4")
                                                                     .arg((galleryFrame & mainFrame).x())
                                                                     .arg((galleryFrame & mainFrame).y())
                                                                     .arg((galleryFrame & mainFrame).width())
                                                                     .arg((galleryFrame & mainFrame).height())));
        if (placed == AtItsPlace)
            QCOMPARE(galleryArea, stored);
        QVERIFY(!x11probe::hasWmState(galleryId, "_NET_WM_STATE_ABOVE"));
        QCOMPARE(x11probe::transientFor(galleryId), 0ul);
        // Just opened: in front.
        QVERIFY(waitFor([&] { return x11probe::stackedAbove(galleryId, mainId); }, 20000));
        if (QTest::currentDataTag() == QByteArray("no place of its own"))
            saveScreen(QStringLiteral("gallery-placed-without-a-place"));
        if (QTest::currentDataTag() == QByteArray("its own place over the main window, room beside"))
            saveScreen(QStringLiteral("gallery-beside-main-window"));

        openTheApp();
        QVERIFY(waitFor([&] { return x11probe::stackedAbove(mainId, galleryId); }, 20000));
        QVERIFY(waitFor([&] { return x11probe::activeWindow() == mainId; }, 20000));
        QVERIFY(gallery->isVisible());
    }

    // A main window that fills the screen leaves no room beside it: the gallery opens over it,
    // in front, and "Open the app" still brings the main window in front of the gallery.
    void mainWindowFillingTheScreen()
    {
        window()->showMaximized();
        QVERIFY(waitFor([&] { return x11probe::hasWmState(idOf(window()), "_NET_WM_STATE_MAXIMIZED_VERT"); }, 20000));
        ScreenshotsVideoForm* gallery = openGallery();
        QVERIFY(gallery);
        const unsigned long galleryId = idOf(gallery);
        const unsigned long mainId = idOf(window());
        QVERIFY(!x11probe::hasWmState(galleryId, "_NET_WM_STATE_ABOVE"));
        QVERIFY(waitFor([&] { return x11probe::stackedAbove(galleryId, mainId); }, 20000));
        openTheApp();
        QVERIFY(waitFor([&] { return x11probe::stackedAbove(mainId, galleryId); }, 20000));
        // The gallery's hotkey brings it in front again.
        QVERIFY(openGallery());
        QVERIFY(waitFor([&] { return x11probe::stackedAbove(galleryId, mainId); }, 20000));
    }
};

TOVI_TEST_MAIN(TestGalleryWindow)
#include "tst_gallerywindow.moc"
