#include "timetracking/TimeSpent.h"

#include "api/TimersAggregateAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/Timer.h"
#include "timetracking/ActionsTable.h"
#include "timetracking/Clock.h"
#include "timetracking/Task.h"
#include "timetracking/TaskManager.h"

#include <QDebug>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

namespace {

// Fixed: per-user cache type of the local intervals (under the empty key) and its map keys.
constexpr int kIntervalsCacheType = 8;
const QString kStart = QStringLiteral("start");
const QString kEnd = QStringLiteral("end");
const QString kDelivered = QStringLiteral("delivered");
const QString kBug = QStringLiteral("bug");

// Fixed: the service's filters of the aggregate request.
const QString kFilterUser = QStringLiteral("id_user");
const QString kFilterDtaFrom = QStringLiteral("dta_from");

// Days of the aggregate on one page: a month and the days of a week before it fit.
constexpr int kAggregatePerPage = 100;

// Whole seconds: the service stores timer ends without milliseconds.
qint64 wholeSeconds(const QDateTime& moment)
{
    return moment.toMSecsSinceEpoch() / 1000;
}

} // namespace

TimeSpent::TimeSpent(QObject* parent)
    : QObject(parent)
    , m_aggregateApi(new TimersAggregateAPI(this))
    , m_lastStop(nowUtc())
{
    connect(m_aggregateApi, &BaseAPI::started, this, &TimeSpent::onAggregateStarted);
    connect(m_aggregateApi, &BaseAPI::finished, this, &TimeSpent::onAggregateFinished);
    loadCache();
}

TimeSpent::~TimeSpent()
{
    if (m_running)
        onTimerStopped(nowUtc());
    saveCache();
}

int TimeSpent::offsetSecs() const
{
    return Globals::instance().options()->timezoneOffsetSecs();
}

QDateTime TimeSpent::nowUtc() const
{
    return Clock::instance()->nowUtc();
}

QDateTime TimeSpent::startOfToday() const
{
    const int offset = offsetSecs();
    return QDateTime(nowUtc().toOffsetFromUtc(offset).date(), QTime(0, 0), Qt::OffsetFromUTC, offset);
}

QDateTime TimeSpent::startOfMonth() const
{
    const QDateTime today = startOfToday();
    return QDateTime(QDate(today.date().year(), today.date().month(), 1), QTime(0, 0), Qt::OffsetFromUTC,
                     today.offsetFromUtc());
}

QDateTime TimeSpent::startOfWeek() const
{
    const QDateTime today = startOfToday();
    return today.addDays(1 - today.date().dayOfWeek());
}

QDateTime TimeSpent::periodsStart() const
{
    return std::min(startOfMonth(), startOfWeek());
}

int TimeSpent::spentToday()
{
    return spentSince(startOfToday());
}

int TimeSpent::spentThisWeek()
{
    return spentSince(startOfWeek());
}

int TimeSpent::spentThisMonth()
{
    return spentSince(startOfMonth());
}

int TimeSpent::spentSince(const QDateTime& from)
{
    int total = m_aggregateApi->spentSeconds(from);
    if (m_intervalsDirty || from != m_intervalsFrom) {
        m_intervalsDirty = false;
        m_intervalsFrom = from;
        m_intervalsTotal = 0;
        for (const Interval& interval : m_intervals) {
            if (interval.start >= from)
                m_intervalsTotal += int(wholeSeconds(interval.end) - wholeSeconds(interval.start));
        }
    }
    total += m_intervalsTotal;
    // Only the running seconds of today: those before a company midnight that passed while
    // the timer ran are already a local interval.
    if (m_running)
        total += m_runningToday;
    return total;
}

int TimeSpent::bugSpentToday()
{
    const QDateTime today = startOfToday();
    int total = m_aggregateApi->spentSecondsBugs(today);
    for (const Interval& interval : m_intervals) {
        if (interval.bug && interval.start >= today)
            total += int(wholeSeconds(interval.end) - wholeSeconds(interval.start));
    }
    if (m_running && m_currentTask && m_currentTask->isBug())
        total += m_runningToday;
    return total;
}

int TimeSpent::currentTaskSpent() const
{
    if (!m_currentTask)
        return 0;
    return m_currentTask->spentTime() + m_runningToday + m_runningBeforeToday;
}

int TimeSpent::currentTaskBugSpent() const
{
    if (!m_currentTask)
        return 0;
    int total = m_currentTask->bugTime();
    if (m_currentTask->isBug())
        total += m_runningToday + m_runningBeforeToday;
    return total;
}

void TimeSpent::loadSpentTime()
{
    if (m_running)
        return;
    // From the start of the week when it began last month, so the week total has its days.
    const QString dtaFrom = toIsoDateTime(periodsStart());
    QMap<QString, QString> filters;
    filters.insert(kFilterUser, QString::number(Globals::instance().options()->user()->id()));
    filters.insert(kFilterDtaFrom, dtaFrom);
    qInfo().noquote() << "TimeSpent::loadSpentTime() dtaFrom" << dtaFrom;
    // Intervals delivered after the question left stay counted here until a later answer, so the
    // answer on its way serves this call as well.
    if (m_aggregateApi->isBusy() && filters == m_requestedFilters)
        return;
    m_requestedFilters = filters;
    m_aggregateApi->setPerPage(kAggregatePerPage);
    enqueueApiRequest(m_aggregateApi, filters);
}

