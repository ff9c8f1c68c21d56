#include "widgets/ComboBoxIconListViewDelegate.h"

#include "widgets/PickerPainting.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QPainter>

ComboBoxIconListViewDelegate::ComboBoxIconListViewDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_height(UiMetrics::size(50))
{
}

void ComboBoxIconListViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
        painter->fillRect(option.rect, UiPalette::hoverBackgroundColor);
    const QRect textRect = PickerPainting::drawPicture(painter, option.rect, index);
    PickerPainting::drawText(painter, textRect, PickerPainting::fontOf(index), index,
                             Qt::AlignLeft | Qt::AlignVCenter);
    painter->restore();
}

QSize ComboBoxIconListViewDelegate::sizeHint(const QStyleOptionViewItem& option,
                                             const QModelIndex&) const
{
    return QSize(option.rect.width(), m_height);
}

#include "moc_ComboBoxIconListViewDelegate.cpp"
