#include "mainform/ProjectsModelProxy.h"

#include "entities/Project.h"
#include "mainform/ProjectsModel.h"

ProjectsModelProxy::ProjectsModelProxy(ProjectsModel* source, QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_source(source)
{
    setSortRole(Qt::DisplayRole);
    // Rows moved one by one on dataChanged would land anywhere among equals: sort all again so
    // the unfolded projects keep their collection order.
    connect(m_source, &ProjectsModel::showHiddenChanged, this, &QSortFilterProxyModel::invalidate);
}

bool ProjectsModelProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = m_source->index(sourceRow, 0, sourceParent);
    return m_source->allProjectsShown() || !index.data(ProjectsModel::HiddenRole).toBool()
        || m_source->isShowHiddenRow(index);
}

bool ProjectsModelProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const bool leftHidden = left.data(ProjectsModel::HiddenRole).toBool();
    const bool rightHidden = right.data(ProjectsModel::HiddenRole).toBool();
    // Hidden rows after the others, among themselves in collection order (the sort is stable).
    if (leftHidden || rightHidden)
        return !leftHidden;
    const auto* leftProject = left.data(ProjectsModel::ProjectRole).value<Project*>();
    const auto* rightProject = right.data(ProjectsModel::ProjectRole).value<Project*>();
    if (!leftProject)
        return false;
    if (!rightProject)
        return true;
    return leftProject->position() < rightProject->position();
}

#include "moc_ProjectsModelProxy.cpp"
