#include "gallery/SlotGridView.h"

#include <QScrollBar>

SlotGridView::Snapshot SlotGridView::snapshot() const
{
    Snapshot shot;
    const QWidget* port = viewport();
    shot.size = port->size();
    shot.horizontal = horizontalScrollBar()->value();
    shot.vertical = verticalScrollBar()->value();
    const QObjectList& children = port->children();
    shot.places.reserve(size_t(children.size()));
    for (const QObject* child : children) {
        if (child->isWidgetType()) {
            const auto* widget = static_cast<const QWidget*>(child);
            shot.places.push_back({widget, widget->geometry(), widget->isHidden()});
        }
    }
    return shot;
}

void SlotGridView::setSlotRowHidden(int row, bool hidden)
{
    if (isRowHidden(row) == hidden)
        return;
    QWidget* port = viewport();
    if (port->testAttribute(Qt::WA_UpdatesDisabled)) {
        setRowHidden(row, hidden);
        return;
    }
    port->setAttribute(Qt::WA_UpdatesDisabled, true);
    setRowHidden(row, hidden);
    port->setAttribute(Qt::WA_UpdatesDisabled, false);
}

void SlotGridView::doItemsLayout()
{
    QWidget* port = viewport();
    if (port->testAttribute(Qt::WA_UpdatesDisabled)) {
        QListWidget::doItemsLayout();
        return;
    }
    const Snapshot before = snapshot();
    // The base layout ends by asking to repaint the whole view; asked again below when needed.
    port->setAttribute(Qt::WA_UpdatesDisabled, true);
    QListWidget::doItemsLayout();
    port->setAttribute(Qt::WA_UpdatesDisabled, false);
    if (snapshot() == before) {
        ++m_quietLayouts;
        return;
    }
    port->update();
}
