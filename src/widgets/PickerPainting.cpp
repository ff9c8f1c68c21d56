#include "widgets/PickerPainting.h"

#include "widgets/UiMetrics.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>

namespace PickerPainting {

QRect drawPicture(QPainter* painter, const QRect& rowRect, const QModelIndex& index)
{
    const int m = UiMetrics::size(8);
    QPixmap pixmap = index.data(Qt::DecorationRole).value<QPixmap>();
    // The picture keeps its pixel size; the ratio only tells the painter how to map it.
    const QSize pixelSize = pixmap.isNull() ? QSize(0, 0) : pixmap.size();
    if (!pixmap.isNull()) {
        pixmap.setDevicePixelRatio(painter->device()->devicePixelRatioF());
        const QRect target(rowRect.left() + m,
                           (rowRect.top() + rowRect.bottom()) / 2 - (pixelSize.height() - 1) / 2,
                           pixelSize.width(), pixelSize.height());
        painter->drawPixmap(target, pixmap);
    }
    QRect textRect = rowRect;
    textRect.setLeft(rowRect.left() + m + (pixelSize.width() - 1) + m);
    textRect.setRight(rowRect.right() - m);
    return textRect;
}

QFont fontOf(const QModelIndex& index)
{
    const QVariant value = index.data(Qt::FontRole);
    return value.canConvert<QFont>() ? value.value<QFont>() : QFont();
}

void drawText(QPainter* painter, const QRect& rect, const QFont& font, const QModelIndex& index,
              int alignment)
{
    painter->setFont(font);
    const QString text = painter->fontMetrics().elidedText(
        index.data(Qt::DisplayRole).toString(), Qt::ElideRight, rect.width());
    painter->drawText(rect, alignment, text);
}

} // namespace PickerPainting
