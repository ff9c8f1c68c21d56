#include "widgets/CustomQListView.h"

#include <QMouseEvent>

CustomQListView::CustomQListView(QWidget* parent)
    : QListView(parent)
{
}

void CustomQListView::mouseMoveEvent(QMouseEvent* event)
{
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->localPos().toPoint());
    const bool choosable = index.isValid() && index.row() != currentIndex().row();
    setCursor(choosable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

#include "moc_CustomQListView.cpp"
