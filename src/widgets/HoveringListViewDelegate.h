#pragma once

#include <QStyledItemDelegate>

// Rows of the light list popups: a round icon (DecorationRole pixmap), the elided DisplayRole text
// in the FontRole font, and a light fill while hovered or selected. GUI thread only.
class HoveringListViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit HoveringListViewDelegate(QObject* parent = nullptr);

    void setItemHeight(int height) { m_itemHeight = height; }
    int itemHeight() const { return m_itemHeight; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The shared row painting, also used by the dark rows of ListViewDelegate: `background` fills
    // the row first when valid; `textColor` replaces the painter's pen when valid.
    static void paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                         const QColor& background, const QColor& textColor);

private:
    int m_itemHeight;
};
