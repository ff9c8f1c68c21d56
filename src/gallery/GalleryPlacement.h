#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Where the gallery window opens so that it does not hide the main window: in the room beside
// the main window on the main window's screen (right, left, below, above; the side where the
// gallery keeps most of the size it wants, the right one on a tie), next to the main window's
// frame and level with it as far as the screen lets it.
namespace GalleryPlacement {

// `mainFrame`: the main window with its frame; `frame`: what a frame adds around a window (the
// gallery's is taken to be the main window's); `area`: the screen's available area; `wanted`:
// the gallery's size (its own area, without frame); `minimum`: the least size of use. Returns the
// gallery's own area, or a null rectangle when no side has room for `minimum`.
QRect beside(const QRect& mainFrame, const QMargins& frame, const QRect& area, const QSize& wanted,
             const QSize& minimum);

} // namespace GalleryPlacement
