#pragma once

#include "capture_frame/drawer/Drawer.h"
#include "capture_frame/drawer/PixelatorRectangle.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

// A concrete canvas as the overlays make one: a picture under the annotations, every left press
// raises the button flag first, pixelators in mode 5 over the picture, and the pixelator
// registry kept in step with the undo stack.
class TestCanvas : public Drawer
{
public:
    explicit TestCanvas(const QSize& size = QSize(600, 400))
    {
        resize(size);
        picture = QImage(size, QImage::Format_RGB32);
        picture.fill(QColor(40, 60, 80));
        clip = QRect(QPoint(0, 0), size);
        connect(&m_undoStack, &QUndoStack::indexChanged, this, [](int index) { PixelatorRectangle::pruneRegistry(index); });
    }

    QImage imageDisplay() override
    {
        QImage image = picture.copy();
        QPainter painter(&image);
        paintObjects(&painter);
        return image;
    }

    void createPaintedObject() override
    {
        if (m_drawingMode != 5) {
            Drawer::createPaintedObject();
            return;
        }
        addPaintedObject(std::make_shared<PixelatorRectangle>(&clip, QRect(m_currentPos, m_currentPos), picture,
                                                              m_undoStack.index()));
    }

    int paints = 0;
    QImage picture;
    QRect clip;

    using Drawer::m_axisLock;
    using Drawer::m_commandHeld;
    using Drawer::m_currentPos;
    using Drawer::m_leftButtonDown;
    using Drawer::m_maxLineWidth;
    using Drawer::m_mode;
    using Drawer::m_objectGrabbed;
    using Drawer::m_textEditing;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        QPainter painter(this);
        painter.drawImage(event->rect(), picture, event->rect());
        paintObjects(&painter);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_leftButtonDown = true;
        Drawer::mousePressEvent(event);
    }
};

// Mouse and wheel events sent straight to a widget, with the modifiers held.
namespace canvasinput {

inline void press(QWidget* w, const QPoint& p, Qt::KeyboardModifiers mods = Qt::NoModifier,
                  Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent event(QEvent::MouseButtonPress, p, w->mapToGlobal(p), button, button, mods);
    QApplication::sendEvent(w, &event);
}

inline void move(QWidget* w, const QPoint& p, Qt::KeyboardModifiers mods = Qt::NoModifier,
                 Qt::MouseButtons buttons = Qt::LeftButton)
{
    QMouseEvent event(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, buttons, mods);
    QApplication::sendEvent(w, &event);
}

inline void release(QWidget* w, const QPoint& p, Qt::KeyboardModifiers mods = Qt::NoModifier,
                    Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent event(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), button, Qt::NoButton, mods);
    QApplication::sendEvent(w, &event);
}

inline void drag(QWidget* w, const QPoint& from, const QPoint& to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    press(w, from, mods);
    move(w, to, mods);
    release(w, to, mods);
}

inline void wheel(QWidget* w, int delta)
{
    const QPoint p(10, 10);
    QWheelEvent event(p, w->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

} // namespace canvasinput
