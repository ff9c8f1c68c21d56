#include "capture_frame/SelectFrame.h"

#include "capture_frame/FrameMode.h"
#include "capture_frame/SelectionGeometry.h"
#include "capture_frame/SelectionPainting.h"
#include "capture_frame/drawer/PixelatorRectangle.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "platform/FrontmostApplication.h"
#include "platform/PlatformHelpers.h"
#include "shell/MainWindow.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cstdlib>

namespace {

// The virtual desktop at the previous start; null before the first overlay.
QRect g_lastDesktop;

// Fixed size of this overlay's handles, whatever the interface's scale: squares of 9 px, 4 px
// either side of each point.
constexpr int kHandleSide = 9;
const QPoint kCursorLabelOffset(25, -25);

} // namespace

SelectFrame::SelectFrame(QRect* area, QWidget* parent)
    : AreaOverlay(kHandleSide, parent)
    , m_area(area)
{
    if (g_lastDesktop.isNull())
        g_lastDesktop = ScreenUtils::virtualDesktopRect();
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    setAttribute(Qt::WA_MouseTracking);
    setAutoFillBackground(true);

    KeyMouseEventsTracker* tracker = KeyMouseEventsTracker::instance();
    connect(tracker, &KeyMouseEventsTracker::keyPressed, this, &SelectFrame::onKeyPressed);
    connect(tracker, &KeyMouseEventsTracker::keyTyped, this, &SelectFrame::onKeyPressed);
    connect(tracker, &KeyMouseEventsTracker::mousePressed, this, &SelectFrame::onMousePressed);
    connect(tracker, &KeyMouseEventsTracker::mouseReleased, this, &SelectFrame::onMouseReleased);
    connect(tracker, &KeyMouseEventsTracker::mouseMoved, this, &SelectFrame::onMouseMoved);
    connect(tracker, &KeyMouseEventsTracker::keyPressed, this, &SelectFrame::onHookEsc);
    connect(tracker, &KeyMouseEventsTracker::keyPressed, this, &SelectFrame::onHookEnter);

    installEventFilter(this);
    setObjectName(QStringLiteral("SelectFrame"));
    connect(&m_undoStack, &QUndoStack::indexChanged, this, [](int index) { PixelatorRectangle::pruneRegistry(index); });
    grabGesture(Qt::PinchGesture);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

QRect SelectFrame::correctScreen(const QRect& rect, double dpr, const std::function<bool(const QRect&)>& fitsScreens)
{
    const QRect result = SelectionGeometry::evenDeviceSize(rect, dpr, fitsScreens);
    qInfo() << "correctScreen" << rect << ", dpr" << dpr << "->" << result;
    return result;
}

QRect SelectFrame::lastDesktop() { return g_lastDesktop; }
void SelectFrame::setLastDesktop(const QRect& desktop) { g_lastDesktop = desktop; }

void SelectFrame::instantRecord()
{
    if (checkPermission(ScreenCapturePermission, true) != PermissionGranted) {
        openPrivacySettings("ScreenCapture");
        return;
    }
    // Only for the log: an emptiness check, no listing.
    const QString dir = Globals::instance().settings()->recordingDir();
    if (dir.isEmpty() && QDir(dir).isEmpty(QDir::Files))
        qDebug() << "recording dir is empty";
    if (m_captureKind == CaptureKind::ScreenshotCapture) {
        m_captureKind = CaptureKind::VideoCapture;
        start();
    }
}

void SelectFrame::start()
{
    if (isVisible())
        return;
    skipNextPaint();
    m_closeAllowed = false;
    clearMask();

    setStyleSheet(QStringLiteral(".SelectFrame { background-color: %1 }").arg(QStringLiteral("transparent")));
    // Bypassing the window manager, as the capture overlay does: it covers panels too and takes
    // the keyboard itself.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);

    m_leftButtonDown = false;
    m_rightButtonDown = false;
    m_selection = m_area ? *m_area : QRect();

    ScreenUtils::virtualDesktopRect(true);
    winId();
    const QRect desktop = coverScreens();
    m_backdrop = QPixmap(desktop.size());
    m_backdrop.fill(QColor(0, 0, 0, 10));
    // Taken before the overlay shows, so it holds the user's desktop only.
    m_liveDesktop = hasTranslucentWindows();
    m_frozen = m_liveDesktop ? QPixmap() : grabDesktop();
    if (!m_liveDesktop)
        qInfo() << "SelectFrame::start no compositing manager: the area is chosen over the frozen screens";
    if (desktopChanged(desktop, g_lastDesktop))
        m_selection = QRect();

    m_cursorPos = pointerPosition();
    updateCursor();
    update();
    setMode(WaitingForArea);
    update();

    // Bound to the overlay: an Escape before the answer deletes it, and the answer then does
    // nothing.
    showWhenFrontmostKnown([this](const QString& name) {
        m_frontmostApp = name;
        minimiseMainWindowUnless(name);
        return true;
    });
}

void SelectFrame::retakeFrozenPicture()
{
    m_frozen = grabDesktop();
    update();
}

void SelectFrame::setMode(int mode)
{
    qDebug() << "SelectFrame::setMode" << mode;
    m_frameMode = mode;
    updateCursor();
    update();
}

void SelectFrame::closeFrame()
{
    // Escape reaches here twice (the hook's two key texts, or the hook and the window).
    if (m_frameMode != Closed)
        emit closing(m_accepted);
    m_captureKind = CaptureKind::ScreenshotCapture;
    setMode(Closed);
    m_closeAllowed = true;
    reset();
    m_backdrop.fill(Qt::transparent);
    m_frozen = QPixmap();
    update();
    releaseKeyboard();
    close();
}

void SelectFrame::onEsc()
{
    closeFrame();
}

void SelectFrame::resetControls()
{
    setMode(WaitingForArea);
    update();
}

void SelectFrame::changeModeAfterRegionSelection()
{
    if (m_frameMode > SelectingArea) {
        setMode(AreaSelected);
    } else {
        setMode(Annotating);
        setDrawingMode(0);
        m_handle = 0;
    }
    update();
}

void SelectFrame::onKeyPressed(const QString& text)
{
    if (!text.isEmpty() && text == QLatin1String("ESC") && isVisible())
        closeFrame();
}

void SelectFrame::onHookEsc(const QString& text)
{
    if (text.compare(QLatin1String("Esc"), Qt::CaseInsensitive) == 0)
        closeFrame();
}

void SelectFrame::onHookEnter(const QString& text)
{
    if (!isVisible() || text != QLatin1String("ENTER"))
        return;
    if (m_frameMode == WaitingForArea) {
        if (!m_screenChanged && m_selection.width() >= 1 && m_selection.height() >= 1)
            changeModeAfterRegionSelection();
    } else if (m_frameMode == Annotating && !m_leftButtonDown) {
        // The area adjusted with the handles is kept; Escape alone would drop it.
        const int minimum = UiMetrics::size(11);
        if (m_selection.width() >= minimum && m_selection.height() >= minimum)
            accept();
    }
}

void SelectFrame::accept()
{
    if (m_area)
        *m_area = correctScreen(m_selection, devicePixelRatioF(), [this](const QRect& r) { return onScreens(r); });
    m_accepted = true;
    closeFrame();
}

void SelectFrame::acceptBySizeRule()
{
    const int minimum = UiMetrics::size(11);
    if (m_selection.width() < minimum || m_selection.height() < minimum) {
        m_selection = m_selectionAtPress;
        m_freshSelectionPress = false;
        setMode(WaitingForArea);
        update();
        if (m_selection.width() >= 1 && m_selection.height() >= 1 && m_pressInSelection)
            changeModeAfterRegionSelection();
        return;
    }
    accept();
}

QRect SelectFrame::draggedSelection(const QPoint& p) const
{
    const QRect r = SelectionGeometry::draggedRect(m_handle, m_dragStartRect, p - m_pressPoint);
    return recordableArea(r, SelectionGeometry::movingEdges(m_dragStartRect, r));
}

void SelectFrame::updateSelectionRectangle()
{
    const auto fits = onScreensTest();
    const QRect rect = SelectionGeometry::dragOutRect(m_anchor, m_cursorPos, m_shiftHeld, fits);
    if (fits(rect))
        m_selection = recordableArea(rect, SelectionGeometry::movingEdges(QRect(m_anchor, QSize(1, 1)), rect));
}

void SelectFrame::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = mapFromGlobal(event->globalPos());
    m_pressInSelection = grownSelection().contains(p);
    if (m_objectGrabbed)
        m_grabbedObject = m_selectedObject;

    if (event->button() == Qt::LeftButton) {
        m_leftButtonDown = true;
    } else if (event->button() == Qt::RightButton) {
        m_rightButtonDown = true;
        if (m_drawingMode == 0 && !m_selectedObject) {
            event->accept();
            return;
        }
    }
    if (m_frameMode == Annotating) {
        if (m_handle >= 1 && m_handle <= 8) {
            selectPaintedObject();
            m_objectGrabbed = false;
        } else {
            if (m_drawingMode == 0 && !m_selectedObject && m_pressInSelection)
                setCursor(Qt::SizeAllCursor);
            Drawer::mousePressEvent(event);
        }
    }
    if (event->button() == Qt::LeftButton && m_frameMode == WaitingForArea)
        m_freshSelectionPress = true;

    m_pressPoint = p;
    m_dragStartRect = m_selectionAtPress = m_selection;
    m_selectionAxisLock = 0;
    m_pressOffset = m_selection.topLeft() - p;
    event->accept();
    update();

    if (m_frameMode == WaitingForArea) {
        m_anchor = event->pos();
    } else if (m_frameMode == SelectingArea || m_frameMode == AreaSelected) {
        updateHandleUnderCursor(m_cursorPos);
        return;
    }
    if (m_drawingMode == 2)
        updateCursor();
}

