#include "timetracking/ActionQueue.h"

#include "api/ActivityInputAPI.h"
#include "api/ScreenshotCreateAPI.h"
#include "api/TimerChangeAPI.h"
#include "api/TimerChangeEndAPI.h"
#include "api/TimerCreateAPI.h"
#include "api/TimersListAPI.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/EntityCollection.h"
#include "entities/User.h"
#include "entities/Timer.h"
#include "timetracking/LeftOpenCheck.h"
#include "timetracking/Screenshot.h"

#include <QDebug>
#include <QNetworkReply>
#include <QVariantMap>

#include <algorithm>

namespace {

int g_defaultRetryDelayMs = ActionQueue::kDefaultRetryDelayMs;

// A refusal pause never grows past this, so a set-aside row costs minutes, not hours.
constexpr int kMaxRefusalPauseMs = 5 * 60 * 1000;

// Whether a failure with this status is the service refusing this one row (set aside after
// kMaxTries), rather than a state of the network or the service that every row would meet:
// failures without HTTP status (TLS, ...), time-outs, rate limits and server errors are tried
// again without limit.
bool refusesRow(int status)
{
    return status >= 400 && status < 500 && status != 408 && status != 429;
}

// START rows whose intervals are open in a live queue of this process: an earlier run's
// leftovers are everything else.
QSet<qint64>& liveOpenStarts()
{
    static QSet<qint64> starts;
    return starts;
}

bool isInstantScreenshot(const ActionRow& row)
{
    return row.type == ActionsTable::ACTION_SCREENSHOT && row.data.toMap().value(QStringLiteral("isInstant")).toBool();
}

// The STOP of a copy the service made of a START: it belongs to no interval.
bool closesStartCopy(const ActionRow& row)
{
    return row.type == ActionsTable::ACTION_STOP && row.idStartAction == -1;
}

// Fixed: the key that marks, in a STOP's stored timer record, the STOP a later run wrote at the
// last tick of an interval an earlier run left open.
const QString kLeftOpenKey = QStringLiteral("leftOpen");

bool isLeftOpenStop(const ActionRow& row)
{
    return row.type == ActionsTable::ACTION_STOP && row.data.toMap().value(kLeftOpenKey).toBool();
}

// A refusal in the service's own words; a page of something in front of it says nothing of
// what the service did.
bool refusedByService(const BaseAPI* api)
{
    const int status = api->statusCode();
    return (status != 403 && status != 404 && status != 410) || api->isServiceError();
}

} // namespace

ActionQueue::ActionQueue(QObject* parent)
    : QObject(parent)
    , m_retryDelayMs(g_defaultRetryDelayMs)
{
    m_staleOpen.setRetryMs(m_retryDelayMs);
    connect(this, &ActionQueue::dataToSend, this, &ActionQueue::sendToApi, Qt::QueuedConnection);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &ActionQueue::checkNextActionInQueue);
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] {
        if (flushUnwritten())
            emit dataToSend();
        else
            m_flushTimer.start(m_retryDelayMs);
    });
}

ActionQueue::~ActionQueue()
{
    unregisterOpen();
    m_staleOpen.retry();
    // The row in flight stays in the table and goes in the next run.
    if (m_inFlight) {
        m_inFlight->disconnect(this);
        m_inFlight->deleteLater();
    }
}

void ActionQueue::setDefaultRetryDelayMs(int ms)
{
    g_defaultRetryDelayMs = ms;
}

void ActionQueue::setRetryDelayMs(int ms)
{
    m_retryDelayMs = ms;
    m_staleOpen.setRetryMs(ms);
}

// ---- writers ------------------------------------------------------------------------------

bool ActionQueue::write(int type, const QVariant& data)
{
    ActionRow row;
    row.idTimer = m_timerId;
    row.idStartAction = m_startActionId;
    row.type = type;
    row.data = data;
    row.companyUid = m_companyUid;
    bool stored = false;
    const qint64 id = store(row, &stored);
    if (type == ActionsTable::ACTION_START) {
        if (stored)
            forgetStart(id);
        m_writtenStarts.insert(id);
        m_startActionId = id;
        if (stored)
            registerOpen(id);
    }
    // Sent from memory too while the database refuses it.
    emit dataToSend();
    return stored;
}

qint64 ActionQueue::store(ActionRow row, bool* stored)
{
    // What waits in memory is older and goes first.
    if (flushUnwritten()) {
        bool ok = false;
        const qint64 id = m_table.insert(row.idTimer, row.idStartAction, row.type, row.data, &ok, row.companyUid);
        if (ok) {
            storageWorks();
            *stored = true;
            return id;
        }
    }
    qCritical() << "ActionQueue: could not store an action of type" << row.type << "- kept in memory, retrying";
    m_storageFailing = true;
    row.id = UnwrittenActions::standInId();
    if (row.type == ActionsTable::ACTION_START)
        row.idStartAction = row.id;
    m_unwritten.append(row);
    if (!m_flushTimer.isActive())
        m_flushTimer.start(m_retryDelayMs);
    emit storageFailed();
    *stored = false;
    return row.id;
}

bool ActionQueue::flushUnwritten()
{
    bool wrote = false;
    while (!m_unwritten.isEmpty()) {
        const ActionRow& action = m_unwritten.rows().first();
        int idTimer = action.idTimer;
        if (idTimer == -1)
            idTimer = m_answeredStarts.value(action.idStartAction, -1);
        bool ok = false;
        qint64 rowId = -1;
        const qint64 id = m_table.insert(idTimer, action.idStartAction, action.type, action.data, &ok,
                                         action.companyUid, &rowId);
        if (!ok)
            break;
        wrote = true;
        const qint64 standIn = action.id;
        // The row may be in flight, or wait for its retry: its answer finishes it in the table.
        if (m_sendingRowId == standIn) {
            m_sendingRowId = rowId;
            m_sendingRow.id = rowId;
        }
        if (m_tries.contains(standIn))
            m_tries.insert(rowId, m_tries.take(standIn));
        if (m_unanswered.remove(standIn))
            m_unanswered.insert(rowId);
        const bool start = action.type == ActionsTable::ACTION_START;
        m_unwritten.firstWritten();
        if (start) {
            renameStart(standIn, id);
            if (m_sendingStartActionId == standIn) {
                m_sendingStartActionId = id;
                m_sendingRow.idStartAction = id;
            }
            if (m_startActionId == standIn) {
                m_startActionId = id;
                registerOpen(id);
                // The tick memory held is the interval's last; the table has its start.
                const std::optional<OpenInterval>& tick = m_unwritten.keptTick();
                if (tick && tick->idStartAction == id && m_table.checkpoint(id, tick->lastTick))
                    m_unwritten.dropTick(id);
            }
        }
    }
    if (wrote) {
        m_unwritten.keep();
        qInfo() << "ActionQueue: stored actions kept in memory," << m_unwritten.size() << "still waiting";
        if (m_unwritten.isEmpty())
            storageWorks();
    }
    return m_unwritten.isEmpty();
}

