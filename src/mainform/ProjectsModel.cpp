#include "mainform/ProjectsModel.h"

#include "core/Globals.h"
#include "entities/EntityCollection.h"
#include "entities/Project.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <algorithm>
#include <climits>

namespace {
const int kPointingHand = Qt::PointingHandCursor;
} // namespace

ProjectsModel::ProjectsModel(EntityCollection* projects, QObject* parent)
    : QAbstractListModel(parent)
    , m_projects(projects)
{
    qRegisterMetaType<Project*>();
    connect(m_projects, &EntityCollection::beforeAllUpdated, this, &ProjectsModel::beginResetModel);
    // The plus entry's picture counts the hidden projects of the new list.
    connect(m_projects, &EntityCollection::allUpdated, this, [this] {
        updateHiddenBadge();
        endResetModel();
    });
    connect(m_projects, &EntityCollection::entityUpdated, this, [this](int row) {
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
    });
    connect(m_projects, &EntityCollection::appendNewDataBegin, this,
            [this](int begin, int end) { beginInsertRows(QModelIndex(), begin, end); });
    connect(m_projects, &EntityCollection::appendNewDataEnd, this, [this] {
        updateHiddenBadge();
        endInsertRows();
    });
    updateHiddenBadge();
}

int ProjectsModel::rowCount(const QModelIndex&) const
{
    return m_projects->count();
}

bool ProjectsModel::isHidden(int id) const
{
    const std::vector<int>& hidden = Globals::instance().hiddenProjectIds();
    return std::find(hidden.begin(), hidden.end(), id) != hidden.end();
}

int ProjectsModel::hiddenCount() const
{
    int count = 0;
    for (int row = 0; row < m_projects->count(); ++row) {
        if (isHidden(m_projects->idAt(row)))
            ++count;
    }
    return count;
}

bool ProjectsModel::allProjectsShown() const
{
    return m_showHidden || hiddenCount() == 0;
}

int ProjectsModel::showHiddenRow() const
{
    if (m_showHidden)
        return -1;
    // One row only, even when hidden projects share the smallest position.
    int found = -1;
    int smallest = INT_MAX;
    for (int row = 0; row < m_projects->count(); ++row) {
        const auto* project = static_cast<const Project*>(m_projects->at(row));
        if (isHidden(project->id()) && project->position() < smallest) {
            smallest = project->position();
            found = row;
        }
    }
    return found;
}

int ProjectsModel::hiddenUnreadCount() const
{
    int sum = 0;
    for (int row = 0; row < m_projects->count(); ++row) {
        const auto* project = static_cast<const Project*>(m_projects->at(row));
        if (isHidden(project->id()))
            sum += project->eventsCount();
    }
    return sum;
}

bool ProjectsModel::isShowHiddenRow(const QModelIndex& index) const
{
    return index.isValid() && index.row() == showHiddenRow();
}

Project* ProjectsModel::projectAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_projects->count() || isShowHiddenRow(index))
        return nullptr;
    return static_cast<Project*>(m_projects->at(index.row()));
}

QVariant ProjectsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_projects->count())
        return QVariant();

    if (isShowHiddenRow(index)) {
        switch (role) {
        case Qt::DisplayRole:
            return QStringLiteral("+%1").arg(hiddenCount());
        case Qt::DecorationRole:
            return m_hiddenBadge;
        case Qt::ToolTipRole:
            return QStringLiteral("Show hidden projects");
        case CursorRole:
            return kPointingHand;
        case UnreadCountRole:
            return hiddenUnreadCount();
        case HiddenRole:
            return false;
        default:
            return QVariant();
        }
    }

    auto* project = static_cast<Project*>(m_projects->at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return project->id() == -1 ? tr("All projects") : project->name();
    case Qt::DecorationRole:
        if (index.row() == 0) {
            const int side = UiMetrics::size(33);
            return PixmapUtils::svgIcon(QStringLiteral(":/assets/images/pad.svg"), QSize(side, side));
        }
        return project->logoPixmap();
    case ProjectRole:
        return QVariant::fromValue(project);
    case CursorRole:
        return kPointingHand;
    case UnreadCountRole:
        return project->eventsCount();
    case HiddenRole:
        return isHidden(project->id());
    default:
        return QVariant();
    }
}

void ProjectsModel::setShowHidden(bool show)
{
    m_showHidden = show;
    updateHiddenBadge();
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
    emit showHiddenChanged(show);
}

void ProjectsModel::updateHiddenBadge()
{
    const int side = UiMetrics::size(33);
    // The disc's font is 0.4 of (side + 5) pixels.
    m_hiddenBadge = PixmapUtils::initialsLogo(QStringLiteral("+%1").arg(hiddenCount()), Qt::black,
                                              Qt::transparent, QSize(side, side), false, false, 5,
                                              QStringLiteral("Sans Serif"));
}

#include "moc_ProjectsModel.cpp"
