#pragma once

#include <QRegion>
#include <QWindow>

// What the X server shows of one of our top-level windows, asked of the server itself (a round
// trip or two): what the window manager did is known here before Qt's events about it arrive,
// and a picture of the screens read after the answer shows the same. Off X11 nothing is shown.
// GUI thread only (Qt's own connection).
namespace WindowCover {

// Whether the window, or the window manager's frame around it, is still on the screens.
bool onScreen(WId window);

// The part of the window with its frame that no other window on the screens covers, in the root
// window's (device) pixels; empty when it is not on the screens.
QRegion uncovered(WId window);

} // namespace WindowCover
