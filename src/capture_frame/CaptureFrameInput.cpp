// The capture overlay's selection and input: dragging out, resizing by the handles, moving,
// nudging and squaring the area, re-using the last one, the locked size and the minimum size.
#include "capture_frame/CaptureFrame.h"

#include "capture_frame/ScreenButton.h"
#include "capture_frame/ScreenshotsButtonMenu.h"

#include "capture_frame/InputFrameSizeLocker.h"
#include "capture_frame/RecordsButtonMenu.h"
#include "capture_frame/SelectionGeometry.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "widgets/AnimatedLabel.h"
#include "widgets/LineEditWithFocusGrab.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QMenu>
#include <QGestureEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QScreen>
#include <QWheelEvent>

#include <cmath>

namespace {

// Arrow keys: how far they move the area, and how they change a tool's size with Shift.
struct ArrowStep {
    int key;
    QPoint move;
    int toolSize;
};
constexpr ArrowStep kArrowSteps[] = {
    {Qt::Key_Left, {-1, 0}, -1},
    {Qt::Key_Up, {0, -1}, 1},
    {Qt::Key_Right, {1, 0}, 1},
    {Qt::Key_Down, {0, 1}, -1},
};

const ArrowStep* arrowStep(int key)
{
    for (const ArrowStep& step : kArrowSteps) {
        if (step.key == key)
            return &step;
    }
    return nullptr;
}

int roundHalfUp(float value) { return int(std::floor(value + 0.5f)); }

bool isResizeHandle(int handle) { return handle >= 1 && handle <= 8; }

} // namespace

QRect CaptureFrame::toDevicePixels(const QRect& rect) const
{
    const qreal d = devicePixelRatioF();
    return QRect(qRound(rect.x() * d), qRound(rect.y() * d), qRound(rect.width() * d), qRound(rect.height() * d));
}

QRect CaptureFrame::makeDivisibleByTwoAfterDpr(const QRect& rect, double dpr,
                                               const std::function<bool(const QRect&)>& fitsScreens)
{
    const QRect result = SelectionGeometry::evenDeviceSize(rect, dpr, fitsScreens);
    qInfo() << "makeDivisibleByTwoAfterDpr" << rect << ", dpr" << dpr << "->" << result;
    return result;
}

bool CaptureFrame::fitsScreens(const QRect& rect) const
{
    return onScreens(rect);
}

QRect CaptureFrame::recordable(const QRect& area, Qt::Edges moving) const
{
    return isVideoCapture() ? recordableArea(area, moving) : area;
}

QRect CaptureFrame::draggedSelection(const QPoint& p) const
{
    QRect r = SelectionGeometry::draggedRect(m_handle, m_dragStartRect, p - m_pressPoint);
    const bool locked = m_sizeLocker->isLocked();
    if (locked)
        r = QRect(r.topLeft(), m_sizeLocker->size());
    // The area goes as far as the screens reach and no further: what lies off them could not be
    // saved, and the size shown must be the size saved.
    r = SelectionGeometry::keptOnScreens(m_selection, r, m_handle == 9 || locked, onScreensTest());
    r = recordable(r, SelectionGeometry::movingEdges(m_dragStartRect, r));
    if (!locked)
        m_sizeLocker->setSize(r.size());
    return r;
}

QRect CaptureFrame::placedOnScreens(const QRect& wanted) const
{
    const auto fits = onScreensTest();
    if (fits(wanted))
        return wanted;
    // Pushed inside one screen, or inside all of them together, whichever moves it least.
    QVector<QRect> bounds;
    QRect all;
    for (const QScreen* screen : QGuiApplication::screens()) {
        bounds.append(screenRect(screen));
        all |= bounds.last();
    }
    bounds.append(all);
    QRect best;
    int bestShift = -1;
    for (const QRect& b : qAsConst(bounds)) {
        if (wanted.width() > b.width() || wanted.height() > b.height())
            continue;
        QRect moved = wanted;
        moved.moveLeft(qBound(b.left(), wanted.left(), b.right() + 1 - wanted.width()));
        moved.moveTop(qBound(b.top(), wanted.top(), b.bottom() + 1 - wanted.height()));
        const int shift = (moved.topLeft() - wanted.topLeft()).manhattanLength();
        if (fits(moved) && (bestShift < 0 || shift < bestShift)) {
            best = moved;
            bestShift = shift;
        }
    }
    return bestShift < 0 ? wanted : best;
}

