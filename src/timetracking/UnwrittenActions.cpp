#include "timetracking/UnwrittenActions.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Kept files of live queues of this process: not another queue's to take.
QSet<QString>& liveKeptFiles()
{
    static QSet<QString> files;
    return files;
}

} // namespace

UnwrittenActions::UnwrittenActions(ActionsTable* table)
    : m_table(table)
    , m_file(table->databaseName())
{
}

UnwrittenActions::~UnwrittenActions()
{
    if (!m_rows.isEmpty()) {
        if (keep())
            qWarning().noquote() << "ActionQueue:" << m_rows.size() << "actions the database refused are kept in"
                                 << m_file.path() << "for the next run";
        else
            qCritical() << "ActionQueue:" << m_rows.size() << "actions could not be stored and are lost";
    } else {
        keep();
    }
    // What it keeps is the next queue's to take.
    setOurs(false);
}

qint64 UnwrittenActions::standInId()
{
    static qint64 next = -2 - QDateTime::currentMSecsSinceEpoch();
    return next--;
}

void UnwrittenActions::append(const ActionRow& row)
{
    m_rows.append(row);
    keepChange([&] { return m_file.add(row); });
}

bool UnwrittenActions::take(qint64 id)
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [id](const ActionRow& row) { return row.id == id; });
    if (found == m_rows.end())
        return false;
    m_rows.erase(found);
    keepChange([&] { return m_file.drop(id, m_rows); });
    return true;
}

void UnwrittenActions::firstWritten()
{
    const qint64 id = m_rows.takeFirst().id;
    keepChangeLater([&] { return m_file.drop(id, m_rows); });
}

void UnwrittenActions::renameStart(qint64 standIn, qint64 id)
{
    bool changed = false;
    for (ActionRow& row : m_rows) {
        if (row.idStartAction == standIn) {
            row.idStartAction = id;
            changed = true;
        }
    }
    if (changed)
        keepChangeLater([&] { return m_file.renameStart(standIn, id); });
    for (std::optional<OpenInterval>* tick : {&m_tick, &m_leftOpen}) {
        if (*tick && (*tick)->idStartAction == standIn) {
            (*tick)->idStartAction = id;
            m_tickKept = false;
        }
    }
}

void UnwrittenActions::learnTimerId(qint64 idStartAction, int idTimer)
{
    bool changed = false;
    for (ActionRow& row : m_rows) {
        if (row.idStartAction == idStartAction && row.idTimer == -1) {
            row.idTimer = idTimer;
            changed = true;
        }
    }
    if (changed)
        keepChange([&] { return m_file.learnTimerId(idStartAction, idTimer); });
    if (m_tick && m_tick->idStartAction == idStartAction && m_tick->idTimer != idTimer) {
        m_tick->idTimer = idTimer;
        saveTick();
    }
}

void UnwrittenActions::keepTick(const OpenInterval& running)
{
    m_tick = running;
    saveTick();
}

void UnwrittenActions::dropTick(qint64 idStartAction)
{
    if (!m_tick || m_tick->idStartAction != idStartAction)
        return;
    m_tick.reset();
    saveTick();
}

bool UnwrittenActions::keep()
{
    if (!m_tickKept)
        saveTick();
    return m_rowsKept || saveRows();
}

template <typename Change>
void UnwrittenActions::keepChange(Change change)
{
    if (m_rowsKept && change()) {
        setOurs(holdsAnything());
        return;
    }
    saveRows();
}

template <typename Change>
void UnwrittenActions::keepChangeLater(Change change)
{
    if (!(m_rowsKept && change()))
        m_rowsKept = false;
    setOurs(holdsAnything());
}

bool UnwrittenActions::saveRows()
{
    const bool kept = m_file.save(m_rows);
    // A file that cannot be removed would give its rows to the next run a second time.
    m_rowsKept = kept;
    setOurs(holdsAnything());
    return kept;
}

