#pragma once

#include <QStyledItemDelegate>

// Paints a projects-column row: the project's round logo (its initials while it has none) on a
// light disc while hovered or selected, with a red badge of its unread events. Tells the view
// when the pointer enters or leaves a row, for the pointer shape. GUI thread only.
class IconItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit IconItemDelegate(QObject* parent = nullptr);

    // The diameter of a row's disc and the column's width, both from the UI metrics.
    static int circleDiameter();
    static int columnWidth();

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void hoverChanged(bool hover);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    bool m_hover = false;
};
