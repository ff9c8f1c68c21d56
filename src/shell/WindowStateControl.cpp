#include "shell/WindowStateControl.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "mainform/MainForm.h"
#include "platform/WindowActivation.h"
#include "shell/MainWindow.h"
#include "shell/TrayController.h"
#include "shell/UserQuit.h"
#include "timetracking/MinimalBarWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {
// How long after a raise an iconified state is taken for the window manager catching up.
constexpr int kRaiseSettleMs = 1000;
}

WindowStateControl::WindowStateControl(MainWindow* window, MinimalBarWindow* bar, TrayController* tray)
    : QObject(window)
    , m_window(window)
    , m_bar(bar)
    , m_tray(tray)
{
    connect(m_tray, &TrayController::raiseRequested, this, &WindowStateControl::raise);
    connect(m_tray, &TrayController::redrawRequested, this, &WindowStateControl::redrawTray);
    connect(m_bar, &MinimalBarWindow::raiseMainWindow, this, &WindowStateControl::raise);
    // For the whole run, not the signed-in pages': a recording that outlives a sign-out must
    // still give the tray its entries back when it ends.
    Globals& globals = Globals::instance();
    connect(&globals, &Globals::recordingStarted, this, &WindowStateControl::onRecordingStarted);
    connect(&globals, &Globals::recordingStopped, this, &WindowStateControl::onRecordingStopped);
}

QString WindowStateControl::rectText(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

void WindowStateControl::rememberGeometry()
{
    m_normalGeometry = m_window->geometry();
}

// ---- tray ----

void WindowStateControl::redrawTray()
{
    if (m_window->isDestroying())
        return;
    MainForm* form = m_window->mainForm();
    if (!form) {
        m_tray->redraw(false, 0);
        return;
    }
    Globals& globals = Globals::instance();
    const int count = m_tray->notificationCount() + form->notificationCount() + globals.settings()->failedHotKeysCount();
    m_tray->redraw(globals.isTimerStarted(), count);
}

void WindowStateControl::setNotificationCount(int count)
{
    if (count == m_tray->notificationCount())
        return;
    m_tray->setNotificationCount(count);
}

// ---- coming back ----

void WindowStateControl::raise()
{
    m_raised.start();
    if (!m_normalGeometry.isNull())
        m_window->setGeometry(m_normalGeometry);
    if (m_hiddenState & Qt::WindowMaximized) {
        qInfo() << "it was maximized";
        m_window->showMaximized();
    } else if (m_hiddenState & Qt::WindowMinimized) {
        qInfo() << "it was minimized";
        m_window->showNormal();
    } else {
        m_window->show();
    }
    m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    activateWindowFromUser(m_window);
    m_window->reportUserActive();
}

void WindowStateControl::onShowWindowHotKey()
{
    UserQuit::cancel();
    qDebug() << "MainWindow show hotkey" << m_window->windowState() << (m_window->isVisible() ? "true" : "false");
    if (m_window->isVisible()) {
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        activateWindowFromUser(m_window);
        return;
    }
    // Hidden in whatever way (to the tray, by a start without the window, by a quit called off
    // meanwhile), it comes back as it was hidden: the hotkey never does nothing.
    raise();
}

// ---- going away ----

void WindowStateControl::startHidden()
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_window->hide();
        return;
    }
    m_window->showMinimized();
}

void WindowStateControl::onMinimized()
{
    m_normalGeometry = m_window->geometry();
    if (Globals::instance().settings()->minimizeToTray()) {
        hideToTray();
        return;
    }
    if (!m_window->isMinimized())
        m_window->showMinimized();
    showFloatingBarWhileAway();
}

void WindowStateControl::hideToTray()
{
    m_hiddenState = m_window->windowState();
    // Hidden, the window leaves the taskbar too: only the tray brings it back, so without one
    // it stays minimised.
    if (m_tray->isDocked()) {
        m_window->hide();
    } else {
        m_window->showMinimized();
    }
    if (m_minimizedNoticeDue && m_tray->isDocked()) {
        m_minimizedNoticeDue = false;
        m_tray->showMessage(tr("Minimized to tray"),
                            tr("Tovi is still running in system tray.\nYou can change this from settings page."));
    }
    showFloatingBarWhileAway();
}

