#include "mainform/ManageCategoriesModel.h"

ManageCategoriesModel::ManageCategoriesModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void ManageCategoriesModel::setCategories(const QList<Category>& categories)
{
    beginResetModel();
    m_checked.clear();
    m_categories = categories;
    endResetModel();
}

int ManageCategoriesModel::positionOf(const QString& name) const
{
    for (int i = 0; i < m_categories.size(); ++i) {
        if (m_categories.at(i).first == name)
            return i;
    }
    return -1;
}

int ManageCategoriesModel::rows() const
{
    return (m_categories.size() + 1) / 2;
}

int ManageCategoriesModel::rowCount(const QModelIndex&) const
{
    return rows();
}

int ManageCategoriesModel::columnCount(const QModelIndex&) const
{
    return 2;
}

int ManageCategoriesModel::positionAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= rows() || index.column() > 1)
        return -1;
    const int k = index.row() + index.column() * rows();
    return k < m_categories.size() ? k : -1;
}

QVariant ManageCategoriesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int k = positionAt(index);
    if (role == PositionRole)
        return k;
    if (k < 0)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return m_categories.at(k).first;
    case WeightRole:
        return m_categories.at(k).second;
    case Qt::CheckStateRole:
        return m_checked.contains(QPersistentModelIndex(index)) ? Qt::Checked : Qt::Unchecked;
    default:
        return QVariant();
    }
}

bool ManageCategoriesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid())
        return false;
    if (value.toInt() == Qt::Checked)
        m_checked.insert(QPersistentModelIndex(index));
    else
        m_checked.remove(QPersistentModelIndex(index));
    emit checked(!m_checked.isEmpty());
    emit dataChanged(index, index, {});
    return true;
}

Qt::ItemFlags ManageCategoriesModel::flags(const QModelIndex& index) const
{
    if (positionAt(index) < 0)
        return Qt::NoItemFlags;
    return QAbstractTableModel::flags(index) | Qt::ItemIsUserCheckable;
}

void ManageCategoriesModel::checkAll(bool on)
{
    m_checked.clear();
    if (on) {
        const int n = m_categories.size();
        for (int r = 0; r < rows(); ++r) {
            m_checked.insert(QPersistentModelIndex(index(r, 0)));
            if (r + rows() < n)
                m_checked.insert(QPersistentModelIndex(index(r, 1)));
        }
    }
    emit layoutChanged();
}

QList<QPersistentModelIndex> ManageCategoriesModel::checkedCells() const
{
    return m_checked.values();
}

#include "moc_ManageCategoriesModel.cpp"
