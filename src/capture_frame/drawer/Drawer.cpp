#include "capture_frame/drawer/Drawer.h"

#include "capture_frame/drawer/Arrow.h"
#include "capture_frame/drawer/ColoredRectangle.h"
#include "capture_frame/drawer/Line.h"
#include "capture_frame/drawer/PaintedText.h"
#include "capture_frame/drawer/Polyline.h"
#include "capture_frame/drawer/commands/AddCommand.h"
#include "capture_frame/drawer/commands/ChangeColorCommand.h"
#include "capture_frame/drawer/commands/ChangeDrawingModeCommand.h"
#include "capture_frame/drawer/commands/ChangeLineWidthCommand.h"
#include "capture_frame/drawer/commands/DeleteCommand.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "widgets/UiMetrics.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

Drawer::Drawer(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_minLineWidth(UiMetrics::size(1))
    , m_maxLineWidth(UiMetrics::size(25))
{
    connect(this, &Drawer::changed, this, [this] { selectPaintedObject(); }, Qt::DirectConnection);
    connect(this, &Drawer::changed, this, &Drawer::updateCursor);
    updateTools();
    KeyMouseEventsTracker* tracker = KeyMouseEventsTracker::instance();
    connect(tracker, &KeyMouseEventsTracker::keyPressed, this, &Drawer::onHookKeyPressed);
    connect(tracker, &KeyMouseEventsTracker::keyReleased, this, &Drawer::onHookKeyReleased);
}

Drawer::~Drawer()
{
    // The commands hold a pointer to the canvas; they go before the rest of it.
    m_undoStack.clear();
}

QRect Drawer::toolRect(const QPoint& centre, double scale)
{
    const int side = PaintedObject::roundHalfAway(32 * scale);
    const int half = int(std::trunc(32 * scale)) / 2;
    return QRect(centre.x() - half, centre.y() - half, side, side);
}

void Drawer::paintObjects(QPainter* painter)
{
    // Only objects that reach into the region being repainted: stroking all of a thousand
    // objects for a small update costs several frames.
    QRect area;
    if (painter->device() == this && m_paintEventRect.isValid())
        area = m_paintEventRect;
    else if (painter->hasClipping())
        area = painter->clipBoundingRect().toAlignedRect();
    const auto visible = [&area](const PaintedObjectPtr& object) {
        return !area.isValid() || object->paintRect().intersects(area);
    };
    painter->save();
    for (const PaintedObjectPtr& object : qAsConst(m_paintedObjects)) {
        if (object->type() == 5 && visible(object))
            object->paint(painter);
    }
    for (const PaintedObjectPtr& object : qAsConst(m_paintedObjects)) {
        if (object->type() != 5 && visible(object))
            object->paint(painter);
    }
    painter->restore();
}

bool Drawer::event(QEvent* event)
{
    if (event->type() != QEvent::Paint)
        return QWidget::event(event);
    m_paintEventRect = static_cast<QPaintEvent*>(event)->rect();
    const bool handled = QWidget::event(event);
    m_paintEventRect = QRect();
    return handled;
}

void Drawer::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    paintObjects(&painter);
    event->accept();
}

void Drawer::repaintObject(const PaintedObject* object, const QRect& before)
{
    update(before.united(object->paintRect()));
}

PaintedObjectPtr Drawer::objectAt(const QPoint& point) const
{
    for (auto it = m_paintedObjects.crbegin(); it != m_paintedObjects.crend(); ++it) {
        if ((*it)->type() != 5 && (*it)->contains(point))
            return *it;
    }
    for (auto it = m_paintedObjects.crbegin(); it != m_paintedObjects.crend(); ++it) {
        if ((*it)->type() == 5 && (*it)->contains(point))
            return *it;
    }
    return PaintedObjectPtr();
}

bool Drawer::isCursorOverObject() const
{
    return std::any_of(m_paintedObjects.crbegin(), m_paintedObjects.crend(),
                       [this](const PaintedObjectPtr& object) { return object->contains(m_currentPos); });
}

