#include "widgets/ComboBoxFrame.h"

#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QFontInfo>
#include <QLabel>
#include <QMouseEvent>

ComboBoxFrame::ComboBoxFrame(QWidget* parent)
    : QFrame(parent)
    , m_backgroundColor(UiPalette::backgroundColor)
    , m_hoverBackgroundColor(UiPalette::hoverBackgroundColor)
    , m_currentBackgroundColor(UiPalette::backgroundColor)
{
}

void ComboBoxFrame::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    applyStyleSheet();
}

void ComboBoxFrame::setHoverColor(const QColor& color)
{
    m_hoverBackgroundColor = color;
    applyStyleSheet();
}

void ComboBoxFrame::mousePressEvent(QMouseEvent*)
{
    m_pressed = true;
}

void ComboBoxFrame::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && rect().contains(event->localPos().toPoint()))
        emit clicked();
    m_pressed = false;
}

void ComboBoxFrame::enterEvent(QEvent*)
{
    if (!m_hoverEnabled)
        return;
    m_currentBackgroundColor = m_hoverBackgroundColor;
    applyStyleSheet();
}

void ComboBoxFrame::leaveEvent(QEvent*)
{
    if (!m_hoverEnabled)
        return;
    m_currentBackgroundColor = m_backgroundColor;
    applyStyleSheet();
}

void ComboBoxFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    setContentsMargins(height() / 2, UiMetrics::size(3), height() / 2, UiMetrics::size(3));
    applyStyleSheet();
}

void ComboBoxFrame::showIcon(QLabel* iconLabel, const QLabel* textLabel, const QPixmap& pixmap) const
{
    if (pixmap.isNull()) {
        iconLabel->setPixmap(pixmap);
        iconLabel->hide();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    QPixmap scaled = pixmap.scaledToHeight(int(QFontInfo(textLabel->font()).pixelSize() * ratio),
                                           Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    iconLabel->setPixmap(scaled);
    iconLabel->show();
}

#include "moc_ComboBoxFrame.cpp"