void TimeSpent::onAggregateStarted()
{
    m_aggregateSentMark = ++m_sequence;
}

void TimeSpent::onAggregateFinished()
{
    // The answer holds what the service had when the question left: intervals confirmed
    // before that go; the others may still be on their way and stay. Intervals before every
    // period can never count again.
    const QDateTime earliest = periodsStart();
    const quint64 sentMark = m_aggregateSentMark;
    m_intervals.erase(std::remove_if(m_intervals.begin(), m_intervals.end(),
                                     [&](const Interval& interval) {
                                         return (interval.deliveredMark != 0 && interval.deliveredMark < sentMark)
                                             || interval.start < earliest;
                                     }),
                      m_intervals.end());
    m_intervalsDirty = true;
    qInfo() << "aggregate today spent seconds" << m_aggregateApi->spentSeconds(startOfToday());
    qInfo() << "aggregate this month spent seconds" << m_aggregateApi->spentSeconds(startOfMonth());
    emit updated();
}

void TimeSpent::onTimerStarted(const QDateTime& timeStart)
{
    if (m_lastStop < startOfToday()) {
        qInfo() << "TimeSpent::onTimerStarted new day started, resetting total time";
        loadSpentTime();
    }
    m_running = true;
    m_timeStart = timeStart;
    if (m_currentTask)
        m_currentTask->rememberTicketTimes();
}

void TimeSpent::onStartTimeUpdated(const QDateTime& timeStart)
{
    m_running = true;
    m_timeStart = timeStart;
}

void TimeSpent::onTimerStopped(const QDateTime& timeStop)
{
    m_lastStop = timeStop.toOffsetFromUtc(offsetSecs());
    m_running = false;
    const bool bug = m_currentTask && m_currentTask->isBug();
    addInterval(m_timeStart, timeStop, bug);
    m_lastRun = LastRun();
    if (m_currentTask) {
        m_currentTask->addTrackedSeconds(m_runningBeforeToday + m_runningToday);
        m_lastRun = LastRun{m_currentTask, m_timeStart, m_runningBeforeToday + m_runningToday, bug};
    }
    m_runningToday = 0;
    m_runningBeforeToday = 0;
    m_timeStart = QDateTime();
    emit updated();
}

void TimeSpent::updateElapsedTime(int seconds)
{
    m_runningToday = seconds - m_runningBeforeToday;
    if (m_currentTask)
        m_currentTask->showElapsedOnTicket(seconds);

    const QDateTime today = startOfToday();
    if (m_running && m_timeStart.isValid() && m_timeStart < today) {
        qDebug() << "TimeSpent::resetTotalTimeOnCompanyMidnightPass new day started, resetting total time";
        addInterval(m_timeStart, today.addSecs(-1), m_currentTask && m_currentTask->isBug());
        m_timeStart = today;
        // Added up: a run may pass more than one midnight.
        m_runningBeforeToday += m_runningToday;
        m_runningToday = 0;
        qInfo() << "During time tracking company's midnight passed, reset today's total time";
    }
    emit updated();
}

void TimeSpent::setCurrentTask(Task* task)
{
    if (task != m_currentTask)
        m_lastRun = LastRun();
    m_currentTask = task;
    // Tasks die with their manager, which may go before this object (both belong to the main
    // form): forget the task then rather than touch it while closing.
    disconnect(m_managerGone);
    if (task && task->manager())
        m_managerGone = connect(task->manager(), &QObject::destroyed, this, [this]() {
            m_currentTask = nullptr;
            m_lastRun = LastRun();
        });
}

void TimeSpent::onTaskUpdated(const Task* task)
{
    if (task && task == m_currentTask)
        emit updated();
}

bool TimeSpent::startsWithin(const Interval& interval, const QDateTime& start, const QDateTime& end)
{
    // Half open: an interval that starts the second this one ended is the next run. The parts
    // split off at a company midnight start inside it.
    const qint64 first = wholeSeconds(start);
    const qint64 begins = wholeSeconds(interval.start);
    return begins == first || (end.isValid() && begins > first && begins < wholeSeconds(end));
}

void TimeSpent::onIntervalDelivered(const QDateTime& start, const QDateTime& end)
{
    if (!start.isValid() || !end.isValid())
        return;
    quint64 mark = 0;
    for (Interval& interval : m_intervals) {
        if (interval.deliveredMark != 0)
            continue;
        if (startsWithin(interval, start, end)) {
            if (mark == 0)
                mark = ++m_sequence;
            interval.deliveredMark = mark;
        }
    }
}

