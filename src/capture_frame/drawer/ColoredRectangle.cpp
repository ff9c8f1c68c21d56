#include "capture_frame/drawer/ColoredRectangle.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

ColoredRectangle::ColoredRectangle(const QRect& rect, const QColor& color, int lineWidth)
    : m_color(color)
    , m_rect(rect)
    , m_lineWidth(lineWidth)
{
}

void ColoredRectangle::paint(QPainter* painter)
{
    beginPaint(painter);
    QPen pen(m_color);
    pen.setWidth(m_lineWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::transparent);
    painter->drawRect(m_rect);
    if (showsFrame()) {
        const int h = tolerance();
        paintSelectionFrame(painter, m_rect.normalized().adjusted(-h, -h, h, h));
    }
    painter->restore();
}

bool ColoredRectangle::contains(const QPoint& point) const
{
    const int h = tolerance();
    // The canvas asks every object on each cursor refresh: rule out the far ones cheaply.
    if (!m_rect.normalized().adjusted(-h, -h, h, h).contains(point))
        return false;
    const QPoint topLeft = m_rect.topLeft();
    const QPoint topRight = m_rect.topRight();
    const QPoint bottomLeft = m_rect.bottomLeft();
    const QPoint bottomRight = m_rect.bottomRight();
    return distanceToSegment(point, topLeft, topRight) < h || distanceToSegment(point, topLeft, bottomLeft) < h
        || distanceToSegment(point, bottomLeft, bottomRight) < h
        || distanceToSegment(point, topRight, bottomRight) < h;
}

void ColoredRectangle::moveBy(int dx, int dy)
{
    m_rect.translate(dx, dy);
    emit changed();
}

void ColoredRectangle::setEndPoint(const QPoint& point)
{
    m_rect.setBottomRight(point);
    emit changed();
}

void ColoredRectangle::setEndPointConstrained(const QPoint& point)
{
    m_rect.setBottomRight(point);
    const int w = point.x() - m_rect.left() + 1;
    const int h = point.y() - m_rect.top() + 1;
    const int side = std::max(std::abs(w), std::abs(h));
    m_rect.setRight(sign(w) * side - 1 + m_rect.left());
    m_rect.setBottom(sign(h) * side - 1 + m_rect.top());
    emit changed();
}

bool ColoredRectangle::isEmpty() const
{
    return m_rect.right() == m_rect.left() && m_rect.bottom() == m_rect.top();
}

QRect ColoredRectangle::paintRect() const
{
    const int margin = std::max(tolerance(), (m_lineWidth + 1) / 2) + 3;
    return boundingRect().adjusted(-margin, -margin, margin, margin);
}

#include "moc_ColoredRectangle.cpp"
