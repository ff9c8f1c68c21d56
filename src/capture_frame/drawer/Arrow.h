#pragma once

#include "capture_frame/drawer/PaintedObject.h"

#include <QColor>

// An arrow from the press point (tail) to the point that follows the pointer (head), with a
// filled triangular head whose sides are three line widths long, 33 degrees off the shaft. A
// click without a drag leaves a round dot of the line width instead.
class Arrow : public PaintedObject
{
public:
    Arrow(const QPoint& head, const QPoint& tail, const QColor& color, int lineWidth);

    int type() const override { return 2; }
    void paint(QPainter* painter) override;
    bool contains(const QPoint& point) const override;
    void moveBy(int dx, int dy) override;
    void setEndPoint(const QPoint& point) override;
    // Snaps to the eight directions 45 degrees apart and keeps the length.
    void setEndPointConstrained(const QPoint& point) override;
    bool isEmpty() const override;
    QRect boundingRect() const override;
    void setLineWidth(int width) override;
    QRect paintRect() const override;

    QPoint head() const { return m_head; }
    QPoint tail() const { return m_tail; }
    QPoint wing1() const { return m_wing1; }
    QPoint wing2() const { return m_wing2; }
    bool isDot() const { return m_isDot; }
    int lineWidth() const { return m_lineWidth; }
    QColor color() const { return m_color; }
    // Whether the shaft is drawn: not for an arrow shorter than its own head.
    bool hasShaft() const;

private:
    void computeHead();
    // The midpoint of the wings, where the shaft ends.
    QPoint shaftEnd() const;
    QRect frameRect() const;

    int m_lineWidth;
    QColor m_color;
    QPoint m_head;
    QPoint m_tail;
    QPoint m_wing1;
    QPoint m_wing2;
    bool m_isDot = true;
    QPoint m_dotPoint;
};
