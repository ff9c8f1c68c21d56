#include "widgets/ClickableWidget.h"

#include "widgets/UiPalette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

ClickableWidget::ClickableWidget(QWidget* parent)
    : QWidget(parent)
    , m_backgroundColor(UiPalette::backgroundColor)
    , m_hoverColor(UiPalette::hoverBackgroundColor)
{
    setCursor(Qt::PointingHandCursor);
}

void ClickableWidget::setClickable(bool on)
{
    m_clickable = on;
    if (on) {
        setCursor(Qt::PointingHandCursor);
    } else {
        applyColor(m_backgroundColor);
        setCursor(Qt::ArrowCursor);
    }
}

void ClickableWidget::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    applyColor(color);
}

void ClickableWidget::applyColor(const QColor& color)
{
    setStyleSheet(QStringLiteral("background-color: %1; %2; ")
                      .arg(color.name(QColor::HexArgb), m_cornerStyle));
}

void ClickableWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void ClickableWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && rect().contains(event->localPos().toPoint()) && m_hovered
        && event->button() == Qt::LeftButton)
        emit clicked();
    m_hovered = false;
    m_pressed = false;
}

void ClickableWidget::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    if (m_clickable) {
        applyColor(m_hoverColor);
        m_hovered = true;
    }
}

void ClickableWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_clickable)
        applyColor(m_backgroundColor);
    m_hovered = false;
}

void ClickableWidget::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

#include "moc_ClickableWidget.cpp"
