#include "mainform/ListProxyModel.h"

#include <algorithm>

ListProxyModel::ListProxyModel(int rows, QObject* parent)
    : QAbstractItemModel(parent)
    , m_rowCount(std::max(rows, 1))
{
}

void ListProxyModel::setSourceModel(QAbstractItemModel* model)
{
    if (model == m_sourceModel)
        return;
    if (m_sourceModel)
        m_sourceModel->disconnect(this);
    m_sourceModel = model;
    if (!model)
        return;
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { emit layoutAboutToBeChanged(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { emit layoutChanged(); });
    for (auto about : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved,
                       &QAbstractItemModel::columnsAboutToBeInserted, &QAbstractItemModel::columnsAboutToBeRemoved})
        connect(model, about, this, [this] { beginResetModel(); });
    for (auto done : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved,
                      &QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
        connect(model, done, this, [this] { endResetModel(); });
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    connect(model, &QAbstractItemModel::dataChanged, this, &ListProxyModel::onDataChanged);
}

int ListProxyModel::sourceCount() const
{
    return m_sourceModel ? m_sourceModel->rowCount() : 0;
}

int ListProxyModel::sourceRow(const QModelIndex& cell) const
{
    if (!cell.isValid() || cell.row() < 0 || cell.column() < 0 || cell.row() >= m_rowCount)
        return -1;
    const int row = cell.row() + cell.column() * m_rowCount;
    return row < sourceCount() ? row : -1;
}

QModelIndex ListProxyModel::sourceIndex(const QModelIndex& cell) const
{
    const int row = sourceRow(cell);
    return row < 0 ? QModelIndex() : m_sourceModel->index(row, 0);
}

QModelIndex ListProxyModel::cellOf(int sourceRow) const
{
    return createIndex(sourceRow % m_rowCount, sourceRow / m_rowCount);
}

QModelIndex ListProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex ListProxyModel::parent(const QModelIndex& child) const
{
    // The source is flat: its rows have no parent, so neither have the cells.
    const QModelIndex source = sourceIndex(child);
    if (!source.isValid())
        return QModelIndex();
    const QModelIndex sourceParent = source.parent();
    return sourceParent.isValid() ? cellOf(sourceParent.row()) : QModelIndex();
}

int ListProxyModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return std::min(m_rowCount, sourceCount());
}

int ListProxyModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    const int n = sourceCount();
    // Fixed bounds, whatever the number of rows.
    if (n <= m_rowCount)
        return 1;
    if (n <= 10)
        return 2;
    return 3;
}

bool ListProxyModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return sourceCount() > 0;
    const QModelIndex source = sourceIndex(parent);
    return source.isValid() && m_sourceModel->hasChildren(source);
}

QVariant ListProxyModel::data(const QModelIndex& index, int role) const
{
    const QModelIndex source = sourceIndex(index);
    return source.isValid() ? m_sourceModel->data(source, role) : QVariant();
}

Qt::ItemFlags ListProxyModel::flags(const QModelIndex& index) const
{
    const QModelIndex source = sourceIndex(index);
    return source.isValid() ? m_sourceModel->flags(source) : Qt::NoItemFlags;
}

void ListProxyModel::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QVector<int>& roles)
{
    emit dataChanged(cellOf(topLeft.row()), cellOf(bottomRight.row()), roles);
}

#include "moc_ListProxyModel.cpp"
