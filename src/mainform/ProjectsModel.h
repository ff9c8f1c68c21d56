#pragma once

#include <QAbstractListModel>
#include <QPixmap>

class EntityCollection;
class Project;

// The rows of the projects column over the shared projects collection (row 0: all projects).
// Projects the user hid are folded into one plus entry: the first hidden project among those
// with the smallest position stands for them all while they are folded, showing "+N" and the
// unread events of every hidden project. setShowHidden(true) unfolds them. GUI thread only.
class ProjectsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles {
        ProjectRole = Qt::UserRole,  // Project*; none on the plus entry
        CursorRole,                  // Qt::CursorShape as int
        UnreadCountRole,             // int
        HiddenRole,                  // bool; false on the plus entry
    };

    // The collection (projects) is the caller's and must outlive this model.
    ProjectsModel(EntityCollection* projects, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Projects of the collection whose ids the user hid.
    int hiddenCount() const;
    bool allProjectsShown() const;
    bool isShowHiddenRow(const QModelIndex& index) const;
    // The project of a row; null for the plus entry and out of range.
    Project* projectAt(const QModelIndex& index) const;
    bool showHidden() const { return m_showHidden; }

public slots:
    void setShowHidden(bool show);
    void updateHiddenBadge();

signals:
    void showHiddenChanged(bool show);

private:
    bool isHidden(int id) const;
    // The collection row carrying the plus entry; -1 while all projects are shown.
    int showHiddenRow() const;
    int hiddenUnreadCount() const;

    EntityCollection* m_projects;
    bool m_showHidden = false;
    QPixmap m_hiddenBadge;
};