void ActionQueue::storageWorks()
{
    m_staleOpen.retry();
    if (!m_storageFailing)
        return;
    m_storageFailing = false;
    emit storageRecovered();
}

void ActionQueue::renameStart(qint64 standIn, qint64 id)
{
    forgetStart(id);
    m_unwritten.renameStart(standIn, id);
    // A START sent from memory whose fate is unknown is looked for before it goes again.
    if (m_writtenStarts.remove(standIn))
        m_writtenStarts.insert(id);
    if (m_checkedStarts.remove(standIn))
        m_checkedStarts.insert(id);
    if (m_unsweptStarts.remove(standIn))
        m_unsweptStarts.insert(id);
    if (m_checkRefusals.contains(standIn))
        m_checkRefusals.insert(id, m_checkRefusals.take(standIn));
    // Answered, its row kept while what an earlier try left is looked for: the rows written
    // behind it take the id.
    if (m_answeredStarts.contains(standIn))
        m_answeredStarts.insert(id, m_answeredStarts.take(standIn));
}

bool ActionQueue::takeUnwritten(qint64 id)
{
    if (!m_unwritten.take(id))
        return false;
    // Delivered: nothing to store. The database is not known to take writes again.
    if (m_unwritten.isEmpty())
        m_flushTimer.stop();
    return true;
}

void ActionQueue::forgetStart(qint64 id)
{
    // SQLite hands out the id of a deleted last row again, but only once every row from that id
    // on is gone: nothing refers to what was known of the old START any more.
    m_answeredStarts.remove(id);
    m_deadStarts.remove(id);
    m_checkedStarts.remove(id);
    m_unsweptStarts.remove(id);
    m_checkRefusals.remove(id);
    m_toldStarts.remove(id);
}

bool ActionQueue::queueStart(Timer* timer)
{
    unregisterOpen();
    m_timerId = timer->id();
    m_startActionId = -1;
    m_companyUid = Globals::instance().options()->companyUid();
    m_startData = timer->toVariant();
    const bool stored = write(ActionsTable::ACTION_START, m_startData);
    // Written, the START opens its interval's record in the table. Held in memory, it has none:
    // its first tick is kept beside it at once, so a run killed before the next tick still
    // ends the timer, at its start, whatever becomes of the START meanwhile.
    if (!stored && timer->dtaStart().isValid())
        checkpoint(timer->dtaStart());
    return stored;
}

bool ActionQueue::queueStop(Timer* timer)
{
    if (m_startActionId == -1)
        return false;
    const bool stored = write(ActionsTable::ACTION_STOP, timer->toVariant());
    // The STOP holds the end now.
    m_unwritten.dropTick(m_startActionId);
    unregisterOpen();
    m_timerId = -1;
    m_startActionId = -1;
    return stored;
}

void ActionQueue::registerOpen(qint64 idStartAction)
{
    unregisterOpen();
    m_openStartId = idStartAction;
    liveOpenStarts().insert(idStartAction);
}

void ActionQueue::unregisterOpen()
{
    if (m_openStartId != -1)
        liveOpenStarts().remove(m_openStartId);
    m_openStartId = -1;
}

bool ActionQueue::checkpoint(const QDateTime& tick)
{
    if (m_startActionId == -1)
        return false;
    // A START still in memory has no interval in the table yet.
    if (openDeliveredStart(tick) && m_table.checkpoint(m_startActionId, tick)) {
        m_unwritten.dropTick(m_startActionId);
        // The database takes writes again, and all that waited in memory has gone meanwhile.
        if (m_storageFailing && m_unwritten.isEmpty())
            storageWorks();
        return true;
    }
    OpenInterval running;
    running.idStartAction = m_startActionId;
    running.idTimer = m_timerId > 0 ? m_timerId : m_answeredStarts.value(m_startActionId, -1);
    running.companyUid = m_companyUid;
    running.data = m_startData;
    running.lastTick = tick;
    m_unwritten.keepTick(running);
    return false;
}

bool ActionQueue::openDeliveredStart(const QDateTime& tick)
{
    if (m_openStartId == m_startActionId)
        return true;
    // Still in memory, or not answered yet: the row itself opens the interval once written.
    const int idTimer = m_answeredStarts.value(m_startActionId, -1);
    if (idTimer <= 0)
        return false;
    if (!m_table.openInterval(m_startActionId, idTimer, m_companyUid, m_startData, tick))
        return false;
    qInfo() << "ActionQueue: the running interval, whose START the service took from memory, is stored as open";
    registerOpen(m_startActionId);
    return true;
}

