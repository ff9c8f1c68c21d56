#include "timetracking/TasksModel.h"

#include "core/Globals.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Project.h"
#include "timetracking/Task.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QFont>
#include <QGuiApplication>
#include <QPixmap>

namespace {

// A project the user can no longer see (removed, access lost, not loaded yet) still gets a row
// icon: a "?" on a grey disc, so it is not mistaken for a real project's initials.
const QColor kUnknownProjectDisc(0xc0c0c0);

QSize logoSize()
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QSize size = UiMetrics::listIconSize;
    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
}

QPixmap projectDecoration(int projectId)
{
    // Id -1 names the "all projects" entry of the collection, never a task's project.
    const Project* project = projectId >= 0
        ? qobject_cast<const Project*>(Globals::instance().projects()->byId(projectId))
        : nullptr;
    if (!project)
        return PixmapUtils::nameLogo(QString(), UiPalette::initialsTextColor, kUnknownProjectDisc,
                                     logoSize(), false, false, 0, QStringLiteral("Sans Serif"));
    const QPixmap logo = project->logoPixmap();
    if (!logo.isNull())
        return logo;
    return PixmapUtils::nameLogo(project->name(), UiPalette::initialsTextColor,
                                 UiPalette::initialsBackgroundColor, logoSize(), false, false, 0,
                                 QStringLiteral("Sans Serif"));
}

} // namespace

TasksModel::TasksModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void TasksModel::setTasks(const QList<Task*>& tasks)
{
    beginResetModel();
    m_taskList = tasks;
    endResetModel();
}

int TasksModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, or tree-walking views and proxies would recurse.
    return parent.isValid() ? 0 : m_taskList.size();
}

QVariant TasksModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.column() < 0 || !index.model() || index.row() >= m_taskList.size())
        return QVariant();
    const Task* task = m_taskList.at(index.row());
    if (!task)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return task->displayText();
    case Qt::DecorationRole:
        return projectDecoration(task->projectId());
    case Qt::FontRole:
        return QFont();
    default:
        return QVariant();
    }
}

#include "moc_TasksModel.cpp"
