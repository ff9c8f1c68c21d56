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

// The next paint after a start shows nothing: the window's old content must never flash up.
bool g_selectFirstPaintPending = false;
// The application in front when the overlay came up.
QString g_selectFrontmostApp;
// The virtual desktop at the previous start; null before the first overlay.
QRect g_lastDesktop;

// Fixed sizes of this overlay's handles: squares of 9 px, 4 px either side of each point.
constexpr int kHandleSide = 9;
constexpr int kHandleReach = 4;
// The edge strips stop this far before the selection's far corner.
constexpr int kEdgeStripEnd = 7;
constexpr int kDimAlpha = 100;
constexpr int kDimUnderCursorAlpha = 66;
const QPoint kCursorLabelOffset(25, -25);

} // namespace

SelectFrame::SelectFrame(QRect* area, QWidget* parent)
    : Drawer(parent)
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
    connect(this, &Drawer::shiftKeyChanged, this, &SelectFrame::onShiftChanged);
    grabGesture(Qt::PinchGesture);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

QRect SelectFrame::correctScreen(const QRect& rect, double dpr)
{
    const QRect result = SelectionGeometry::evenDeviceSize(rect, dpr);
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
    g_selectFirstPaintPending = true;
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

    const QRect desktop = ScreenUtils::virtualDesktopRect(true);
    m_backdrop = QPixmap(desktop.size());
    m_backdrop.fill(QColor(0, 0, 0, 10));
    setGeometry(desktop);
    if (desktop != g_lastDesktop) {
        m_screenChanged = true;
        qInfo() << "screen geometry since last grab has changed from" << g_lastDesktop << "to" << desktop;
        m_selection = QRect();
    } else {
        m_screenChanged = false;
    }
    g_lastDesktop = desktop;

    m_cursorPos = ScreenUtils::cursorPos() - desktop.topLeft();
    updateCursor();
    update();
    setMode(WaitingForArea);
    update();

    // Bound to the overlay: an Escape before the answer deletes it, and the answer then does
    // nothing.
    frontmostApplicationName(this, [this](const QString& name) {
        g_selectFrontmostApp = name;
        QWidget* main = Globals::instance().mainWindow();
        if (main && !main->isMinimized() && name != QLatin1String("tovi"))
            main->showMinimized();
        setFocus(Qt::OtherFocusReason);
        show();
        grabKeyboard();
        raise();
        activateWindow();
    });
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
    m_captureKind = CaptureKind::ScreenshotCapture;
    setMode(Closed);
    m_closeAllowed = true;
    reset();
    m_backdrop.fill(Qt::transparent);
    update();
    releaseKeyboard();
    close();
}

