#include "widgets/WatchersQListView.h"

#include <QMouseEvent>

WatchersQListView::WatchersQListView(QWidget* parent)
    : CustomQListView(parent)
{
}

void WatchersQListView::mousePressEvent(QMouseEvent* event)
{
    emit clicked(indexAt(event->localPos().toPoint()));
}

void WatchersQListView::mouseReleaseEvent(QMouseEvent*)
{
}

#include "moc_WatchersQListView.cpp"