void CaptureFrame::updateSelectionRectangle()
{
    const auto fits = onScreensTest();
    const QRect rect = SelectionGeometry::dragOutRect(m_anchor, m_cursorPos, m_shiftHeld, fits);
    if (!fits(rect))
        return;
    if (m_sizeLocker->isLocked()) {
        m_selection = recordable(placedOnScreens(QRect(rect.topLeft(), m_sizeLocker->size())));
    } else {
        m_selection = recordable(rect, SelectionGeometry::movingEdges(QRect(m_anchor, QSize(1, 1)), rect));
        m_sizeLocker->setSize(m_selection.size());
    }
}

void CaptureFrame::applyLockedSize()
{
    m_selection = recordable(placedOnScreens(QRect(m_selection.topLeft(), m_sizeLocker->size())));
}

void CaptureFrame::onSizeEdited(const QSize& size)
{
    const int minimum = LineEditWithFocusGrab::minimumValue();
    const auto accepted = [minimum](int v) { return v >= minimum && v <= 7999; };
    const int w = accepted(size.width()) ? size.width() : m_selection.width();
    const int h = accepted(size.height()) ? size.height() : m_selection.height();
    const QRect typed(m_selection.topLeft(), QSize(w, h));
    // Moved onto the screens when it reaches past them; cut where it cannot lie on them whole.
    QRect placed = placedOnScreens(typed);
    if (!onScreens(placed))
        placed = SelectionGeometry::keptOnScreens(m_selection, typed, false, onScreensTest());
    m_selection = recordable(placed);
    // The size the area took, which the field being typed into shows when its edit ends.
    m_sizeLocker->setSize(m_selection.size());
    update();
}

QRect CaptureFrame::sizeLabelRect() const
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(UiMetrics::size(15));
    const QString text = QStringLiteral("%1 x %2").arg(m_selection.width()).arg(m_selection.height());
    const QRect box = QFontMetrics(font).boundingRect(text);
    const QRect placed(m_selection.left(), m_selection.top() - box.height(), box.width(), box.height());
    return placed.adjusted(-3, 0, 7, 0);
}

