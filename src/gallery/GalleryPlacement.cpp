#include "gallery/GalleryPlacement.h"

#include <algorithm>

namespace GalleryPlacement {

namespace {

enum class Side { Right, Left, Below, Above };

// `value` moved into [low, high] (high wins when the range is empty).
int clampInto(int value, int low, int high)
{
    return std::min(std::max(value, low), high);
}

} // namespace

QRect beside(const QRect& mainFrame, const QMargins& frame, const QRect& area, const QSize& wanted,
             const QSize& minimum)
{
    if (!mainFrame.isValid() || !area.isValid() || wanted.isEmpty())
        return {};
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const struct
    {
        Side side;
        QRect room;
    } rooms[] = {
        {Side::Right, QRect(QPoint(mainFrame.right() + 1, area.top()), area.bottomRight()) & area},
        {Side::Left, QRect(area.topLeft(), QPoint(mainFrame.left() - 1, area.bottom())) & area},
        {Side::Below, QRect(QPoint(area.left(), mainFrame.bottom() + 1), area.bottomRight()) & area},
        {Side::Above, QRect(area.topLeft(), QPoint(area.right(), mainFrame.top() - 1)) & area},
    };
    QRect best;
    qint64 bestArea = -1;
    for (const auto& candidate : rooms) {
        if (!candidate.room.isValid())
            continue;
        const QSize size = wanted.boundedTo(candidate.room.size() - QSize(frameWidth, frameHeight));
        if (size.width() < minimum.width() || size.height() < minimum.height())
            continue;
        const QSize outer = size + QSize(frameWidth, frameHeight);
        const QRect& room = candidate.room;
        QPoint topLeft;
        switch (candidate.side) {
        case Side::Right:
            topLeft = QPoint(room.left(), clampInto(mainFrame.top(), room.top(), room.bottom() - outer.height() + 1));
            break;
        case Side::Left:
            topLeft = QPoint(room.right() - outer.width() + 1,
                             clampInto(mainFrame.top(), room.top(), room.bottom() - outer.height() + 1));
            break;
        case Side::Below:
            topLeft = QPoint(clampInto(mainFrame.left(), room.left(), room.right() - outer.width() + 1), room.top());
            break;
        case Side::Above:
            topLeft = QPoint(clampInto(mainFrame.left(), room.left(), room.right() - outer.width() + 1),
                             room.bottom() - outer.height() + 1);
            break;
        }
        const qint64 kept = qint64(size.width()) * size.height();
        if (kept > bestArea) {
            bestArea = kept;
            best = QRect(topLeft, outer).marginsRemoved(frame);
        }
    }
    return best;
}

} // namespace GalleryPlacement