bool UnwrittenActions::saveTick()
{
    const std::optional<OpenInterval>& record = m_tick ? m_tick : m_leftOpen;
    const bool kept = record ? m_file.saveRunning(*record) : m_file.removeRunning();
    // Said once a failure, not every second.
    if (kept == m_tickFailed)
        qCritical().noquote() << "ActionQueue: the running interval's last tick"
                              << (kept ? "is kept in" : "cannot be kept in") << m_file.runningPath();
    m_tickFailed = !kept;
    m_tickKept = kept;
    setOurs(holdsAnything());
    return kept;
}

void UnwrittenActions::setOurs(bool ours)
{
    m_ours = ours;
    if (ours)
        liveKeptFiles().insert(m_file.path());
    else
        liveKeptFiles().remove(m_file.path());
}

void UnwrittenActions::takeBack()
{
    if (m_ours || liveKeptFiles().contains(m_file.path()))
        return;
    QList<ActionRow> rows = m_file.load();
    std::optional<OpenInterval> tick = m_file.loadRunning();
    if (rows.isEmpty() && !tick)
        return;
    if (!rows.isEmpty())
        qInfo().noquote() << "KeptActionsFile:" << rows.size() << "actions an earlier run kept in" << m_file.path()
                          << "are taken back";
    // A START gets its id in the table; the rows of its interval follow it.
    QHash<qint64, qint64> starts;
    QSet<qint64> stopped;
    bool refused = false;
    while (!rows.isEmpty()) {
        ActionRow& row = rows.first();
        row.idStartAction = starts.value(row.idStartAction, row.idStartAction);
        if (row.type == ActionsTable::ACTION_STOP)
            stopped.insert(row.idStartAction);
        if (refused) {
            // Waits here as if just held: a START keeps its stand-in, its rows follow it.
            if (row.type == ActionsTable::ACTION_START)
                row.idStartAction = row.id;
            m_rows.append(rows.takeFirst());
            continue;
        }
        bool ok = false;
        const qint64 id = m_table->insert(row.idTimer, row.idStartAction, row.type, row.data, &ok, row.companyUid);
        if (!ok) {
            refused = true;
            continue;
        }
        if (row.type == ActionsTable::ACTION_START)
            starts.insert(row.id, id);
        rows.removeFirst();
    }
    if (tick)
        tick->idStartAction = starts.value(tick->idStartAction, tick->idStartAction);
    // Its STOP kept too holds the true end.
    if (tick && !stopped.contains(tick->idStartAction)) {
        const bool startHere = std::any_of(m_rows.cbegin(), m_rows.cend(), [&tick](const ActionRow& row) {
            return row.type == ActionsTable::ACTION_START && row.id == tick->idStartAction;
        });
        if (startHere || !storeTick(*tick))
            m_leftOpen = tick;
        else
            qInfo() << "ActionQueue: the last tick" << tick->lastTick << "an earlier run kept of interval"
                    << tick->idStartAction << "is taken back";
    }
    if (!m_rows.isEmpty())
        qCritical() << "ActionQueue:" << m_rows.size() << "kept actions could not be stored - kept in memory, retrying";
    saveRows();
    saveTick();
}

bool UnwrittenActions::storeTick(const OpenInterval& running)
{
    for (const OpenInterval& stored : m_table->openIntervals()) {
        if (stored.idStartAction == running.idStartAction)
            return !(running.lastTick > stored.lastTick) || m_table->checkpoint(running.idStartAction, running.lastTick);
    }
    // The service took the START from memory: no record of it was ever written.
    if (running.idStartAction < -1 && running.idTimer > 0)
        return m_table->openInterval(running.idStartAction, running.idTimer, running.companyUid, running.data,
                                     running.lastTick);
    qWarning() << "ActionQueue: the last tick an earlier run kept of interval" << running.idStartAction
               << "belongs to no open interval; dropped";
    return true;
}

std::optional<OpenInterval> UnwrittenActions::takeLeftOpen()
{
    std::optional<OpenInterval> open = std::exchange(m_leftOpen, std::nullopt);
    if (open)
        m_tickKept = false;
    return open;
}