void WindowStateControl::closeRequested(QCloseEvent* event)
{
    Globals& globals = Globals::instance();
    if (!globals.captureFrameVisible())
        m_normalGeometry = m_window->geometry();
    if (globals.settings()->closeToTray()) {
        hideToTray();
        event->ignore();
        return;
    }
    event->accept();
    UserQuit::request();
}

void WindowStateControl::stateChanged()
{
    if (!m_window->isMinimized() || !m_window->isVisible() || m_window->isDestroying())
        return;
    // After the call that minimised: showMinimized shows the window again once the state change
    // is delivered, which would undo a hide done here.
    QMetaObject::invokeMethod(this, [this] {
        if (!m_window->isMinimized() || !m_window->isVisible())
            return;
        // A window brought back from the tray may be mapped iconic once more, from the state it
        // was hidden in: that is no minimise of the user's.
        if (m_raised.isValid() && m_raised.elapsed() < kRaiseSettleMs) {
            m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            activateWindowFromUser(m_window);
            return;
        }
        onMinimized();
    }, Qt::QueuedConnection);
}

void WindowStateControl::moved()
{
    // The sign-in page's fixed size and place are not those the user gave the signed-in window.
    if (m_window->isVisible() && m_window->isAuthorized())
        m_normalGeometry = m_window->geometry();
}

void WindowStateControl::resized()
{
    if (m_window->isAuthorized())
        m_normalGeometry = m_window->geometry();
}

// ---- screens ----

void WindowStateControl::watchScreens()
{
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        qInfo().noquote() << "primary screen geometry:" << rectText(primary->geometry())
                          << "available virtual geometry:" << rectText(primary->availableVirtualGeometry())
                          << "orientation" << primary->orientation() << "physical size" << primary->physicalSize()
                          << "dpr" << primary->devicePixelRatio()
                          << "available geometry:" << rectText(primary->availableGeometry())
                          << "virtual geometry:" << rectText(primary->virtualGeometry());
    }

    // Screens that come, go or change size (xrandr resizes a screen in place) refill the cache
    // the screenshot and capture code reads.
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        ScreenUtils::updateScreensCache();
        watchScreen(screen, QGuiApplication::screens().indexOf(screen));
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [] { ScreenUtils::updateScreensCache(); });
    ScreenUtils::updateScreensCache();

    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        QScreen* screen = screens.at(i);
        qInfo().noquote() << "screen" << i << "(" << screen->name() << ")"
                          << "virtual:" << rectText(screen->virtualGeometry())
                          << "available" << rectText(screen->availableGeometry())
                          << "orientation" << screen->orientation() << "physical size" << screen->physicalSize()
                          << "dpr" << screen->devicePixelRatio() << "phys dpi" << screen->physicalDotsPerInch()
                          << "log dpi" << screen->logicalDotsPerInch() << "os ui scaling"
                          << ScreenUtils::screenScale(screen);
        watchScreen(screen, i);
    }
}

