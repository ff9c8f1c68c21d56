#include "widgets/ComboBoxPropertyDelegate.h"

#include "widgets/PickerPainting.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QPainter>

ComboBoxPropertyDelegate::ComboBoxPropertyDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_height(UiMetrics::size(50))
    , m_alignment(Qt::AlignLeft | Qt::AlignVCenter)
{
}

void ComboBoxPropertyDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const bool selected = option.state & QStyle::State_Selected;
    if ((option.state & QStyle::State_MouseOver) || (selected && m_hoverSelected))
        painter->fillRect(option.rect, UiPalette::hoverBackgroundColor);

    const QRect textRect = PickerPainting::drawPicture(painter, option.rect, index);

    QFont font = PickerPainting::fontOf(index);
    if (selected && !m_hoverSelected) {
        if (index.data(Qt::UserRole).toBool()) {
            painter->setPen(QColor(0x777777));
            font.setWeight(QFont::Medium);
        } else {
            painter->setPen(QColor(0xbb381d));
        }
    }
    PickerPainting::drawText(painter, textRect, font, index, m_alignment);
    painter->restore();
}

QSize ComboBoxPropertyDelegate::sizeHint(const QStyleOptionViewItem& option,
                                         const QModelIndex&) const
{
    return QSize(option.rect.width(), m_height);
}

#include "moc_ComboBoxPropertyDelegate.cpp"
