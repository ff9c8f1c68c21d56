#include "capture_frame/drawer/Line.h"

#include <QPainter>

#include <algorithm>

Line::Line(const QPoint& p1, const QPoint& p2, const QColor& color, int lineWidth)
    : m_line(p1, p2)
    , m_color(color)
    , m_lineWidth(lineWidth)
{
}

void Line::paint(QPainter* painter)
{
    beginPaint(painter);
    QPen pen(m_color);
    pen.setWidth(m_lineWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    painter->drawLine(m_line);
    if (showsFrame()) {
        const int margin = tolerance() + 1;
        paintSelectionFrame(painter, boundingRect().adjusted(-margin, -margin, margin, margin));
    }
    painter->restore();
}

bool Line::contains(const QPoint& point) const
{
    const int h = tolerance();
    if (!boundingRect().adjusted(-h - 1, -h - 1, h + 1, h + 1).contains(point))
        return false;
    return distanceToSegment(point, m_line.p1(), m_line.p2()) < h;
}

void Line::moveBy(int dx, int dy) { m_line.translate(dx, dy); }

void Line::setEndPoint(const QPoint& point) { m_line.setP2(point); }

void Line::setEndPointConstrained(const QPoint& point) { m_line.setP2(snapTo45(m_line.p1(), point)); }

QRect Line::paintRect() const
{
    const int margin = std::max(tolerance() + 1, (m_lineWidth + 1) / 2) + 3;
    return boundingRect().adjusted(-margin, -margin, margin, margin);
}
