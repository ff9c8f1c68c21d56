#include "timetracking/TaskManager.h"

#include "api/IssuesStatsAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/Company.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "entities/Timer.h"
#include "timetracking/ActionsTable.h"
#include "timetracking/Clock.h"
#include "timetracking/Task.h"

#include <QDebug>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

namespace {

// Fixed: the keys of the task cache (per-user cache type 11) and of the service's filters.
const QString kTasks = QStringLiteral("tasks");
const QString kQueues = QStringLiteral("queues");
const QString kFilterDtaFrom = QStringLiteral("dta_from");
const QString kFilterNoteHash = QStringLiteral("note_hash");
const QString kFilterIsBug = QStringLiteral("is_bug");

// Entries of the last tracked project kept in a company's recent-task queue.
constexpr int kQueueProjectLimit = 20;
// Tasks offered in the drop-down of one project.
constexpr int kProjectListLimit = 10;

// The seconds of the task's intervals whose STOP the action queue still holds, by row id: the
// service counts a timer's time once it has its end. `from`: the question's earliest start.
QHash<qint64, int> heldSeconds(const Task* task, bool bug, const QDateTime& from)
{
    QHash<qint64, int> held;
    if (!CacheStorage::instance().database.isOpen())
        return held;
    ActionsTable table;
    for (const ActionRow& row : table.stopRows()) {
        Timer timer;
        timer.fromVariant(row.data);
        if ((bug && !timer.isBug()) || (from.isValid() && timer.dtaStart() < from)
            || taskNoteHash(timer.idProject(), timer.idIssue(), timer.note()) != task->noteHash())
            continue;
        // Whole seconds, as the service will count it once it has the end.
        const qint64 seconds = timer.dtaEnd().toSecsSinceEpoch() - timer.dtaStart().toSecsSinceEpoch();
        if (seconds > 0)
            held.insert(row.id, int(seconds));
    }
    return held;
}

} // namespace

TaskManager::TaskManager(EntityCollection* companies, EntityCollection* projects, EntityCollection* tickets,
                         QObject* parent)
    : QObject(parent)
    , m_companies(companies)
    , m_projects(projects)
    , m_tickets(tickets)
{
}

TaskManager::~TaskManager()
{
    for (auto& company : m_tasks)
        qDeleteAll(company);
    qDeleteAll(m_unfiled);
}

QString TaskManager::currentCompany() const
{
    return Globals::instance().options()->companyUid();
}

Task* TaskManager::getTask(bool* created, int projectId, int ticketId, const QString& note, QString& companyUid)
{
    if (projectId == -1 && ticketId == -1) {
        qInfo() << "Warning: QTaskManager::getTask projectId == -1 and ticketId == -1";
        return nullptr;
    }
    if (companyUid.isEmpty())
        companyUid = currentCompany();
    const QString key = taskKey(projectId, ticketId, note);
    QHash<QString, Task*>& tasks = m_tasks[companyUid];
    if (Task* found = tasks.value(key)) {
        if (created)
            *created = false;
        return found;
    }
    if (created)
        *created = true;
    Task* task = new Task(projectId, ticketId, note, this);
    tasks.insert(key, task);
    return task;
}

Task* TaskManager::taskFor(int projectId, int ticketId, const QString& note, const Task* source)
{
    bool created = false;
    QString company;
    Task* task = getTask(&created, projectId, ticketId, note, company);
    if (!task || !created)
        return task;
    if (!source) {
        if (ticketId >= 0) {
            if (const Ticket* ticket = ticketById(ticketId))
                task->updateFromTicket(ticket);
        }
    } else if (ticketId != -1) {
        task->copyFrom(source);
    }
    return task;
}

Task* TaskManager::taskForTicket(const Ticket* ticket)
{
    if (!ticket)
        return nullptr;
    Task* task = taskFor(ticket->idProject(), ticket->id(), ticketTaskTitle(ticket));
    if (task)
        task->updateFromTicket(ticket);
    return task;
}

Task* TaskManager::taskForTicketId(int ticketId)
{
    const Ticket* ticket = Globals::instance().ticket(ticketId);
    if (!ticket)
        return nullptr;
    return taskForTicket(ticket);
}

Task* TaskManager::taskForProject(int projectId)
{
    const QList<Task*> queue = m_queues.value(currentCompany());
    if (projectId == -1)
        return queue.isEmpty() ? nullptr : queue.first();
    for (Task* task : queue) {
        if (task->projectId() == projectId)
            return task;
    }
    bool created = false;
    QString company;
    return getTask(&created, projectId, -1, withoutTaskText(), company);
}

QList<Task*> TaskManager::projectTasksList(int projectId)
{
    QList<Task*> list;
    const QList<Task*> queue = m_queues.value(currentCompany());
    for (Task* task : queue) {
        if (list.size() >= kProjectListLimit)
            break;
        if (projectId != -1 && (task->projectId() != projectId || task->note() == withoutTaskText()))
            continue;
        list.append(task);
    }
    return list;
}

