#include "capture_frame/drawer/Arrow.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace {

// sin and cos of 33 degrees, the angle between the shaft and each side of the head.
constexpr double kSin33 = 0.5446390350150271;
constexpr double kCos33 = 0.838670567945424;

QRect boundsOf(std::initializer_list<QPoint> points)
{
    int left = points.begin()->x(), right = left, top = points.begin()->y(), bottom = top;
    for (const QPoint& p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QPointF unit(const QPoint& from, const QPoint& to)
{
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    const double length = std::sqrt(dx * dx + dy * dy);
    return length == 0.0 ? QPointF() : QPointF(dx / length, dy / length);
}

} // namespace

Arrow::Arrow(const QPoint& head, const QPoint& tail, const QColor& color, int lineWidth)
    : m_lineWidth(lineWidth)
    , m_color(color)
    , m_head(head)
    , m_tail(tail)
    , m_isDot(true)
    , m_dotPoint(head)
{
    computeHead();
}

void Arrow::computeHead()
{
    const double length = 3.0 * m_lineWidth;
    double ux = -1.0;
    double uy = -1.0;
    if (m_head != m_tail) {
        const QPointF u = unit(m_tail, m_head);
        ux = std::clamp(u.x(), -1.0, 1.0);
        uy = std::clamp(u.y(), -1.0, 1.0);
    }
    const double dx = std::trunc(ux * length);
    const double dy = std::trunc(uy * length);
    m_wing1 = QPoint(int(std::trunc(m_head.x() - kCos33 * dx + kSin33 * dy)),
                     int(std::trunc(m_head.y() - kCos33 * dy - kSin33 * dx)));
    m_wing2 = QPoint(int(std::trunc(m_head.x() - kCos33 * dx - kSin33 * dy)),
                     int(std::trunc(m_head.y() - kCos33 * dy + kSin33 * dx)));
}

QPoint Arrow::shaftEnd() const
{
    return QPoint(roundHalfAway((m_wing1.x() + m_wing2.x()) / 2.0), roundHalfAway((m_wing1.y() + m_wing2.y()) / 2.0));
}

bool Arrow::hasShaft() const
{
    const QPointF toEnd = unit(m_tail, shaftEnd());
    const QPointF toHead = unit(m_tail, m_head);
    return toEnd.x() * toHead.x() + toEnd.y() * toHead.y() > 0.9;
}

QRect Arrow::frameRect() const
{
    if (m_isDot) {
        const int w = m_lineWidth;
        return QRect(m_tail - QPoint(w / 2, w / 2), QSize(w, w)).normalized();
    }
    return boundingRect();
}

void Arrow::paint(QPainter* painter)
{
    beginPaint(painter);
    QPen pen(m_color);
    pen.setWidth(m_lineWidth);
    if (m_isDot) {
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        painter->drawPoint(m_dotPoint);
    } else {
        painter->setPen(pen);
        if (hasShaft())
            painter->drawLine(m_tail, shaftEnd());
        painter->setPen(Qt::NoPen);
        painter->setBrush(QBrush(m_color, Qt::SolidPattern));
        const QPoint head[3] = {m_wing1, m_head, m_wing2};
        painter->drawPolygon(head, 3, Qt::OddEvenFill);
    }
    if (showsFrame()) {
        const int margin = m_lineWidth + 1;
        paintSelectionFrame(painter, frameRect().adjusted(-margin, -margin, margin, margin));
    }
    painter->restore();
}

bool Arrow::contains(const QPoint& point) const
{
    const int limit = 3 * tolerance();
    if (!boundingRect().united(frameRect()).adjusted(-limit, -limit, limit, limit).contains(point))
        return false;
    if (m_isDot) {
        const QPoint w(m_lineWidth, m_lineWidth);
        return distanceToSegment(point, m_head, m_head - w) < limit
            || distanceToSegment(point, m_head, m_head + w) < limit;
    }
    return distanceToSegment(point, m_head, m_tail) < limit || distanceToSegment(point, m_head, m_wing1) < limit
        || distanceToSegment(point, m_head, m_wing2) < limit || distanceToSegment(point, m_wing1, m_wing2) < limit;
}

void Arrow::moveBy(int dx, int dy)
{
    const QPoint d(dx, dy);
    m_head += d;
    m_tail += d;
    m_wing1 += d;
    m_wing2 += d;
    m_dotPoint += d;
}

void Arrow::setEndPoint(const QPoint& point)
{
    m_isDot = point == m_dotPoint;
    m_head = point;
    computeHead();
}

void Arrow::setEndPointConstrained(const QPoint& point)
{
    m_head = snapTo45(m_tail, point);
    computeHead();
}

bool Arrow::isEmpty() const { return m_isDot || m_head == m_tail; }

QRect Arrow::boundingRect() const { return boundsOf({m_wing1, m_head, m_wing2, m_tail}); }

void Arrow::setLineWidth(int width)
{
    m_lineWidth = width;
    computeHead();
}

QRect Arrow::paintRect() const
{
    const int margin = m_lineWidth + 4;
    return boundingRect().united(frameRect()).adjusted(-margin, -margin, margin, margin);
}
