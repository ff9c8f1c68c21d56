#include "comments/CommentsModel.h"

#include "entities/EntityCollection.h"

CommentsModel::CommentsModel(EntityCollection* comments, QObject* parent)
    : QAbstractListModel(parent)
    , m_comments(comments)
{
    connect(m_comments, &EntityCollection::beforeAllUpdated, this, [this] {
        emit parsingStarted();
        beginResetModel();
    });
    connect(m_comments, &EntityCollection::allUpdated, this, [this] {
        endResetModel();
        emit parsingFinished();
    });
    connect(m_comments, &EntityCollection::appendNewDataBegin, this, [this](int begin, int end) {
        beginInsertRows(QModelIndex(), begin + 1, end + 1);
    });
    connect(m_comments, &EntityCollection::appendNewDataEnd, this, [this] { endInsertRows(); });
}

int CommentsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_comments->count() + 2;
}

QVariant CommentsModel::data(const QModelIndex&, int) const
{
    return QVariant();
}

void CommentsModel::updateLastRow()
{
    const QModelIndex last = index(rowCount() - 1);
    emit dataChanged(last, last);
}

#include "moc_CommentsModel.cpp"
