#include "shell/TrayController.h"

#include "core/Globals.h"
#include "core/TrayActions.h"
#include "shell/TrayBadge.h"
#include "widgets/EventFilter.h"

#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <utility>

namespace {
constexpr int kBlinkMs = 500;
constexpr int kBlinkStopMs = 5000;
constexpr int kCheckMs = 1000;
// How often a waiting balloon looks for the tray: the icon docks within a second of a panel
// taking it.
constexpr int kWaitingMessageMs = 250;
// The tray icon of a shown window waits for the signed-in page's first paint (or the window's
// hiding) at most this long.
constexpr int kShowAfterPaintLatestMs = 5000;
}

TrayController::TrayController(QWidget* window, const QIcon& appIcon, const QIcon& trackingIcon)
    : QObject(window)
    , m_window(window)
    , m_appIcon(appIcon)
    , m_trackingIcon(trackingIcon)
{
    TrayActions* actions = Globals::instance().trayActions();
    m_menu = new QMenu(window);
    m_menu->addAction(actions->showMainWindowAction());
    m_menu->addAction(actions->startStopAction());
    m_menu->addAction(actions->makeScreenshotAction());
    m_menu->addAction(actions->captureVideoAction());
    m_menu->addAction(actions->continuousRecordingAction());
    m_menu->addAction(actions->saveLastScreenRecordingAction());
    m_menu->addSeparator();
    m_menu->addAction(actions->quitAction());
    m_icon = new QSystemTrayIcon(m_appIcon, window);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayController::onActivated);
    actions->startStopAction()->setEnabled(false);

    m_blinkTimer.setInterval(kBlinkMs);
    m_blinkStopTimer.setInterval(kBlinkStopMs);
    m_blinkStopTimer.setSingleShot(true);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_blinkPhase = !m_blinkPhase;
        emit redrawRequested();
    });
    connect(&m_blinkStopTimer, &QTimer::timeout, this, [this] {
        m_blinkPhase = true;
        m_blinkTimer.stop();
        emit redrawRequested();
    });
    m_checkTimer.setInterval(kCheckMs);
    connect(&m_checkTimer, &QTimer::timeout, this, &TrayController::check);
    m_waitingTimer.setInterval(kWaitingMessageMs);
    connect(&m_waitingTimer, &QTimer::timeout, this, &TrayController::showWaitingMessages);
    window->installEventFilter(this);
}

bool TrayController::isDocked() const
{
    return m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayController::setNotificationCount(int count)
{
    if (count == m_notificationCount)
        return;
    m_notificationCount = count;
    startBlink();
}

void TrayController::startBlink()
{
    m_blinkPhase = false;
    m_blinkTimer.start();
    m_blinkStopTimer.start();
}

void TrayController::showMessage(const QString& title, const QString& text)
{
    qInfo().noquote() << "TrayController: message" << title;
    ++m_messagesShown;
    m_icon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
}

void TrayController::showMessageWhenDocked(const QString& title, const QString& text)
{
    for (Message& waiting : m_waiting) {
        if (waiting.title == title) {
            waiting.text = text;
            return;
        }
    }
    m_waiting.append({title, text});
    showWaitingMessages();
    if (!m_waiting.isEmpty() && !m_waitingTimer.isActive())
        m_waitingTimer.start();
}

void TrayController::showWaitingMessages()
{
    // Docked and placed: the balloon points at the icon's place in the panel.
    if (!isDocked() || !m_icon->geometry().isValid())
        return;
    m_waitingTimer.stop();
    const QList<Message> waiting = std::exchange(m_waiting, {});
    for (const Message& message : waiting)
        showMessage(message.title, message.text);
}

void TrayController::showAfterFirstPaint(QWidget* page)
{
    if (m_icon->isVisible() || !m_window->isVisible()) {
        m_icon->show();
        startCheck();
        return;
    }
    // The icon's own window, made and painted first, would hold the signed-in page back (about
    // 10-18 ms): it comes in the turn after that page is drawn.
    auto shown = std::make_shared<bool>(false);
    auto filters = std::make_shared<QList<QPointer<QObject>>>();
    auto show = [this, shown, filters] {
        if (std::exchange(*shown, true))
            return;
        for (const QPointer<QObject>& filter : *filters) {
            if (filter)
                filter->deleteLater();
        }
        m_icon->show();
        startCheck();
    };
    auto* painted = new EventFilter(m_window, QEvent::Paint, [this, show](QEvent*) {
        QTimer::singleShot(0, this, show);
        return false;
    });
    page->installEventFilter(painted);
    // Hidden before the page was drawn, the window leaves the tray as its only way back.
    auto* hidden = new EventFilter(m_window, QEvent::Hide, [show](QEvent*) {
        show();
        return false;
    });
    m_window->installEventFilter(hidden);
    *filters << painted << hidden;
    QTimer::singleShot(kShowAfterPaintLatestMs, this, show);
}

void TrayController::startCheck()
{
    if (!m_checkTimer.isActive())
        m_checkTimer.start();
}

void TrayController::check()
{
    if (m_icon->isVisible())
        return;
    qDebug() << "detected tray icon missing, attempting to show it again...";
    m_icon->hide();
    m_icon->show();
    emit redrawRequested();
}

void TrayController::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        emit raiseRequested();
}

