#pragma once

#include <QStyledItemDelegate>

// Rows of the dark list popups: like HoveringListViewDelegate's, on a dark fill that lightens
// while hovered or selected, with white text. GUI thread only.
class ListViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ListViewDelegate(QObject* parent = nullptr);

    void setItemHeight(int height) { m_itemHeight = height; }
    int itemHeight() const { return m_itemHeight; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_itemHeight;
};
