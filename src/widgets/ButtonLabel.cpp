#include "widgets/ButtonLabel.h"

#include "kits/WaitingSpinnerWidget.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QMouseEvent>

ButtonLabel::ButtonLabel(QWidget* parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
    , m_color(UiPalette::buttonLabelColor)
    , m_hoverColor(UiPalette::buttonHoverColor)
{
    setAlignment(Qt::AlignCenter);
    applyButtonStyle(m_color);
    setCursor(Qt::PointingHandCursor);
}

void ButtonLabel::applyButtonStyle(const QColor& background)
{
    setStyleSheet(QStringLiteral("color: white; background-color: %1; border-radius: %2px;")
                      .arg(background.name(QColor::HexArgb))
                      .arg(UiMetrics::cornerRadius));
}

WaitingSpinnerWidget* ButtonLabel::ensureSpinner()
{
    if (!m_spinner)
        m_spinner = new WaitingSpinnerWidget(this, true, true);
    return m_spinner;
}

void ButtonLabel::setText(const QString& text)
{
    m_text = text;
    QLabel::setText(text);
}

void ButtonLabel::startSpinner()
{
    QLabel::setText(QString());
    ensureSpinner()->start();
}

void ButtonLabel::stopSpinner()
{
    ensureSpinner()->stop();
    QLabel::setText(m_text);
}

void ButtonLabel::mousePressEvent(QMouseEvent*)
{
    m_pressed = true;
}

void ButtonLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && rect().contains(event->pos()))
        emit clicked();
    m_pressed = false;
}

void ButtonLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // The spinner fills about the inner two sevenths of the button's height.
    const int h = height();
    const int innerRadius = h / 7;
    const int lineLength = (2 * h) / 7 - h / 7;
    WaitingSpinnerWidget* spinner = ensureSpinner();
    spinner->setInnerRadius(innerRadius);
    spinner->setLineLength(lineLength);
    // A fifth of the length would round to nothing on short lines.
    spinner->setLineWidth(lineLength >= -4 && lineLength <= 4 ? 1 : lineLength / 5);
}

void ButtonLabel::enterEvent(QEvent* event)
{
    QLabel::enterEvent(event);
    applyButtonStyle(isEnabled() ? m_hoverColor : m_color);
}

void ButtonLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    applyButtonStyle(m_color);
}

#include "moc_ButtonLabel.cpp"
