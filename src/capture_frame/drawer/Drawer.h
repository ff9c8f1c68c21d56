#pragma once

#include "capture_frame/drawer/PaintedObject.h"
#include "timetracking/Clock.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QUndoStack>
#include <QVector>
#include <QWidget>

#include <memory>

class AddCommand;
class DeleteCommand;
class PaintedText;

// The annotation canvas under both capture overlays: the painted objects of one capture (list
// order is painting order, later on top; pixelations always under the rest), the tools' colours
// and widths (kept in the settings), the drawing mode, selection and hover, and one undo stack
// through which every addition, deletion, move and mode change goes. Mouse, keyboard, wheel and
// the global hook's Ctrl, Space and Shift+Delete turn into objects and commands (DrawerInput.cpp).
//
// Subclasses supply imageDisplay() and own everything about the captured area; they raise
// m_leftButtonDown on every left press before calling mousePressEvent, and clear
// m_objectGrabbed. Painting skips objects outside the region being repainted, and changes of
// one object repaint only where it was and where it is now.
//
// Drawing modes (tool codes of the painted objects): 0 select and move, 1 rectangle, 2 arrow,
// 3 text, 4 line, 5 pixelator, 6 freehand. GUI thread only.
class Drawer : public QWidget
{
    Q_OBJECT
public:
    explicit Drawer(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Drawer() override;

    // The square of side 32 × scale centred on centre.
    virtual QRect toolRect(const QPoint& centre, double scale);
    // The captured image with the annotations painted on it.
    virtual QImage imageDisplay() = 0;
    // Pixelators first, then the rest, each in list order.
    virtual void paintObjects(QPainter* painter);
    virtual void updateCursor();
    // Starts an object of the current tool at m_currentPos and pushes its addition.
    virtual void createPaintedObject();

    int drawingMode() const { return m_drawingMode; }
    int textSize() const { return m_textSize; }
    QColor rectangleColor() const { return m_rectangleColor; }
    QColor arrowColor() const { return m_arrowColor; }
    QColor textColor() const { return m_textColor; }
    QColor lineColor() const { return m_lineColor; }
    QColor polylineColor() const { return m_polylineColor; }
    int rectangleLineWidth() const { return m_rectangleLineWidth; }
    int arrowLineWidth() const { return m_arrowLineWidth; }
    int lineWidth() const { return m_lineWidth; }
    int polylineWidth() const { return m_polylineWidth; }

    // The topmost object at point, pixelators only where nothing else is.
    PaintedObjectPtr objectAt(const QPoint& point) const;
    bool isCursorOverObject() const;

    const QVector<PaintedObjectPtr>& paintedObjects() const { return m_paintedObjects; }
    QUndoStack* undoStack() { return &m_undoStack; }
    PaintedObjectPtr selectedObject() const { return m_selectedObject; }
    PaintedObjectPtr hoveredObject() const { return m_hoveredObject; }
    // The object started at this press (or by Space) while the button is held; empty otherwise.
    PaintedObjectPtr drawnObject() const;
    bool isTextEditing() const { return m_textEditing; }

    // Each stores the value (widths clamped to their range), writes it to the settings and
    // signals it, then `changed`; nothing when the value is the stored one.
    void setRectangleColor(const QColor& color);
    void setArrowColor(const QColor& color);
    void setTextColor(const QColor& color);
    void setLineColor(const QColor& color);
    void setPolylineColor(const QColor& color);
    void setRectangleLineWidth(int width);
    // Also resizes the arrow being drawn.
    void setArrowLineWidth(int width);
    void setLineWidth(int width);
    void setPolylineWidth(int width);
    // Signals textSizeChanged only.
    void setTextSize(int size);
    void setDrawingMode(int mode);
    // Removes the last object (the undo of an addition) and emits `changed`.
    void removeLastObject();
    // Deletes through the undo stack.
    void deleteObject(const PaintedObjectPtr& object);

    // The cursor of the drawing tools: a dot as wide as the stroke, circled in black.
    QPixmap toolCursorPixmap();
    void paintToolMarker(QPainter* painter, int side, bool outline);

signals:
    void changed();
    void selectedObjectChanged();
    void newPaintedObject();
    void drawingModeChanged();
    void textSizeChanged(int size);
    void lineColorChanged(const QColor& color);
    void textColorChanged(const QColor& color);
    void arrowColorChanged(const QColor& color);
    void rectangleColorChanged(const QColor& color);
    void polylineColorChanged(const QColor& color);
    void lineWidthChanged(int width);
    void polylineWidthChanged(int width);
    void arrowLineWidthChanged(int width);
    void rectangleLineWidthChanged(int width);
    void shiftKeyChanged();

public slots:
    void reset();
    // Undoable tool changes; each acts on the tool of the mode current when it runs.
    void changeTextSize(int size);
    void changeLineColor(const QColor& color);
    void changeLineWidth(int width);
    void changeRectangleLineWidth(int width);
    void changeArrowLineWidth(int width);
    void changePolylineWidth(int width);
    void changeRectangleColor(const QColor& color);
    void changeArrowColor(const QColor& color);
    void changeTextColor(const QColor& color);
    void changePolylineColor(const QColor& color);
    // Undoable; always pushes a step.
    void changeDrawingMode(int mode);
    // The wheel: +1 or -1 on the current tool's size.
    void adjustToolsize(int delta);
    void selectPaintedObject(PaintedObjectPtr object = PaintedObjectPtr());
    void hoverPaintedObject(PaintedObjectPtr object = PaintedObjectPtr());
    // Loads the ten tool values from the settings.
    void updateTools();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // The global hook's key texts ("CTRL", "SHIFT+DEL", "SPACE"), compared without regard to case.
    void onHookKeyPressed(const QString& keys);
    void onHookKeyReleased(const QString& keys);

    // Pushes the addition of a new object as the one drawn at this press: connects its repaint,
    // emits newPaintedObject. Subclasses that make objects of their own (pixelators) add them here.
    void addPaintedObject(PaintedObjectPtr object);
    // Repaints where an object was (before) and where it is now.
    void repaintObject(const PaintedObject* object, const QRect& before);
    // The step of a drag of the selected object to p, and with Shift the axis it keeps to.
    QPoint dragStep(const QPoint& p, bool shift);
    QPoint axisStep(const QPoint& p);
    void pushMove(const QPoint& step);
    void setCursorShape(Qt::CursorShape shape);
    bool cursorIs(Qt::CursorShape shape) const { return cursor().shape() == shape; }
    PaintedText* selectedText() const;
    void pressWithoutSelection(const QPoint& p);
    void pressWithSelection(const QPoint& p, bool shift);
    // Takes m_pressRect and m_grabOffset from the object about to be dragged.
    void takeGrab(const PaintedObject* object, const QPoint& p);
    // The editing keys of a selected text object.
    void editText(PaintedText* text, QKeyEvent* event);
    // Shift+Delete on a selected text: the object goes (one undo step), not its selected text.
    // Both the hook and the overlay's own key event report the key; the later finds nothing
    // selected.
    void deleteSelectedText();
    // Release inside the selected text: double click selects a word, triple click everything.
    void countTextClick(PaintedText* text, const QPoint& p);

    int m_minLineWidth;
    int m_maxLineWidth;
    // Text sizes are in the interface metrics' units (15: the interface's own text). Below four
    // fifths of the interface's text a note on a screenshot is hard to read; sizes stored by
    // earlier versions (their default was 8) are raised to it.
    int m_minTextSize = 12;
    int m_maxTextSize = 72;
    int m_drawingMode = 0;
    // The overlay's mode; the canvas only reads it (5: the capture overlay adjusts its area).
    int m_mode = 0;
    QColor m_rectangleColor;
    int m_rectangleLineWidth = 0;
    QColor m_arrowColor;
    int m_arrowLineWidth = 0;
    QColor m_lineColor;
    int m_lineWidth = 0;
    QColor m_textColor;
    int m_textSize = 0;
    QColor m_polylineColor;
    int m_polylineWidth = 0;
    QPoint m_currentPos;
    QPoint m_pressPos;
    QPoint m_grabOffset;
    QRect m_pressRect;
    bool m_objectGrabbed = false;
    // 0 none, 1 horizontal, 2 vertical.
    int m_axisLock = 0;
    bool m_leftButtonDown = false;
    bool m_rightButtonDown = false;
    bool m_textEditing = false;
    QUndoStack m_undoStack;
    PaintedObjectPtr m_selectedObject;
    // Maintained by the overlays.
    PaintedObjectPtr m_grabbedObject;
    PaintedObjectPtr m_hoveredObject;
    QVector<PaintedObjectPtr> m_paintedObjects;
    bool m_commandHeld = false;
    bool m_shiftHeld = false;
    qint64 m_lastClickInterval = 2147483647;
    ClockTimer m_clickTimer;
    // The object started at this press or by Space. Only it is reshaped by moves and the wheel:
    // an Undo in the middle of a drag takes it out of the list, and an older, finished object
    // must not take its place.
    std::weak_ptr<PaintedObject> m_drawnObject;
    // The rectangle of the paint event being handled, for culling; null outside of one.
    QRect m_paintEventRect;

private:
    friend class AddCommand;
    friend class DeleteCommand;

    // Stores requested clamped to the range unless it equals the stored value; true if stored.
    static bool storeWidth(int& member, int requested, int minimum, int maximum);
};