void WindowStateControl::watchScreen(QScreen* screen, int number)
{
    screen->setOrientationUpdateMask(Qt::PortraitOrientation | Qt::LandscapeOrientation
                                     | Qt::InvertedPortraitOrientation | Qt::InvertedLandscapeOrientation);
    const QString prefix = QStringLiteral("screen %1 ( %2 )").arg(number).arg(screen->name());
    connect(screen, &QScreen::orientationChanged, this, [screen, prefix](Qt::ScreenOrientation orientation) {
        qInfo().noquote() << prefix << "orientation changed" << rectText(screen->geometry()) << orientation
                          << "virtual geometry:" << rectText(screen->virtualGeometry())
                          << "available geometry:" << rectText(screen->availableGeometry());
    });
    connect(screen, &QScreen::geometryChanged, this, [screen, prefix](const QRect& geometry) {
        ScreenUtils::updateScreensCache();
        qInfo().noquote() << prefix << "geometry changed" << rectText(geometry) << screen->orientation()
                          << "virtual geometry:" << rectText(screen->virtualGeometry())
                          << "available geometry:" << rectText(screen->availableGeometry());
    });
    connect(screen, &QScreen::virtualGeometryChanged, this, [this, screen, prefix](const QRect& geometry) {
        qInfo().noquote() << prefix << "virtual geometry changed" << rectText(screen->geometry())
                          << screen->orientation() << "virtual geometry:" << rectText(geometry)
                          << "available geometry:" << rectText(screen->availableGeometry());
        emit m_window->virtualScreenGeometryChanged();
    });
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, [screen, prefix](qreal dpi) {
        qInfo().noquote() << prefix << "logicalDotsPerInchChanged changed" << rectText(screen->geometry())
                          << screen->orientation() << "dpi" << dpi;
    });
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, [screen, prefix](qreal dpi) {
        qInfo().noquote() << prefix << "physicalDotsPerInchChanged changed" << rectText(screen->geometry())
                          << screen->orientation() << "dpi" << dpi;
    });
    connect(screen, &QScreen::physicalSizeChanged, this, [screen, prefix](const QSizeF& size) {
        qInfo().noquote() << prefix << "physicalSizeChanged changed" << rectText(screen->geometry())
                          << screen->orientation() << "physical size" << size;
    });
}

// ---- floating bar ----

void WindowStateControl::showFloatingBarWhileAway()
{
    Globals& globals = Globals::instance();
    if (m_window->isAuthorized() && globals.settings()->showFloatingPanel() && globals.isTimerStarted())
        m_bar->show();
}

void WindowStateControl::showFloatingBarOnTimerStart()
{
    if (m_bar->isHidden())
        showFloatingBarWhileAway();
}

void WindowStateControl::hideFloatingBarWhenIdle()
{
    Globals& globals = Globals::instance();
    if (m_window->isAuthorized() && globals.settings()->showFloatingPanel() && !globals.isTimerStarted())
        m_bar->hide();
    globals.setStartStopActionEnabled(false);
}

void WindowStateControl::disableTrackingAction()
{
    Globals& globals = Globals::instance();
    const bool keep = m_window->isAuthorized() && globals.settings()->showFloatingPanel() && !globals.isTimerStarted()
                      && m_bar->isVisible();
    if (!keep)
        globals.setStartStopActionEnabled(false);
}

QRect WindowStateControl::recordingAreaOnScreen(const QRect& selection, const QPoint& desktopOrigin)
{
    return selection.translated(desktopOrigin);
}

void WindowStateControl::onRecordingStarted()
{
    Globals& globals = Globals::instance();
    if (m_bar->isVisible()) {
        // The bar must not end up in the recording. The overlay's selection is in logical
        // coordinates already, as the bar's geometry is.
        QScreen* primary = QGuiApplication::primaryScreen();
        const QPoint origin = primary ? primary->virtualGeometry().topLeft() : QPoint();
        if (m_bar->geometry().intersects(recordingAreaOnScreen(globals.captureFrame()->selectionRect(), origin)))
            m_bar->hide();
    }
    TrayActions* actions = globals.trayActions();
    for (QAction* action : {actions->makeScreenshotAction(), actions->captureVideoAction(), actions->quitAction()})
        action->setEnabled(false);
    globals.recording = true;
}

void WindowStateControl::onRecordingStopped()
{
    Globals& globals = Globals::instance();
    const bool away = !m_window->isVisible() || m_window->isMinimized();
    if (away && m_bar->isHidden())
        showFloatingBarWhileAway();
    TrayActions* actions = globals.trayActions();
    for (QAction* action : {actions->makeScreenshotAction(), actions->captureVideoAction(), actions->quitAction()})
        action->setEnabled(true);
    globals.recording = false;
}

#include "moc_WindowStateControl.cpp"