Ticket* TaskManager::ticketById(int id) const
{
    if (id < 0 || !m_tickets)
        return nullptr;
    const int index = m_tickets->indexOf(id);
    if (index < 0)
        return nullptr;
    return qobject_cast<Ticket*>(m_tickets->at(index));
}

void TaskManager::moveToFront(Task* task)
{
    if (!task)
        return;
    QList<Task*>& queue = m_queues[currentCompany()];
    queue.removeOne(task);
    queue.prepend(task);
    int kept = 0;
    for (auto it = queue.begin(); it != queue.end();) {
        if ((*it)->projectId() == task->projectId() && kept >= kQueueProjectLimit) {
            it = queue.erase(it);
        } else {
            ++kept;
            ++it;
        }
    }
}

QString TaskManager::monthStartText()
{
    const int offset = Globals::instance().options()->timezoneOffsetSecs();
    const QDate today = Clock::instance()->nowUtc().toOffsetFromUtc(offset).date();
    const QDateTime start(QDate(today.year(), today.month(), 1), QTime(0, 0), Qt::OffsetFromUTC, offset);
    return toIsoDateTime(start);
}

void TaskManager::pullTrackedTime(Task* task)
{
    if (!task || task->noteHash().isEmpty())
        return;
    QMap<QString, QString> filters;
    if (task->ticketId() == -1)
        filters.insert(kFilterDtaFrom, monthStartText());
    filters.insert(kFilterNoteHash, task->noteHash());
    requestTrackedTime(task, filters, false);
    filters.insert(kFilterIsBug, QStringLiteral("1"));
    requestTrackedTime(task, filters, true);
}

