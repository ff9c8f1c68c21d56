#pragma once

#include "capture_frame/drawer/PaintedObject.h"

#include <QColor>

// A rectangle outline. It is hit only near its outline, not inside. Emits `changed` on every
// change of its geometry.
class ColoredRectangle : public PaintedObject
{
    Q_OBJECT
public:
    ColoredRectangle(const QRect& rect, const QColor& color, int lineWidth);

    int type() const override { return 1; }
    void paint(QPainter* painter) override;
    bool contains(const QPoint& point) const override;
    void moveBy(int dx, int dy) override;
    void setEndPoint(const QPoint& point) override;
    // A square on the side the pointer is on, as large as the larger of both extents.
    void setEndPointConstrained(const QPoint& point) override;
    // The 1x1 rectangle of a press without a drag.
    bool isEmpty() const override;
    QRect boundingRect() const override { return m_rect.normalized(); }
    QRect paintRect() const override;

    // As stored: the corner that follows the pointer is the bottom-right one.
    QRect rect() const { return m_rect; }
    QColor color() const { return m_color; }
    int lineWidth() const { return m_lineWidth; }

signals:
    void changed();

protected:
    QColor m_color;
    QRect m_rect;
    int m_lineWidth;
};