int ActionQueue::closeOpenIntervals()
{
    m_unwritten.takeBack();
    if (!m_unwritten.isEmpty() && !flushUnwritten()) {
        m_storageFailing = true;
        if (!m_flushTimer.isActive())
            m_flushTimer.start(m_retryDelayMs);
    }
    QSet<qint64> stopsInMemory;
    for (const ActionRow& action : m_unwritten.rows()) {
        if (action.type == ActionsTable::ACTION_STOP)
            stopsInMemory.insert(action.idStartAction);
    }
    QList<OpenInterval> open = m_table.openIntervals();
    // A last tick the table refused, kept outside it: the later of the two ends the interval.
    if (const std::optional<OpenInterval> kept = m_unwritten.takeLeftOpen()) {
        const auto same = std::find_if(open.begin(), open.end(), [&kept](const OpenInterval& interval) {
            return interval.idStartAction == kept->idStartAction;
        });
        if (same == open.end())
            open.append(*kept);
        else
            same->lastTick = qMax(same->lastTick, kept->lastTick);
    }
    int closed = 0;
    for (const OpenInterval& interval : open) {
        if (liveOpenStarts().contains(interval.idStartAction) || stopsInMemory.contains(interval.idStartAction)
            || m_staleOpen.contains(interval.idStartAction))
            continue;
        Timer timer;
        timer.fromVariant(interval.data);
        // Without a last tick the interval ends where it began: the service keeps no time for
        // it, as it would for an interval it never heard the end of.
        const QDateTime end = interval.lastTick.isValid() ? interval.lastTick : timer.dtaStart();
        if (!end.isValid()) {
            qWarning() << "ActionQueue: interval" << interval.idStartAction << "was left open without a start; dropped";
            m_table.forgetOpenInterval(interval.idStartAction);
            continue;
        }
        timer.setDtaEnd(end);
        QVariantMap stop = timer.toVariant().toMap();
        stop.insert(kLeftOpenKey, true);
        ActionRow row;
        row.idTimer = interval.idTimer;
        row.idStartAction = interval.idStartAction;
        row.type = ActionsTable::ACTION_STOP;
        row.data = stop;
        row.companyUid = interval.companyUid;
        bool stored = false;
        store(row, &stored);
        qInfo() << "ActionQueue: interval" << interval.idStartAction << "left open by an earlier run, stopped at its last tick"
                << end;
        ++closed;
    }
    // The kept tick's STOP is held now.
    m_unwritten.keep();
    if (closed > 0)
        emit dataToSend();
    return closed;
}

bool ActionQueue::leavesTimerRunning() const
{
    const QList<ActionRow>& rows = m_unwritten.rows();
    for (const ActionRow& stop : rows) {
        if (stop.type != ActionsTable::ACTION_STOP || stop.idStartAction == -1)
            continue;
        const auto start = std::find_if(rows.cbegin(), rows.cend(), [&stop](const ActionRow& action) {
            return action.type == ActionsTable::ACTION_START && action.id == stop.idStartAction;
        });
        // Stored, or taken by the service from memory; or sent, whatever came of it.
        if (start == rows.cend() || m_answeredStarts.contains(start->id) || m_sendingRowId == start->id
            || !m_writtenStarts.contains(start->id))
            return true;
    }
    return false;
}

bool ActionQueue::unstoredStopMayHaveArrived() const
{
    for (const ActionRow& row : m_unwritten.rows()) {
        if (row.type == ActionsTable::ACTION_STOP
            && (m_unanswered.contains(row.id) || (row.id == m_sendingRowId && requestInFlight())))
            return true;
    }
    return false;
}

bool ActionQueue::queueScreenshot(const Screenshot& screenshot)
{
    if (m_startActionId == -1)
        return false;
    return write(ActionsTable::ACTION_SCREENSHOT, screenshot.toVariant());
}

bool ActionQueue::queueActivity(const QDateTime& dta, int keyActivity, int mouseActivity, int keyStrokes,
                                int mouseClicks, int cursorDistance, int wheelDistance, int cursorDistanceNorm,
                                int wheelDistanceNorm)
{
    if (m_startActionId == -1)
        return false;
    // Fixed: the keys are users' stored data.
    const QVariantMap data{
        {QStringLiteral("keyActivity"), keyActivity},
        {QStringLiteral("mouseActivity"), mouseActivity},
        {QStringLiteral("dta"), dta},
        {QStringLiteral("keyStrokes"), keyStrokes},
        {QStringLiteral("mouseClicks"), mouseClicks},
        {QStringLiteral("cursorDistance"), cursorDistance},
        {QStringLiteral("wheelDistance"), wheelDistance},
        {QStringLiteral("cursorDistanceNorm"), cursorDistanceNorm},
        {QStringLiteral("wheelDistanceNorm"), wheelDistanceNorm},
    };
    return write(ActionsTable::ACTION_ACTIVITY, data);
}

bool ActionQueue::queueNote(const QString& note)
{
    if (m_startActionId == -1)
        return false;
    return write(ActionsTable::ACTION_NOTE, note);
}

bool ActionQueue::queueBug(bool isBug)
{
    if (m_startActionId == -1)
        return false;
    return write(ActionsTable::ACTION_BUG, isBug);
}

// ---- sending ------------------------------------------------------------------------------

void ActionQueue::checkNextActionInQueue()
{
    // A second send now would put the row in flight out again, and its answer would finish
    // whatever row was in flight then.
    if (requestInFlight())
        return;
    m_retryTimer.stop();
    m_busy = false;
    emit dataToSend();
}

BaseAPI* ActionQueue::requestInFlight() const
{
    // A request is busy from its call until its answer's handlers ran (a list read page by page
    // stays busy from page to page).
    return m_inFlight && m_inFlight->isBusy() ? m_inFlight.data() : nullptr;
}

void ActionQueue::track(BaseAPI* api)
{
    m_inFlight = api;
    ++m_sendSerial;
    prepareApi(api);
}

void ActionQueue::deliverNow()
{
    if (!m_unwritten.isEmpty())
        flushUnwritten();
    // While the pause runs no request is in flight: the row goes again as after the pause.
    if (!m_retryTimer.isActive())
        return;
    checkNextActionInQueue();
}

int ActionQueue::waitingCount()
{
    const int stored = m_table.count();
    return qMax(stored - m_doneRows.size(), 0) + m_unwritten.size();
}

QList<QPair<QDateTime, QDateTime>> ActionQueue::unstoredTime()
{
    QList<qint64> order;
    QHash<qint64, QPair<QDateTime, QDateTime>> spans;
    QList<OpenInterval> open;
    bool openRead = false;
    for (const ActionRow& action : m_unwritten.rows()) {
        if (action.type != ActionsTable::ACTION_START && action.type != ActionsTable::ACTION_STOP)
            continue;
        Timer timer;
        timer.fromVariant(action.data);
        if (!spans.contains(action.idStartAction))
            order.append(action.idStartAction);
        QPair<QDateTime, QDateTime>& span = spans[action.idStartAction];
        if (action.type == ActionsTable::ACTION_START) {
            span.first = timer.dtaStart();
            continue;
        }
        span.second = timer.dtaEnd();
        if (span.first.isValid())
            continue;
        // Its START is stored (or was taken from memory): a later run ends the interval at the
        // last tick stored, if any is.
        span.first = timer.dtaStart();
        if (!openRead) {
            open = m_table.openIntervals();
            openRead = true;
        }
        for (const OpenInterval& interval : open) {
            if (interval.idStartAction == action.idStartAction && interval.lastTick.isValid())
                span.first = qMax(span.first, interval.lastTick);
        }
    }
    QList<QPair<QDateTime, QDateTime>> lost;
    for (qint64 id : order) {
        const QPair<QDateTime, QDateTime>& span = spans.value(id);
        if (span.first.isValid() && (!span.second.isValid() || span.first.toSecsSinceEpoch() < span.second.toSecsSinceEpoch()))
            lost.append(span);
    }
    return lost;
}

