#include "widgets/LinkLabel.h"

#include "widgets/UiPalette.h"

#include <QMouseEvent>

LinkLabel::LinkLabel(QWidget* parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
    setCursor(Qt::PointingHandCursor);
    setUnderline(false);
    setLinkColor(UiPalette::linkColor);
}

void LinkLabel::setLinkColor(const QColor& color)
{
    setStyleSheet(QStringLiteral("color: %1").arg(color.name(QColor::HexArgb)));
}

void LinkLabel::setUnderline(bool on)
{
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

void LinkLabel::mousePressEvent(QMouseEvent*)
{
    // Any button arms the click; the base handler would start a text selection.
    m_pressed = true;
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && rect().contains(event->pos()))
        emit clicked();
    m_pressed = false;
}

void LinkLabel::enterEvent(QEvent* event)
{
    QLabel::enterEvent(event);
    if (!isEnabled()) {
        setUnderline(false);
        setLinkColor(UiPalette::linkColor);
        return;
    }
    setUnderline(true);
    setLinkColor(UiPalette::linkHoverColor);
}

void LinkLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    setUnderline(false);
    setLinkColor(UiPalette::linkColor);
}

#include "moc_LinkLabel.cpp"
