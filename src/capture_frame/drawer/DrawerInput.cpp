// The canvas's handling of the mouse, the keyboard, the wheel and the global hook.
#include "capture_frame/drawer/Drawer.h"

#include "capture_frame/drawer/PaintedText.h"
#include "capture_frame/drawer/commands/MoveObjectCommand.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cstdlib>

namespace {

bool isDrawingShiftMode(int mode) { return mode == 1 || mode == 2 || mode == 4; }

// Text a key types into a text object: printable characters without Ctrl, so Tab or a Ctrl
// shortcut does not leave a control character or a stray letter in the annotation.
bool isTypedText(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty() || event->modifiers().testFlag(Qt::ControlModifier))
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

void Drawer::takeGrab(const PaintedObject* object, const QPoint& p)
{
    m_pressRect = object->boundingRect();
    m_grabOffset = m_pressRect.topLeft() - p;
}

void Drawer::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->pos();
    m_currentPos = p;
    m_pressPos = p;
    m_axisLock = 0;
    if (event->button() == Qt::RightButton) {
        m_rightButtonDown = true;
        if (!m_selectedObject)
            setDrawingMode(0);
        else
            selectPaintedObject();
    } else if (event->button() == Qt::LeftButton) {
        m_drawnObject.reset();
        if (!m_selectedObject)
            pressWithoutSelection(p);
        else
            pressWithSelection(p, event->modifiers() & Qt::ShiftModifier);
    }
    update();
    event->accept();
}

void Drawer::pressWithoutSelection(const QPoint& p)
{
    m_leftButtonDown = true;
    selectPaintedObject();
    const int mode = m_drawingMode;
    const PaintedObjectPtr object = objectAt(p);
    if (object && m_drawingMode == 0) {
        selectPaintedObject(object);
        m_objectGrabbed = true;
        takeGrab(object.get(), p);
        setCursorShape(Qt::ClosedHandCursor);
    } else if (object && mode == 3 && object->type() == 3) {
        selectPaintedObject(object);
        m_objectGrabbed = true;
        static_cast<PaintedText*>(object.get())->setCursorAt(p, false);
        m_textEditing = true;
    } else if (m_drawingMode != 0) {
        createPaintedObject();
    }
}

void Drawer::pressWithSelection(const QPoint& p, bool shift)
{
    const PaintedObjectPtr selected = m_selectedObject;
    if (selected->contains(p)) {
        m_objectGrabbed = true;
        PaintedText* text = selectedText();
        if (text && m_textEditing) {
            text->setCursorAt(p, shift);
        } else {
            // A text that is not being edited is dragged like any object, from where it was
            // grabbed.
            takeGrab(selected.get(), p);
            if (!text)
                setCursorShape(Qt::ClosedHandCursor);
        }
        return;
    }
    const PaintedObjectPtr object = objectAt(p);
    if (m_drawingMode == 3) {
        if (object && object->type() == 3) {
            selectPaintedObject(object);
            m_objectGrabbed = true;
            static_cast<PaintedText*>(object.get())->setCursorAt(p, shift);
        } else {
            createPaintedObject();
        }
        return;
    }
    if (!object) {
        if (m_drawingMode == 0)
            setCursorShape(Qt::SizeAllCursor);
        else
            setDrawingMode(0);
    } else {
        m_objectGrabbed = true;
        setDrawingMode(0);
    }
    selectPaintedObject(object);
    if (object) {
        takeGrab(object.get(), p);
        if (object->type() == 3)
            setCursorShape(Qt::ClosedHandCursor);
    }
}

void Drawer::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->pos();
    if (!m_leftButtonDown) {
        m_currentPos = p;
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (!m_selectedObject) {
        if (m_drawingMode != 0 && !m_paintedObjects.isEmpty()) {
            // Only the object started at this press; without one (its addition undone) the
            // move draws nothing.
            if (const PaintedObjectPtr drawn = drawnObject()) {
                const QRect before = drawn->paintRect();
                if (!shift || drawn->isEmpty())
                    drawn->setEndPoint(p);
                else
                    drawn->setEndPointConstrained(p);
                repaintObject(drawn.get(), before);
            }
        }
    } else {
        PaintedText* text = selectedText();
        if (text && !m_commandHeld && m_textEditing) {
            const QRect before = text->paintRect();
            text->setCursorAt(p, true);
            repaintObject(text, before);
        } else {
            pushMove(dragStep(p, shift));
        }
    }
    event->accept();
    m_currentPos = p;
}

