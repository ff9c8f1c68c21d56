#include "capture_frame/SelectionGeometry.h"

#include "core/ScreenUtils.h"

#include <QSize>

#include <cmath>

namespace SelectionGeometry {

QRect dragOutRect(const QPoint& anchor, const QPoint& cursor, bool square, const std::function<bool(const QRect&)>& fits)
{
    const QPoint d = cursor - anchor;
    const auto rectOf = [&anchor, &d](const QSize& extent) {
        const int left = d.x() >= 1 ? anchor.x() : anchor.x() - extent.width();
        const int top = d.y() >= 1 ? anchor.y() : anchor.y() - extent.height();
        return QRect(QPoint(left, top), QPoint(left + extent.width(), top + extent.height()));
    };
    const QSize extent(std::abs(d.x()), std::abs(d.y()));
    if (!square)
        return rectOf(extent);
    const int larger = qMax(extent.width(), extent.height());
    const QRect whole = rectOf(QSize(larger, larger));
    if (!fits || fits(whole))
        return whole;
    // Screens side by side need not fit a square of every side below one that fits: the largest
    // that fits is searched from the top down.
    for (int m = larger - 1; m >= qMin(extent.width(), extent.height()); --m) {
        const QRect r = rectOf(QSize(m, m));
        if (fits(r))
            return r;
    }
    return whole;
}

QRect draggedRect(int handle, const QRect& start, const QPoint& d)
{
    QRect r = start;
    switch (handle) {
    case 1: r.setTopLeft(r.topLeft() + d); break;
    case 2: r.setTopRight(r.topRight() + d); break;
    case 3: r.setBottomLeft(r.bottomLeft() + d); break;
    case 4: r.setBottomRight(r.bottomRight() + d); break;
    case 5: r.setLeft(r.left() + d.x()); break;
    case 6: r.setRight(r.right() + d.x()); break;
    case 7: r.setTop(r.top() + d.y()); break;
    case 8: r.setBottom(r.bottom() + d.y()); break;
    case 9: r.translate(d); break;
    default: return start;
    }
    return r.normalized();
}

namespace {

int towards(int from, int to) { return to > from ? 1 : to < from ? -1 : 0; }

// `rect` moved step by step by `step` (one axis) up to `steps` times, while it fits.
QRect slide(QRect rect, const QPoint& step, int steps, const std::function<bool(const QRect&)>& fits)
{
    for (int i = 0; i < steps && fits(rect.translated(step)); ++i)
        rect.translate(step);
    return rect;
}

QRect slideWhole(const QRect& current, const QRect& wanted, bool xFirst, const std::function<bool(const QRect&)>& fits)
{
    const QPoint d = wanted.topLeft() - current.topLeft();
    const QPoint xStep(towards(0, d.x()), 0);
    const QPoint yStep(0, towards(0, d.y()));
    if (xFirst)
        return slide(slide(current, xStep, std::abs(d.x()), fits), yStep, std::abs(d.y()), fits);
    return slide(slide(current, yStep, std::abs(d.y()), fits), xStep, std::abs(d.x()), fits);
}

int distance(const QRect& a, const QRect& b)
{
    return std::abs(a.left() - b.left()) + std::abs(a.top() - b.top()) + std::abs(a.right() - b.right())
           + std::abs(a.bottom() - b.bottom());
}

} // namespace

QRect keptOnScreens(const QRect& current, const QRect& wanted, bool translate, const std::function<bool(const QRect&)>& fits)
{
    if (fits(wanted) || !fits(current))
        return wanted;
    if (translate) {
        const QRect a = slideWhole(current, wanted, true, fits);
        const QRect b = slideWhole(current, wanted, false, fits);
        return distance(a, wanted) <= distance(b, wanted) ? a : b;
    }
    // Each edge on its own, never past the opposite one; a second round takes an edge that had
    // to wait for the other further.
    QRect r = current;
    const auto moveEdge = [&r, &fits](int (QRect::*get)() const, void (QRect::*set)(int), int to) {
        const int step = towards((r.*get)(), to);
        while ((r.*get)() != to) {
            QRect next = r;
            (next.*set)((r.*get)() + step);
            if (next.width() < 1 || next.height() < 1 || !fits(next))
                break;
            r = next;
        }
    };
    for (int pass = 0; pass < 2; ++pass) {
        moveEdge(&QRect::left, &QRect::setLeft, wanted.left());
        moveEdge(&QRect::right, &QRect::setRight, wanted.right());
        moveEdge(&QRect::top, &QRect::setTop, wanted.top());
        moveEdge(&QRect::bottom, &QRect::setBottom, wanted.bottom());
    }
    return r;
}

bool fitsScreens(const QRect& rect)
{
    return ScreenUtils::onScreens(rect.translated(ScreenUtils::virtualDesktopRect().topLeft()));
}

QRect evenDeviceSize(const QRect& rect, double dpr, const std::function<bool(const QRect&)>& fitsOrDefault,
                     Qt::Edges moving)
{
    const std::function<bool(const QRect&)> fits = fitsOrDefault ? fitsOrDefault : fitsScreens;
    const bool onScreens = fits(rect);
    const auto odd = [dpr](int logical) { return qRound(logical * dpr) % 2 != 0; };
    // One axis: `length` reads its size, `shift(r, near, by)` moves its near (left, top) or far
    // (right, bottom) edge outward by `by` pixels (inward for a negative `by`).
    const auto even = [&](QRect r, int (QRect::*length)() const, bool nearMoves, auto shift) {
        if (!odd((r.*length)()))
            return r;
        const auto grown = [&](bool nearEdge) {
            QRect g = r;
            while (odd((g.*length)()))
                shift(g, nearEdge, 1);
            return g;
        };
        const QRect first = grown(nearMoves);
        if (!onScreens || fits(first))
            return first;
        const QRect second = grown(!nearMoves);
        if (fits(second))
            return second;
        QRect shrunk = r;
        while (odd((shrunk.*length)()) && (shrunk.*length)() > 1)
            shift(shrunk, nearMoves, -1);
        return odd((shrunk.*length)()) ? first : shrunk;
    };
    QRect result = even(rect, &QRect::width, moving & Qt::LeftEdge, [](QRect& r, bool nearEdge, int by) {
        if (nearEdge)
            r.setLeft(r.left() - by);
        else
            r.setRight(r.right() + by);
    });
    result = even(result, &QRect::height, moving & Qt::TopEdge, [](QRect& r, bool nearEdge, int by) {
        if (nearEdge)
            r.setTop(r.top() - by);
        else
            r.setBottom(r.bottom() + by);
    });
    return result;
}

Qt::Edges movingEdges(const QRect& start, const QRect& dragged)
{
    // The edge that kept one of the start's edges stays; past it, that edge is on the other side.
    const auto stays = [](int edge, int a, int b) { return edge == a || edge == b; };
    Qt::Edges edges;
    const bool leftStays = stays(dragged.left(), start.left(), start.right());
    const bool rightStays = stays(dragged.right(), start.left(), start.right());
    edges |= !leftStays && rightStays ? Qt::LeftEdge : Qt::RightEdge;
    const bool topStays = stays(dragged.top(), start.top(), start.bottom());
    const bool bottomStays = stays(dragged.bottom(), start.top(), start.bottom());
    edges |= !topStays && bottomStays ? Qt::TopEdge : Qt::BottomEdge;
    return edges;
}

} // namespace SelectionGeometry
