#include "capture_frame/AreaOverlay.h"

#include "capture_frame/SelectionGeometry.h"
#include "capture_frame/SelectionPainting.h"
#include "capture_frame/WindowGoneWait.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "platform/DesktopGrab.h"
#include "platform/FrontmostApplication.h"
#include "shell/MainWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDebug>
#include <QPaintEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr int kDimAlpha = 100;
constexpr int kDimUnderCursorAlpha = 66;

} // namespace

AreaOverlay::AreaOverlay(int handleSide, QWidget* parent)
    : Drawer(parent)
    , m_handleSide(handleSide)
{
    connect(this, &Drawer::shiftKeyChanged, this, &AreaOverlay::onShiftChanged);
}

QRect AreaOverlay::coverScreens()
{
    m_nativeDesktop = ScreenUtils::nativeDesktopRect();
    const QRect native = m_nativeDesktop;
    // Qt maps a window's geometry with the ratio of the screen under its centre, from that
    // screen's top-left (which it keeps in device pixels): take the screen whose own mapping puts
    // the centre on it, so the window keeps that screen and its device pixels stay `native`.
    QList<QScreen*> screens = QGuiApplication::screens();
    std::stable_partition(screens.begin(), screens.end(), [&native](const QScreen* screen) {
        return ScreenUtils::nativeGeometry(screen).contains(native.center());
    });
    QRect chosen;
    for (const QScreen* screen : qAsConst(screens)) {
        const qreal ratio = screen->devicePixelRatio();
        const QPointF origin = screen->geometry().topLeft();
        const QPointF topLeft = origin + (QPointF(native.topLeft()) - origin) / ratio;
        const QRect logical(topLeft.toPoint(), QSize(qCeil(native.width() / ratio), qCeil(native.height() / ratio)));
        if (chosen.isNull())
            chosen = logical;
        if (QGuiApplication::screenAt(logical.center()) == screen) {
            chosen = logical;
            break;
        }
    }
    if (chosen.isNull())
        chosen = ScreenUtils::virtualDesktopRect();
    if (geometry() != chosen)
        setGeometry(chosen);
    return chosen;
}

QRect AreaOverlay::toOverlay(const QRect& native) const
{
    const qreal ratio = devicePixelRatioF();
    const QPointF topLeft = QPointF(native.topLeft() - m_nativeDesktop.topLeft()) / ratio;
    const QPointF bottomRight = QPointF(native.topLeft() - m_nativeDesktop.topLeft() + QPoint(native.width(), native.height())) / ratio;
    return QRectF(topLeft, bottomRight).toAlignedRect();
}

QRect AreaOverlay::screenRect(const QScreen* screen) const
{
    return screen ? toOverlay(ScreenUtils::nativeGeometry(screen)) : QRect();
}

QRect AreaOverlay::availableScreenRect(const QScreen* screen) const
{
    return screen ? toOverlay(ScreenUtils::nativeAvailableGeometry(screen)) : QRect();
}

bool AreaOverlay::onScreens(const QRect& rect) const
{
    return onScreensTest()(rect);
}

std::function<bool(const QRect&)> AreaOverlay::onScreensTest() const
{
    QVector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screenRect(screen));
    return [screens](const QRect& rect) {
        for (const QPoint& corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
            if (std::none_of(screens.cbegin(), screens.cend(), [&corner](const QRect& s) { return s.contains(corner); }))
                return false;
        }
        return true;
    };
}

QRect AreaOverlay::recordableArea(const QRect& area, Qt::Edges moving) const
{
    if (!area.isValid() || area.isEmpty())
        return area;
    return SelectionGeometry::evenDeviceSize(area, devicePixelRatioF(), onScreensTest(), moving);
}

QPoint AreaOverlay::pointerPosition() const
{
    // Qt maps a global position through the screen it lies on, as the window's pixels do.
    return mapFromGlobal(QCursor::pos());
}

QRect AreaOverlay::grownSelection() const
{
    if (m_selection.isNull())
        return QRect();
    if (m_grownFor != m_selection || m_grown.isNull()) {
        m_grownFor = m_selection;
        m_grown = m_selection.adjusted(-2, -2, 2, 2);
    }
    return m_grown;
}

void AreaOverlay::updateHandleUnderCursor(const QPoint& p)
{
    const int old = m_handle;
    const int c = m_handleSide;
    const int h = (c - 1) / 2;
    const QRect g = grownSelection();
    const int w = m_selection.width();
    const int hh = m_selection.height();
    // Corner squares first, then the edge strips, which stop short of the far corner's square.
    const QRect areas[] = {
        QRect(g.left() - h, g.top() - h, c, c),
        QRect(g.right() - h, g.top() - h, c, c),
        QRect(g.left() - h, g.bottom() - h, c, c),
        QRect(g.right() - h, g.bottom() - h, c, c),
        QRect(QPoint(g.left() - h, g.top() - h + c - 1), QPoint(g.left() - h + c - 1, g.top() - h + hh - 2)),
        QRect(QPoint(g.right() - h, g.top() - h + c - 1), QPoint(g.right() - h + c - 1, g.top() - h + hh - 2)),
        QRect(QPoint(g.left() - h + c - 1, g.top() - h), QPoint(g.left() - h + w - 2, g.top() - h + c - 1)),
        QRect(QPoint(g.left() - h + c - 1, g.bottom() - h), QPoint(g.left() - h + w - 2, g.bottom() - h + c - 1)),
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
            setCursor(Qt::SizeAllCursor);
            m_handle = 9;
        }
        updateCursor();
    }
    if (m_handle != old && m_handle == 9 && !areaMovesFromInside()) {
        setCursor(Qt::ArrowCursor);
        m_handle = 0;
        updateCursor();
    }
    if (m_handle != old)
        qDebug() << "corner changed from" << old << "to" << m_handle;
}