void ActionQueue::retryLater(int delayMs)
{
    qInfo() << "retry later";
    m_retryTimer.start(delayMs);
}

void ActionQueue::sendNext()
{
    m_sendingRowId = -1;
    m_sendingStartActionId = -1;
    m_sendingTimerId = -1;
    m_sendingRow = ActionRow();
    m_busy = false;
    emit dataToSend();
}

void ActionQueue::forgetRow(const ActionRow& row)
{
    m_tries.remove(row.id);
    m_unanswered.remove(row.id);
    if (isInstantScreenshot(row))
        emit instantScreenshotDropped();
}

bool ActionQueue::setAside(const ActionRow& row, int status, const QString& error)
{
    if (!m_table.setAside(row, status, error)) {
        qCritical() << "ActionQueue: could not set aside action" << row.id << "of type" << row.type;
        // One only in memory would wait there for good, and the rows behind it with it.
        if (row.id >= 0)
            return false;
    }
    if (row.id < -1) {
        takeUnwritten(row.id);
        leftMemory(row);
    }
    m_leftOpenChecked.remove(row.id);
    qWarning() << "ActionQueue: action" << row.id << "of type" << row.type << "set aside:" << status << error;
    QDateTime start;
    QDateTime end;
    if (row.type == ActionsTable::ACTION_START || row.type == ActionsTable::ACTION_STOP) {
        Timer timer;
        timer.fromVariant(row.data);
        start = timer.dtaStart();
        end = timer.dtaEnd();
    }
    if (row.type == ActionsTable::ACTION_START)
        m_deadStarts.insert(row.id, start);
    forgetRow(row);
    if (row.idStartAction != -1) {
        m_table.intervalTimes(row.idStartAction, &start, &end);
        if (!start.isValid())
            start = m_deadStarts.value(row.idStartAction);
    }
    if ((row.type == ActionsTable::ACTION_START || row.type == ActionsTable::ACTION_STOP) && !closesStartCopy(row)
        && start.isValid())
        emit intervalLost(start, end);
    // The running interval's own START: the work timer stops and says why itself.
    if (row.type == ActionsTable::ACTION_START && row.id == m_startActionId) {
        dropRunningInterval(status, error);
        return true;
    }
    // What the interval wrote before its START was refused: the user heard of the whole
    // interval with that refusal.
    if (m_toldStarts.contains(row.idStartAction))
        return true;
    emit actionSetAside(row.type, status, error, start, end);
    return true;
}

void ActionQueue::sendToApi()
{
    if (m_busy)
        return;
    m_busy = true;
    dropDoneRows();

    for (;;) {
        m_sendingStartActionId = -1;
        m_sendingTimerId = -1;
        ActionRow row;
        const ActionsTable::TakeResult taken = m_table.takeFirst(&row, m_doneRows);
        if (taken == ActionsTable::Failed && !takeFromMemoryAlone(&row)) {
            // Not an empty queue: the rows are still there.
            qWarning() << "ActionQueue: the queue cannot be read";
            retryLater(m_retryDelayMs);
            return;
        }
        m_tableUnreadable = taken == ActionsTable::Failed;
        if (taken == ActionsTable::Empty) {
            if (!m_unwritten.isEmpty()) {
                if (flushUnwritten())
                    continue;
                // Newer than every stored row: sent from memory while the database refuses it.
                row = m_unwritten.rows().first();
            } else {
                m_busy = false;
                qInfo() << "actions queue finished";
                Globals::instance().actionQueueItems().clear();
                emit queueEmpty();
                return;
            }
        }

        // Every payload the writers store is a valid value: sent as it reads now, it would go
        // out empty (a wiped note, a timer without a start).
        if (!row.data.isValid()) {
            if (!setAside(row, 0, QStringLiteral("the action's data cannot be read"))) {
                retryLater(m_retryDelayMs);
                return;
            }
            continue;
        }

        m_sendingRowId = row.id;
        m_sendingStartActionId = row.idStartAction;
        m_sendingRow = row;

        if (row.type != ActionsTable::ACTION_START) {
            int idTimer = row.idTimer;
            if (idTimer == -1) {
                idTimer = m_answeredStarts.value(row.idStartAction, -1);
                if (idTimer != -1 && row.id >= 0)
                    m_table.setTimerId(idTimer, row.idStartAction);
            }
            if (idTimer == -1) {
                // The interval's START is gone without an id: any id sent now would be another
                // interval's.
                const QString why = m_deadStarts.contains(row.idStartAction)
                    ? QStringLiteral("the interval's timer was not created")
                    : QStringLiteral("the interval's timer id is unknown");
                if (!setAside(row, 0, why)) {
                    retryLater(m_retryDelayMs);
                    return;
                }
                continue;
            }
            m_sendingTimerId = idTimer;
        }

        switch (row.type) {
        case ActionsTable::ACTION_START:
            // Answered already (the row keeps the id while copies an earlier try may have left
            // are looked for), or not seen through by this queue: written by an earlier run that
            // ended before it removed the row, or lost on the way back. Either way the service
            // is asked first.
            if (row.idTimer <= 0)
                m_sendingRow.idTimer = m_answeredStarts.value(row.id, -1);
            if (m_sendingRow.idTimer > 0 || (!m_writtenStarts.contains(row.id) && !m_checkedStarts.contains(row.id)))
                sendStartCheck(m_sendingRow);
            else
                sendStart(row);
            return;
        case ActionsTable::ACTION_STOP:
            if (isLeftOpenStop(row) && !m_leftOpenChecked.contains(row.id))
                sendLeftOpenStop(row);
            else
                sendStop(row);
            return;
        case ActionsTable::ACTION_SCREENSHOT:
            sendScreenshot(row);
            return;
        case ActionsTable::ACTION_ACTIVITY:
            sendActivity(row);
            return;
        case ActionsTable::ACTION_NOTE:
            sendNote(row);
            return;
        case ActionsTable::ACTION_BUG:
            sendBug(row);
            return;
        default:
            if (!setAside(row, 0, QStringLiteral("unknown action type"))) {
                retryLater(m_retryDelayMs);
                return;
            }
            continue;
        }
    }
}

