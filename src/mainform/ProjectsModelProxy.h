#pragma once

#include <QSortFilterProxyModel>

class ProjectsModel;

// The projects column's order and filter: all projects first, then the visible projects by
// position, then the plus entry; folded hidden projects are left out, unfolded ones follow in
// collection order. GUI thread only.
class ProjectsModelProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    ProjectsModelProxy(ProjectsModel* source, QObject* parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    ProjectsModel* m_source;
};
