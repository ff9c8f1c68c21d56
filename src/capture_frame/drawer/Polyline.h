#pragma once

#include "capture_frame/drawer/PaintedObject.h"

#include <QColor>
#include <QPolygon>

// A freehand stroke: every pointer move while drawing adds a point; Shift changes nothing.
class Polyline : public PaintedObject
{
public:
    Polyline(const QPoint& first, const QPoint& second, const QColor& color, int lineWidth);

    int type() const override { return 6; }
    void paint(QPainter* painter) override;
    bool contains(const QPoint& point) const override;
    void moveBy(int dx, int dy) override;
    void setEndPoint(const QPoint& point) override;
    void setEndPointConstrained(const QPoint& point) override { setEndPoint(point); }
    bool isEmpty() const override { return m_points.isEmpty(); }
    QRect boundingRect() const override { return m_bounds; }
    QRect paintRect() const override;

    const QPolygon& points() const { return m_points; }
    QColor color() const { return m_color; }
    int lineWidth() const { return m_lineWidth; }

private:
    QPolygon m_points;
    QColor m_color;
    int m_lineWidth;
    // Kept up to date as points come: a stroke may hold thousands of them.
    QRect m_bounds;
};