PaintedObjectPtr Drawer::drawnObject() const
{
    PaintedObjectPtr object = m_drawnObject.lock();
    if (object && !m_paintedObjects.contains(object))
        return PaintedObjectPtr();
    return object;
}

void Drawer::createPaintedObject()
{
    const QPoint p = m_currentPos;
    PaintedObjectPtr object;
    switch (m_drawingMode) {
    case 1:
        object = std::make_shared<ColoredRectangle>(QRect(p, p), m_rectangleColor, m_rectangleLineWidth);
        break;
    case 2:
        object = std::make_shared<Arrow>(p, p, m_arrowColor, m_arrowLineWidth);
        break;
    case 3:
        object = std::make_shared<PaintedText>(p, QString(), m_textSize, m_textColor);
        selectPaintedObject(object);
        break;
    case 4:
        object = std::make_shared<Line>(p, p, m_lineColor, m_lineWidth);
        break;
    case 6:
        object = std::make_shared<Polyline>(p, p, m_polylineColor, m_polylineWidth);
        break;
    default:
        return;
    }
    addPaintedObject(std::move(object));
}

void Drawer::addPaintedObject(PaintedObjectPtr object)
{
    const PaintedObject* raw = object.get();
    connect(raw, &PaintedObject::requestRepaint, this, [this, raw] { update(raw->paintRect()); });
    m_drawnObject = object;
    m_undoStack.push(new AddCommand(this, std::move(object)));
    emit newPaintedObject();
}

bool Drawer::storeWidth(int& member, int requested, int minimum, int maximum)
{
    if (requested == member)
        return false;
    member = std::clamp(requested, minimum, std::max(minimum, maximum));
    return true;
}

void Drawer::setRectangleColor(const QColor& color)
{
    if (color == m_rectangleColor)
        return;
    m_rectangleColor = color;
    Globals::instance().settings()->setRectangleColor(color);
    emit rectangleColorChanged(color);
    emit changed();
}

void Drawer::setArrowColor(const QColor& color)
{
    if (color == m_arrowColor)
        return;
    m_arrowColor = color;
    Globals::instance().settings()->setArrowColor(color);
    emit arrowColorChanged(color);
    emit changed();
}

void Drawer::setTextColor(const QColor& color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    Globals::instance().settings()->setTextColor(color);
    emit textColorChanged(color);
    emit changed();
}

void Drawer::setLineColor(const QColor& color)
{
    if (color == m_lineColor)
        return;
    m_lineColor = color;
    Globals::instance().settings()->setLineColor(color);
    emit lineColorChanged(color);
    emit changed();
}

void Drawer::setPolylineColor(const QColor& color)
{
    if (color == m_polylineColor)
        return;
    m_polylineColor = color;
    Globals::instance().settings()->setPolylineColor(color);
    emit polylineColorChanged(color);
    emit changed();
}

void Drawer::setRectangleLineWidth(int width)
{
    if (!storeWidth(m_rectangleLineWidth, width, m_minLineWidth, m_maxLineWidth))
        return;
    Globals::instance().settings()->setRectangleLineWidth(m_rectangleLineWidth);
    emit rectangleLineWidthChanged(m_rectangleLineWidth);
    emit changed();
}

void Drawer::setArrowLineWidth(int width)
{
    if (!storeWidth(m_arrowLineWidth, width, m_minLineWidth, 3 * m_maxLineWidth))
        return;
    if (m_leftButtonDown) {
        if (const PaintedObjectPtr drawn = drawnObject()) {
            const QRect before = drawn->paintRect();
            drawn->setLineWidth(m_arrowLineWidth);
            repaintObject(drawn.get(), before);
        }
    }
    Globals::instance().settings()->setArrowLineWidth(m_arrowLineWidth);
    emit arrowLineWidthChanged(m_arrowLineWidth);
    emit changed();
}

void Drawer::setLineWidth(int width)
{
    if (!storeWidth(m_lineWidth, width, m_minLineWidth, m_maxLineWidth))
        return;
    Globals::instance().settings()->setLineWidth(m_lineWidth);
    emit lineWidthChanged(m_lineWidth);
    emit changed();
}

