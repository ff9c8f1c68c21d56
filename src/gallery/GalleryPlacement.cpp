#include "gallery/GalleryPlacement.h"

#include <algorithm>

namespace GalleryPlacement {

namespace {

// `value` moved into [low, high] (low wins when the range is empty: the top or left edge shows).
int clampInto(int value, int low, int high)
{
    return std::max(std::min(value, high), low);
}

} // namespace

QRect wholeIn(const QRect& own, const QMargins& frame, const QRect& area)
{
    if (!own.isValid() || !area.isValid())
        return own;
    const QSize room = area.size().shrunkBy(frame);
    const QSize size = own.size().boundedTo(room).expandedTo(QSize(1, 1));
    const QRect outer = QRect(own.topLeft(), size).marginsAdded(frame);
    const QPoint topLeft(clampInto(outer.left(), area.left(), area.right() - outer.width() + 1),
                         clampInto(outer.top(), area.top(), area.bottom() - outer.height() + 1));
    return QRect(topLeft, outer.size()).marginsRemoved(frame);
}

QRect beside(const QRect& mainFrame, const QMargins& frame, const QRect& area, const QSize& size)
{
    if (!mainFrame.isValid() || !area.isValid() || size.isEmpty())
        return {};
    const QSize outer = size.boundedTo(area.size().shrunkBy(frame)).grownBy(frame);
    const int lowestLeft = area.left();
    const int highestLeft = area.right() - outer.width() + 1;
    const int lowestTop = area.top();
    const int highestTop = area.bottom() - outer.height() + 1;
    // Level with the main window along the side it stands on.
    const int levelTop = clampInto(mainFrame.top(), lowestTop, highestTop);
    const int levelLeft = clampInto(mainFrame.left(), lowestLeft, highestLeft);
    // Right, left, below, above: the first of equals wins.
    const QPoint places[] = {
        QPoint(clampInto(mainFrame.right() + 1, lowestLeft, highestLeft), levelTop),
        QPoint(clampInto(mainFrame.left() - outer.width(), lowestLeft, highestLeft), levelTop),
        QPoint(levelLeft, clampInto(mainFrame.bottom() + 1, lowestTop, highestTop)),
        QPoint(levelLeft, clampInto(mainFrame.top() - outer.height(), lowestTop, highestTop)),
    };
    QRect best;
    qint64 bestClear = -1;
    for (const QPoint& place : places) {
        const QRect candidate(place, outer);
        const QRect covered = candidate & mainFrame;
        const qint64 clear = qint64(outer.width()) * outer.height() - qint64(covered.width()) * covered.height();
        if (clear > bestClear) {
            bestClear = clear;
            best = candidate;
        }
    }
    return best.marginsRemoved(frame);
}

} // namespace GalleryPlacement
