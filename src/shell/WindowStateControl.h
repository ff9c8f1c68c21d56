#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRect>

class MainWindow;
class MinimalBarWindow;
class QCloseEvent;
class QScreen;
class TrayController;

// How the main window stays in reach while the user works elsewhere: its tray icon's picture and
// clicks, minimising and hiding to the tray and coming back (by the tray, the show-window hotkey,
// the floating bar or another launch) where and as it was, the window's normal geometry, and
// the floating timer bar while the window is away or a recording runs, and the screens' logs.
//
// Guarantees:
// - A window hidden to the tray is only hidden while a tray holds the icon; without one it is
//   minimised, so it can always be brought back.
// - The tray's Quit, screenshot and video entries are disabled exactly while a recording of the
//   capture overlay runs, whatever happens to the signed-in pages meanwhile.
// - Signed out, the tray shows the plain icon: no badge of the session that ended.
//
// GUI thread only.
class WindowStateControl : public QObject
{
    Q_OBJECT
public:
    WindowStateControl(MainWindow* window, MinimalBarWindow* bar, TrayController* tray);

    // The last geometry of the window while it was neither minimised nor on the sign-in page.
    QRect normalGeometry() const { return m_normalGeometry; }
    void setNormalGeometry(const QRect& rect) { m_normalGeometry = rect; }
    void rememberGeometry();
    // The one-time "Minimized to tray" balloon is still due.
    bool minimizedNoticeDue() const { return m_minimizedNoticeDue; }
    void setMinimizedNoticeDue(bool due) { m_minimizedNoticeDue = due; }

    // Brings the window back as it was hidden (maximised, normal), active and in front.
    void raise();
    void onShowWindowHotKey();
    // A start without the window: hidden while a tray can hold our icon, else minimised.
    void startHidden();
    void onMinimized();
    // Off the taskbar while a tray holds our icon; minimised otherwise.
    void hideToTray();
    // The close button: hides to the tray when the settings say so, else quits.
    void closeRequested(QCloseEvent* event);
    // The window's state changed (minimised by the user or the window manager).
    void stateChanged();
    void moved();
    void resized();

    // The floating bar while a timer runs and the window is out of sight.
    void showFloatingBarWhileAway();
    void showFloatingBarOnTimerStart();
    void hideFloatingBarWhenIdle();
    void disableTrackingAction();

    // The tray icon for the state: the badge with the unread count and the failed hotkeys while
    // signed in, the plain icon otherwise.
    void redrawTray();
    void setNotificationCount(int count);

    // A rectangle as the window's logs write it: "x,y wxh".
    static QString rectText(const QRect& rect);
    // Logs the screens and their changes (a change of the virtual desktop is the window's
    // virtualScreenGeometryChanged) and keeps the screens' cache filled.
    void watchScreens();

    // A recording area, in the overlay's coordinates (the virtual desktop's top-left at 0, 0),
    // on the screen in the window system's logical coordinates.
    static QRect recordingAreaOnScreen(const QRect& selection, const QPoint& desktopOrigin);

private:
    void watchScreen(QScreen* screen, int number);
    void onRecordingStarted();
    void onRecordingStopped();

    MainWindow* m_window;
    MinimalBarWindow* m_bar;
    TrayController* m_tray;
    QRect m_normalGeometry;
    Qt::WindowStates m_hiddenState;
    bool m_minimizedNoticeDue = true;
    QElapsedTimer m_raised;
};
