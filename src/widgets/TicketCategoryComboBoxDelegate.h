#pragma once

#include <QStyledItemDelegate>

// Cell painter of the ticket-category completer grid: the elided text on a hover background;
// cells that are not enabled stay empty. Every cell has the same size.
class TicketCategoryComboBoxDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TicketCategoryComboBoxDelegate(QObject* parent = nullptr);

    void setAlignment(int alignment) { m_alignment = alignment; }
    void setHoverSelected(bool hoverSelected) { m_hoverSelected = hoverSelected; }
    // The grid's cell width: a third of the panel width less a small gap.
    static int cellWidth();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_hoverSelected = false;
};
