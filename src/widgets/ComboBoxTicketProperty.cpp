#include "widgets/ComboBoxTicketProperty.h"

#include "widgets/PixmapUtils.h"
#include "widgets/PriorityKeys.h"
#include "widgets/UiMetrics.h"

#include <QFont>
#include <QGuiApplication>
#include <QPixmap>

ComboBoxTicketProperty::ComboBoxTicketProperty(QObject* parent)
    : QAbstractListModel(parent)
{
    // Asked once per list, not per paint: the answer may come from the display server.
    for (int row = 0; row < PriorityCount; ++row)
        m_keys[row] = PriorityKeys::text(PriorityCount - row);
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
        return m_keys[index.row()];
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
