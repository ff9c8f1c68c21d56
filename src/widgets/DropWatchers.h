#pragma once

#include "widgets/DropBase.h"

// The watchers picker: a press on a user row asks the owner (through the model's usersAdd or
// usersDel) to toggle that watcher and stays open. Further presses are ignored until the owner
// answers with setExcludeUsers, so one toggle is on its way at a time.
class DropWatchers : public DropBase
{
    Q_OBJECT
public:
    explicit DropWatchers(QWidget* parent = nullptr);

    // The view's model must be a ComboBoxWatchersModel.
    void setExcludeUsers(const QList<int>& ids);
    bool isBusy() const { return m_busy; }

protected:
    void hideEvent(QHideEvent* event) override;

protected slots:
    void selected(const QModelIndex& index) override;

private:
    bool m_busy = false;
};
