#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

class QMenu;
class QWidget;

// The main window's tray icon: its menu of the shared tray actions, the unread-count badge and
// its blinking, the badge on the window icon, and the check that shows a lost icon again.
//
// The badge blinks for 5 s (500 ms steps) after the count changes, then stays on. Pictures are
// kept by what they show, so a blink step or a tracked second redraws nothing new. GUI thread
// only.
class TrayController : public QObject
{
    Q_OBJECT
public:
    // `window` gets the badged window icon; the icon and the menu are its children.
    TrayController(QWidget* window, const QIcon& appIcon, const QIcon& trackingIcon);

    QSystemTrayIcon* icon() const { return m_icon; }
    QMenu* menu() const { return m_menu; }
    // A panel holds our icon: hiding the window then still leaves a way back.
    bool isDocked() const;

    int notificationCount() const { return m_notificationCount; }
    // A changed count starts a blink.
    void setNotificationCount(int count);
    bool blinkPhase() const { return m_blinkPhase; }
    void setBlinkPhase(bool on) { m_blinkPhase = on; }
    void startBlink();

    // Draws the tray icon for the state: the tracking picture while `tracking`, the badge with
    // `count` (0 or less: none) while the blink phase is on; and the window icon's badge.
    void redraw(bool tracking, int count);
    // A balloon from the tray icon (logged, so a user's report shows it was offered).
    void showMessage(const QString& title, const QString& text);
    // The same once a tray holds the icon: a balloon of an icon not in a tray is never seen.
    // Waits as long as that takes; a later message of the same title replaces a waiting one.
    void showMessageWhenDocked(const QString& title, const QString& text);
    int messagesShown() const { return m_messagesShown; }
    bool hasWaitingMessage() const { return !m_waiting.isEmpty(); }

    // The 1 s check of a lost icon, from the first sign-in on; stopped while the icon is meant to
    // be away (a quit under way).
    void startCheck();
    void stopCheck() { m_checkTimer.stop(); }
    // Shows the icon and starts the check: at once while the window is hidden or the icon is
    // already up, else in the turn after `page`'s first paint (or the window's hiding), at most
    // 5 s later.
    void showAfterFirstPaint(QWidget* page);
    bool isChecking() const { return m_checkTimer.isActive(); }

    // The window's icon as the desktop gets it.
    QIcon windowIcon() const;

    // Counts of pictures drawn, for tests and benchmarks.
    int trayPicturesDrawn() const { return m_trayDrawn; }
    // The tray shows the tracking picture.
    bool showsTracking() const { return m_trayShown.valid && m_trayShown.tracking; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // Trigger (a left click; the only one StatusNotifierItem hosts send) or a double click.
    void raiseRequested();
    // A blink step or the check wants a redraw with the current state.
    void redrawRequested();

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void setWindowIcon(const QIcon& icon);
    void check();
    void showWaitingMessages();

    QWidget* m_window;
    QIcon m_appIcon;
    QIcon m_trackingIcon;
    QMenu* m_menu = nullptr;
    QSystemTrayIcon* m_icon = nullptr;
    int m_notificationCount = 0;
    bool m_blinkPhase = false;
    QTimer m_blinkTimer;
    QTimer m_blinkStopTimer;
    QTimer m_checkTimer;

    // The pictures last set, by what they show.
    struct Shown {
        bool valid = false;
        bool tracking = false;
        int count = 0;
    };
    Shown m_trayShown;
    Shown m_windowShown;
    // What the window's icon shows now (null: the window's own icon).
    QIcon m_windowIcon;
    QIcon m_badged;
    QIcon m_plain;
    bool m_badgedTracking = false;
    int m_badgedCount = -1;
    bool m_plainTracking = false;
    bool m_plainValid = false;
    int m_trayDrawn = 0;
    int m_messagesShown = 0;
    struct Message {
        QString title;
        QString text;
    };
    QList<Message> m_waiting;
    QTimer m_waitingTimer;
};