QPoint Drawer::dragStep(const QPoint& p, bool shift)
{
    if (shift)
        return axisStep(p);
    if (cursorIs(Qt::ClosedHandCursor))
        return p - m_currentPos;
    setCursorShape(Qt::ClosedHandCursor);
    return p + m_grabOffset - m_selectedObject->boundingRect().topLeft();
}

QPoint Drawer::axisStep(const QPoint& p)
{
    const QRect current = m_selectedObject->boundingRect();
    const QPoint t = current.topLeft();
    const int ox = m_pressRect.left() - t.x();
    const int oy = m_pressRect.top() - t.y();
    const int fx = p.x() + m_grabOffset.x() - t.x();
    const int fy = p.y() + m_grabOffset.y() - t.y();
    // A press rectangle is never empty for a grabbed object; guard the division anyway.
    const int w = std::max(1, m_pressRect.width());
    const int h = std::max(1, m_pressRect.height());
    int k = ox / w;
    if (k == 0)
        k = oy / h;
    k = std::abs(k);
    const QRect band = m_pressRect.adjusted(-k * w, -k * h, k * w, k * h);
    if (current.intersects(band)) {
        const QPoint fromPress = p - m_pressPos;
        m_axisLock = std::abs(fromPress.y()) < std::abs(fromPress.x()) ? 1 : 2;
    }
    switch (m_axisLock) {
    case 1:
        setCursorShape(Qt::SizeHorCursor);
        return QPoint(fx, oy);
    case 2:
        setCursorShape(Qt::SizeVerCursor);
        return QPoint(ox, fy);
    default:
        return QPoint(fx, fy);
    }
}

void Drawer::pushMove(const QPoint& step)
{
    // A step of nothing would leave an undo step that does nothing.
    if (step.isNull() || !m_selectedObject)
        return;
    m_undoStack.push(new MoveObjectCommand(this, m_selectedObject, step.x(), step.y()));
}

void Drawer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        m_rightButtonDown = false;
    } else if (event->button() == Qt::LeftButton) {
        m_leftButtonDown = false;
        m_drawnObject.reset();
        if (!m_selectedObject && m_drawingMode != 3) {
            selectPaintedObject();
            if (m_drawingMode == 0 && (cursorIs(Qt::SizeVerCursor) || cursorIs(Qt::SizeHorCursor)))
                setCursorShape(Qt::ArrowCursor);
        } else if (PaintedText* text = selectedText()) {
            if (text->contains(event->pos()))
                countTextClick(text, event->pos());
        }
    }
    updateCursor();
}

void Drawer::countTextClick(PaintedText* text, const QPoint& p)
{
    const QRect before = text->paintRect();
    if (!m_clickTimer.isValid()) {
        m_clickTimer.start();
    } else {
        const qint64 interval = m_clickTimer.restart();
        if (m_lastClickInterval + interval < 500) {
            text->moveCursor(-2, false, false);
            text->moveCursor(2, true, false);
        } else if (interval < 500) {
            text->setCursorAt(p, false);
            text->selectWord();
        }
        m_lastClickInterval = interval;
    }
    if (!m_textEditing)
        text->setCursorAt(p, false);
    m_textEditing = true;
    repaintObject(text, before);
}

void Drawer::wheelEvent(QWheelEvent* event)
{
    adjustToolsize(event->angleDelta().y() > 0 ? 1 : -1);
    event->accept();
}

void Drawer::keyPressEvent(QKeyEvent* event)
{
    const bool wasShift = m_shiftHeld;
    m_shiftHeld = event->modifiers() & Qt::ShiftModifier;
    m_commandHeld = event->modifiers() & Qt::ControlModifier;
    if (PaintedText* text = selectedText()) {
        editText(text, event);
    } else if (m_selectedObject && event->key() == Qt::Key_Delete && !m_shiftHeld && !m_commandHeld) {
        deleteObject(m_selectedObject);
        selectPaintedObject();
        update();
    }
    if (wasShift == m_shiftHeld || !m_leftButtonDown)
        return;
    if (!m_selectedObject) {
        if (m_shiftHeld && isDrawingShiftMode(m_drawingMode) && !m_paintedObjects.isEmpty()) {
            if (const PaintedObjectPtr drawn = drawnObject()) {
                const QRect before = drawn->paintRect();
                drawn->setEndPointConstrained(m_currentPos);
                repaintObject(drawn.get(), before);
            }
        }
        emit shiftKeyChanged();
    } else if (m_selectedObject->type() != 3 && !m_textEditing) {
        pushMove(axisStep(m_currentPos));
    }
}

