// What the capture overlay paints, and its cursors: the frozen picture, the dimming around the
// selection, its frame and handles, the annotations, the recording frame, the label at the
// cursor, the inverting crosshair and the typed keys shown during a recording.
#include "capture_frame/CaptureFrame.h"
#include "widgets/StyledWidget.h"

#include "capture_frame/InputFrameSizeLocker.h"
#include "capture_frame/drawer/PixelatorRectangle.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QBitmap>
#include <QDebug>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

extern bool g_captureFirstPaintPending;
extern int g_captureHandleSize;

namespace {

const QColor kRecordingFrameColor(0x1D9D22);
constexpr int kDimAlpha = 100;
constexpr int kDimUnderCursorAlpha = 66;
constexpr int kCursorLabelAlpha = 155;
const QPoint kCursorLabelOffset(25, -25);

QFont cursorLabelFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(UiMetrics::size(15));
    return font;
}

QRect cursorLabelRect(const QPoint& at)
{
    const QRect text = QFontMetrics(cursorLabelFont()).boundingRect(UiPalette::selectAreaHint);
    return QRect(at, QSize(text.width() + 10, text.height() + 2));
}

} // namespace

QRect CaptureFrame::toolRect(const QPoint& centre, double scale)
{
    const QRect base = Drawer::toolRect(centre, scale);
    if (m_mode == FrameMode::WaitingForArea)
        return base.united(cursorLabelRect(centre + kCursorLabelOffset));
    return base;
}

