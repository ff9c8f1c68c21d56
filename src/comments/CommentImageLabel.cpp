#include "comments/CommentImageLabel.h"

#include "widgets/UiMetrics.h"

#include <QMouseEvent>

#include <algorithm>

CommentImageLabel::CommentImageLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void CommentImageLabel::setPicture(const QPixmap& pixmap)
{
    m_pixmap = pixmap;
    if (pixmap.isNull())
        return;
    const double ratio = pixmap.devicePixelRatioF();
    m_naturalSize = QSize(qRound(pixmap.width() / ratio), qRound(pixmap.height() / ratio));
    setMaximumSize(m_naturalSize);
    setMinimumWidth(std::min(m_naturalSize.width(), qRound(UiMetrics::scaleRatio * 565) / 2));
    rescale();
}

QSize CommentImageLabel::sizeHint() const
{
    return m_naturalSize;
}

void CommentImageLabel::rescale()
{
    if (m_pixmap.isNull())
        return;
    const double ratio = m_pixmap.devicePixelRatioF();
    QPixmap shown = m_pixmap.scaledToWidth(std::max(1, qRound(width() * ratio)), Qt::SmoothTransformation);
    shown.setDevicePixelRatio(ratio);
    setPixmap(shown);
    setFixedHeight(m_naturalSize.scaled(QSize(width(), m_naturalSize.height()), Qt::KeepAspectRatio).height());
}

void CommentImageLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QLabel::mousePressEvent(event);
}

void CommentImageLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->pos());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void CommentImageLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    rescale();
}

#include "moc_CommentImageLabel.cpp"