void CaptureFrame::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->pos();
    m_moveDelta = QPoint();
    m_lastMovePoint = p;
    m_pressInSelection = grownSelection().contains(p);
    m_sizeLocker->finishEditingOutside(p);
    if (m_objectGrabbed)
        m_grabbedObject = m_selectedObject;
    // Back at work after a first ESC: the next ESC asks again rather than leaves.
    if (m_mode == FrameMode::Annotating && m_escTimer.isActive()) {
        m_escTimer.stop();
        m_notice->stop();
    }

    if (m_mode == FrameMode::WaitingForArea && m_sizeLocker->isLocked()) {
        applyLockedSize();
        if (!m_selection.contains(p))
            m_selection = placedOnScreens(QRect(p, m_selection.size()));
    }

    const bool left = event->button() == Qt::LeftButton;
    if (event->button() == Qt::RightButton) {
        m_rightButtonDown = true;
    } else if (left) {
        m_leftButtonDown = true;
        if (isVideoCapture() && m_mode == FrameMode::AreaSelected) {
            // A new area is dragged out from anywhere but the handles, the band around the area
            // (a missed handle) and the toolbar: also from inside the area, which a recording area
            // is not moved from, and which is all there is of an area that fills the screens.
            const int c = handleSide();
            const bool nearSelection = m_selection.adjusted(-c, -c, c, c).contains(p) && !m_selection.contains(p);
            const bool nearToolbar = m_recordToolbar->isVisible()
                                     && m_recordToolbar->geometry().adjusted(-c, -c, c, c).contains(p);
            if (!isResizeHandle(m_handle) && !nearSelection && !nearToolbar) {
                m_recordToolbar->hide();
                m_sizeLocker->hide();
                m_selectionAtPress = m_dragStartRect = m_videoSelectionBeforeDrag = m_selection;
                m_selection = QRect(p, QPoint(p.x() - 1, p.y() - 1));
                m_handle = 0;
                setMode(FrameMode::WaitingForArea);
            }
        }
    }

    if (m_toolMenu->isVisible()) {
        m_toolMenu->hide();
        for (ScreenButton* button : m_toolbar->buttons())
            button->setState(ScreenButton::Normal);
        updateTools();
        updateButtonStates();
        setCursor(Qt::ArrowCursor);
    }

    if (m_mode == FrameMode::Recording) {
        m_dragStartRect = m_selectionAtPress = m_selection;
        m_pressPoint = p;
        m_selectionAxisLock = 0;
        Drawer::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::RightButton && m_drawingMode == 0 && !m_selectedObject) {
        event->accept();
        return;
    }
    if (m_mode == FrameMode::Annotating || m_mode == FrameMode::AdjustingArea) {
        if (isResizeHandle(m_handle)) {
            selectPaintedObject();
            m_objectGrabbed = false;
        } else {
            if (m_drawingMode == 0 && !m_selectedObject && m_selection.contains(p))
                setCursor(Qt::SizeAllCursor);
            if (m_mode == FrameMode::AdjustingArea) {
                if (const PaintedObjectPtr object = objectAt(p)) {
                    selectPaintedObject(object);
                    m_objectGrabbed = true;
                    m_currentPos = m_pressPos = p;
                    takeGrab(object.get(), p);
                } else {
                    hoverPaintedObject();
                    selectPaintedObject();
                }
            } else {
                Drawer::mousePressEvent(event);
            }
        }
    }
    if (left && m_mode == FrameMode::WaitingForArea)
        m_freshSelectionPress = true;

    m_pressPoint = p;
    m_dragStartRect = m_selectionAtPress = m_selection;
    m_selectionAxisLock = 0;
    event->accept();
    update();

    if (m_mode != FrameMode::Annotating && m_mode != FrameMode::AdjustingArea && m_mode != FrameMode::WaitingForArea)
        updateHandleUnderCursor(m_cursorPos);
    if (m_mode == FrameMode::WaitingForArea)
        m_anchor = p;
    if (m_drawingMode == 2)
        updateCursor();
}

