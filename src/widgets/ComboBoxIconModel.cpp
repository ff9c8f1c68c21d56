#include "widgets/ComboBoxIconModel.h"

#include "widgets/UiMetrics.h"

#include <QFont>
#include <QGuiApplication>
#include <QPixmap>

ComboBoxIconModel::ComboBoxIconModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_iconSize(UiMetrics::size(14))
{
}

void ComboBoxIconModel::setItems(const QStringList& paths)
{
    beginResetModel();
    m_items = paths;
    endResetModel();
}

int ComboBoxIconModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

QVariant ComboBoxIconModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return QString();
    case Qt::DecorationRole: {
        const qreal ratio = qApp->devicePixelRatio();
        QPixmap picture(m_items.at(index.row()));
        if (picture.isNull())
            return picture;
        picture = picture.scaledToHeight(int(m_iconSize * ratio), Qt::SmoothTransformation);
        picture.setDevicePixelRatio(ratio);
        return picture;
    }
    case Qt::FontRole:
        return QFont();
    default:
        return QVariant();
    }
}

#include "moc_ComboBoxIconModel.cpp"