void CaptureFrame::paintEvent(QPaintEvent* event)
{
    if (g_captureFirstPaintPending) {
        g_captureFirstPaintPending = false;
        qDebug() << "CaptureFrame::paintEvent ignoring";
        event->accept();
        // Nothing else would ask for the real picture until the mouse moves.
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    QPainter painter(this);
    paintObjects(&painter);
    event->accept();
    if (!(isVideoCapture() && m_mode != FrameMode::Recording))
        emit framePainted(m_selection);
    if (m_timings.painted < 0 && m_timings.shown >= 0) {
        m_timings.paintMs = clock.elapsed();
        m_timings.painted = m_startClock.elapsed();
    }
}

void CaptureFrame::paintObjects(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->save();
    const QRect all = rect();

    if (m_mode == FrameMode::Recording || isVideoCapture()) {
        painter->setCompositionMode(QPainter::CompositionMode_Clear);
        painter->fillRect(all, Qt::transparent);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        const qreal ratio = m_screenPixmap.devicePixelRatio();
        if ((QSizeF(m_screenPixmap.size()) / ratio).toSize() != size())
            painter->fillRect(all, Qt::black);
        painter->drawPixmap(m_pictureOffset, m_screenPixmap);
    }

    if (m_mode != FrameMode::Recording) {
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
            if (m_mode == FrameMode::WaitingForArea) {
                const int alpha = m_selection.contains(m_cursorPos) ? kDimUnderCursorAlpha : kDimAlpha;
                painter->setBrush(QColor(0, 0, 0, alpha));
                painter->drawRect(m_selection);
            }
        }
    }

    if ((m_mode == FrameMode::WaitingForArea || m_mode == FrameMode::SelectingArea) && !m_selection.isNull())
        paintSelectionFrame(painter);

    switch (m_mode) {
    case FrameMode::SelectingArea:
        updateSelectionRectangle();
        placeSizeLocker();
        break;
    case FrameMode::AreaSelected:
    case FrameMode::AdjustingArea:
        if (m_handle != 0 && m_leftButtonDown)
            m_selection = draggedSelection(m_cursorPos);
        break;
    case FrameMode::Recording:
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(kRecordingFrameColor, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->drawRect(grownSelection());
        break;
    default:
        break;
    }

    if (m_mode != FrameMode::Recording) {
        Drawer::paintObjects(painter);
        if (m_mode == FrameMode::Annotating && m_drawingMode != 0)
            paintSelectionFrame(painter);
    }
    const bool selectTool = m_drawingMode == 0;
    if (m_mode == FrameMode::WaitingForArea) {
        placeSizeLocker();
        if (!m_screenshotsGallery || m_screenshotsGallery->isHidden())
            paintCursorLabel(painter, m_cursorPos + kCursorLabelOffset);
    } else if ((m_mode == FrameMode::AreaSelected || m_mode == FrameMode::AdjustingArea
                || (m_mode == FrameMode::Annotating && selectTool))
               && !m_capturing) {
        placeSizeLocker();
        paintHandles(painter);
    } else if (m_sizeLocker->isVisible() && !(m_mode == FrameMode::SelectingArea && selectTool)) {
        m_sizeLocker->hide();
    } else if (m_sizeLocker->isLocked()) {
        applyLockedSize();
    }

    painter->restore();
    m_lastPaintedCursorPos = m_cursorPos;
}

void CaptureFrame::paintSelectionFrame(QPainter* painter)
{
    const QRect g = grownSelection();
    painter->setBrush(Qt::NoBrush);
    QPen pen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter->setPen(pen);
    painter->drawRect(QRectF(g.left() - 0.5, g.top() - 0.5, g.width() + 1, g.height() + 1));
    pen.setColor(Qt::black);
    painter->setPen(pen);
    painter->drawRect(QRectF(g.left() - 1.5, g.top() - 1.5, g.width() + 3, g.height() + 3));
}

void CaptureFrame::paintHandles(QPainter* painter)
{
    paintSelectionFrame(painter);
    const QRect g = grownSelection();
    const int side = g_captureHandleSize;
    const int half = (side - 1) / 2;
    const int midX = qRound((g.left() + g.right()) / 2.0);
    const int midY = qRound((g.top() + g.bottom()) / 2.0);
    const QPoint points[] = {g.topLeft(), g.topRight(), g.bottomLeft(), g.bottomRight(),
                             {g.left(), midY}, {g.right(), midY}, {midX, g.top()}, {midX, g.bottom()}};
    painter->setPen(QPen(Qt::white, 0.87, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::black);
    for (const QPoint& point : points)
        painter->drawRect(QRect(point - QPoint(half, half), QSize(side, side)));
}

void CaptureFrame::paintCursorLabel(QPainter* painter, const QPoint& at)
{
    painter->setFont(cursorLabelFont());
    const QString text = UiPalette::selectAreaHint;
    const QRect r(at, QFontMetrics(cursorLabelFont()).boundingRect(text).size());
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, kCursorLabelAlpha));
    painter->drawRoundedRect(QRect(r.topLeft(), QSize(r.width() + 10, r.height() + 2)), UiMetrics::size(3),
                             UiMetrics::size(3));
    painter->setPen(Qt::white);
    painter->drawText(r.translated(5, 1), Qt::AlignCenter, text);
}

void CaptureFrame::placeSizeLocker()
{
    const QPoint place(m_selection.left(), m_selection.top() - m_sizeLocker->height() - UiMetrics::size(10));
    if (m_mode != FrameMode::WaitingForArea) {
        if (m_sizeLocker->pos() != place)
            m_sizeLocker->move(place);
        if (m_sizeLocker->isHidden())
            m_sizeLocker->show();
    } else if (isVideoCapture() && m_selection.isValid()) {
        if (m_sizeLocker->pos() != place)
            m_sizeLocker->move(place);
    } else if (m_sizeLocker->isVisible()) {
        m_sizeLocker->hide();
    }
    placeToolbars();
}

void CaptureFrame::updateCursor()
{
    switch (m_mode) {
    case FrameMode::WaitingForArea:
    case FrameMode::SelectingArea:
        updateCrossCursor();
        return;
    case FrameMode::Recording:
        setCursor(Qt::ArrowCursor);
        return;
    case FrameMode::AdjustingArea:
        Drawer::updateCursor();
        return;
    default:
        break;
    }
    if (m_mode == FrameMode::Annotating && m_drawingMode == 5 && !m_commandHeld) {
        updateCrossCursor();
        return;
    }
    Drawer::updateCursor();
    if (m_drawingMode == 0 && !m_selection.contains(m_cursorPos) && !isCursorOverObject())
        setCursor(Qt::ArrowCursor);
}

