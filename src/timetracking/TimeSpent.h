#pragma once

#include <QMap>
#include <QDateTime>
#include <QObject>

#include <vector>

class Task;
class TimersAggregateAPI;

// Today's, this week's and this month's tracked totals in the company's time zone, today's bug
// seconds and the current task's seconds. A total is the service's per-day sums (the aggregate
// request), plus the intervals tracked here that the service has not counted yet but will (an
// interval it refused or that was set aside leaves them), plus the running timer's seconds.
// Between runs the action queue decides which intervals still wait: those whose STOP it holds
// (built before this object, the work timer has closed what a killed run left open), whatever
// the stored intervals say, so no moment of a kill makes an interval count twice. "Now" comes
// from Clock. GUI thread only.
class TimeSpent : public QObject
{
    Q_OBJECT
public:
    explicit TimeSpent(QObject* parent = nullptr);
    // Closes a running interval and stores the local intervals in the per-user cache.
    ~TimeSpent() override;

    int spentToday();
    int spentThisWeek();
    int spentThisMonth();
    // Service days on or after from's date, local intervals starting at or after from, and the
    // running timer's seconds of the current company day.
    int spentSince(const QDateTime& from);
    int bugSpentToday();
    int currentTaskSpent() const;
    int currentTaskBugSpent() const;

    // Company midnight of today, the 1st of this month and Monday of this week, each at
    // 00:00:00 with the company's fixed UTC offset.
    QDateTime startOfToday() const;
    QDateTime startOfMonth() const;
    QDateTime startOfWeek() const;

    Task* currentTask() const { return m_currentTask; }
    bool isRunning() const { return m_running; }
    TimersAggregateAPI* aggregateApi() const { return m_aggregateApi; }

    // A locally tracked interval; `deliveredMark` is 0 while the service is not known to have
    // it, else the order in which its delivery was confirmed (compared with the order in which
    // aggregate requests were sent).
    struct Interval {
        QDateTime start;
        QDateTime end;
        bool bug = false;
        quint64 deliveredMark = 0;
    };
    const std::vector<Interval>& intervals() const { return m_intervals; }

public slots:
    void loadSpentTime();
    void onTimerStarted(const QDateTime& timeStart);
    void onStartTimeUpdated(const QDateTime& timeStart);
    void onTimerStopped(const QDateTime& timeStop);
    void updateElapsedTime(int seconds);
    void setCurrentTask(Task* task);
    void onTaskUpdated(const Task* task);
    // The service confirmed the end of a tracked interval (its timer's STOP arrived). Marks
    // every local interval that starts within it, the parts split off at a midnight included.
    void onIntervalDelivered(const QDateTime& start, const QDateTime& end);
    // The service will never count a tracked interval (its start or stop was refused or set
    // aside): every local interval that starts within it leaves the totals. An invalid end:
    // only the one that starts at `start`.
    void onIntervalLost(const QDateTime& start, const QDateTime& end);

signals:
    void updated();

private:
    void onAggregateStarted();
    void onAggregateFinished();
    void addInterval(const QDateTime& start, const QDateTime& end, bool bug);
    // Whether the local interval starts within the tracked interval start..end.
    static bool startsWithin(const Interval& interval, const QDateTime& start, const QDateTime& end);
    int offsetSecs() const;
    QDateTime nowUtc() const;
    // The earliest moment any total counts from: the aggregate is fetched from here.
    QDateTime periodsStart() const;
    // The intervals whose STOP the action queue holds, with the company of each; false when the
    // queue cannot be read.
    static bool heldIntervals(std::vector<Interval>* held, std::vector<QString>* companies);
    // The stored intervals that still wait for the service (their STOP queued) or were delivered,
    // and the queued ones that were never stored.
    void loadCache();
    void saveCache() const;

    bool m_running = false;
    TimersAggregateAPI* m_aggregateApi;
    // The filters of the last aggregate asked for: the same question while its answer is on the
    // way is not asked again.
    QMap<QString, QString> m_requestedFilters;
    std::vector<Interval> m_intervals;
    QDateTime m_timeStart;
    QDateTime m_lastStop;
    int m_runningToday = 0;
    int m_runningBeforeToday = 0;
    Task* m_currentTask = nullptr;
    QMetaObject::Connection m_managerGone;
    int m_intervalsTotal = 0;
    bool m_intervalsDirty = true;
    QDateTime m_intervalsFrom;
    // The last stopped run and what it added to its task (the run's start: its last part's,
    // after a company midnight).
    struct LastRun {
        const Task* task = nullptr;
        QDateTime start;
        int seconds = 0;
        bool bug = false;
    };
    LastRun m_lastRun;
    // Orders delivery confirmations against aggregate requests; 1 stands for "before this run".
    quint64 m_sequence = 1;
    quint64 m_aggregateSentMark = 0;
};