bool ActionQueue::takeFromMemoryAlone(ActionRow* row)
{
    if (m_unwritten.isEmpty())
        return false;
    const ActionRow& first = m_unwritten.rows().first();
    // An interval whose START is in the table may have older rows there: its rows wait for them.
    if (first.type != ActionsTable::ACTION_START && first.idStartAction >= -1)
        return false;
    if (!m_tableUnreadable)
        qWarning() << "ActionQueue: the queue cannot be read; what memory holds goes from there meanwhile";
    *row = first;
    return true;
}

void ActionQueue::dropDoneRows()
{
    for (auto it = m_doneRows.begin(); it != m_doneRows.end();) {
        if (m_table.remove(*it))
            it = m_doneRows.erase(it);
        else
            ++it;
    }
}

void ActionQueue::prepareApi(BaseAPI* api)
{
    api->setCompanyUid(m_sendingRow.companyUid);
}

bool ActionQueue::startMayExist(const BaseAPI* api)
{
    // Only a refusal of the request itself says the service made nothing of it; a time-out,
    // a gateway's or the service's own failure may come after the timer was created.
    const int status = api->statusCode();
    return api->isConnectionError() || !(status >= 400 && status < 500 && status != 408);
}

bool ActionQueue::answerLost(const BaseAPI* api)
{
    // A gateway's time-out says it gave up waiting for the service, not that the service did.
    const int error = api->networkError();
    return api->timedOut() || error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::TimeoutError
        || error == QNetworkReply::ContentReSendError || api->statusCode() == 504;
}

bool ActionQueue::answerUnreadable(const BaseAPI* api)
{
    // The framework fails a successful or redirected reply that the endpoint cannot use with
    // that reply's status.
    const int status = api->statusCode();
    return status >= 200 && status < 400;
}

int ActionQueue::refusalPauseMs(int tries) const
{
    return int(qMin<qint64>(qint64(m_retryDelayMs) << qMin(tries - 1, 16), kMaxRefusalPauseMs));
}

template <typename Api>
void ActionQueue::connectApi(Api* api, void (ActionQueue::*onFinished)(Api*))
{
    track(api);
    // The answer is the row's it was sent for; another would be a second send of one row.
    const auto isCurrent = [this, serial = m_sendSerial, rowId = m_sendingRowId](BaseAPI* answered) {
        if (serial == m_sendSerial)
            return true;
        qWarning() << "ActionQueue: an answer for action" << rowId << "came while another request went out; dropped"
                   << answered->statusCode();
        return false;
    };
    connect(api, &BaseAPI::finished, this, [this, api, onFinished, isCurrent] {
        if (isCurrent(api))
            (this->*onFinished)(api);
        api->deleteLater();
    });
    connect(api, &BaseAPI::error, this, [this, isCurrent](BaseAPI* failed) {
        if (isCurrent(failed))
            onError(failed);
        failed->deleteLater();
    });
    // The framework signs the user out; the row waits for the next run.
    connect(api, &BaseAPI::authenticationError, api, &QObject::deleteLater);
}

void ActionQueue::sendStart(const ActionRow& row)
{
    Timer timer;
    timer.fromVariant(row.data);
    auto* api = new TimerCreateAPI;
    connectApi(api, &ActionQueue::onStartFinished);
    enqueueApiRequest(api, timer.dtaStart(), timer.dtaEnd(), timer.idIssue(), timer.idProject(), timer.note(),
                      timer.isBug());
}

void ActionQueue::sendStartCheck(const ActionRow& row)
{
    Timer timer;
    timer.fromVariant(row.data);
    auto* timers = new EntityCollection(&Timer::makeNew);
    auto* api = new TimersListAPI(timers);
    timers->setParent(api);
    track(api);
    // The service's own page size: every page is read until the timer turns up.
    api->setPaginated(true);
    connect(api, &BaseAPI::finished, this, [this, api, timers] {
        if (onStartCheckPage(timers, api->hasMore())) {
            api->deleteLater();
            return;
        }
        api->nextPage();
    });
    connect(api, &BaseAPI::error, this, [this](BaseAPI* failed) {
        onStartCheckError(failed);
        failed->deleteLater();
    });
    connect(api, &BaseAPI::authenticationError, api, &QObject::deleteLater);

    // The service reads the filter in the company's time zone: a day either side covers any,
    // and the match on the exact start second is made here.
    const QString format = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    QMap<QString, QString> filters;
    filters.insert(QStringLiteral("dta_from"), timer.dtaStart().addDays(-1).toString(format));
    filters.insert(QStringLiteral("dta_to"), timer.dtaStart().addDays(1).toString(format));
    const int userId = Globals::instance().options()->user()->id();
    if (userId > 0)
        filters.insert(QStringLiteral("id_user"), QString::number(userId));
    qInfo() << "ActionQueue: looking for START" << m_sendingRowId << "on the service before sending it";
    enqueueApiRequest(api, filters, QStringList{QStringLiteral("dta_start")});
}

bool ActionQueue::onStartCheckPage(EntityCollection* timers, bool morePages)
{
    Timer timer;
    timer.fromVariant(m_sendingRow.data);
    // Set when the START was answered: the check only looks for what earlier tries left.
    const int answered = m_sendingRow.idTimer;
    // The service keeps whole seconds; the stored start may have milliseconds.
    const qint64 start = timer.dtaStart().toSecsSinceEpoch();
    // Later pages extend the collection: it holds every page read so far.
    QList<const Timer*> matches;
    bool laterSeen = false;
    for (int i = 0; i < timers->count(); ++i) {
        auto* found = qobject_cast<Timer*>(timers->at(i));
        if (!found || found->id() <= 0)
            continue;
        const qint64 foundStart = found->dtaStart().toSecsSinceEpoch();
        if (foundStart > start)
            laterSeen = true;
        if (foundStart != start || found->idProject() != timer.idProject() || found->idIssue() != timer.idIssue()
            || std::any_of(matches.cbegin(), matches.cend(), [found](const Timer* t) { return t->id() == found->id(); }))
            continue;
        matches.append(found);
    }
    // The pages come by start time: once one holds a later timer, every copy has been seen. Until
    // a match turns up, every page is read whatever the order.
    if (morePages && (matches.isEmpty() || !laterSeen))
        return false;
    m_checkRefusals.remove(m_sendingRowId);
    if (matches.isEmpty() && answered > 0) {
        // Gone since it was answered (deleted on the web pages): its rows hear so themselves.
        acceptAnsweredStart(answered);
        return true;
    }
    if (matches.isEmpty()) {
        m_checkedStarts.insert(m_sendingRowId);
        sendStart(m_sendingRow);
        return true;
    }

    // The answered one (its id is in the interval's rows already), else the oldest open one
    // carries the interval (a closed one could take none of its records); the other open ones
    // are copies.
    std::sort(matches.begin(), matches.end(), [answered](const Timer* a, const Timer* b) {
        if ((a->id() == answered) != (b->id() == answered))
            return a->id() == answered;
        if (a->dtaEnd().isValid() != b->dtaEnd().isValid())
            return !a->dtaEnd().isValid();
        return a->id() < b->id();
    });
    const Timer* taken = matches.takeFirst();
    qInfo() << "ActionQueue: START" << m_sendingRowId << "is on the service already as timer" << taken->id();
    // Written before the START row goes: a run that ends in between finds the copies again.
    for (const Timer* copy : matches) {
        if (!copy->dtaEnd().isValid())
            closeStartCopy(*copy);
    }
    acceptStart(taken);
    return true;
}

