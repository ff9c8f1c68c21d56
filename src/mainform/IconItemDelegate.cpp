#include "mainform/IconItemDelegate.h"

#include "mainform/ProjectsModel.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

IconItemDelegate::IconItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

int IconItemDelegate::circleDiameter()
{
    const int icon = UiMetrics::size(33);
    int c = qRound(3.0 * icon / 2.0);
    // Same parity as the icon, so the icon sits on whole pixels in the disc.
    if ((c - icon) % 2 != 0)
        ++c;
    return c;
}

int IconItemDelegate::columnWidth()
{
    return circleDiameter() + UiMetrics::size(18);
}

QSize IconItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    const int c = circleDiameter();
    return QSize(c, c + UiMetrics::size(2));
}

void IconItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const int icon = UiMetrics::size(33);
    const int c = circleDiameter();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const QPointF centre(columnWidth() / 2.0, option.rect.top() + option.rect.height() / 2.0);
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(UiPalette::hoverBackgroundColor);
        painter->drawEllipse(centre, c / 2.0, c / 2.0);
    }

    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize iconPixels(qRound(icon * ratio), qRound(icon * ratio));
    const QPixmap decoration = index.data(Qt::DecorationRole).value<QPixmap>();
    QPixmap picture = decoration.isNull()
        ? PixmapUtils::nameLogo(index.data(Qt::DisplayRole).toString(), UiPalette::initialsTextColor,
                                UiPalette::initialsBackgroundColor, iconPixels, false, false, 0,
                                QStringLiteral("Sans Serif"))
        : PixmapUtils::roundLogo(decoration, iconPixels, false);
    picture.setDevicePixelRatio(ratio);
    painter->drawPixmap(QPointF(centre.x() - icon / 2, centre.y() - icon / 2), picture);

    const int unread = index.data(ProjectsModel::UnreadCountRole).toInt();
    if (unread > 0) {
        const int d = int(icon * 55 / 100) - 1;
        const int right = qRound(centre.x() + c / 2.0);
        const int bottom = qRound(centre.y() + c / 2.0);
        const QRect badge(right - UiMetrics::size(3) - d, bottom - UiMetrics::size(3) - d, d + 1, d + 1);
        painter->setPen(UiPalette::badgeColor);
        painter->setBrush(UiPalette::badgeColor);
        painter->drawEllipse(badge);

        QFont font(QStringLiteral("Open Sans"));
        font.setStyleStrategy(QFont::PreferAntialias);
        font.setPixelSize((7 * d + 7) / 10);
        font.setWeight(87);
        painter->setFont(font);
        painter->setPen(UiPalette::badgeTextColor);
        painter->drawText(badge.translated(0, -UiMetrics::size(1)), Qt::AlignCenter, QString::number(unread));
    }
    painter->restore();
}

bool IconItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
        const bool inside = option.rect.contains(static_cast<QMouseEvent*>(event)->pos());
        if (inside != m_hover) {
            m_hover = inside;
            emit hoverChanged(m_hover);
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

#include "moc_IconItemDelegate.cpp"
