#pragma once

class QWidget;

// Brings one of our own top-level windows to the front through the window manager.
//
// QWidget::activateWindow asks for the focus as an application would (source 1 of
// _NET_ACTIVE_WINDOW), which focus-stealing prevention refuses to a window that was hidden while
// another application held the focus. A raise the user asked for (the tray, a hotkey, a second
// launch) is sent as a pager sends it (source 2), which window managers let through.
//
// Without an EWMH window manager, or off X11, it falls back to Qt's own activation. GUI thread
// only.
void activateWindowFromUser(QWidget* window);

// Whether an EWMH window manager runs (_NET_SUPPORTING_WM_CHECK on the root window).
bool hasEwmhWindowManager();
