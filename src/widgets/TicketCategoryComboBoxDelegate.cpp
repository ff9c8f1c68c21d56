#include "widgets/TicketCategoryComboBoxDelegate.h"

#include "widgets/PickerPainting.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QPainter>

TicketCategoryComboBoxDelegate::TicketCategoryComboBoxDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

int TicketCategoryComboBoxDelegate::cellWidth()
{
    static const int width = [] {
        const int panel = UiMetrics::size(915) + 2 * UiMetrics::size(20) - 2 * UiMetrics::size(38);
        return (panel - UiMetrics::size(10)) / 3;
    }();
    return width;
}

void TicketCategoryComboBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    if (!(option.state & QStyle::State_Enabled))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    if ((option.state & QStyle::State_MouseOver) || (selected && m_hoverSelected))
        painter->fillRect(option.rect, UiPalette::hoverBackgroundColor);

    QFont font = PickerPainting::fontOf(index);
    if (selected && !m_hoverSelected) {
        if (index.data(Qt::UserRole).toBool()) {
            painter->setPen(QColor(0x777777));
            font.setWeight(QFont::Medium);
        } else {
            painter->setPen(QColor(0xbb381d));
        }
    }
    const int m = UiMetrics::size(8);
    PickerPainting::drawText(painter, option.rect.adjusted(m, 0, -m, 0), font, index,
                             m_alignment);
    painter->restore();
}

QSize TicketCategoryComboBoxDelegate::sizeHint(const QStyleOptionViewItem&,
                                               const QModelIndex&) const
{
    static const QSize size(cellWidth(), UiMetrics::size(41));
    return size;
}

#include "moc_TicketCategoryComboBoxDelegate.cpp"