void Drawer::setPolylineWidth(int width)
{
    if (!storeWidth(m_polylineWidth, width, m_minLineWidth, m_maxLineWidth))
        return;
    Globals::instance().settings()->setPolylineWidth(m_polylineWidth);
    emit polylineWidthChanged(m_polylineWidth);
    emit changed();
}

void Drawer::setTextSize(int size)
{
    if (!storeWidth(m_textSize, size, m_minTextSize, m_maxTextSize))
        return;
    Globals::instance().settings()->setTextSize(m_textSize);
    emit textSizeChanged(m_textSize);
}

void Drawer::setDrawingMode(int mode)
{
    if (mode == m_drawingMode)
        return;
    m_drawingMode = mode;
    emit changed();
    emit drawingModeChanged();
}

void Drawer::removeLastObject()
{
    if (!m_paintedObjects.isEmpty())
        m_paintedObjects.removeLast();
    emit changed();
}

void Drawer::deleteObject(const PaintedObjectPtr& object)
{
    m_undoStack.push(new DeleteCommand(this, object));
}

void Drawer::updateTools()
{
    Settings* settings = Globals::instance().settings();
    setRectangleColor(settings->rectangleColor());
    setArrowColor(settings->arrowColor());
    setTextColor(settings->textColor());
    setLineColor(settings->lineColor());
    setPolylineColor(settings->polylineColor());
    setArrowLineWidth(settings->arrowLineWidth());
    setRectangleLineWidth(settings->rectangleLineWidth());
    setLineWidth(settings->lineWidth());
    setPolylineWidth(settings->polylineWidth());
    setTextSize(settings->textSize());
}

void Drawer::changeTextSize(int size)
{
    if (size != m_textSize)
        m_undoStack.push(new ChangeLineWidthCommand(this, m_textSize, size));
}

void Drawer::changeLineColor(const QColor& color)
{
    if (color != m_lineColor)
        m_undoStack.push(new ChangeColorCommand(this, m_lineColor, color));
}

void Drawer::changeLineWidth(int width)
{
    if (width != m_lineWidth)
        m_undoStack.push(new ChangeLineWidthCommand(this, m_lineWidth, width));
}

void Drawer::changeRectangleLineWidth(int width)
{
    if (width != m_rectangleLineWidth)
        m_undoStack.push(new ChangeLineWidthCommand(this, m_rectangleLineWidth, width));
}

void Drawer::changeArrowLineWidth(int width)
{
    if (width != m_arrowLineWidth)
        m_undoStack.push(new ChangeLineWidthCommand(this, m_arrowLineWidth, width));
}

void Drawer::changePolylineWidth(int width)
{
    if (width != m_polylineWidth)
        m_undoStack.push(new ChangeLineWidthCommand(this, m_polylineWidth, width));
}

void Drawer::changeRectangleColor(const QColor& color)
{
    if (color != m_rectangleColor)
        m_undoStack.push(new ChangeColorCommand(this, m_rectangleColor, color));
}

void Drawer::changeArrowColor(const QColor& color)
{
    if (color != m_arrowColor)
        m_undoStack.push(new ChangeColorCommand(this, m_arrowColor, color));
}

void Drawer::changeTextColor(const QColor& color)
{
    if (color != m_textColor)
        m_undoStack.push(new ChangeColorCommand(this, m_textColor, color));
}

void Drawer::changePolylineColor(const QColor& color)
{
    if (color != m_polylineColor)
        m_undoStack.push(new ChangeColorCommand(this, m_polylineColor, color));
}

void Drawer::changeDrawingMode(int mode)
{
    m_undoStack.push(new ChangeDrawingModeCommand(this, m_drawingMode, mode));
}

