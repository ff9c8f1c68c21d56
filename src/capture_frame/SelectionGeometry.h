#pragma once

#include <QPoint>
#include <QRect>

#include <functional>

// Rectangle rules shared by the two area overlays. Overlay coordinates: logical pixels with the
// virtual desktop's top-left at (0, 0); QRect's inclusive edges. Pure functions.
namespace SelectionGeometry {

// The rectangle dragged out from `anchor` towards `cursor`; a square of the larger extent when
// `square`. With `fits`, a square that would leave what fits is the largest square towards the
// cursor that fits, down to the smaller extent: it grows as far as the screens allow.
QRect dragOutRect(const QPoint& anchor, const QPoint& cursor, bool square,
                  const std::function<bool(const QRect&)>& fits = {});
// `start` with handle `handle` (1-4 corners, 5-8 left, right, top, bottom edges, 9 move) moved by
// `delta`, normalised; `start` for any other handle.
QRect draggedRect(int handle, const QRect& start, const QPoint& delta);
// How far `current` (on the screens, by `fits`) can go towards `wanted` while it stays on them,
// one pixel at a time: moved whole when `translate` (on one axis, then the other, whichever order
// comes closer), else each edge on its own. `wanted` itself when it fits, or when `current` does
// not.
QRect keptOnScreens(const QRect& current, const QRect& wanted, bool translate,
                    const std::function<bool(const QRect&)>& fits);
// Whether the rectangle lies on the screens: each corner on some screen's logical geometry.
bool fitsScreens(const QRect& rect);
// The area with an even device-pixel size on both axes at ratio `dpr`: grown by whole pixels,
// or shrunk where growing would pass a screen's edge (x11grab refuses that) while the area
// itself lies on the screens. `fits` says what lies on the screens (default fitsScreens).
QRect evenDeviceSize(const QRect& rect, double dpr, const std::function<bool(const QRect&)>& fits = {});

} // namespace SelectionGeometry
