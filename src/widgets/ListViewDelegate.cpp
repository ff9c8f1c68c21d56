#include "widgets/ListViewDelegate.h"

#include "widgets/HoveringListViewDelegate.h"
#include "widgets/UiMetrics.h"

ListViewDelegate::ListViewDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_itemHeight(UiMetrics::size(50))
{
}

QSize ListViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), m_itemHeight);
}

void ListViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool highlighted = option.state & (QStyle::State_MouseOver | QStyle::State_Selected);
    HoveringListViewDelegate::paintRow(painter, option, index, highlighted ? QColor(0x252525) : QColor(0x101010),
                                       Qt::white);
}

#include "moc_ListViewDelegate.cpp"