void CaptureFrame::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->pos();
    const bool leftHeld = event->buttons() & Qt::LeftButton;
    if (isVideoCapture() && m_mode == FrameMode::AreaSelected && m_handle == 0 && !m_pressInSelection && leftHeld) {
        event->accept();
        return;
    }
    const QRegion before = moveRepaintArea();
    if (m_sizeLocker->isLocked() && m_mode == FrameMode::SelectingArea && leftHeld) {
        m_selection = placedOnScreens(QRect(p, m_selection.size()));
        m_anchor = p;
        m_selectionAtPress.moveTopLeft(m_selection.topLeft());
        m_dragStartRect.moveTopLeft(m_selection.topLeft());
    }
    m_moveDelta += p - m_lastMovePoint;
    m_lastMovePoint = p;
    const bool wasInSelection = m_selection.contains(m_cursorPos);
    m_cursorPos = p;
    bool accepted = true;

    switch (m_mode) {
    case FrameMode::WaitingForArea:
        if (leftHeld) {
            setMode(FrameMode::SelectingArea);
            m_selection = QRect(p, QSize(1, 1));
        } else {
            refreshHintsOnMove(wasInSelection);
            updateCursor();
        }
        break;
    case FrameMode::SelectingArea:
        if (m_freshSelectionPress) {
            m_freshSelectionPress = false;
            updateGalleryVisibility();
            updateControls();
        }
        if (!m_sizeLocker->isLocked())
            updateSelectionRectangle();
        updateCursor();
        break;
    case FrameMode::AreaSelected:
        if (!leftHeld)
            updateHandleUnderCursor(p);
        else if (m_handle != 0)
            m_selection = draggedSelection(p);
        accepted = m_handle != 0;
        break;
    case FrameMode::Recording:
        if (Globals::instance().allowMovingVideorecFrame()) {
            if (!leftHeld || m_handle != 9)
                updateHandleUnderCursor(p);
            if (isResizeHandle(m_handle)) {
                setCursor(Qt::SizeAllCursor);
                if (leftHeld)
                    m_handle = 9;
            }
            if (m_handle == 9 && leftHeld) {
                const QRect moved = m_dragStartRect.translated(m_moveDelta);
                if (fitsScreens(moved)) {
                    m_selection = moved;
                    placeToolbars();
                }
            }
        }
        break;
    case FrameMode::Annotating: {
        const bool noButton = !(event->buttons() & (Qt::LeftButton | Qt::RightButton));
        if (noButton && m_drawingMode == 0) {
            updateHandleUnderCursor(p);
        } else if (!m_buttonsVisible) {
            if (!m_selectedObject && !leftHeld)
                updateCursor();
            if (leftHeld && m_pressInSelection && m_drawingMode == 0 && m_handle == 0 && !objectAt(p)) {
                setCursor(Qt::SizeAllCursor);
                m_handle = 9;
            }
        }
        if (m_drawingMode == 0 && m_handle != 0 && leftHeld && !m_selectedObject) {
            m_selection = draggedSelection(axisLockedPoint(p));
        } else if (!m_buttonsVisible) {
            Drawer::mouseMoveEvent(event);
        }
        if (m_drawingMode == 0 && !leftHeld)
            hoverPaintedObject(objectAt(p));
        break;
    }
    case FrameMode::AdjustingArea: {
        const bool noButton = !(event->buttons() & (Qt::LeftButton | Qt::RightButton));
        if (noButton) {
            updateHandleUnderCursor(p);
            hoverPaintedObject(objectAt(p));
            const int margin = UiMetrics::size(10) + handleSide();
            if (!m_selection.adjusted(-margin, -margin, margin, margin).contains(p))
                setCursor(m_selectedObject ? Qt::SizeAllCursor : Qt::ArrowCursor);
        } else if (leftHeld && m_selectedObject) {
            Drawer::mouseMoveEvent(event);
        } else if (leftHeld && m_handle != 0) {
            m_selection = draggedSelection(p);
        }
        break;
    }
    default:
        break;
    }
    m_currentPos = p;
    update(before + moveRepaintArea());
    event->setAccepted(accepted);
}

