#include "widgets/ToolTipWidget.h"

ToolTipWidget::ToolTipWidget(QWidget* anchor, QWidget* parent)
    : QFrame(parent, Qt::WindowFlags())
    , m_anchor(anchor)
{
}

void ToolTipWidget::leaveEvent(QEvent* event)
{
    hide();
    QFrame::leaveEvent(event);
}

#include "moc_ToolTipWidget.cpp"
