#include "capture_frame/drawer/Polyline.h"

#include <QPainter>

#include <algorithm>

Polyline::Polyline(const QPoint& first, const QPoint& second, const QColor& color, int lineWidth)
    : m_points(QVector<QPoint>{first, second})
    , m_color(color)
    , m_lineWidth(lineWidth)
    , m_bounds(m_points.boundingRect())
{
}

void Polyline::paint(QPainter* painter)
{
    beginPaint(painter);
    QPen pen(m_color);
    pen.setWidth(m_lineWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->drawPolyline(m_points);
    if (showsFrame()) {
        const int margin = tolerance() + 1;
        paintSelectionFrame(painter, boundingRect().adjusted(-margin, -margin, margin, margin));
    }
    painter->restore();
}

bool Polyline::contains(const QPoint& point) const
{
    const double h = tolerance();
    if (!m_bounds.adjusted(-h, -h, h, h).contains(point))
        return false;
    for (int i = 1; i < m_points.size(); ++i) {
        if (distanceToSegment(point, m_points.at(i - 1), m_points.at(i)) < h)
            return true;
    }
    return false;
}

void Polyline::moveBy(int dx, int dy)
{
    m_points.translate(dx, dy);
    m_bounds.translate(dx, dy);
}

void Polyline::setEndPoint(const QPoint& point)
{
    m_points.append(point);
    m_bounds = m_bounds.united(QRect(point, point));
}

QRect Polyline::paintRect() const
{
    const int margin = std::max(tolerance() + 1, (m_lineWidth + 1) / 2) + 3;
    return boundingRect().adjusted(-margin, -margin, margin, margin);
}