void ActionQueue::closeStartCopy(const Timer& copy)
{
    Timer closed;
    closed.fromVariant(copy.toVariant());
    closed.setDtaEnd(closed.dtaStart());
    bool ok = false;
    m_table.insert(copy.id(), -1, ActionsTable::ACTION_STOP, closed.toVariant(), &ok, m_sendingRow.companyUid);
    if (!ok) {
        qCritical() << "ActionQueue: could not write the STOP of timer" << copy.id() << ", a copy of START"
                    << m_sendingRowId << "- it stays open on the service";
        return;
    }
    qWarning() << "ActionQueue: timer" << copy.id() << "is a copy of START" << m_sendingRowId
               << "on the service; closed at its start";
}

void ActionQueue::onStartCheckError(BaseAPI* api)
{
    if (startMayExist(api)) {
        qInfo() << "ActionQueue: START check failed" << api->statusCode() << api->errorMessage();
        retryLater(m_retryDelayMs);
        return;
    }
    // Refused: asked again after a pause, as a START sent now could make a second timer.
    const int refusals = ++m_checkRefusals[m_sendingRowId];
    const int answered = m_sendingRow.idTimer;
    qWarning() << "ActionQueue: could not look for START" << m_sendingRowId << "on the service:" << api->statusCode()
               << api->errorMessage() << "- try" << refusals << "of" << kMaxTries;
    if (refusals < kMaxTries) {
        retryLater(refusalPauseMs(refusals));
        return;
    }
    m_checkRefusals.remove(m_sendingRowId);
    if (answered > 0) {
        qWarning() << "ActionQueue: timers an earlier try of START" << m_sendingRowId
                   << "may have left stay open on the service; the interval goes on with timer" << answered;
        acceptAnsweredStart(answered);
        return;
    }
    // A service that cannot list timers this way: the START goes as it is, and what an earlier
    // try left is looked for once it is answered.
    m_checkedStarts.insert(m_sendingRowId);
    m_unsweptStarts.insert(m_sendingRowId);
    sendStart(m_sendingRow);
}

void ActionQueue::sendStop(const ActionRow& row)
{
    Timer timer;
    timer.fromVariant(row.data);
    timer.setId(row.idTimer);
    qInfo() << "sendToApi ACTION_STOP" << m_busy << m_sendingTimerId;
    qInfo() << "stopTimerApi" << timer.dtaEnd() << timer.id() << m_sendingTimerId;
    auto* api = new TimerChangeEndAPI;
    connectApi(api, &ActionQueue::onStopFinished);
    enqueueApiRequest(api, timer.dtaEnd(), m_sendingTimerId);
}

void ActionQueue::leftMemory(const ActionRow& row)
{
    // Its row never reached the table, so the open record it would have closed is still there.
    if (row.type == ActionsTable::ACTION_STOP && !closesStartCopy(row))
        m_staleOpen.drop(row.idStartAction);
}

void ActionQueue::sendLeftOpenStop(const ActionRow& row)
{
    qInfo() << "ActionQueue: looking at timer" << m_sendingTimerId << "on the service before the STOP of interval"
            << row.idStartAction << ", left open by an earlier run, goes";
    m_inFlight = LeftOpenCheck::start(m_sendingTimerId, Globals::instance().options()->user()->id(), row.companyUid,
                                      this, [this](LeftOpenCheck::Outcome outcome, const QDateTime& end, BaseAPI* failed) {
                                          onLeftOpenChecked(outcome, end, failed);
                                      });
    ++m_sendSerial;
}

void ActionQueue::onLeftOpenChecked(int outcome, const QDateTime& end, BaseAPI* failed)
{
    const ActionRow row = m_sendingRow;
    if (outcome == LeftOpenCheck::Closed) {
        Timer timer;
        timer.fromVariant(row.data);
        qInfo() << "ActionQueue: timer" << m_sendingTimerId << "has its end on the service already (" << end
                << "); the STOP at the last tick" << timer.dtaEnd() << "is not sent";
        finishRow(-1);
        emit intervalDelivered(timer.dtaStart(), end);
        sendNext();
        return;
    }
    if (outcome == LeftOpenCheck::Failed) {
        qInfo() << "ActionQueue: could not look at timer" << m_sendingTimerId << ":" << failed->statusCode()
                << failed->errorMessage();
        if (failed->isConnectionError() || answerUnreadable(failed) || !refusedByService(failed)
            || !refusesRow(failed->statusCode())) {
            retryLater(m_retryDelayMs);
            return;
        }
        const int tries = ++m_tries[m_sendingRowId];
        if (tries < kMaxTries) {
            retryLater(refusalPauseMs(tries));
            return;
        }
        // A service that cannot list its timers this way: the STOP goes as it did before
        // there was a look, and the service's own answer tells.
        qWarning() << "ActionQueue: the service refused every look at timer" << m_sendingTimerId
                   << "- its STOP goes without one";
        m_tries.remove(m_sendingRowId);
    }
    // Open there, or not listed: the STOP goes, and a timer that is gone says so itself.
    m_leftOpenChecked.insert(m_sendingRowId);
    sendStop(row);
}