void SelectFrame::mouseMoveEvent(QMouseEvent* event)
{
    const QRegion before = moveRepaintArea();
    const QPoint p = event->pos();
    m_cursorPos = p;
    const bool leftHeld = event->buttons() & Qt::LeftButton;
    bool accepted = true;
    switch (m_frameMode) {
    case WaitingForArea:
        if (leftHeld) {
            setMode(SelectingArea);
            m_selection = QRect(p, QSize(1, 1));
        }
        updateCursor();
        break;
    case SelectingArea:
        if (m_freshSelectionPress) {
            m_freshSelectionPress = false;
            update();
        }
        updateCursor();
        break;
    case AreaSelected:
        if (!(event->buttons() & (Qt::LeftButton | Qt::RightButton)))
            updateHandleUnderCursor(m_cursorPos);
        else if (m_handle != 0)
            update();
        accepted = m_handle != 0;
        break;
    case Annotating: {
        if (!leftHeld && m_drawingMode == 0) {
            updateHandleUnderCursor(m_cursorPos);
        } else {
            if (!leftHeld)
                updateCursor();
            if (leftHeld && !m_selectedObject && m_pressInSelection && m_drawingMode == 0 && m_handle == 0 && !objectAt(p)) {
                setCursor(Qt::SizeAllCursor);
                m_handle = 9;
            }
        }
        if (m_drawingMode == 0 && m_handle != 0 && leftHeld && !m_selectedObject) {
            if (!m_shiftHeld)
                setCursor(Qt::SizeAllCursor);
            m_selection = draggedSelection(axisLockedPoint(m_cursorPos));
        } else {
            Drawer::mouseMoveEvent(event);
        }
        if (m_drawingMode == 0)
            hoverPaintedObject(objectAt(p));
        break;
    }
    default:
        break;
    }
    m_currentPos = p;
    update(before + moveRepaintArea());
    event->setAccepted(accepted);
}

