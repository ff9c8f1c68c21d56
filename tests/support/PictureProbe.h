#pragma once

#include <QImage>
#include <QList>
#include <QRect>

#include <algorithm>

namespace tovi::test {

// Points of an 8-pixel grid over `area` of a widget's picture (widget pixels), away from
// `covered`, whose colour is strongly saturated: the ffmpeg tool's test pattern has such bars, a
// viewer's grey and a message's black have none.
inline int saturatedPoints(const QImage& image, const QRect& area, const QList<QRect>& covered = {})
{
    int saturated = 0;
    for (int y = area.top() + 4; y < area.bottom() - 4; y += 8) {
        for (int x = area.left() + 4; x < area.right() - 4; x += 8) {
            const QPoint point(x, y);
            if (std::any_of(covered.begin(), covered.end(), [&](const QRect& r) { return r.contains(point); }))
                continue;
            if (image.pixelColor(point * image.devicePixelRatio()).hsvSaturation() > 120)
                ++saturated;
        }
    }
    return saturated;
}

} // namespace tovi::test
