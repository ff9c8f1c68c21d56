#include "kits/WidgetRenderer.h"

#include <QPainter>

namespace QtAV {

WidgetRenderer::WidgetRenderer(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

WidgetRenderer::~WidgetRenderer() = default;

void WidgetRenderer::present(const QVideoFrame& frame)
{
    m_frame = frame;
    ++m_frameCount;
    m_sincePresent.start();
    update();
    emit frameArrived();
}

void WidgetRenderer::clear()
{
    m_frame = QVideoFrame();
    update();
}

void WidgetRenderer::setDisplayTransform(const QTransform& turn)
{
    if (turn == m_turn)
        return;
    m_turn = turn;
    update();
}

QImage WidgetRenderer::currentImage() const
{
    QVideoFrame frame(m_frame);
    if (!frame.isValid() || !frame.map(QAbstractVideoBuffer::ReadOnly))
        return {};
    const QImage image(frame.bits(), frame.width(), frame.height(), frame.bytesPerLine(),
                       QVideoFrame::imageFormatFromPixelFormat(frame.pixelFormat()));
    QImage copy = m_turn.isIdentity() ? image.copy() : image.transformed(m_turn);
    frame.unmap();
    return copy;
}

QRect WidgetRenderer::pictureRect() const
{
    if (!m_frame.isValid() || m_frame.width() <= 0 || m_frame.height() <= 0)
        return {};
    const QSize shown = m_turn.m11() == 0 ? m_frame.size().transposed() : m_frame.size();
    QSize size = shown.scaled(this->size(), Qt::KeepAspectRatio);
    if (m_maximumScale > 0) {
        const QSize largest(qRound(shown.width() * m_maximumScale), qRound(shown.height() * m_maximumScale));
        if (largest.width() <= size.width() && largest.height() <= size.height())
            size = largest;
    }
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void WidgetRenderer::setMaximumScale(qreal scale)
{
    m_maximumScale = scale;
    update();
}

void WidgetRenderer::paintEvent(QPaintEvent*)
{
    QVideoFrame frame(m_frame);
    if (!frame.isValid() || !frame.map(QAbstractVideoBuffer::ReadOnly))
        return;
    const QImage image(frame.bits(), frame.width(), frame.height(), frame.bytesPerLine(),
                       QVideoFrame::imageFormatFromPixelFormat(frame.pixelFormat()));
    QPainter painter(this);
    // Smooth scaling of a full-size frame costs more than a frame interval; only a picture that
    // stands still (paused, or repainted later) gets it.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_sincePresent.elapsed() > 100);
    const QRect place = pictureRect();
    if (m_turn.isIdentity()) {
        painter.drawImage(place, image);
    } else {
        // The stored picture is drawn around the centre of its place, turned into it.
        const QSize stored = m_turn.m11() == 0 ? place.size().transposed() : place.size();
        painter.translate(QRectF(place).center());
        painter.setTransform(m_turn, true);
        painter.drawImage(QRectF(QPointF(-stored.width() / 2.0, -stored.height() / 2.0), stored), image);
    }
    painter.end();
    frame.unmap();
}

} // namespace QtAV

#include "moc_WidgetRenderer.cpp"