QPoint AreaOverlay::axisLockedPoint(const QPoint& p)
{
    if (!m_shiftHeld)
        return p;
    QPoint point = p;
    const QPoint fromPress = p - m_pressPoint;
    m_selectionAxisLock = std::abs(fromPress.x()) > std::abs(fromPress.y()) ? 1 : 2;
    if (m_selectionAxisLock == 1) {
        point.setY(m_pressPoint.y());
        setCursor(Qt::SizeHorCursor);
    } else {
        point.setX(m_pressPoint.x());
        setCursor(Qt::SizeVerCursor);
    }
    return point;
}

void AreaOverlay::onShiftChanged()
{
    if (m_selectionAxisLock == 0)
        return;
    QPoint point;
    if (m_shiftHeld) {
        if (m_selectionAxisLock == 2) {
            m_cursorPos.setX(m_pressPoint.x());
            setCursor(Qt::SizeVerCursor);
        } else {
            m_cursorPos.setY(m_pressPoint.y());
            setCursor(Qt::SizeHorCursor);
        }
        point = m_cursorPos;
    } else {
        setCursor(Qt::SizeAllCursor);
        // The canvas's own position, already in overlay coordinates.
        point = m_currentPos;
    }
    m_selection = draggedSelection(point);
    update();
}

QRect AreaOverlay::cursorLabelRect(const QRect& label, const QPoint& cursor, const QVector<QRect>& covering) const
{
    QRect screen = rect();
    for (const QScreen* candidate : QGuiApplication::screens()) {
        const QRect r = screenRect(candidate);
        if (r.contains(cursor)) {
            screen = r;
            break;
        }
    }
    const auto keptOnScreen = [&](QRect placed) {
        placed.moveLeft(qMax(screen.left(), qMin(placed.left(), screen.right() + 1 - placed.width())));
        placed.moveTop(qMax(screen.top(), qMin(placed.top(), screen.bottom() + 1 - placed.height())));
        return placed;
    };
    // Mirrored about the pointer, so the label never comes to lie under it.
    const auto mirroredLeft = [&](QRect placed) {
        placed.moveRight(2 * cursor.x() - label.left());
        return placed;
    };
    const auto mirroredDown = [&](QRect placed) {
        placed.moveTop(2 * cursor.y() - label.bottom());
        return placed;
    };
    QRect usual = label;
    if (usual.right() > screen.right())
        usual = mirroredLeft(usual);
    if (usual.top() < screen.top())
        usual = mirroredDown(usual);
    usual = keptOnScreen(usual);
    const auto clear = [&](const QRect& placed) {
        for (const QRect& cover : covering) {
            if (placed.intersects(cover))
                return false;
        }
        return true;
    };
    if (clear(usual))
        return usual;

    // Cut by a control: the other sides of the pointer, then just beside each control.
    QVector<QRect> candidates{mirroredLeft(label), mirroredDown(label), mirroredDown(mirroredLeft(label))};
    for (const QRect& cover : covering) {
        QRect above = usual;
        above.moveBottom(cover.top() - 1);
        QRect below = usual;
        below.moveTop(cover.bottom() + 1);
        QRect left = usual;
        left.moveRight(cover.left() - 1);
        QRect right = usual;
        right.moveLeft(cover.right() + 1);
        candidates << above << below << left << right;
    }
    QRect best = usual;
    int bestDistance = std::numeric_limits<int>::max();
    for (const QRect& candidate : qAsConst(candidates)) {
        const QRect placed = keptOnScreen(candidate);
        if (!clear(placed) || placed.adjusted(-2, -2, 2, 2).contains(cursor))
            continue;
        const int distance = (placed.topLeft() - usual.topLeft()).manhattanLength();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = placed;
        }
    }
    return best;
}

QPixmap AreaOverlay::grabDesktop() const
{
    // The window's device pixels are the screens' own: each screen's pixels go into the picture
    // one to one, whatever its ratio, and the picture paints at the window's ratio.
    return DesktopGrab::instance().grabDevicePixels(ScreenUtils::nativeDesktopRect(), devicePixelRatioF());
}