void CaptureFrame::updateCrossCursor()
{
    const QRect s = Drawer::toolRect(m_cursorPos, 1.0);
    QPixmap shape(s.size());
    shape.fill(Qt::black);
    QPoint centre(qRound(s.width() / 2.0), qRound(s.height() / 2.0));
    if (m_mode == FrameMode::SelectingArea && !m_selection.isNull()) {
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
    {
        QPainter painter(&shape);
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const int half = s.width() / 2;
        painter.drawLine(centre.x(), centre.y() - half, centre.x(), centre.y() + half);
        painter.drawLine(centre.x() - half, centre.y(), centre.x() + half, centre.y());
    }
    QPixmap cross(s.size());
    cross.fill(Qt::transparent);
    {
        QPainter painter(&cross);
        painter.setClipRegion(QRegion(shape.createMaskFromColor(Qt::black)));
        const qreal ratio = m_screenPixmap.devicePixelRatio();
        const QRect source(qRound(s.x() * ratio), qRound(s.y() * ratio), qRound(s.width() * ratio),
                           qRound(s.height() * ratio));
        painter.drawPixmap(QRect(QPoint(0, 0), s.size()), m_screenPixmap, source);
    }
    QImage image = cross.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0)
                line[x] = qRgb(255 - qRed(line[x]), 255 - qGreen(line[x]), 255 - qBlue(line[x]));
        }
    }
    setCursor(QCursor(QPixmap::fromImage(image), centre.x(), centre.y()));
}

void CaptureFrame::showTypedKeys(const QString& keys)
{
    if (keys.isEmpty() || !Globals::instance().settings()->showWhatItypeOnVideo())
        return;
    QLabel* label = m_keyboardDisplayLabel;
    label->setText(keys);
    label->adjustSize();
    const QSize text = label->size();
    const qreal ratio = devicePixelRatioF();
    const QSize logical(2 * text.width() + 2 * UiMetrics::size(5), 2 * text.height() + 2 * UiMetrics::size(2));
    QPixmap picture(logical * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 128));
        painter.drawRect(QRect(QPoint(0, 0), logical));
        QFont font = painter.font();
        font.setPixelSize(QFontInfo(font).pixelSize() * 2);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(QPoint(UiMetrics::size(5), UiMetrics::size(2)), logical), Qt::AlignTop | Qt::AlignLeft,
                         keys);
    }
    label->setPixmap(picture);
    label->resize(logical);
    const QPoint bottomCentre = mapToGlobal(QPoint(m_selection.center().x(), m_selection.bottom()));
    label->move(bottomCentre.x() - logical.width() / 2, bottomCentre.y() - logical.height());
    label->show();
    m_keyLabelTimer.start();
}

const QImage& CaptureFrame::pixelatorSource()
{
    if (m_pixelatorSource.isNull()) {
        const qreal ratio = m_screenPixmap.devicePixelRatio();
        if (m_screenPixmap.size() == size()) {
            m_pixelatorSource = m_screenPixmap.toImage();
        } else {
            const QSize logical(int(m_screenPixmap.width() / ratio), int(m_screenPixmap.height() / ratio));
            m_pixelatorSource = m_screenPixmap.scaled(logical, Qt::IgnoreAspectRatio, Qt::FastTransformation).toImage();
        }
    }
    return m_pixelatorSource;
}

void CaptureFrame::createPaintedObject()
{
    if (m_drawingMode != 5) {
        Drawer::createPaintedObject();
        return;
    }
    auto pixelator = std::make_shared<PixelatorRectangle>(&m_selection, QRect(m_currentPos, QSize(1, 1)),
                                                          pixelatorSource(), m_undoStack.index());
    addPaintedObject(std::move(pixelator));
}

QImage CaptureFrame::imageDisplay()
{
    qDebug() << "CaptureFrame::imageDisplay()" << size();
    QPixmap picture(size());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paintObjects(&painter);
    painter.end();
    return picture.toImage();
}
