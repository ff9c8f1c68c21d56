#include "capture_frame/drawer/PaintedObject.h"

#include "widgets/UiMetrics.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

PaintedObject::PaintedObject() = default;
PaintedObject::~PaintedObject() = default;

void PaintedObject::paint(QPainter*) {}

bool PaintedObject::contains(const QPoint&) const { return false; }

void PaintedObject::moveBy(int, int) {}

void PaintedObject::setEndPoint(const QPoint&) {}

void PaintedObject::setEndPointConstrained(const QPoint& point) { setEndPoint(point); }

void PaintedObject::setLineWidth(int) {}

QRect PaintedObject::paintRect() const
{
    const int margin = tolerance() + 3;
    return boundingRect().adjusted(-margin, -margin, margin, margin);
}

void PaintedObject::setSelected(bool selected)
{
    m_selected = selected;
    if (selected) {
        m_hovered = false;
        m_selectedTopLeft = boundingRect().topLeft();
    } else {
        m_clickedInPlace = false;
    }
    emit selectChanged();
}

void PaintedObject::setHovered(bool hovered) { m_hovered = hovered; }

bool PaintedObject::movedEnough()
{
    if (m_clickedInPlace)
        return false;
    const QPoint topLeft = boundingRect().topLeft();
    if (std::abs(topLeft.x() - m_selectedTopLeft.x()) > 5 || std::abs(topLeft.y() - m_selectedTopLeft.y()) > 5)
        return true;
    m_clickedInPlace = true;
    return false;
}

double PaintedObject::distanceToSegment(const QPoint& p, const QPoint& a, const QPoint& b)
{
    const double pa = std::hypot(double(p.x() - a.x()), double(p.y() - a.y()));
    const double pb = std::hypot(double(p.x() - b.x()), double(p.y() - b.y()));
    const double ab = std::hypot(double(a.x() - b.x()), double(a.y() - b.y()));
    if (pa == 0.0 || pb == 0.0 || ab == 0.0)
        return std::min(pa, pb);
    // Rounding can push a cosine of a point on the line past ±1, where acos has no value.
    const double cosA = std::clamp((pa * pa + ab * ab - pb * pb) / (2 * pa * ab), -1.0, 1.0);
    const double cosB = std::clamp((pb * pb + ab * ab - pa * pa) / (2 * pb * ab), -1.0, 1.0);
    const double angleA = std::acos(cosA);
    const double angleB = std::acos(cosB);
    if (angleA > M_PI / 2 || angleB > M_PI / 2)
        return std::min(pa, pb);
    return pa * std::sin(angleA);
}

int PaintedObject::tolerance() { return UiMetrics::size(15); }

QPoint PaintedObject::snapTo45(const QPoint& anchor, const QPoint& to)
{
    const QPoint d = to - anchor;
    const double length = std::sqrt(double(d.x()) * d.x() + double(d.y()) * d.y());
    // The angle from straight up, clockwise.
    const double theta = std::atan2(double(d.x()), double(-d.y()));
    const double step = M_PI / 4;
    const int k = roundHalfAway(theta / step);
    return anchor + QPoint(int(std::trunc(std::sin(k * step) * length)),
                           int(std::trunc(-std::cos(k * step) * length)));
}

int PaintedObject::roundHalfAway(double value) { return int(std::lround(value)); }

void PaintedObject::beginPaint(QPainter* painter)
{
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
}

void PaintedObject::paintSelectionFrame(QPainter* painter, const QRect& frame)
{
    painter->save();
    painter->setPen(QPen(QBrush(Qt::white, Qt::SolidPattern), 1.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter->drawRect(frame);
    painter->restore();
}

#include "moc_PaintedObject.cpp"
