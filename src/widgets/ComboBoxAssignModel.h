#pragma once

#include <QAbstractListModel>
#include <QList>

// The users of the assignee picker, one row per user id; id 0 stands for nobody. A user not yet
// in the shared users cache gives an empty row (the cache fetches it; the view repaints later).
class ComboBoxAssignModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ComboBoxAssignModel(QObject* parent = nullptr);

    void setUsers(const QList<int>& ids);
    QList<int> users() const { return m_userIds; }
    void setIconSize(int size) { m_iconSize = size; }
    int iconSize() const { return m_iconSize; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    bool isValidRow(const QModelIndex& index) const;

    QList<int> m_userIds;
    int m_iconSize;
};
