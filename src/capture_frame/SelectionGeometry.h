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
// The area with an even device-pixel size on both axes at ratio `dpr` (the encoder takes no
// other): on each axis the `moving` edge (the one under the pointer) grows by whole pixels; where
// that would pass the screens' edge (x11grab refuses that) while the area lies on them, the
// opposite edge grows instead, so an area dragged to a screen's edge stays there; where neither
// can, the moving edge comes in. `fits` says what lies on the screens (default fitsScreens).
QRect evenDeviceSize(const QRect& rect, double dpr, const std::function<bool(const QRect&)>& fits = {},
                     Qt::Edges moving = Qt::RightEdge | Qt::BottomEdge);
// The edges under the pointer of `dragged`, an area dragged from `start` by a handle (or out from
// a 1 x 1 `start` at the anchor): on each axis the one that did not keep an edge of `start`;
// right and bottom where both kept one or neither did.
Qt::Edges movingEdges(const QRect& start, const QRect& dragged);

} // namespace SelectionGeometry
