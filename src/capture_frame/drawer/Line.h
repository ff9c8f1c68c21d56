#pragma once

#include "capture_frame/drawer/PaintedObject.h"

#include <QColor>
#include <QLine>

// A straight line from the press point (p1) to the point that follows the pointer (p2).
class Line : public PaintedObject
{
public:
    Line(const QPoint& p1, const QPoint& p2, const QColor& color, int lineWidth);

    int type() const override { return 4; }
    void paint(QPainter* painter) override;
    bool contains(const QPoint& point) const override;
    void moveBy(int dx, int dy) override;
    void setEndPoint(const QPoint& point) override;
    // Snaps to the eight directions 45 degrees apart around p1 and keeps the length.
    void setEndPointConstrained(const QPoint& point) override;
    bool isEmpty() const override { return m_line.p1() == m_line.p2(); }
    QRect boundingRect() const override { return QRect(m_line.p1(), m_line.p2()).normalized(); }
    QRect paintRect() const override;

    QLine line() const { return m_line; }
    QColor color() const { return m_color; }
    int lineWidth() const { return m_lineWidth; }

private:
    QLine m_line;
    QColor m_color;
    int m_lineWidth;
};
