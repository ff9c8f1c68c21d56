#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

// What the X server shows of windows, read over a connection of the test's own: for suites that
// look at the program (in the test process or the real binary) as the window manager and the
// taskbar see it. `display` empty: $DISPLAY.
namespace x11probe {

// The window _NET_ACTIVE_WINDOW names, 0 for none.
unsigned long activeWindow(const QString& display = QString());
// The window that has the keyboard focus (0 none, 1 PointerRoot).
unsigned long inputFocus(const QString& display = QString());
// Whether the window is viewable (mapped and its parents too).
bool isViewable(unsigned long window, const QString& display = QString());
// WM_STATE: 1 normal, 3 iconic, 0 withdrawn or none.
int wmState(unsigned long window, const QString& display = QString());
// The window's rectangle on the root window (its own area, without frame).
QRect rootGeometry(unsigned long window, const QString& display = QString());
// The largest picture of _NET_WM_ICON, null when there is none.
QImage windowIcon(unsigned long window, const QString& display = QString());
// Top-level client windows (from _NET_CLIENT_LIST, else the root's children) whose _NET_WM_NAME
// or WM_NAME contains `title`.
QList<unsigned long> windowsNamed(const QString& title, const QString& display = QString());
// _NET_WM_PID of a window, 0 when unknown.
qint64 windowPid(unsigned long window, const QString& display = QString());
// The window's pixels as the server has them.
QImage grab(unsigned long window, const QString& display = QString());
// The window's contents once it shows something (mapped comes before painted): a grab with more
// than a few colours, waited for up to five seconds; null if it never came.
QImage paintedGrab(unsigned long window, const QString& display = QString());
// The process's tray icon: an XEmbed window of it held in another program's window (the tray),
// anywhere in the tree; 0 when there is none.
unsigned long trayIconOf(qint64 pid, const QString& display = QString());
// A viewable override-redirect window of the process (a popup menu), the topmost; 0 when none.
unsigned long popupOf(qint64 pid, const QString& display = QString());
// A request to the window manager about the window, as a pager sends it (_NET_CLOSE_WINDOW,
// _NET_WM_STATE with its data).
void sendToWindowManager(unsigned long window, const char* messageType, long d0 = 0, long d1 = 0, long d2 = 0,
                         const QString& display = QString());
// Closes the X connection of the client that made the window, as xkill does; the display and
// every other client's connection stay.
void killClientOf(unsigned long window, const QString& display = QString());
// Whether the window's _NET_WM_STATE holds the atom (e.g. "_NET_WM_STATE_MAXIMIZED_VERT").
bool hasWmState(unsigned long window, const char* state, const QString& display = QString());
// The root window.
unsigned long rootWindow(const QString& display = QString());
// The atom's number on the display (for _NET_WM_STATE requests).
unsigned long atom(const char* name, const QString& display = QString());
// The window's top-level ancestor on the root window (its window manager's frame), 0 when none.
unsigned long frameOf(unsigned long window, const QString& display = QString());
// Whether the server stacks the first window's frame above the second's (the root's children,
// bottom to top).
bool stackedAbove(unsigned long upper, unsigned long lower, const QString& display = QString());
// WM_TRANSIENT_FOR of the window, 0 when it has none.
unsigned long transientFor(unsigned long window, const QString& display = QString());
// Switches the test display's one screen (Xvfb's "screen") to 1600 x 900, or back to its own
// 1920 x 1080, as xrandr does; true once the server took the mode.
bool useSmallScreenMode(bool small, const QString& display = QString());

} // namespace x11probe