void Drawer::adjustToolsize(int delta)
{
    switch (m_drawingMode) {
    case 1:
        if (delta != 0)
            setRectangleLineWidth(m_rectangleLineWidth + delta);
        break;
    case 2:
        setArrowLineWidth(m_arrowLineWidth + delta);
        break;
    case 3:
        if (delta != 0) {
            setTextSize(m_textSize + delta);
            if (PaintedText* text = selectedText()) {
                const QRect before = text->paintRect();
                text->setPixelSize(m_textSize);
                repaintObject(text, before);
            }
        }
        break;
    case 4:
        if (delta != 0)
            setLineWidth(m_lineWidth + delta);
        break;
    case 6:
        if (delta != 0)
            setPolylineWidth(m_polylineWidth + delta);
        break;
    default:
        break;
    }
    updateCursor();
}

PaintedText* Drawer::selectedText() const
{
    if (m_selectedObject && m_selectedObject->type() == 3)
        return static_cast<PaintedText*>(m_selectedObject.get());
    return nullptr;
}

void Drawer::selectPaintedObject(PaintedObjectPtr object)
{
    if (m_selectedObject)
        m_selectedObject->setSelected(false);
    if (object)
        object->setSelected(true);
    const bool isText = object && object->type() == 3;
    if (isText && !m_commandHeld && m_leftButtonDown) {
        setDrawingMode(3);
        grabKeyboard();
    } else if (!object || isText) {
        m_textEditing = false;
    }
    m_selectedObject = object;
    update();
    emit selectedObjectChanged();
}

void Drawer::hoverPaintedObject(PaintedObjectPtr object)
{
    if (m_hoveredObject)
        m_hoveredObject->setHovered(false);
    if (m_selectedObject)
        m_selectedObject->setHovered(false);
    if (object)
        object->setHovered(true);
    m_hoveredObject = std::move(object);
    update();
}

void Drawer::reset()
{
    setDrawingMode(0);
    selectPaintedObject();
    m_hoveredObject.reset();
    m_grabbedObject.reset();
    m_drawnObject.reset();
    m_paintedObjects.clear();
    m_undoStack.clear();
    releaseKeyboard();
}

void Drawer::setCursorShape(Qt::CursorShape shape)
{
    if (cursor().shape() != shape)
        setCursor(shape);
}

void Drawer::updateCursor()
{
    const int mode = m_drawingMode;
    if (mode == 3 && !m_commandHeld) {
        setCursorShape(Qt::IBeamCursor);
        return;
    }
    if (mode == 0 || (m_commandHeld && m_mode == 5)) {
        if (isCursorOverObject())
            setCursorShape(m_leftButtonDown ? Qt::ClosedHandCursor : Qt::PointingHandCursor);
        return;
    }
    if (mode == 2 && m_leftButtonDown) {
        setCursorShape(Qt::BlankCursor);
    } else if (mode == 5) {
        setCursorShape(Qt::CrossCursor);
    } else {
        const QPixmap marker = toolCursorPixmap();
        setCursor(QCursor(marker, marker.width() / 2, marker.height() / 2));
    }
}

QPixmap Drawer::toolCursorPixmap()
{
    const int side = PaintedObject::roundHalfAway(UiMetrics::basePixelSize * 96 / 15.0);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintToolMarker(&painter, side, true);
    return pixmap;
}

void Drawer::paintToolMarker(QPainter* painter, int side, bool outline)
{
    double radius = 0;
    QColor color;
    switch (m_drawingMode) {
    case 1:
        radius = m_rectangleLineWidth / 2.0;
        color = m_rectangleColor;
        break;
    case 2:
        radius = m_arrowLineWidth / 2.0;
        color = m_arrowColor;
        break;
    case 4:
        radius = m_lineWidth / 2.0;
        color = m_lineColor;
        break;
    case 6:
        radius = m_polylineWidth / 2.0;
        color = m_polylineColor;
        break;
    default:
        break;
    }
    const QPointF centre(side / 2.0, side / 2.0);
    painter->save();
    if (outline) {
        painter->setPen(QPen(Qt::black));
        painter->setBrush(Qt::transparent);
        painter->drawEllipse(centre, radius + 0.75, radius + 0.75);
    }
    QPen pen(color);
    pen.setWidthF(2 * radius);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(color);
    painter->drawPoint(centre);
    painter->restore();
}

#include "moc_Drawer.cpp"