void SelectFrame::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        m_rightButtonDown = false;
        if (m_frameMode == Annotating) {
            m_handle = 0;
            Drawer::mouseReleaseEvent(event);
        }
        event->accept();
        update();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        Drawer::mouseReleaseEvent(event);
        return;
    }
    m_leftButtonDown = false;
    switch (m_frameMode) {
    case WaitingForArea:
        if (m_pressInSelection && !m_screenChanged)
            acceptBySizeRule();
        break;
    case SelectingArea:
        if (m_freshSelectionPress && (m_selection.right() < m_selection.left() || m_selection.bottom() < m_selection.top())) {
            m_selection = QRect();
            setMode(WaitingForArea);
        } else {
            acceptBySizeRule();
        }
        break;
    case Annotating:
        m_handle = 0;
        Drawer::mouseReleaseEvent(event);
        break;
    default:
        break;
    }
    if (m_frameMode == Closed)
        return;
    event->accept();
    update();
    updateCursor();
    if (m_grabbedObject && m_selectedObject == m_grabbedObject) {
        const QPoint moved = event->pos() - m_pressPoint;
        if (std::abs(moved.x()) + std::abs(moved.y()) > 2)
            selectPaintedObject();
    }
    m_grabbedObject.reset();
}

void SelectFrame::keyPressEvent(QKeyEvent* event)
{
    // Escape also from the window itself: with no hook, nothing else would end the overlay that
    // holds the keyboard.
    if (event->key() == Qt::Key_Escape) {
        closeFrame();
        return;
    }
    if (!(m_selectedObject && m_drawingMode == 0))
        Drawer::keyPressEvent(event);
    if (m_frameMode == SelectingArea && (event->modifiers() & Qt::ShiftModifier)) {
        updateSelectionRectangle();
        update();
    }
}

