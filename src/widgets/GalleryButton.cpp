#include "widgets/GalleryButton.h"

GalleryButton::GalleryButton(QWidget* parent)
    : ClickableLabel(parent)
{
}

void GalleryButton::mousePressEvent(QMouseEvent* event)
{
    m_dragStarted = true;
    ClickableLabel::mousePressEvent(event);
}

void GalleryButton::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragStarted = false;
    ClickableLabel::mouseReleaseEvent(event);
}

void GalleryButton::mouseMoveEvent(QMouseEvent* event)
{
    m_dragStarted = false;
    QLabel::mouseMoveEvent(event);
}

void GalleryButton::leaveEvent(QEvent* event)
{
    m_dragStarted = false;
    ClickableLabel::leaveEvent(event);
}

#include "moc_GalleryButton.cpp"
