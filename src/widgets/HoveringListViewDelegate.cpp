#include "widgets/HoveringListViewDelegate.h"

#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QPainter>

HoveringListViewDelegate::HoveringListViewDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_itemHeight(UiMetrics::size(50))
{
}

QSize HoveringListViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), m_itemHeight);
}

void HoveringListViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const bool highlighted = option.state & (QStyle::State_MouseOver | QStyle::State_Selected);
    paintRow(painter, option, index, highlighted ? UiPalette::hoverBackgroundColor : QColor(), QColor());
}

void HoveringListViewDelegate::paintRow(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index, const QColor& background,
                                        const QColor& textColor)
{
    const QRect r = option.rect;
    const int margin = UiMetrics::size(15);
    const QSize icon(UiMetrics::size(32), UiMetrics::size(32));
    const int spacing = UiMetrics::size(8);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (background.isValid())
        painter->fillRect(r, background);

    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pixmap = index.data(Qt::DecorationRole).value<QPixmap>();
    int iconAreaWidth = 0;
    if (!pixmap.isNull()) {
        pixmap = PixmapUtils::roundLogo(pixmap, QSize(qRound(icon.width() * ratio), qRound(icon.height() * ratio)),
                                        false);
        iconAreaWidth = icon.width();
        pixmap.setDevicePixelRatio(ratio);
        painter->drawPixmap(QRect(r.left() + margin, r.center().y() - (icon.height() - 1) / 2, iconAreaWidth,
                                  icon.height()),
                            pixmap, pixmap.rect());
    }

    QRect textRect = r;
    textRect.setLeft(r.left() + margin - 1 + iconAreaWidth + spacing);
    textRect.setRight(r.right() - margin);

    const QVariant fontValue = index.data(Qt::FontRole);
    const QFont font = fontValue.isValid() ? fontValue.value<QFont>() : QFont();
    painter->setFont(font);
    const QString text =
        QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
    if (textColor.isValid())
        painter->setPen(textColor);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

#include "moc_HoveringListViewDelegate.cpp"