void SelectFrame::keyReleaseEvent(QKeyEvent* event)
{
    Drawer::keyReleaseEvent(event);
}

void SelectFrame::wheelEvent(QWheelEvent* event)
{
    if (m_frameMode == Annotating && m_drawingMode != 0)
        Drawer::wheelEvent(event);
    else
        event->ignore();
}

bool SelectFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this) {
        switch (event->type()) {
        case QEvent::FocusIn:
            qDebug() << "SelectFrame focus in";
            break;
        case QEvent::FocusOut:
            qDebug() << "SelectFrame focus out";
            break;
        case QEvent::Leave:
            unsetCursor();
            return true;
        default:
            break;
        }
    }
    return AreaOverlay::eventFilter(watched, event);
}

void SelectFrame::paintEvent(QPaintEvent* event)
{
    if (skipPaintAfterStart(event))
        return;
    QPainter painter(this);
    paintObjects(&painter);
    event->accept();
}

QString SelectFrame::sizeLabelText() const
{
    // Device pixels: the overlay runs at its window's ratio over every screen.
    const double ratio = devicePixelRatioF();
    return QStringLiteral("%1 x %2").arg(m_selection.width() * ratio, 0, 'g').arg(m_selection.height() * ratio, 0, 'g');
}

QRect SelectFrame::sizeLabelRect() const
{
    const QString logical = QStringLiteral("%1 x %2").arg(m_selection.width()).arg(m_selection.height());
    const int textHeight = QFontMetrics(SelectionPainting::labelFont()).boundingRect(logical).height();
    const QPoint at(m_selection.left() - 3, m_selection.top() - textHeight - 8);
    return SelectionPainting::labelRect(sizeLabelText(), at);
}

void SelectFrame::paintObjects(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_liveDesktop || m_frameMode == Closed) {
        painter->setCompositionMode(QPainter::CompositionMode_Clear);
        painter->fillRect(rect(), Qt::transparent);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        paintPicture(painter, m_frozen);
    }

    paintDimming(painter, m_frameMode == WaitingForArea);
    if ((m_frameMode == WaitingForArea || m_frameMode == SelectingArea) && !m_selection.isNull())
        SelectionPainting::paintFrame(painter, grownSelection());

    if (m_frameMode == SelectingArea) {
        updateSelectionRectangle();
        SelectionPainting::paintLabel(painter, sizeLabelText(), sizeLabelRect().topLeft());
    } else if (m_frameMode == AreaSelected && m_handle != 0 && m_leftButtonDown) {
        m_selection = draggedSelection(m_cursorPos);
    }

    Drawer::paintObjects(painter);

    if (m_frameMode == Annotating && m_drawingMode == 0) {
        SelectionPainting::paintLabel(painter, sizeLabelText(), sizeLabelRect().topLeft());
        SelectionPainting::paintHandles(painter, grownSelection(), kHandleSide);
    } else if (m_frameMode == Annotating) {
        SelectionPainting::paintFrame(painter, grownSelection());
    } else if (m_frameMode == WaitingForArea) {
        if (!m_selection.isNull())
            SelectionPainting::paintLabel(painter, sizeLabelText(), sizeLabelRect().topLeft());
        SelectionPainting::paintLabel(painter, UiPalette::selectAreaHint, cursorLabel(m_cursorPos, 1.0).topLeft());
    }
    m_lastPaintedCursorPos = m_cursorPos;
}

QImage SelectFrame::imageDisplay()
{
    qDebug() << "SelectFrame::imageDisplay()" << size();
    QPixmap picture(size());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paintObjects(&painter);
    painter.end();
    return picture.toImage();
}

QRect SelectFrame::toolRect(const QPoint& centre, double scale)
{
    const QRect base = Drawer::toolRect(centre, 1.0);
    if (m_frameMode != WaitingForArea)
        return base;
    return base.united(cursorLabel(centre, scale));
}

QRect SelectFrame::cursorLabel(const QPoint& cursor, double scale) const
{
    const QPoint at(cursor.x() + qRound(kCursorLabelOffset.x() * scale), cursor.y() + qRound(kCursorLabelOffset.y() * scale));
    return cursorLabelRect(SelectionPainting::labelRect(UiPalette::selectAreaHint, at, scale), cursor);
}

void SelectFrame::updateCursor()
{
    if (m_frameMode == WaitingForArea || m_frameMode == SelectingArea) {
        setCrossCursor(m_backdrop, false);
        return;
    }
    updateCanvasCursor();
}

#include "moc_SelectFrame.cpp"
