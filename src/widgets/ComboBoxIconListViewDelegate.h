#pragma once

#include <QStyledItemDelegate>

// Row painter of the icon picker: a picture and the elided text on a hover background that also
// marks the current row.
class ComboBoxIconListViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ComboBoxIconListViewDelegate(QObject* parent = nullptr);

    void setHeight(int height) { m_height = height; }
    int height() const { return m_height; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_height;
};
