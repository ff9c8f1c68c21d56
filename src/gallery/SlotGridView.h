#pragma once

#include <QListWidget>
#include <QRect>
#include <QSize>

#include <vector>

// The gallery's grid: a wrapping list whose rows only hold the places of the slot widgets set on
// them (the rows paint nothing themselves). A list lays itself out again after every widget set
// on a row and every row shown or hidden, and then repaints all of itself; a page of hundreds of
// slots, made and listed a few each turn, so redrew the whole window every turn. Here rows are
// hidden and shown without a repaint of their own, and a layout after which every slot widget
// has its place and visibility of before, and the view its size and scroll position, repaints
// nothing: what did change (a widget shown in its place) repaints itself. GUI thread only.
class SlotGridView : public QListWidget
{
public:
    using QListWidget::QListWidget;

    void doItemsLayout() override;
    // Hides or shows a row and leaves the repaint to the layout that follows: the list's own
    // call repaints the whole view for every row, even one already as asked.
    void setSlotRowHidden(int row, bool hidden);
    // Layouts that moved, showed or hid nothing, and so painted nothing.
    int quietLayouts() const { return m_quietLayouts; }

private:
    struct Place
    {
        const QObject* widget;
        QRect geometry;
        bool hidden;
        bool operator==(const Place& other) const
        {
            return widget == other.widget && geometry == other.geometry && hidden == other.hidden;
        }
    };
    struct Snapshot
    {
        QSize size;
        int horizontal = 0;
        int vertical = 0;
        std::vector<Place> places;
        bool operator==(const Snapshot& other) const
        {
            return size == other.size && horizontal == other.horizontal && vertical == other.vertical
                   && places == other.places;
        }
    };
    Snapshot snapshot() const;

    int m_quietLayouts = 0;
};
