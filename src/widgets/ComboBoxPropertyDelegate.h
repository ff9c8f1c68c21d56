#pragma once

#include <QStyledItemDelegate>

// Row painter of the property pickers (assignee, status, watchers, priority): a picture, then the
// elided text. Without hover-selected the current row is told by its text colour (#bb381d, or
// #777777 medium for a header row whose Qt::UserRole is true) instead of a background.
class ComboBoxPropertyDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ComboBoxPropertyDelegate(QObject* parent = nullptr);

    void setHeight(int height) { m_height = height; }
    int height() const { return m_height; }
    void setAlignment(int alignment) { m_alignment = alignment; }
    void setHoverSelected(bool hoverSelected) { m_hoverSelected = hoverSelected; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_height;
    int m_alignment;
    bool m_hoverSelected = false;
};