void ActionQueue::sendScreenshot(const ActionRow& row)
{
    const Screenshot screenshot = Screenshot::fromVariant(row.data);
    auto* api = new ScreenshotCreateAPI;
    connectApi(api, &ActionQueue::onScreenshotFinished);
    enqueueApiRequest(api, m_sendingTimerId, screenshot);
}

void ActionQueue::sendActivity(const ActionRow& row)
{
    const QVariantMap data = row.data.toMap();
    auto* api = new ActivityInputAPI;
    connectApi(api, &ActionQueue::onActivityFinished);
    enqueueApiRequest(api, m_sendingTimerId, data.value(QStringLiteral("dta")).toDateTime(),
                      data.value(QStringLiteral("keyActivity")).toInt(),
                      data.value(QStringLiteral("mouseActivity")).toInt(),
                      data.value(QStringLiteral("keyStrokes")).toInt(),
                      data.value(QStringLiteral("mouseClicks")).toInt(),
                      data.value(QStringLiteral("cursorDistance")).toInt(),
                      data.value(QStringLiteral("wheelDistance")).toInt(),
                      data.value(QStringLiteral("cursorDistanceNorm")).toInt(),
                      data.value(QStringLiteral("wheelDistanceNorm")).toInt());
}

void ActionQueue::sendNote(const ActionRow& row)
{
    auto* api = new TimerChangeAPI;
    connectApi(api, &ActionQueue::onChangeFinished);
    qInfo() << "noteChangeApi" << row.data;
    api->setNote(row.data.toString(), m_sendingTimerId);
    enqueueApiRequest(api);
}

void ActionQueue::sendBug(const ActionRow& row)
{
    auto* api = new TimerChangeAPI;
    connectApi(api, &ActionQueue::onChangeFinished);
    qInfo() << "bugChangeApi" << row.data;
    api->setBug(row.data.toBool(), m_sendingTimerId);
    enqueueApiRequest(api);
}

// ---- replies ------------------------------------------------------------------------------

void ActionQueue::finishRow(int idTimer)
{
    m_leftOpenChecked.remove(m_sendingRowId);
    if (m_sendingRowId < -1) {
        // Only ever in memory: it goes from there; its interval's rows there learn the timer id.
        takeUnwritten(m_sendingRowId);
        leftMemory(m_sendingRow);
        if (idTimer != -1)
            m_unwritten.learnTimerId(m_sendingStartActionId, idTimer);
        m_tries.remove(m_sendingRowId);
        m_unanswered.remove(m_sendingRowId);
        return;
    }
    // First of all: the row must not go out a second time.
    if (!m_table.finish(m_sendingRowId, idTimer, m_sendingStartActionId)) {
        qCritical() << "ActionQueue: could not remove action" << m_sendingRowId << "- it will not be sent again";
        m_doneRows.insert(m_sendingRowId);
    }
    m_tries.remove(m_sendingRowId);
    m_unanswered.remove(m_sendingRowId);
}

void ActionQueue::markStartUncertain()
{
    m_writtenStarts.remove(m_sendingRowId);
    m_checkedStarts.remove(m_sendingRowId);
}

void ActionQueue::onStartFinished(TimerCreateAPI* api)
{
    const Timer* created = api->timer();
    const int id = created ? created->id() : -1;
    if (id <= 0) {
        // What the service made of it is unknown: looked for before it goes again.
        qWarning() << "ActionQueue: START" << m_sendingRowId << "answered without a timer id";
        markStartUncertain();
        retryLater(m_retryDelayMs);
        return;
    }
    if (m_unsweptStarts.contains(m_sendingRowId)) {
        // The row stays, with the id, until a check has closed what an earlier try left open;
        // the interval has its timer from now on.
        m_table.setTimerId(id, m_sendingStartActionId);
        m_answeredStarts.insert(m_sendingStartActionId, id);
        m_unwritten.learnTimerId(m_sendingStartActionId, id);
        if (m_sendingStartActionId == m_startActionId)
            m_timerId = id;
        emit timerCreated(created);
        m_sendingRow.idTimer = id;
        sendStartCheck(m_sendingRow);
        return;
    }
    acceptStart(created);
}

void ActionQueue::acceptStart(const Timer* created)
{
    const int id = created->id();
    // Announced once: a START answered earlier in this run was announced then.
    const bool announced = m_answeredStarts.value(m_sendingStartActionId, -1) == id;
    finishRow(id);
    m_writtenStarts.remove(m_sendingStartActionId);
    m_checkedStarts.remove(m_sendingStartActionId);
    m_unsweptStarts.remove(m_sendingStartActionId);
    m_checkRefusals.remove(m_sendingStartActionId);
    m_answeredStarts.insert(m_sendingStartActionId, id);
    m_unwritten.learnTimerId(m_sendingStartActionId, id);
    if (m_sendingStartActionId == m_startActionId)
        m_timerId = id;
    if (!announced)
        emit timerCreated(created);
    sendNext();
}

void ActionQueue::acceptAnsweredStart(int id)
{
    Timer timer;
    timer.fromVariant(m_sendingRow.data);
    timer.setId(id);
    acceptStart(&timer);
}

void ActionQueue::onStopFinished(TimerChangeEndAPI*)
{
    const ActionRow row = m_sendingRow;
    finishRow(-1);
    if (!closesStartCopy(row)) {
        Timer timer;
        timer.fromVariant(row.data);
        emit intervalDelivered(timer.dtaStart(), timer.dtaEnd());
    }
    sendNext();
}

void ActionQueue::onScreenshotFinished(ScreenshotCreateAPI* api)
{
    finishRow(-1);
    if (api->isInstant())
        emit instantScreenshotDone(api->screenId(), api->idOwner());
    sendNext();
}

void ActionQueue::onActivityFinished(ActivityInputAPI*)
{
    finishRow(-1);
    sendNext();
}

void ActionQueue::onChangeFinished(TimerChangeAPI* api)
{
    finishRow(-1);
    emit timerCreated(api->timer());
    sendNext();
}

