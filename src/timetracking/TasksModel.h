#pragma once

#include <QAbstractListModel>
#include <QList>

class Task;

// The rows of the current-task bar's recent-task drop-down: each row is one task, shown with its
// display text and its project's logo (or the project's initials). The tasks belong to the
// TaskManager; the model only points at them. GUI thread only.
class TasksModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit TasksModel(QObject* parent = nullptr);

    // Replaces the rows (a model reset).
    void setTasks(const QList<Task*>& tasks);
    const QList<Task*>& tasks() const { return m_taskList; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<Task*> m_taskList;
};
