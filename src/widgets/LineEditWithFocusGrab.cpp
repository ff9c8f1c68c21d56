#include "widgets/LineEditWithFocusGrab.h"

#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QKeyEvent>
#include <QMouseEvent>

LineEditWithFocusGrab::LineEditWithFocusGrab(QWidget* parent)
    : QLineEdit(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setTextMargins(0, 0, 0, 0);
    setFrame(false);
    setMaxLength(4);
    setMinimumWidth(UiMetrics::size(46));
    setFixedWidth(UiMetrics::size(46));
    updateStyle();
}

int LineEditWithFocusGrab::minimumValue()
{
    return UiMetrics::evenS10;
}

bool LineEditWithFocusGrab::inRange(int value)
{
    return value >= minimumValue() && value < kValueLimit;
}

void LineEditWithFocusGrab::updateStyle()
{
    const QColor color = m_grabbing ? UiPalette::drawOrange : UiPalette::drawWhite;
    setStyleSheet(QStringLiteral("background: transparent; border: 0px solid transparent;"
                                 "selection-color: %1;selection-background-color: transparent; "
                                 "color: %1; padding: 0 0px; margin: 0 0px;")
                      .arg(color.name(QColor::HexRgb)));
}

int LineEditWithFocusGrab::value() const
{
    const QString source = text().isEmpty() ? m_previousText : text();
    if (source.isEmpty())
        return minimumValue();
    // A text that is no number reads 0 and so falls back to the minimum.
    const int number = source.toInt();
    return inRange(number) ? number : minimumValue();
}

void LineEditWithFocusGrab::finishEditing()
{
    const int number = text().toInt();
    if (text().isEmpty() || !inRange(number)) {
        const int previous = m_previousText.toInt();
        setText(inRange(previous) ? m_previousText : QString::number(minimumValue()));
        emit textEdited(text());
    }
    deselect();
    releaseKeyboard();
    m_grabbing = false;
    updateStyle();
}

void LineEditWithFocusGrab::mousePressEvent(QMouseEvent* event)
{
    if (rect().contains(event->pos())) {
        if (!text().isEmpty()) {
            const int number = text().toInt();
            m_previousText = inRange(number) ? text() : QString::number(minimumValue());
        }
        clear();
        grabKeyboard();
        m_grabbing = true;
        updateStyle();
        emit mouseClicked();
    }
    QLineEdit::mousePressEvent(event);
}

void LineEditWithFocusGrab::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
}

void LineEditWithFocusGrab::keyPressEvent(QKeyEvent* event)
{
    // Every key reads as unmodified, so the copy, paste and select-all shortcuts never fire.
    event->setModifiers(Qt::NoModifier);
    QLineEdit::keyPressEvent(event);
}

void LineEditWithFocusGrab::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
}

#include "moc_LineEditWithFocusGrab.cpp"
