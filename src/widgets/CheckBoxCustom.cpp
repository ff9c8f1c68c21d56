#include "widgets/CheckBoxCustom.h"

#include <QPainter>

const QChar CheckBoxCustom::checkedGlyph(0xE80F);
const QChar CheckBoxCustom::uncheckedGlyph(0xF096);

CheckBoxCustom::CheckBoxCustom(QWidget* parent)
    : QLabel(parent)
{
}

void CheckBoxCustom::setChecked(bool value)
{
    if (value == m_checked)
        return;
    m_checked = value;
    update();
}

void CheckBoxCustom::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_hover ? m_hoverColor : m_color);
    painter.setFont(font());
    painter.drawText(QRect(0, 0, width(), height()), Qt::AlignLeft,
                     QString(m_checked ? checkedGlyph : uncheckedGlyph));
}

void CheckBoxCustom::enterEvent(QEvent* event)
{
    QLabel::enterEvent(event);
    m_hover = true;
    update();
}

void CheckBoxCustom::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    m_hover = false;
    update();
}

#include "moc_CheckBoxCustom.cpp"
