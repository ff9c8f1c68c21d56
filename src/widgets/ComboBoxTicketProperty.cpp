#include "widgets/ComboBoxTicketProperty.h"

#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QFont>
#include <QGuiApplication>
#include <QPixmap>

ComboBoxTicketProperty::ComboBoxTicketProperty(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ComboBoxTicketProperty::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : PriorityCount;
}

QVariant ComboBoxTicketProperty::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= PriorityCount)
        return QVariant();
    const int priority = PriorityCount - index.row();
    switch (role) {
    case Qt::DisplayRole:
        return QStringLiteral("ALT+%1").arg(priority);
    case Qt::DecorationRole:
        return PixmapUtils::svgIcon(
            QStringLiteral(":/assets/images/priorities/%1.svg").arg(priority),
            QSize(-1, UiMetrics::size(12)), false, qApp->devicePixelRatio());
    case Qt::FontRole:
        return QFont();
    default:
        return QVariant();
    }
}

#include "moc_ComboBoxTicketProperty.cpp"
