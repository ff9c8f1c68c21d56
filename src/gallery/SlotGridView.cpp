#include "gallery/SlotGridView.h"

#include <QHash>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// The rows only hold the places of the slot widgets: they have nothing of their own to paint,
// and with hundreds of them the styled delegate's work on every paint and layout holds the
// window. A slot widget gets the place the styled delegate gives it, worked out once per row size.
class SlotDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        if (option.rect.size() != m_placedFor || option.direction != m_direction) {
            QStyledItemDelegate::updateEditorGeometry(editor, option, index);
            m_placedFor = option.rect.size();
            m_direction = option.direction;
            m_place = editor->geometry().translated(-option.rect.topLeft());
            return;
        }
        // Setting even an unchanged geometry marks the view's opaque region for recounting.
        const QRect place = m_place.translated(option.rect.topLeft());
        if (editor->geometry() != place)
            editor->setGeometry(place);
    }

private:
    mutable QSize m_placedFor;
    mutable Qt::LayoutDirection m_direction = Qt::LeftToRight;
    mutable QRect m_place;
};

} // namespace

SlotGridView::SlotGridView(QWidget* parent)
    : QListWidget(parent)
{
    setItemDelegate(new SlotDelegate(this));
}

void SlotGridView::paintEvent(QPaintEvent* event)
{
    // Rows paint nothing, and the list's selection, focus and row panels are never shown: the
    // base paint would only walk every row in the bounding box of the region (the whole grid for
    // two cells far apart), through the style sheet, to draw nothing.
    Q_UNUSED(event)
}

void SlotGridView::updateEditorGeometries()
{
    // As the list's own, without showing the widgets of shown rows.
    QStyleOptionViewItem option = viewOptions();
    QAbstractItemDelegate* delegate = itemDelegate();
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* entry = item(row);
        QWidget* widget = itemWidget(entry);
        if (!widget)
            continue;
        const QModelIndex index = indexFromItem(entry);
        option.rect = visualRect(index);
        if (option.rect.isValid())
            delegate->updateEditorGeometry(widget, option, index);
        else if (!widget->isHidden())
            widget->hide();
    }
}

SlotGridView::OptionsKey SlotGridView::optionsKey() const
{
    return {size(), gridSize(), iconSize(), viewMode(), hasFocus(), isActiveWindow()};
}

QStyleOptionViewItem SlotGridView::viewOptions() const
{
    const OptionsKey key = optionsKey();
    if (!m_options || !(m_options->first == key))
        m_options.emplace(key, QListWidget::viewOptions());
    return m_options->second;
}

void SlotGridView::changeEvent(QEvent* event)
{
    // Font, palette, style (sheet), enabled state, direction, locale, activation.
    m_options.reset();
    QListWidget::changeEvent(event);
}

void SlotGridView::takeSnapshot(Snapshot& shot) const
{
    const QWidget* port = viewport();
    shot.size = port->size();
    shot.horizontal = horizontalScrollBar()->value();
    shot.vertical = verticalScrollBar()->value();
    // Cleared, not freed: the list grows to the slot count once.
    shot.places.clear();
    const QObjectList& children = port->children();
    for (const QObject* child : children) {
        if (child->isWidgetType()) {
            const auto* widget = static_cast<const QWidget*>(child);
            shot.places.push_back({widget, widget->geometry(), widget->isHidden()});
        }
    }
}

QRegion SlotGridView::changedBetween(const Snapshot& before, const Snapshot& after) const
{
    if (before.size != after.size || before.horizontal != after.horizontal || before.vertical != after.vertical)
        return QRegion(viewport()->rect());
    QRegion changed;
    const auto add = [&changed](const Place& place) {
        if (!place.hidden)
            changed += place.geometry;
    };
    // The widgets keep their order; new ones come last. Any other change of the list (widgets
    // gone) is compared by widget.
    const size_t common = std::min(before.places.size(), after.places.size());
    size_t i = 0;
    for (; i < common && before.places[i].widget == after.places[i].widget; ++i) {
        const Place& then = before.places[i];
        const Place& now = after.places[i];
        if (then.geometry != now.geometry || then.hidden != now.hidden) {
            add(then);
            add(now);
        }
    }
    if (i == common) {
        for (size_t j = i; j < before.places.size(); ++j)
            add(before.places[j]);
        for (size_t j = i; j < after.places.size(); ++j)
            add(after.places[j]);
        return changed;
    }
    QHash<const QObject*, const Place*> earlier;
    earlier.reserve(int(before.places.size() - i));
    for (size_t j = i; j < before.places.size(); ++j)
        earlier.insert(before.places[j].widget, &before.places[j]);
    for (size_t j = i; j < after.places.size(); ++j) {
        const Place& now = after.places[j];
        const Place* then = earlier.take(now.widget);
        if (then && then->geometry == now.geometry && then->hidden == now.hidden)
            continue;
        if (then)
            add(*then);
        add(now);
    }
    // Widgets gone meanwhile leave their place to be painted over.
    for (const Place* gone : std::as_const(earlier))
        add(*gone);
    return changed;
}

void SlotGridView::showSlotWidget(int row, QWidget* widget)
{
    QListWidgetItem* entry = item(row);
    if (!entry || !widget)
        return;
    if (itemWidget(entry) == widget)
        widget->show();
    else
        setItemWidget(entry, widget);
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
    takeSnapshot(m_before);
    // The base layout ends by asking to repaint the whole view; asked below for what changed.
    port->setAttribute(Qt::WA_UpdatesDisabled, true);
    QListWidget::doItemsLayout();
    port->setAttribute(Qt::WA_UpdatesDisabled, false);
    takeSnapshot(m_after);
    const QRegion changed = changedBetween(m_before, m_after);
    if (changed.isEmpty()) {
        ++m_quietLayouts;
        return;
    }
    port->update(changed);
}
