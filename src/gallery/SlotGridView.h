#pragma once

#include <QListWidget>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QStyleOptionViewItem>

#include <optional>
#include <vector>

// The gallery's grid: a wrapping list whose rows only hold the places of the slot widgets set on
// them; the rows and the view paint nothing themselves, the slot widgets paint the items. The view
// places the widgets of shown rows and hides those of hidden rows, but never shows one: its owner
// shows a slot's widget when the slot has something to show, through showSlotWidget (each widget
// shown on its own costs a round trip to the X server). A list lays itself out again after every
// widget set on a row and every row shown or hidden, and then repaints all of itself; a page of
// hundreds of slots, made and listed a few each turn, so redrew the whole window every turn. Here
// rows are hidden and shown without a repaint of their own, and a layout repaints only the places
// of the slot widgets it moved, showed or hid (all of the view when its size or scroll position
// changed). The list asks for its item style options once per row at every layout (through the
// style sheet, a tenth of a millisecond each); here they are kept until the view's look, size or
// state changes. GUI thread only.
class SlotGridView : public QListWidget
{
public:
    explicit SlotGridView(QWidget* parent = nullptr);

    void doItemsLayout() override;
    // Hides or shows a row and leaves the repaint to the layout that follows: the list's own
    // call repaints the whole view for every row, even one already as asked.
    void setSlotRowHidden(int row, bool hidden);
    // Shows a row's widget, set on the row here the first time: the list shows a widget set on
    // a row at once, and a widget made ahead of its row's first showing would be shown twice.
    void showSlotWidget(int row, QWidget* widget);
    // Layouts that moved, showed or hid nothing, and so painted nothing.
    int quietLayouts() const { return m_quietLayouts; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void updateEditorGeometries() override;
    QStyleOptionViewItem viewOptions() const override;
    void changeEvent(QEvent* event) override;

private:
    struct Place
    {
        const QObject* widget;
        QRect geometry;
        bool hidden;
    };
    struct Snapshot
    {
        QSize size;
        int horizontal = 0;
        int vertical = 0;
        std::vector<Place> places;
    };
    void takeSnapshot(Snapshot& shot) const;
    // What a layout from `before` to `after` changed on screen; the whole view when it was
    // resized or scrolled.
    QRegion changedBetween(const Snapshot& before, const Snapshot& after) const;

    // What the options depend on besides the looks that come with a change event.
    struct OptionsKey
    {
        QSize size;
        QSize grid;
        QSize icons;
        ViewMode mode = ListMode;
        bool focus = false;
        bool active = false;
        bool operator==(const OptionsKey& other) const
        {
            return size == other.size && grid == other.grid && icons == other.icons && mode == other.mode
                   && focus == other.focus && active == other.active;
        }
    };
    OptionsKey optionsKey() const;
    mutable std::optional<std::pair<OptionsKey, QStyleOptionViewItem>> m_options;

    // Kept between layouts: a layout of hundreds of slots would otherwise allocate two lists.
    Snapshot m_before;
    Snapshot m_after;
    int m_quietLayouts = 0;
};
