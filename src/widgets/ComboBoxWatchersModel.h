#pragma once

#include "widgets/ComboBoxAssignModel.h"

// The watchers picker: a header row (id 0) and one row per user with a check mark that is empty
// for the users in the exclude list.
class ComboBoxWatchersModel : public ComboBoxAssignModel
{
    Q_OBJECT
public:
    explicit ComboBoxWatchersModel(QObject* parent = nullptr);

    // No model signal: the popup repaints its view.
    void setExcludeUsers(const QList<int>& ids) { m_excludeUsers = ids; }
    QList<int> excludeUsers() const { return m_excludeUsers; }
    int userId(int row) const;
    // Asks the owner to add or remove the row's user, by whether the user is excluded now.
    void toggle(int row);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    void excludeUsersChanged(const QList<int>& excludeUsers);
    void usersDel(int id);
    void usersAdd(int id);

private:
    QList<int> m_excludeUsers;
};