void TaskManager::requestTrackedTime(Task* task, QMap<QString, QString> filters, bool bug)
{
    if (!task)
        return;
    // The request object is a child of the manager (it cannot outlive the tasks it writes
    // to), and the timers collection a child of the request (it goes with it).
    auto* timers = new EntityCollection(Timer::makeNew);
    auto* api = new IssuesStatsAPI(timers, this);
    timers->setParent(api);
    // What this run adds locally after the question left is not in the answer, nor are the
    // intervals the queue holds both when it leaves and when the answer comes (an earlier run's
    // among them): the service has not heard their end.
    const qint64 localBefore = bug ? task->localBugAdded() : task->localSpentAdded();
    QDateTime from;
    if (filters.contains(kFilterDtaFrom)) {
        from = QDateTime::fromString(filters.value(kFilterDtaFrom), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        from.setOffsetFromUtc(Globals::instance().options()->timezoneOffsetSecs());
    }
    const QHash<qint64, int> heldBefore = heldSeconds(task, bug, from);

    connect(api, &BaseAPI::error, this, [api]() { api->deleteLater(); });
    connect(api, &BaseAPI::finished, this, [this, api, timers, task, bug, localBefore, heldBefore, from]() {
        const Timer* first = timers->count() > 0 ? qobject_cast<const Timer*>(timers->at(0)) : nullptr;
        const int serviceSeconds = first ? first->spentSec() : 0;
        const qint64 localSince = (bug ? task->localBugAdded() : task->localSpentAdded()) - localBefore;
        int held = 0;
        if (!heldBefore.isEmpty()) {
            const QHash<qint64, int> heldNow = heldSeconds(task, bug, from);
            for (auto it = heldBefore.cbegin(); it != heldBefore.cend(); ++it) {
                if (heldNow.contains(it.key()))
                    held += it.value();
            }
        }
        const int seconds = serviceSeconds + int(localSince) + held;
        if (bug)
            task->setBugTime(seconds);
        else
            task->setSpentTime(seconds);
        const QString which = task->ticketId() == -1 ? QStringLiteral("non-ticket")
                                                     : QStringLiteral("ticket #%1").arg(task->ticketNum());
        qInfo().noquote() << QStringLiteral("pulled %1 task from API").arg(which)
                          << (bug ? QStringLiteral("filters[is_bug]=1") : QString()) << serviceSeconds
                          << "seconds" << (localSince ? QStringLiteral("+ %1 local").arg(localSince) : QString())
                          << (held ? QStringLiteral("+ %1 queued").arg(held) : QString());
        emit taskUpdated(task);
        api->deleteLater();
    });
    connect(api, &BaseAPI::error, this, [this, task]() { emit taskUpdated(task); });
    enqueueApiRequest(api, filters);
}

void TaskManager::storeNoteHashOnTimerCreated(const Timer* timer)
{
    if (!timer)
        return;
    bool created = false;
    QString company;
    Task* task = getTask(&created, timer->idProject(), timer->idIssue(), timer->note(), company);
    if (!task)
        return;
    if (created && timer->idIssue() >= 0) {
        if (const Ticket* ticket = ticketById(timer->idIssue()))
            task->updateFromTicket(ticket);
    }
    if (task->noteHash() == timer->noteHash())
        return;
    qDebug().noquote() << "TaskManager::storeNoteHashOnTimerCreated timer hash" << timer->noteHash() << ", note"
                       << timer->note() << "task hash" << task->noteHash() << ", note" << task->note();
    task->setNoteHash(timer->noteHash());
    qInfo().noquote() << "hash received for task" << task->noteHash() << task->note();
    pullTrackedTime(task);
}

void TaskManager::refileTask(Task* task, const QString& oldKey)
{
    if (!task)
        return;
    const QString newKey = task->key();
    for (auto company = m_tasks.begin(); company != m_tasks.end(); ++company) {
        QHash<QString, Task*>& tasks = company.value();
        QString filedKey = tasks.value(oldKey) == task ? oldKey : tasks.key(task);
        if (filedKey.isEmpty())
            continue;
        if (filedKey == newKey)
            return;
        tasks.remove(filedKey);
        Task* holder = tasks.value(newKey);
        tasks.insert(newKey, task);
        if (holder && holder != task) {
            // Both tasks now stand for the same text: the one being edited keeps it, the
            // other stays alive for whoever points to it but is no longer found or listed.
            qInfo().noquote() << "TaskManager::refileTask key" << newKey << "taken over from another task";
            m_unfiled.append(holder);
            for (QList<Task*>& queue : m_queues) {
                bool seen = false;
                for (auto it = queue.begin(); it != queue.end();) {
                    if (*it == holder)
                        *it = task;
                    if (*it == task) {
                        if (seen) {
                            it = queue.erase(it);
                            continue;
                        }
                        seen = true;
                    }
                    ++it;
                }
            }
        }
        return;
    }
}

Task* TaskManager::taskByKey(const QString& companyUid, const QString& key) const
{
    return m_tasks.value(companyUid).value(key);
}

QVariant TaskManager::toVariant() const
{
    QSet<QString> knownCompanies;
    if (m_companies) {
        for (const EntityBase* entity : m_companies->list()) {
            if (const auto* company = qobject_cast<const Company*>(entity))
                knownCompanies.insert(company->uid());
        }
    }
    const QString current = currentCompany();

    QVariantMap tasks;
    for (auto company = m_tasks.cbegin(); company != m_tasks.cend(); ++company) {
        if (!knownCompanies.contains(company.key()))
            continue;
        QVariantMap saved;
        for (auto it = company.value().cbegin(); it != company.value().cend(); ++it) {
            const Task* task = it.value();
            if (task->spentTime() <= 0)
                continue;
            if (company.key() == current && (!m_projects || m_projects->indexOf(task->projectId()) < 0))
                continue;
            saved.insert(it.key(), task->toVariant());
        }
        tasks.insert(company.key(), saved);
    }

    QVariantMap queues;
    for (auto company = m_queues.cbegin(); company != m_queues.cend(); ++company) {
        QVariantList keys;
        for (const Task* task : company.value())
            keys.append(task->key());
        queues.insert(company.key(), keys);
    }

    QVariantMap value;
    value.insert(kTasks, tasks);
    value.insert(kQueues, queues);
    return value;
}

void TaskManager::fromVariant(const QVariant& value)
{
    const QVariantMap map = value.toMap();

    // Whatever was indexed before stays alive: other objects may still point to it.
    for (const auto& company : qAsConst(m_tasks))
        m_unfiled.append(company.values());

    QHash<QString, QHash<QString, Task*>> restored;
    const QVariantMap tasks = map.value(kTasks).toMap();
    for (auto company = tasks.cbegin(); company != tasks.cend(); ++company) {
        QHash<QString, Task*> index;
        const QVariantMap entries = company.value().toMap();
        for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
            auto* task = new Task(-1, -1, QString(), this);
            task->fromVariant(entry.value());
            if (Task* replaced = index.value(task->key()))
                m_unfiled.append(replaced);
            index.insert(task->key(), task);
        }
        if (!index.isEmpty())
            restored.insert(company.key(), index);
    }
    m_tasks = restored;

    QHash<QString, QList<Task*>> queues;
    const QVariantMap savedQueues = map.value(kQueues).toMap();
    for (auto company = savedQueues.cbegin(); company != savedQueues.cend(); ++company) {
        const QHash<QString, Task*> index = m_tasks.value(company.key());
        QList<Task*> queue;
        const QVariantList keys = company.value().toList();
        for (const QVariant& key : keys) {
            if (Task* task = index.value(key.toString()))
                queue.append(task);
        }
        if (!queue.isEmpty())
            queues.insert(company.key(), queue);
    }
    m_queues = queues;
}

#include "moc_TaskManager.cpp"
