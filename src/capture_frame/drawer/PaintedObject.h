#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

#include <memory>

class QPainter;

// One annotation drawn over a captured area. Objects live in the canvas's list and in the undo
// commands that refer to them, held by shared pointers: an object stays alive while any of them
// still needs it. All geometry is in whole canvas pixels. GUI thread only.
//
// The tolerance H (hit distance, frame margin) is the application font's pixel size.
class PaintedObject : public QObject
{
    Q_OBJECT
public:
    PaintedObject();
    ~PaintedObject() override;

    // The tool code; equals the canvas's drawing mode that creates the shape.
    virtual int type() const { return 0; }
    virtual void paint(QPainter* painter);
    virtual bool contains(const QPoint& point) const;
    virtual void moveBy(int dx, int dy);
    // The mouse moved while the object is being drawn; the second with Shift held.
    virtual void setEndPoint(const QPoint& point);
    virtual void setEndPointConstrained(const QPoint& point);
    virtual bool isEmpty() const { return false; }
    virtual QRect boundingRect() const { return QRect(QPoint(0, 0), QPoint(0, 0)); }
    virtual void setLineWidth(int width);
    // Everything paint() may touch, selection frame and antialiasing included: the canvas
    // repaints and culls by it.
    virtual QRect paintRect() const;

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setHovered(bool hovered);
    bool isHovered() const { return m_hovered; }
    // Whether the object has left the place where it was selected by more than 5 pixels. A first
    // check that finds it in place latches false until the object is deselected.
    bool movedEnough();

    // 1 for a positive value, -1 otherwise (0 included).
    static int sign(int value) { return value > 0 ? 1 : -1; }
    // Distance from p to the segment ab, by the angles at both ends.
    static double distanceToSegment(const QPoint& p, const QPoint& a, const QPoint& b);
    // The hit tolerance and frame margin H.
    static int tolerance();
    // The point at the distance of `to` from `anchor` in the nearest of the eight directions
    // 45 degrees apart.
    static QPoint snapTo45(const QPoint& anchor, const QPoint& to);
    // Halves away from zero, as every rounding of the annotations.
    static int roundHalfAway(double value);

signals:
    void selectChanged();
    void requestRepaint();

protected:
    // Saves the painter and turns on the render hints every object paints with.
    static void beginPaint(QPainter* painter);
    // The dashed XOR frame of a selected or hovered object.
    static void paintSelectionFrame(QPainter* painter, const QRect& frame);
    bool showsFrame() const { return m_selected || m_hovered; }

    bool m_selected = false;
    QPoint m_selectedTopLeft;
    bool m_clickedInPlace = false;
    bool m_hovered = false;
};

using PaintedObjectPtr = std::shared_ptr<PaintedObject>;