void TimeSpent::onIntervalLost(const QDateTime& start, const QDateTime& end)
{
    if (!start.isValid())
        return;
    const auto lost = std::remove_if(m_intervals.begin(), m_intervals.end(),
                                     [&](const Interval& interval) { return startsWithin(interval, start, end); });
    // The current task's time had the last run added; an older run's task may be gone.
    Interval last;
    last.start = m_lastRun.start;
    const bool lastRunLost = m_lastRun.task && m_lastRun.task == m_currentTask && m_lastRun.start.isValid()
        && startsWithin(last, start, end);
    if (lost == m_intervals.end() && !lastRunLost)
        return;
    qInfo() << "TimeSpent: the service will not count the interval from" << start << "- left out of the totals";
    m_intervals.erase(lost, m_intervals.end());
    if (lastRunLost) {
        m_currentTask->takeBackTrackedSeconds(m_lastRun.seconds, m_lastRun.bug);
        m_lastRun = LastRun();
    }
    m_intervalsDirty = true;
    emit updated();
}

void TimeSpent::addInterval(const QDateTime& start, const QDateTime& end, bool bug)
{
    if (!start.isValid() || !end.isValid() || end < start) {
        qInfo() << "TimeSpent::addInterval ignoring interval" << start << end;
        return;
    }
    Interval interval;
    interval.start = start.toUTC();
    interval.end = end.toUTC();
    interval.bug = bug;
    m_intervals.push_back(interval);
    m_intervalsDirty = true;
}

bool TimeSpent::heldIntervals(std::vector<Interval>* held, std::vector<QString>* companies)
{
    if (!CacheStorage::instance().database.isOpen())
        return false;
    ActionsTable table;
    const QList<ActionRow> rows = table.stopRows();
    // An empty list may be a table that cannot be read.
    if (rows.isEmpty() && table.count() < 0)
        return false;
    for (const ActionRow& row : rows) {
        Timer timer;
        timer.fromVariant(row.data);
        if (!timer.dtaStart().isValid() || !timer.dtaEnd().isValid() || timer.dtaEnd() < timer.dtaStart())
            continue;
        Interval interval;
        interval.start = timer.dtaStart().toUTC();
        interval.end = timer.dtaEnd().toUTC();
        interval.bug = timer.isBug();
        held->push_back(interval);
        companies->push_back(row.companyUid);
    }
    return true;
}

void TimeSpent::loadCache()
{
    m_intervals.clear();
    // The queue is what the service has not counted yet: an interval whose STOP it holds. The
    // stored intervals are only saved when this object goes, so a process killed after a STOP
    // was delivered (or refused) still has that interval stored as waiting; the service, or its
    // refusal, has it now, and counting it here as well counted it twice in every later run.
    std::vector<Interval> held;
    std::vector<QString> companies;
    const bool queueRead = heldIntervals(&held, &companies);
    if (!queueRead)
        qWarning() << "TimeSpent: the action queue cannot be read; the stored intervals count as stored";
    const auto heldAt = [&held](const Interval& interval) {
        return std::find_if(held.begin(), held.end(), [&interval](const Interval& waiting) {
            return startsWithin(interval, waiting.start, waiting.end);
        });
    };
    std::vector<bool> stored(held.size(), false);
    const QVariantList cached = CacheStorage::instance().getData(kIntervalsCacheType).toList();
    for (const QVariant& item : cached) {
        const QVariantMap map = item.toMap();
        const QDateTime start = map.value(kStart).toDateTime();
        const QDateTime end = map.value(kEnd).toDateTime();
        if (!start.isValid() || !end.isValid() || end < start)
            continue;
        Interval interval;
        interval.start = start.toUTC();
        interval.end = end.toUTC();
        interval.bug = map.value(kBug, false).toBool();
        // Delivered: counted until an aggregate asked in this run has it (any will).
        interval.deliveredMark = map.value(kDelivered, false).toBool() ? 1 : 0;
        const auto waiting = heldAt(interval);
        if (queueRead && interval.deliveredMark == 0 && waiting == held.end()) {
            qInfo() << "TimeSpent: the interval from" << interval.start
                    << "left the queue in an earlier run - the service's totals have it, or it is lost";
            continue;
        }
        if (waiting != held.end())
            stored[size_t(waiting - held.begin())] = true;
        m_intervals.push_back(interval);
    }
    // Held but not stored (the process was killed before it stored them): counted as the
    // service will count them, in the current company's totals.
    const QString company = Globals::instance().options()->companyUid();
    for (size_t i = 0; i < held.size(); ++i) {
        if (stored[i] || (!company.isEmpty() && !companies[i].isEmpty() && companies[i] != company))
            continue;
        m_intervals.push_back(held[i]);
    }
    m_intervalsDirty = true;
}

void TimeSpent::saveCache() const
{
    QVariantList stored;
    for (const Interval& interval : m_intervals) {
        QVariantMap map;
        map.insert(kStart, interval.start);
        map.insert(kEnd, interval.end);
        map.insert(kDelivered, interval.deliveredMark != 0);
        map.insert(kBug, interval.bug);
        stored.append(map);
    }
    CacheStorage::instance().save(kIntervalsCacheType, stored);
}

#include "moc_TimeSpent.cpp"