void SelectFrame::closeEvent(QCloseEvent* event)
{
    if (!m_closeAllowed) {
        event->ignore();
        return;
    }
    Drawer::closeEvent(event);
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
        *m_area = correctScreen(m_selection, devicePixelRatioF());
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

QRect SelectFrame::grownSelection() const
{
    if (m_grownFor != m_selection || m_grown.isNull()) {
        m_grownFor = m_selection;
        m_grown = m_selection.adjusted(-2, -2, 2, 2);
    }
    return m_grown;
}

QRect SelectFrame::draggedSelection(const QPoint& p) const
{
    return SelectionGeometry::draggedRect(m_handle, m_dragStartRect, p - m_pressPoint);
}

void SelectFrame::updateSelectionRectangle()
{
    const QRect rect = SelectionGeometry::dragOutRect(m_anchor, m_cursorPos, m_shiftHeld);
    if (SelectionGeometry::fitsScreens(rect))
        m_selection = rect;
}

void SelectFrame::pickHandle(const QPoint& p)
{
    const int old = m_handle;
    const QRect g = grownSelection();
    const QRect& s = m_selection;
    const int r = kHandleReach;
    const QRect areas[] = {
        QRect(g.left() - r, g.top() - r, kHandleSide, kHandleSide),
        QRect(g.right() - r, g.top() - r, kHandleSide, kHandleSide),
        QRect(g.left() - r, g.bottom() - r, kHandleSide, kHandleSide),
        QRect(g.right() - r, g.bottom() - r, kHandleSide, kHandleSide),
        QRect(QPoint(g.left() - r, g.top() + r), QPoint(g.left() + r, s.bottom() - kEdgeStripEnd)),
        QRect(QPoint(g.right() - r, g.top() + r), QPoint(g.right() + r, s.bottom() - kEdgeStripEnd)),
        QRect(QPoint(g.left() + r, g.top() - r), QPoint(s.right() - kEdgeStripEnd, g.top() + r)),
        QRect(QPoint(g.left() + r, g.bottom() - r), QPoint(s.right() - kEdgeStripEnd, g.bottom() + r)),
    };
    static const Qt::CursorShape shapes[] = {Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor,
                                             Qt::SizeFDiagCursor, Qt::SizeHorCursor,   Qt::SizeHorCursor,
                                             Qt::SizeVerCursor,   Qt::SizeVerCursor};
    m_handle = 0;
    for (int i = 0; i < 8 && !m_selection.isNull(); ++i) {
        if (areas[i].contains(p)) {
            m_handle = i + 1;
            setCursor(shapes[i]);
            break;
        }
    }
    if (m_handle == 0) {
        if (!m_selection.isNull() && g.contains(p) && !objectAt(p)) {
            m_handle = 9;
            setCursor(Qt::SizeAllCursor);
        }
        updateCursor();
    }
    if (m_handle != old)
        qDebug() << "corner changed from" << old << "to" << m_handle;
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
        pickHandle(m_cursorPos);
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
            pickHandle(m_cursorPos);
        else if (m_handle != 0)
            update();
        accepted = m_handle != 0;
        break;
    case Annotating: {
        if (!leftHeld && m_drawingMode == 0) {
            pickHandle(m_cursorPos);
        } else {
            if (!leftHeld)
                updateCursor();
            if (leftHeld && !m_selectedObject && m_pressInSelection && m_drawingMode == 0 && m_handle == 0 && !objectAt(p)) {
                setCursor(Qt::SizeAllCursor);
                m_handle = 9;
            }
        }
        if (m_drawingMode == 0 && m_handle != 0 && leftHeld && !m_selectedObject) {
            QPoint point = m_cursorPos;
            if (m_shiftHeld) {
                const QPoint fromPress = p - m_pressPoint;
                m_selectionAxisLock = std::abs(fromPress.x()) > std::abs(fromPress.y()) ? 1 : 2;
                if (m_selectionAxisLock == 1) {
                    point.setY(m_pressPoint.y());
                    setCursor(Qt::SizeHorCursor);
                } else {
                    point.setX(m_pressPoint.x());
                    setCursor(Qt::SizeVerCursor);
                }
            } else {
                setCursor(Qt::SizeAllCursor);
            }
            m_selection = draggedSelection(point);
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

void SelectFrame::onShiftChanged()
{
    if (m_selectionAxisLock == 0)
        return;
    if (m_shiftHeld) {
        if (m_selectionAxisLock == 2) {
            if (cursor().shape() != Qt::SizeVerCursor)
                setCursor(Qt::SizeVerCursor);
            m_cursorPos.setX(m_pressPoint.x());
        } else {
            setCursor(Qt::SizeHorCursor);
            m_cursorPos.setY(m_pressPoint.y());
        }
        m_selection = draggedSelection(m_cursorPos);
    } else {
        setCursor(Qt::SizeAllCursor);
        // The canvas's position is in overlay coordinates already.
        m_selection = draggedSelection(m_currentPos);
    }
    update();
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
    return Drawer::eventFilter(watched, event);
}

void SelectFrame::paintEvent(QPaintEvent* event)
{
    if (g_selectFirstPaintPending) {
        g_selectFirstPaintPending = false;
        qDebug() << "SelectFrame::paintEvent ignoring";
        event->accept();
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
        return;
    }
    QPainter painter(this);
    paintObjects(&painter);
    event->accept();
}

QString SelectFrame::sizeLabelText() const
{
    const QPoint global = m_selection.topLeft() + geometry().topLeft();
    QScreen* screen = ScreenUtils::screenAt(global);
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    return QStringLiteral("%1 x %2").arg(m_selection.width() * ratio, 0, 'g').arg(m_selection.height() * ratio, 0, 'g');
}

QRect SelectFrame::sizeLabelRect() const
{
    const QString logical = QStringLiteral("%1 x %2").arg(m_selection.width()).arg(m_selection.height());
    const int textHeight = QFontMetrics(SelectionPainting::labelFont()).boundingRect(logical).height();
    const QPoint at(m_selection.left() - 3, m_selection.top() - textHeight - 8);
    return SelectionPainting::labelRect(sizeLabelText(), at);
}

QRegion SelectFrame::moveRepaintArea()
{
    QRegion area(toolRect(m_cursorPos, 1.0));
    if (!m_selection.isNull())
        area += grownSelection().adjusted(-kHandleSide, -kHandleSide, kHandleSide, kHandleSide).united(sizeLabelRect());
    return area;
}

void SelectFrame::paintObjects(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect all = rect();
    painter->setCompositionMode(QPainter::CompositionMode_Clear);
    painter->fillRect(all, Qt::transparent);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);

    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, kDimAlpha));
    if (m_selection.isNull()) {
        painter->drawRect(all);
    } else {
        const QRect g = grownSelection();
        painter->drawRect(QRect(0, 0, width(), g.top()));
        painter->drawRect(QRect(0, g.bottom() + 1, width(), height() - g.bottom() - 1));
        painter->drawRect(QRect(0, g.top(), g.left(), g.height()));
        painter->drawRect(QRect(g.right() + 1, g.top(), width() - g.right() - 1, g.height()));
        if (m_frameMode == WaitingForArea) {
            painter->setBrush(QColor(0, 0, 0, m_selection.contains(m_cursorPos) ? kDimUnderCursorAlpha : kDimAlpha));
            painter->drawRect(m_selection);
        }
    }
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
        SelectionPainting::paintLabel(painter, UiPalette::selectAreaHint, m_cursorPos + kCursorLabelOffset);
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
    const QPoint at(centre.x() + qRound(kCursorLabelOffset.x() * scale), centre.y() + qRound(kCursorLabelOffset.y() * scale));
    return base.united(SelectionPainting::labelRect(UiPalette::selectAreaHint, at, scale));
}

void SelectFrame::updateCursor()
{
    if (m_frameMode == WaitingForArea || m_frameMode == SelectingArea) {
        const QRect square = Drawer::toolRect(m_cursorPos, 1.0);
        const QPoint centre(qRound(square.width() / 2.0), qRound(square.height() / 2.0));
        setCursor(SelectionPainting::crossCursor(square, centre, m_backdrop));
        return;
    }
    Drawer::updateCursor();
    if (m_drawingMode == 0 && !m_selection.contains(m_cursorPos) && !isCursorOverObject())
        setCursor(Qt::ArrowCursor);
}

#include "moc_SelectFrame.cpp"