void CaptureFrame::mouseReleaseEvent(QMouseEvent* event)
{
    const int minimum = UiMetrics::size(11);
    if (event->button() == Qt::RightButton) {
        m_rightButtonDown = false;
        if (m_mode != FrameMode::Recording) {
            if (m_mode == FrameMode::Annotating) {
                m_handle = 0;
                Drawer::mouseReleaseEvent(event);
            }
            event->accept();
            update();
            if (m_drawingMode == 0 && m_mode != FrameMode::WaitingForArea && !m_selectedObject && !isVideoCapture()) {
                const int s2 = UiMetrics::size(2);
                m_toolMenu->adjustSize();
                m_toolMenu->move(event->pos() - QPoint(s2, s2));
                m_toolMenu->show();
                m_toolMenu->raise();
            } else {
                m_toolMenu->hide();
            }
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;

    m_leftButtonDown = false;
    if (isVideoCapture()) {
        m_handle = 0;
        m_pressInSelection = false;
        if (m_selection.width() < minimum || m_selection.height() < minimum) {
            m_selection = m_videoSelectionBeforeDrag;
            m_sizeLocker->setSize(m_selection.size());
            m_recordToolbarState = 7;
            // A click, not a drag: the area chosen before stays chosen, with its toolbar.
            const bool chosenBefore = m_selection.isValid() && !m_selection.isEmpty();
            if (chosenBefore && (m_mode == FrameMode::WaitingForArea || m_mode == FrameMode::SelectingArea)) {
                m_freshSelectionPress = false;
                setMode(FrameMode::AreaSelected);
                event->accept();
                update();
                updateCursor();
                return;
            }
        }
    }

    const auto reuse = [this] {
        if (isVideoCapture())
            onRecord();
        else
            changeModeAfterRegionSelection();
    };

    switch (m_mode) {
    case FrameMode::WaitingForArea:
        if (m_pressInSelection && !m_screenChanged)
            reuse();
        break;
    case FrameMode::SelectingArea:
        if (m_freshSelectionPress && m_selection.isEmpty()) {
            m_freshSelectionPress = false;
            setMode(FrameMode::WaitingForArea);
        } else if (m_selection.width() >= minimum && m_selection.height() >= minimum) {
            if (m_sizeLocker->isLocked() && event->pos() == m_selection.topLeft() && !isVideoCapture()) {
                m_freshSelectionPress = false;
                m_handle = 0;
                update();
            } else if (isVideoCapture()) {
                emit instantRecordRequested();
            } else {
                changeModeAfterRegionSelection();
            }
        } else {
            qDebug() << "selection" << m_selection.size() << QStringLiteral("has dimension smaller than %1").arg(minimum);
            m_selection = m_selectionAtPress;
            m_sizeLocker->setSize(m_selection.size());
            m_freshSelectionPress = false;
            m_handle = 0;
            setMode(FrameMode::WaitingForArea);
            if (m_selection.width() >= 1 && m_selection.height() >= 1 && m_pressInSelection && !m_screenChanged)
                reuse();
        }
        break;
    case FrameMode::Recording:
        Drawer::mouseReleaseEvent(event);
        break;
    case FrameMode::Annotating:
        m_handle = 0;
        Drawer::mouseReleaseEvent(event);
        break;
    default:
        break;
    }
    event->accept();
    update();
    updateCursor();

    if (m_selectedObject && m_objectGrabbed && m_selectedObject != m_grabbedObject && m_selectedObject->movedEnough()) {
        selectPaintedObject();
        m_objectGrabbed = false;
    } else {
        m_grabbedObject.reset();
    }
    if (m_mode == FrameMode::Annotating && m_drawingMode != 0 && m_drawingMode != 3 && m_commandHeld) {
        m_commandHeld = false;
        Drawer::updateCursor();
    }
}

void CaptureFrame::keyPressEvent(QKeyEvent* event)
{
    // While the overlay holds the keyboard its own Escape and Enter count as well, so it can be
    // left with the hook down; a press the hook reported already is not counted twice.
    if (QWidget::keyboardGrabber() == this && !event->isAutoRepeat()) {
        if (event->key() == Qt::Key_Escape && countKeyPress(QStringLiteral("ESC"), KeySource::Window)) {
            if (m_mode == FrameMode::WaitingForArea)
                onCancel();
            else
                onEsc();
            if (m_mode == FrameMode::Closed)
                return;
        } else if (event->key() == Qt::Key_Return && countKeyPress(QStringLiteral("ENTER"), KeySource::Window)) {
            onEnter();
        }
    }

    const bool textSelected = m_selectedObject && m_drawingMode == 0 && m_selectedObject->type() == 3;
    if (!textSelected)
        Drawer::keyPressEvent(event);

    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    if (const ArrowStep* step = arrowStep(event->key())) {
        if (shift) {
            const bool allowed = !m_selectedObject
                                 || (m_mode == FrameMode::Annotating && m_drawingMode != 0 && m_drawingMode != 3);
            if (allowed) {
                qDebug() << "adjusting tool size" << step->toolSize;
                adjustToolsize(step->toolSize);
            }
        }
        float length = UiMetrics::size(1);
        if (shift)
            length = float(logicalDpiX()) * 2.0f / 2.5f;
        else if (control && m_mode != FrameMode::AdjustingArea)
            length = float(logicalDpiX()) * 0.5f / 2.5f;
        const QPoint offset(roundHalfUp(step->move.x() * length), roundHalfUp(step->move.y() * length));
        const bool textTool = m_drawingMode == 3;
        if (m_mode == FrameMode::AreaSelected
            || (m_mode == FrameMode::Annotating && m_drawingMode == 0 && !m_selectedObject)) {
            qDebug() << "moving selection" << offset;
            m_selection = SelectionGeometry::keptOnScreens(m_selection, m_selection.translated(offset), true,
                                                           onScreensTest());
            update();
        } else if (m_selectedObject
                   && ((m_mode == FrameMode::Annotating && !textTool) || m_mode == FrameMode::AdjustingArea)) {
            qDebug() << "moving selected object";
            m_selectedObject->moveBy(offset.x(), offset.y());
            update();
        }
    }
    if (event->key() == Qt::Key_Shift && m_mode == FrameMode::SelectingArea) {
        updateSelectionRectangle();
        update();
    }
    if (m_drawingMode == 5)
        update();
}

void CaptureFrame::keyReleaseEvent(QKeyEvent* event)
{
    Drawer::keyReleaseEvent(event);
    if (m_drawingMode == 5)
        update();
}

void CaptureFrame::wheelEvent(QWheelEvent* event)
{
    if (m_mode == FrameMode::AdjustingArea && m_commandHeld) {
        m_commandHeld = false;
        setMode(FrameMode::Annotating);
        hoverPaintedObject();
        selectPaintedObject();
        m_objectGrabbed = false;
        updateHandleUnderCursor(m_cursorPos);
    }
    if (m_mode == FrameMode::Recording || (m_mode == FrameMode::Annotating && m_drawingMode != 0))
        Drawer::wheelEvent(event);
    event->accept();
}

bool CaptureFrame::gestureEvent(QGestureEvent* event)
{
    if (auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture))) {
        if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged) {
            const qreal zoom = pinch->scaleFactor();
            qDebug() << "pinchTriggered: zoom" << zoom;
            adjustToolsize(zoom > 1 ? 1 : -1);
        }
    }
    event->accept();
    return true;
}

bool CaptureFrame::nativeGestureEvent(QNativeGestureEvent* event)
{
    if (event->gestureType() == Qt::ZoomNativeGesture) {
        qDebug() << "ZoomNativeGesture: zoom" << event->value();
        adjustToolsize(event->value() > 1 ? 1 : -1);
    } else if (event->gestureType() == Qt::SmartZoomNativeGesture) {
        qDebug() << "SmartZoomNativeGesture: zoom" << event->value();
        adjustToolsize(event->value() > 1 ? 1 : -1);
    }
    event->accept();
    return true;
}

bool CaptureFrame::event(QEvent* event)
{
    const bool toolActive = m_mode == FrameMode::Annotating && m_drawingMode != 0;
    if (toolActive && event->type() == QEvent::Gesture)
        return gestureEvent(static_cast<QGestureEvent*>(event));
    if (toolActive && event->type() == QEvent::NativeGesture)
        return nativeGestureEvent(static_cast<QNativeGestureEvent*>(event));
    return AreaOverlay::event(event);
}
