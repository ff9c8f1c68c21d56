// What the capture overlay paints, and its cursors: the frozen picture, the dimming around the
// selection, its frame and handles, the annotations, the recording frame, the label at the
// cursor, the inverting crosshair and the typed keys shown during a recording.
#include "capture_frame/CaptureFrame.h"
#include "widgets/StyledWidget.h"
#include "widgets/StyledWidget2.h"

#include "capture_frame/InputFrameSizeLocker.h"
#include "capture_frame/SelectionPainting.h"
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


namespace {

const QColor kRecordingFrameColor(0x1D9D22);
const QPoint kCursorLabelOffset(25, -25);

} // namespace

QRect CaptureFrame::toolRect(const QPoint& centre, double scale)
{
    const QRect base = Drawer::toolRect(centre, scale);
    if (m_mode == FrameMode::WaitingForArea)
        return base.united(cursorLabelBox(centre));
    return base;
}

void CaptureFrame::paintEvent(QPaintEvent* event)
{
    if (skipPaintAfterStart(event))
        return;
    QElapsedTimer clock;
    clock.start();
    QPainter painter(this);
    paintObjects(&painter);
    event->accept();
    if (!(isVideoCapture() && m_mode != FrameMode::Recording))
        emit framePainted(m_selection);
    if (m_timings.painted < 0 && m_timings.shown >= 0) {
        m_timings.paintMs = clock.nsecsElapsed() / 1e6;
        m_timings.painted = m_startClock.nsecsElapsed() / 1e6;
    }
}

void CaptureFrame::paintObjects(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->save();
    const QRect all = rect();

    // A recording's overlay is click-through and shows only its frame and controls; a video area
    // is picked over the live desktop where it shows through, else over the frozen picture.
    if (m_mode == FrameMode::Recording || (isVideoCapture() && liveDesktop())) {
        painter->setCompositionMode(QPainter::CompositionMode_Clear);
        painter->fillRect(all, Qt::transparent);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        paintPicture(painter, m_screenPixmap, m_pictureOffset);
    }

    // A picture rendered for output holds the screens and the annotations only: no dimming,
    // frame, handles or labels of the overlay.
    const bool output = m_capturing;
    if (m_mode != FrameMode::Recording && !output)
        paintDimming(painter, m_mode == FrameMode::WaitingForArea);

    if ((m_mode == FrameMode::WaitingForArea || m_mode == FrameMode::SelectingArea) && !m_selection.isNull() && !output)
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
        if (m_mode == FrameMode::Annotating && m_drawingMode != 0 && !output)
            paintSelectionFrame(painter);
    }
    const bool selectTool = m_drawingMode == 0;
    if (m_mode == FrameMode::WaitingForArea) {
        placeSizeLocker();
        if (!output && (!m_screenshotsGallery || m_screenshotsGallery->isHidden()))
            paintCursorLabel(painter, m_cursorPos);
    } else if ((m_mode == FrameMode::AreaSelected || m_mode == FrameMode::AdjustingArea
                || (m_mode == FrameMode::Annotating && selectTool))
               && !output) {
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
    SelectionPainting::paintFrame(painter, grownSelection());
}

void CaptureFrame::paintHandles(QPainter* painter)
{
    SelectionPainting::paintHandles(painter, grownSelection(), handleSide());
}

void CaptureFrame::paintCursorLabel(QPainter* painter, const QPoint& cursor)
{
    SelectionPainting::paintLabel(painter, UiPalette::selectAreaHint, cursorLabelBox(cursor).topLeft());
}

QRect CaptureFrame::cursorLabelBox(const QPoint& cursor) const
{
    QVector<QRect> covering;
    for (const QWidget* control : {static_cast<const QWidget*>(m_controlsWidget), static_cast<const QWidget*>(m_cancelWidget),
                                   static_cast<const QWidget*>(m_openGallery)}) {
        if (control && control->isVisible())
            covering.append(control->geometry());
    }
    const QRect label = SelectionPainting::labelRect(UiPalette::selectAreaHint, cursor + kCursorLabelOffset);
    return cursorLabelRect(label, cursor, covering);
}

void CaptureFrame::placeSizeLocker()
{
    const bool shown = m_mode != FrameMode::WaitingForArea;
    if (!shown && !(isVideoCapture() && m_selection.isValid())) {
        if (m_sizeLocker->isVisible())
            m_sizeLocker->hide();
        placeToolbars();
        return;
    }
    // The toolbars first: the entry keeps clear of them.
    placeToolbars();
    const QPoint place = sizeLockerPlace();
    if (m_sizeLocker->pos() != place)
        m_sizeLocker->move(place);
    if (shown && m_sizeLocker->isHidden())
        m_sizeLocker->show();
}

void CaptureFrame::updateCursor()
{
    switch (m_mode) {
    case FrameMode::WaitingForArea:
    case FrameMode::SelectingArea:
        setCrossCursor(m_screenPixmap, m_mode == FrameMode::SelectingArea);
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
        setCrossCursor(m_screenPixmap, false);
        return;
    }
    updateCanvasCursor();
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
            // Averaged, not sampled: a sample keeps one device pixel of every few unchanged, and a
            // block averaged from those alone lets fine detail (small text, a pattern) through.
            m_pixelatorSource = m_screenPixmap.scaled(logical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).toImage();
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