void ActionQueue::onError(BaseAPI* api)
{
    qInfo() << "ActionQueue::onError " << api->statusCode() << api->errorMessage();
    if (answerLost(api))
        m_unanswered.insert(m_sendingRowId);
    // Whatever comes of the row now, a START that may be on the service is looked for before
    // it goes again.
    const bool byService = refusedByService(api);
    if (m_sendingRow.type == ActionsTable::ACTION_START && (startMayExist(api) || !byService))
        markStartUncertain();
    if (!byService) {
        qWarning() << "ActionQueue: action" << m_sendingRowId << "of type" << m_sendingRow.type << "answered"
                   << api->statusCode() << "by something in front of the service, not the service: sent again later";
    }
    if (api->isConnectionError() || answerUnreadable(api) || !byService) {
        retryLater(m_retryDelayMs);
        return;
    }
    const int status = api->statusCode();
    const QString error = refusalText(api);
    if (m_sendingRow.type == ActionsTable::ACTION_STOP && status == 410 && api->errorCode() == 1) {
        // The timer has its end on the service already: an earlier try whose answer was lost or
        // unreadable set it, or it was ended there. Either way the service counts the interval.
        qInfo() << "ActionQueue: timer" << m_sendingTimerId << "is closed on the service already";
        onStopFinished(nullptr);
        return;
    }
    if (status == 410 || status == 404 || status == 403) {
        const bool upload = qobject_cast<ActivityInputAPI*>(api) || qobject_cast<ScreenshotCreateAPI*>(api);
        QList<int>& refusedTimers = Globals::instance().actionQueueItems();
        // Only the running interval goes on with a new timer, and once: the refused timer's
        // later rows are each refused again, or taken.
        const bool running = m_startActionId != -1 && m_sendingStartActionId == m_startActionId;
        if (upload && api->errorCode() != 1 && running && !refusedTimers.contains(m_sendingTimerId)) {
            qInfo() << "user probably deleted logged screenshot while tracking, starting new timer...";
            refusedTimers.append(m_sendingTimerId);
            emit restartTaskTimer();
        }
        qInfo() << "action just deleted from the queue";
        const ActionRow row = m_sendingRow;
        // The service says the running interval's timer has its end: someone ended it there.
        const bool runningTimerClosed = status == 410 && api->errorCode() == 1 && m_timerId > 0
            && m_sendingTimerId == m_timerId && m_sendingStartActionId == m_startActionId;
        finishRow(-1);
        forgetRow(row);
        if (row.type == ActionsTable::ACTION_START) {
            Timer timer;
            timer.fromVariant(row.data);
            m_deadStarts.insert(row.id, timer.dtaStart());
            m_table.forgetOpenInterval(row.id);
            if (row.id == m_startActionId)
                dropRunningInterval(status, error);
        }
        if (row.type == ActionsTable::ACTION_STOP)
            stopRefused(row);
        if (runningTimerClosed) {
            lookUpEnd(m_timerId);
            return;
        }
        sendNext();
        return;
    }
    handleRefusal(api, status, error);
}

QString ActionQueue::refusalText(const BaseAPI* api)
{
    QString error = api->errorName().isEmpty() ? api->errorMessage()
                                               : api->errorName() + QStringLiteral(": ") + api->errorMessage();
    if (error.isEmpty())
        error = QStringLiteral("status %1").arg(api->statusCode());
    return error;
}

void ActionQueue::stopRefused(const ActionRow& row)
{
    if (closesStartCopy(row))
        return;
    Timer timer;
    timer.fromVariant(row.data);
    qWarning() << "ActionQueue: the service refused the STOP of timer" << m_sendingTimerId << "- the interval from"
               << timer.dtaStart() << "to" << timer.dtaEnd() << "is not counted there";
    if (!timer.dtaStart().isValid())
        return;
    emit stopRefusedByService(timer.dtaStart(), timer.dtaEnd());
    emit intervalLost(timer.dtaStart(), timer.dtaEnd());
}

void ActionQueue::dropRunningInterval(int status, const QString& error)
{
    qWarning() << "ActionQueue: the running interval's START was refused for good (" << status << error
               << "); nothing more is written for it";
    unregisterOpen();
    m_unwritten.dropTick(m_startActionId);
    m_toldStarts.insert(m_startActionId);
    m_startActionId = -1;
    m_timerId = -1;
    emit runningStartRefused(status, error);
}

void ActionQueue::lookUpEnd(int idTimer)
{
    auto* timers = new EntityCollection(&Timer::makeNew);
    auto* api = new TimersListAPI(timers);
    timers->setParent(api);
    track(api);
    const auto done = [this, idTimer](const QDateTime& end, bool open) {
        if (open) {
            qWarning() << "ActionQueue: timer" << idTimer << "was answered as closed but is open on the service";
        } else if (idTimer == m_timerId) {
            qWarning() << "ActionQueue: the running interval's timer" << idTimer << "was ended on the service at" << end;
            emit runningTimerEnded(end);
        }
        sendNext();
    };
    connect(api, &BaseAPI::finished, this, [api, timers, idTimer, done] {
        QDateTime end;
        bool open = false;
        for (int i = 0; i < timers->count(); ++i) {
            auto* timer = qobject_cast<Timer*>(timers->at(i));
            if (timer && timer->id() == idTimer) {
                end = timer->dtaEnd();
                open = !end.isValid();
            }
        }
        api->deleteLater();
        done(end, open);
    });
    // Its end cannot be read: the service said it has one all the same.
    connect(api, &BaseAPI::error, this, [done](BaseAPI* failed) {
        qWarning() << "ActionQueue: could not read the end of the running timer:" << failed->statusCode()
                   << failed->errorMessage();
        failed->deleteLater();
        done(QDateTime(), false);
    });
    connect(api, &BaseAPI::authenticationError, api, &QObject::deleteLater);
    QMap<QString, QString> filters;
    filters.insert(QStringLiteral("id"), QString::number(idTimer));
    const int userId = Globals::instance().options()->user()->id();
    if (userId > 0)
        filters.insert(QStringLiteral("id_user"), QString::number(userId));
    enqueueApiRequest(api, filters, QStringList());
}

void ActionQueue::handleRefusal(BaseAPI*, int status, const QString& error)
{
    const int tries = ++m_tries[m_sendingRowId];
    if (tries >= kMaxTries && refusesRow(status)) {
        if (!setAside(m_sendingRow, status, error)) {
            retryLater(m_retryDelayMs);
            return;
        }
        sendNext();
        return;
    }
    const int pause = refusalPauseMs(tries);
    qWarning() << "ActionQueue: action" << m_sendingRowId << "refused (" << status << error << "), try" << tries
               << "of" << kMaxTries << ", next in" << pause << "ms";
    retryLater(pause);
}

#include "moc_ActionQueue.cpp"