void Drawer::keyReleaseEvent(QKeyEvent* event)
{
    const bool wasShift = m_shiftHeld;
    m_shiftHeld = event->modifiers() & Qt::ShiftModifier;
    m_commandHeld = event->modifiers() & Qt::ControlModifier;
    if (wasShift == m_shiftHeld || !m_leftButtonDown)
        return;
    if (!m_selectedObject) {
        if (!m_shiftHeld && isDrawingShiftMode(m_drawingMode) && !m_paintedObjects.isEmpty()) {
            if (const PaintedObjectPtr drawn = drawnObject()) {
                const QRect before = drawn->paintRect();
                drawn->setEndPoint(m_currentPos);
                repaintObject(drawn.get(), before);
            }
        }
        emit shiftKeyChanged();
    } else if (!m_textEditing) {
        setCursorShape(Qt::ClosedHandCursor);
        pushMove(m_currentPos + m_grabOffset - m_selectedObject->boundingRect().topLeft());
    }
}

void Drawer::editText(PaintedText* text, QKeyEvent* event)
{
    const QRect before = text->paintRect();
    m_textEditing = true;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool command = event->modifiers() & Qt::ControlModifier;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // X11 counts Shift+Delete as Cut too; here the key deletes the object, and only that.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Delete && modifiers == Qt::ShiftModifier) {
        deleteSelectedText();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        text->insertText(PaintedText::pastableLine(clipboard->text()));
    } else if (event->matches(QKeySequence::Copy)) {
        // Without a selection the clipboard keeps what it holds.
        if (text->hasSelection())
            clipboard->setText(text->selectedText());
    } else if (event->matches(QKeySequence::Cut)) {
        if (text->hasSelection()) {
            clipboard->setText(text->selectedText());
            text->insertText(QString());
        }
    } else if (event->matches(QKeySequence::InsertParagraphSeparator)) {
        selectPaintedObject();
    } else {
        switch (event->key()) {
        case Qt::Key_Backspace:
            if (command)
                text->moveCursor(-1, true, true);
            text->backspace();
            break;
        case Qt::Key_Delete:
            text->deleteForward(command);
            break;
        case Qt::Key_Home:
            text->moveCursor(-2, shift, false);
            break;
        case Qt::Key_End:
            text->moveCursor(2, shift, false);
            break;
        case Qt::Key_Left:
            text->moveCursor(-1, shift, command);
            break;
        case Qt::Key_Right:
            text->moveCursor(1, shift, command);
            break;
        default:
            if (command && event->key() == Qt::Key_A) {
                text->moveCursor(-2, false, false);
                text->moveCursor(2, true, false);
            } else if (event->key() != Qt::Key_Escape && isTypedText(event)) {
                text->insertText(event->text());
            }
            break;
        }
    }
    repaintObject(text, before);
}

void Drawer::onHookKeyPressed(const QString& keys)
{
    if (keys.compare(QLatin1String("CTRL"), Qt::CaseInsensitive) == 0) {
        m_commandHeld = true;
    } else if (keys.compare(QLatin1String("SHIFT+KEYPAD_DELETE"), Qt::CaseInsensitive) == 0
               || keys.compare(QLatin1String("SHIFT+DEL"), Qt::CaseInsensitive) == 0) {
        deleteSelectedText();
    }
}

void Drawer::deleteSelectedText()
{
    if (!selectedText())
        return;
    deleteObject(m_selectedObject);
    selectPaintedObject();
    update();
}

void Drawer::onHookKeyReleased(const QString& keys)
{
    if (keys.compare(QLatin1String("CTRL"), Qt::CaseInsensitive) == 0) {
        m_commandHeld = false;
    } else if (keys.compare(QLatin1String("SPACE"), Qt::CaseInsensitive) == 0) {
        if (m_drawingMode != 0 && m_drawingMode != 3 && m_leftButtonDown)
            createPaintedObject();
    }
}