void TrayController::setWindowIcon(const QIcon& icon)
{
    // On the native window only: QWidget::setWindowIcon tells every child widget, and the main
    // window repaints all of it (its drop shadows included) for each new count.
    m_windowIcon = icon;
    if (QWindow* handle = m_window->windowHandle())
        handle->setIcon(icon);
    else
        m_window->setWindowIcon(icon);
}

bool TrayController::eventFilter(QObject* watched, QEvent* event)
{
    // A change of the window's flags (sign-in, sign-out) makes a new native window, which takes
    // the widget's own icon: the badge goes back on it once it is made.
    if (watched == m_window && event->type() == QEvent::WinIdChange && !m_windowIcon.isNull()) {
        QMetaObject::invokeMethod(this, [this] {
            if (QWindow* handle = m_window->windowHandle())
                handle->setIcon(m_windowIcon);
        }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

QIcon TrayController::windowIcon() const
{
    QWindow* handle = m_window->windowHandle();
    return handle ? handle->icon() : m_window->windowIcon();
}

void TrayController::redraw(bool tracking, int count)
{
    const bool badge = m_blinkPhase && count > 0;
    if (!m_blinkPhase || count <= 0) {
        if (m_blinkPhase && (!m_windowShown.valid || m_windowShown.count != 0)) {
            setWindowIcon(m_appIcon);
            m_windowShown = {true, false, 0};
        }
    } else if (!m_windowShown.valid || m_windowShown.count != count) {
        setWindowIcon(TrayBadge::dockIcon(m_appIcon, count));
        m_windowShown = {true, false, count};
    }

    const Shown wanted{true, tracking, badge ? count : 0};
    if (m_trayShown.valid && m_trayShown.tracking == wanted.tracking && m_trayShown.count == wanted.count)
        return;
    const QIcon& base = tracking ? m_trackingIcon : m_appIcon;
    if (badge) {
        if (m_badgedCount != count || m_badgedTracking != tracking) {
            m_badged = TrayBadge::trayIcon(base, count);
            m_badgedCount = count;
            m_badgedTracking = tracking;
            ++m_trayDrawn;
        }
        m_icon->setIcon(m_badged);
    } else {
        if (!m_plainValid || m_plainTracking != tracking) {
            m_plain = TrayBadge::trayIcon(base, 0);
            m_plainTracking = tracking;
            m_plainValid = true;
            ++m_trayDrawn;
        }
        m_icon->setIcon(m_plain);
    }
    m_trayShown = wanted;
}

#include "moc_TrayController.cpp"
