#pragma once

#include <QFont>
#include <QStyledItemDelegate>

// Paints a cell of the tags grid: the check glyph, the name and, right-aligned in grey, the
// weight; hovered cells on a light grey. A press on the check square flips the cell's check
// state; a press elsewhere on a tag asks for its edit dialog (`selectedIndex`). GUI thread only.
class ManageCategoriesDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ManageCategoriesDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The square at a cell's top-left whose press flips the check.
    static QRect checkSquare(const QRect& cell);

signals:
    void selectedIndex(const QModelIndex& index);

private:
    int m_alignment;
    QFont m_iconFont;
    QFont m_textFont;
};
