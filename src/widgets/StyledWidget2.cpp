#include "widgets/StyledWidget2.h"

#include <QTimer>

StyledWidget2::StyledWidget2(QWidget* parent)
    : QWidget(parent)
{
}

void StyledWidget2::refresh()
{
    m_hidden = false;
    update();
}

void StyledWidget2::paintEvent(QPaintEvent* event)
{
    // Nothing: the strip only catches the pointer at the screen's bottom edge.
    Q_UNUSED(event)
}

void StyledWidget2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(2000, this, [this] { update(); });
}

void StyledWidget2::hideEvent(QHideEvent* event)
{
    m_hidden = true;
    QWidget::hideEvent(event);
}

#include "moc_StyledWidget2.cpp"