void AreaOverlay::paintPicture(QPainter* painter, const QPixmap& picture, const QPoint& offset) const
{
    const qreal ratio = picture.devicePixelRatio();
    if (picture.isNull() || (QSizeF(picture.size()) / ratio).toSize() != size() || !offset.isNull())
        painter->fillRect(rect(), Qt::black);
    painter->drawPixmap(offset, picture);
}

void AreaOverlay::paintDimming(QPainter* painter, bool offered)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, kDimAlpha));
    if (m_selection.isNull()) {
        painter->drawRect(rect());
        return;
    }
    const QRect g = grownSelection();
    painter->drawRect(QRect(0, 0, width(), g.top()));
    painter->drawRect(QRect(0, g.bottom() + 1, width(), height() - g.bottom() - 1));
    painter->drawRect(QRect(0, g.top(), g.left(), g.height()));
    painter->drawRect(QRect(g.right() + 1, g.top(), width() - g.right() - 1, g.height()));
    if (offered) {
        painter->setBrush(QColor(0, 0, 0, m_selection.contains(m_cursorPos) ? kDimUnderCursorAlpha : kDimAlpha));
        painter->drawRect(m_selection);
    }
}

QRegion AreaOverlay::moveRepaintArea()
{
    QRegion area(toolRect(m_cursorPos, 1.0));
    if (!m_selection.isNull())
        area += grownSelection().adjusted(-m_handleSide, -m_handleSide, m_handleSide, m_handleSide).united(sizeLabelRect());
    return area;
}

bool AreaOverlay::skipPaintAfterStart(QPaintEvent* event)
{
    if (!m_skipNextPaint)
        return false;
    m_skipNextPaint = false;
    qDebug().noquote() << QStringLiteral("%1::paintEvent ignoring").arg(QString::fromLatin1(metaObject()->className()));
    event->accept();
    // Nothing else would ask for the real picture until the mouse moves.
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
    return true;
}

void AreaOverlay::showWhenFrontmostKnown(std::function<bool(const QString&)> known, std::function<void()> shown)
{
    const auto showNow = [this, shown] {
        setFocus(Qt::OtherFocusReason);
        show();
        grabKeyboard();
        raise();
        activateWindow();
        if (shown)
            shown();
    };
    frontmostApplicationName(this, [this, known, showNow](const QString& name) {
        m_retakeBeforeShow = false;
        if (known && !known(name))
            return;
        if (!m_retakeBeforeShow || !m_windowGone) {
            showNow();
            return;
        }
        m_windowGone->whenGone([this, showNow] {
            m_windowGone->deleteLater();
            if (m_closeAllowed)
                return; // closed meanwhile
            retakeFrozenPicture();
            showNow();
        });
    });
}

void AreaOverlay::minimiseMainWindowUnless(const QString& frontmost)
{
    QWidget* main = Globals::instance().mainWindow();
    if (!main || main->isMinimized() || !main->isVisible() || frontmost == QLatin1String("tovi"))
        return;
    // The picture of the screens was taken with the window on them.
    m_retakeBeforeShow = !m_liveDesktop;
    if (m_retakeBeforeShow) {
        if (m_windowGone)
            m_windowGone->cancel();
        m_windowGone = new WindowGoneWait(main, ScreenUtils::nativeDesktopRect().topLeft(),
                                          [this] { return grabDesktop(); }, this);
    }
    main->showMinimized();
}

bool AreaOverlay::desktopChanged(const QRect& desktop, QRect& last)
{
    m_screenChanged = desktop != last;
    if (m_screenChanged)
        qInfo() << "screen geometry since last grab has changed from" << last << "to" << desktop;
    last = desktop;
    return m_screenChanged;
}

void AreaOverlay::setCrossCursor(const QPixmap& picture, bool towardsNearestCorner)
{
    const QRect s = Drawer::toolRect(m_cursorPos, 1.0);
    QPoint centre(qRound(s.width() / 2.0), qRound(s.height() / 2.0));
    if (towardsNearestCorner && !m_selection.isNull()) {
        const QPoint corners[] = {m_selection.topLeft(), m_selection.topRight(), m_selection.bottomRight(),
                                  m_selection.bottomLeft()};
        const QPoint offsets[] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
        int nearest = 0;
        double best = -1;
        for (int i = 0; i < 4; ++i) {
            const QPoint d = corners[i] - m_cursorPos;
            const double distance = std::hypot(d.x(), d.y());
            if (best < 0 || distance < best) {
                best = distance;
                nearest = i;
            }
        }
        centre += offsets[nearest];
    }
    setCursor(SelectionPainting::crossCursor(s, centre, picture));
}

void AreaOverlay::updateCanvasCursor()
{
    Drawer::updateCursor();
    if (m_drawingMode == 0 && !m_selection.contains(m_cursorPos) && !isCursorOverObject())
        setCursor(Qt::ArrowCursor);
}

void AreaOverlay::closeEvent(QCloseEvent* event)
{
    if (!m_closeAllowed) {
        event->ignore();
        return;
    }
    // A wait for the main window of a start that never came up must not bring it up later.
    if (m_windowGone)
        m_windowGone->cancel();
    Drawer::closeEvent(event);
}

#include "moc_AreaOverlay.cpp"
