#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Where the gallery window opens: at the size it has (only ever shrunk to the screen), beside the
// main window so that it hides none of it where the screen has room for that, and otherwise as
// near beside it as the screen lets it. Never partly off the screen.
namespace GalleryPlacement {

// `own` (a window's own area, without frame) moved, and shrunk where it is larger, so that it
// and its frame lie wholly in `area`.
QRect wholeIn(const QRect& own, const QMargins& frame, const QRect& area);

// The gallery's own area of `size` beside the main window on the main window's screen: on the
// side where most of the gallery stays clear of the main window (right, left, below, above on a
// tie), next to the main window's frame and level with it, moved back over the main window only
// as far as the screen's edge needs. `mainFrame`: the main window with its frame; `frame`: what a
// frame adds around a window (the gallery's is taken to be the main window's); `area`: the
// screen's available area. Null when `size` or the rectangles are empty.
QRect beside(const QRect& mainFrame, const QMargins& frame, const QRect& area, const QSize& size);

} // namespace GalleryPlacement
