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

QImage WidgetRenderer::currentImage() const
{
    QVideoFrame frame(m_frame);
    if (!frame.isValid() || !frame.map(QAbstractVideoBuffer::ReadOnly))
        return {};
    const QImage image(frame.bits(), frame.width(), frame.height(), frame.bytesPerLine(),
                       QVideoFrame::imageFormatFromPixelFormat(frame.pixelFormat()));
    QImage copy = image.copy();
    frame.unmap();
    return copy;
}

QRect WidgetRenderer::pictureRect() const
{
    if (!m_frame.isValid() || m_frame.width() <= 0 || m_frame.height() <= 0)
        return {};
    QSize size = m_frame.size().scaled(this->size(), Qt::KeepAspectRatio);
    if (m_maximumScale > 0) {
        const QSize largest(qRound(m_frame.width() * m_maximumScale), qRound(m_frame.height() * m_maximumScale));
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
    painter.drawImage(pictureRect(), image);
    painter.end();
    frame.unmap();
}

} // namespace QtAV

#include "moc_WidgetRenderer.cpp"
