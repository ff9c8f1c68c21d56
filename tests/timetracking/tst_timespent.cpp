#include "TestSupport.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/BaseAPI.h"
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
#include "timetracking/TimeSpent.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QUrl>

namespace {

const QString kAggregate = QStringLiteral("/v2/timers/aggregate");
constexpr int kIntervalsType = 8;

QJsonObject days(const QList<QPair<QString, QPair<int, int>>>& list)
{
    QJsonArray timers;
    for (const auto& day : list) {
        timers.append(QJsonObject{{"date", day.first},
                                  {"data", QJsonArray{QJsonObject{{"spent_sec", day.second.first},
                                                                  {"spent_sec_bug", day.second.second}}}}});
    }
    return QJsonObject{{"timers", timers}};
}

QDateTime utc(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// A company-local wall time as UTC.
QDateTime companyTime(const QDate& date, const QTime& time, int offsetMinutes)
{
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetMinutes * 60).toUTC();
}

} // namespace

class TestTimeSpent : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    ManualClock m_clock;
    TaskManager* m_tasks = nullptr;

    Options* options() { return Globals::instance().options(); }

    int aggregateRequests() { return m_service.requests(kAggregate).size(); }

    // Asks for the aggregate and waits for the answer the service was told to give.
    bool load(TimeSpent& spent, const QJsonObject& reply, int delayMs = 0)
    {
        if (!m_service.queueReply("GET", kAggregate, 200, reply, {}, delayMs))
            return false;
        QSignalSpy updated(&spent, &TimeSpent::updated);
        spent.loadSpentTime();
        return updated.wait(5000);
    }

    // One tick of the work timer per second from `from` to `to` elapsed seconds, the clock
    // moving with them.
    void tick(TimeSpent& spent, int from, int to)
    {
        for (int second = from; second <= to; ++second) {
            if (second > from)
                m_clock.advance(1000);
            spent.updateElapsedTime(second);
        }
    }

    QVariantList storedIntervals() { return CacheStorage::instance().getData(kIntervalsType).toList(); }

    // What the work timer's queue holds of an interval whose STOP the service has not taken: its
    // START and STOP rows.
    static bool queueInterval(const QDateTime& start, const QDateTime& end, bool bug = false,
                              const QString& company = QStringLiteral("c1"))
    {
        Timer timer;
        timer.setIdProject(11);
        timer.setDtaStart(start);
        timer.setIsBug(bug);
        ActionsTable table;
        bool ok = false;
        const qint64 idStart = table.insert(-1, -1, ActionsTable::ACTION_START, timer.toVariant(), &ok, company);
        if (!ok)
            return false;
        timer.setDtaEnd(end);
        table.insert(-1, idStart, ActionsTable::ACTION_STOP, timer.toVariant(), &ok, company);
        return ok;
    }

    static bool clearQueue()
    {
        QSqlQuery query(CacheStorage::instance().database);
        return query.exec(QStringLiteral("DELETE FROM actions")) && query.exec(QStringLiteral("DELETE FROM open_intervals"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString()));
        Clock::setInstance(&m_clock);
        options()->user()->setEmail("timespent@tovi.test");
        options()->user()->setId(41);
        CacheStorage::instance().init();
        QVERIFY(CacheStorage::instance().database.isOpen());
    }

    void cleanupTestCase()
    {
        Clock::setInstance(nullptr);
        CacheStorage::instance().close();
        m_signedIn.stop();
    }

    void init()
    {
        QVERIFY(m_signedIn.reset("c1"));
        options()->setTimezoneOffset(0);
        CacheStorage::instance().removeData(kIntervalsType);
        ActionsTable().createTables();
        QVERIFY(clearQueue());
        m_tasks = new TaskManager(nullptr, nullptr, nullptr, this);
    }

    void cleanup()
    {
        delete m_tasks;
        m_tasks = nullptr;
    }

    void boundaries_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("offsetMinutes");
        QTest::addColumn<QDateTime>("today");
        QTest::addColumn<QDateTime>("week");
        QTest::addColumn<QDateTime>("month");
        // Company time Wednesday 2024-05-15 01:30.
        QTest::newRow("+3 h: today began at 21:00 UTC the day before")
            << utc(2024, 5, 14, 22, 30) << 180 << utc(2024, 5, 14, 21) << utc(2024, 5, 12, 21) << utc(2024, 4, 30, 21);
        // Company time Friday 2024-05-31 22:00.
        QTest::newRow("-5 h: still the last of May")
            << utc(2024, 6, 1, 3) << -300 << utc(2024, 5, 31, 5) << utc(2024, 5, 27, 5) << utc(2024, 5, 1, 5);
        QTest::newRow("UTC, a Monday") << utc(2024, 5, 20, 0) << 0 << utc(2024, 5, 20, 0) << utc(2024, 5, 20, 0)
                                       << utc(2024, 5, 1, 0);
    }

    void boundaries()
    {
        QFETCH(QDateTime, now);
        QFETCH(int, offsetMinutes);
        QFETCH(QDateTime, today);
        QFETCH(QDateTime, week);
        QFETCH(QDateTime, month);
        m_clock.setWall(now);
        options()->setTimezoneOffset(offsetMinutes);
        TimeSpent spent;
        QCOMPARE(spent.startOfToday(), today);
        QCOMPARE(spent.startOfToday().offsetFromUtc(), offsetMinutes * 60);
        QCOMPARE(spent.startOfWeek(), week);
        QCOMPARE(spent.startOfMonth(), month);
        QCOMPARE(spent.startOfMonth().time(), QTime(0, 0));
    }

    // The aggregate starts at the earlier of the month's and the week's start, so a week that
    // began last month has all its days.
    void aggregatePeriods_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("dtaFrom");
        QTest::addColumn<int>("today");
        QTest::addColumn<int>("week");
        QTest::addColumn<int>("month");
        QTest::newRow("week began in April") << utc(2024, 5, 2, 12) << "2024-04-29T00:00:00" << 1600 << 3000 << 2400;
        QTest::newRow("week inside May") << utc(2024, 5, 15, 12) << "2024-05-01T00:00:00" << 0 << 0 << 2400;
    }

    void aggregatePeriods()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, dtaFrom);
        QFETCH(int, today);
        QFETCH(int, week);
        QFETCH(int, month);
        m_clock.setWall(now);
        TimeSpent spent;
        QVERIFY(load(spent, days({{"2024-04-28", {100, 0}}, {"2024-04-29", {200, 0}}, {"2024-04-30", {400, 0}},
                                  {"2024-05-01", {800, 0}}, {"2024-05-02", {1600, 50}}})));
        const QJsonObject request = m_service.requests(kAggregate).last().toObject();
        QCOMPARE(QUrl::fromPercentEncoding(request.value("url").toString().toUtf8()),
                 QStringLiteral("%1?per-page=100&page=1&filters[dta_from]=%2&filters[id_user]=41&mode=day")
                     .arg(kAggregate, dtaFrom));
        QCOMPARE(spent.spentToday(), today);
        QCOMPARE(spent.spentThisWeek(), week);
        QCOMPARE(spent.spentThisMonth(), month);
    }

    // A run from 23:00 to 00:30 company time: today keeps only what lies after midnight, the
    // part before is one local interval, and no total counts it twice while the run goes on.
    void runAcrossCompanyMidnight_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("offsetMinutes");
        QTest::addColumn<int>("weekAfter");
        QTest::addColumn<int>("monthAfter");
        QTest::newRow("+3 h, mid-week") << QDate(2024, 5, 15) << 180 << 3599 + 1800 << 3599 + 1800;
        QTest::newRow("-5 h, mid-week") << QDate(2024, 5, 15) << -300 << 3599 + 1800 << 3599 + 1800;
        QTest::newRow("+3 h, into the 1st") << QDate(2024, 5, 31) << 180 << 3599 + 1800 << 1800;
        QTest::newRow("-5 h, into a Monday") << QDate(2024, 5, 19) << -300 << 1800 << 3599 + 1800;
    }

    void runAcrossCompanyMidnight()
    {
        QFETCH(QDate, day);
        QFETCH(int, offsetMinutes);
        QFETCH(int, weekAfter);
        QFETCH(int, monthAfter);
        options()->setTimezoneOffset(offsetMinutes);
        const QDateTime start = companyTime(day, QTime(23, 0), offsetMinutes);
        m_clock.setWall(start);
        TimeSpent spent;
        Task* task = m_tasks->taskFor(7, -1, "work");
        spent.setCurrentTask(task);

        spent.onTimerStarted(start);
        tick(spent, 0, 10);
        m_clock.advance(1789 * 1000);
        tick(spent, 1799, 1800);
        QCOMPARE(spent.spentToday(), 1800);
        QCOMPARE(spent.spentThisWeek(), 1800);

        m_clock.advance(1798 * 1000);
        tick(spent, 3598, 3601); // 23:59:58 .. 00:00:01
        const QDateTime midnight = companyTime(day.addDays(1), QTime(0, 0), offsetMinutes);
        QCOMPARE(spent.startOfToday(), midnight);
        QCOMPARE(spent.intervals().size(), size_t(1));
        QCOMPARE(spent.intervals().front().start, start);
        QCOMPARE(spent.intervals().front().end, midnight.addSecs(-1));
        QCOMPARE(spent.spentToday(), 1);

        m_clock.advance(1799 * 1000);
        tick(spent, 5400, 5400); // 00:30
        QCOMPARE(spent.spentToday(), 1800);
        QCOMPARE(spent.spentThisWeek(), weekAfter);
        QCOMPARE(spent.spentThisMonth(), monthAfter);
        QCOMPARE(spent.currentTaskSpent(), 5400);

        spent.onTimerStopped(m_clock.nowUtc());
        QCOMPARE(spent.spentToday(), 1800);
        QCOMPARE(spent.spentThisWeek(), weekAfter);
        QCOMPARE(spent.spentThisMonth(), monthAfter);
        QCOMPARE(task->spentTime(), 5400);
        QCOMPARE(spent.currentTaskSpent(), 5400);
    }

    // A local interval counts whole in a period only when it starts inside it.
    void intervalStartingBeforeAPeriod()
    {
        m_clock.setWall(utc(2024, 5, 15, 0, 10));
        TimeSpent spent;
        spent.onTimerStarted(utc(2024, 5, 14, 23, 50));
        spent.onTimerStopped(utc(2024, 5, 15, 0, 10));
        QCOMPARE(spent.spentToday(), 0);
        QCOMPARE(spent.spentThisWeek(), 1200);
        QCOMPARE(spent.spentSince(utc(2024, 5, 14, 23, 50)), 1200);
    }

    // A local interval counts as the service counts its timer: from the start's whole second to
    // the end's, since it stores both without their milliseconds.
    void intervalsCountWholeSeconds()
    {
        m_clock.setWall(utc(2024, 5, 15, 12));
        TimeSpent spent;
        Task* bug = m_tasks->taskFor(7, -1, "bug");
        bug->setBug(true);
        spent.setCurrentTask(bug);
        spent.onTimerStarted(utc(2024, 5, 15, 10).addMSecs(900));
        spent.onTimerStopped(utc(2024, 5, 15, 10, 0, 5).addMSecs(100));
        QCOMPARE(spent.spentToday(), 5);
        QCOMPARE(spent.bugSpentToday(), 5);
    }

    // Today's bug time holds bug work only: the running seconds of a bug task and the bug runs
    // stopped since the last aggregate.
    void bugTimeToday()
    {
        m_clock.setWall(utc(2024, 5, 15, 9));
        TimeSpent spent;
        Task* normal = m_tasks->taskFor(7, -1, "feature");
        Task* bug = m_tasks->taskFor(7, -1, "bug");
        bug->setBug(true);

        spent.setCurrentTask(normal);
        spent.onTimerStarted(m_clock.nowUtc());
        m_clock.advance(600 * 1000);
        spent.updateElapsedTime(600);
        QCOMPARE(spent.bugSpentToday(), 0);
        QCOMPARE(spent.currentTaskBugSpent(), 0);
        spent.onTimerStopped(m_clock.nowUtc());

        spent.setCurrentTask(bug);
        spent.onTimerStarted(m_clock.nowUtc());
        m_clock.advance(300 * 1000);
        spent.updateElapsedTime(300);
        QCOMPARE(spent.bugSpentToday(), 300);
        QCOMPARE(spent.currentTaskBugSpent(), 300);
        spent.onTimerStopped(m_clock.nowUtc());
        QCOMPARE(spent.bugSpentToday(), 300);
        QCOMPARE(bug->bugTime(), 300);
        QCOMPARE(spent.spentToday(), 900);
    }

    void currentTaskSignals()
    {
        TimeSpent spent;
        Task* task = m_tasks->taskFor(7, -1, "a");
        Task* other = m_tasks->taskFor(7, -1, "b");
        QCOMPARE(spent.currentTaskSpent(), 0);
        spent.setCurrentTask(task);
        QSignalSpy updated(&spent, &TimeSpent::updated);
        spent.onTaskUpdated(other);
        QCOMPARE(updated.count(), 0);
        spent.onTaskUpdated(task);
        QCOMPARE(updated.count(), 1);

        // The tasks' manager goes first (as in the main form): the totals forget the task.
        delete m_tasks;
        m_tasks = nullptr;
        QCOMPARE(spent.currentTask(), nullptr);
        spent.onTimerStarted(m_clock.nowUtc());
        spent.updateElapsedTime(5);
    }

    // A new company day reloads the aggregate at the first start; a running timer never does.
    void reloadOnNewDay()
    {
        m_clock.setWall(utc(2024, 5, 15, 22));
        TimeSpent spent;
        spent.onTimerStarted(m_clock.nowUtc());
        spent.loadSpentTime();
        m_clock.advance(60 * 1000);
        spent.onTimerStopped(m_clock.nowUtc());
        QTest::qWait(100);
        QCOMPARE(aggregateRequests(), 0);

        m_clock.setWall(utc(2024, 5, 16, 8));
        QVERIFY(m_service.queueReply("GET", kAggregate, 200, days({})));
        QSignalSpy updated(&spent, &TimeSpent::updated);
        spent.onTimerStarted(m_clock.nowUtc());
        QVERIFY(tovi::test::waitFor([&] { return aggregateRequests() == 1 && updated.count() == 1; }));
        m_clock.advance(60 * 1000);
        spent.onTimerStopped(m_clock.nowUtc());
        spent.onTimerStarted(m_clock.nowUtc());
        QTest::qWait(100);
        QCOMPARE(aggregateRequests(), 1);
    }

    // An aggregate answer drops only the intervals the service confirmed before the question
    // left; the others stay counted.
    void undeliveredIntervalsStay()
    {
        m_clock.setWall(utc(2024, 5, 15, 12));
        TimeSpent spent;
        const QDateTime aStart = utc(2024, 5, 15, 10), aEnd = utc(2024, 5, 15, 10, 30);
        const QDateTime bStart = utc(2024, 5, 15, 11), bEnd = utc(2024, 5, 15, 11, 15);
        spent.onTimerStarted(aStart);
        spent.onTimerStopped(aEnd);
        spent.onTimerStarted(bStart);
        spent.onTimerStopped(bEnd);
        QCOMPARE(spent.spentToday(), 2700);

        // Offline: the service has neither.
        QVERIFY(load(spent, days({})));
        QCOMPARE(spent.spentToday(), 2700);

        spent.onIntervalDelivered(aStart, aEnd);
        QVERIFY(load(spent, days({{"2024-05-15", {1800, 0}}})));
        QCOMPARE(spent.intervals().size(), size_t(1));
        QCOMPARE(spent.spentToday(), 2700);

        // Confirmed while the question was out: it may not be in the answer, so it stays once more.
        QVERIFY(m_service.queueReply("GET", kAggregate, 200, days({{"2024-05-15", {1800, 0}}}), {}, 300));
        QSignalSpy updated(&spent, &TimeSpent::updated);
        spent.loadSpentTime();
        spent.onIntervalDelivered(bStart, bEnd);
        QVERIFY(updated.wait(5000));
        QCOMPARE(spent.spentToday(), 2700);
        QVERIFY(load(spent, days({{"2024-05-15", {2700, 0}}})));
        QCOMPARE(spent.intervals().size(), size_t(0));
        QCOMPARE(spent.spentToday(), 2700);
    }

    // An interval the service will never count (its start refused, its start or stop set
    // aside) leaves the totals at once, the part split off at a company midnight with it; the
    // others stay, and what is stored is what is left.
    void lostIntervalsLeaveTheTotals()
    {
        options()->setTimezoneOffset(120);
        m_clock.setWall(utc(2024, 5, 15, 23, 30));
        {
            TimeSpent spent;
            // 21:50 to 22:20 UTC runs past the company's midnight (22:00 UTC).
            const QDateTime lostStart = utc(2024, 5, 15, 21, 50), lostEnd = utc(2024, 5, 15, 22, 20);
            spent.onTimerStarted(lostStart);
            m_clock.setWall(utc(2024, 5, 15, 22, 0, 1));
            spent.updateElapsedTime(601);
            spent.onTimerStopped(lostEnd);
            spent.onTimerStarted(utc(2024, 5, 15, 22, 30));
            spent.onTimerStopped(utc(2024, 5, 15, 22, 40));
            spent.onTimerStarted(utc(2024, 5, 15, 22, 50));
            spent.onTimerStopped(utc(2024, 5, 15, 23, 0));
            m_clock.setWall(utc(2024, 5, 15, 23, 30));
            QCOMPARE(spent.intervals().size(), size_t(4));
            QCOMPARE(spent.spentToday(), 1200 + 600 + 600);

            QSignalSpy updated(&spent, &TimeSpent::updated);
            spent.onIntervalLost(lostStart, lostEnd);
            QCOMPARE(updated.count(), 1);
            QCOMPARE(spent.spentToday(), 600 + 600);
            // Without its end known: only the interval that starts then.
            spent.onIntervalLost(utc(2024, 5, 15, 22, 30), QDateTime());
            QCOMPARE(spent.spentToday(), 600);
            // Nothing of it here: no change, no signal.
            spent.onIntervalLost(utc(2024, 5, 15, 20), utc(2024, 5, 15, 20, 5));
            QCOMPARE(updated.count(), 2);

            // The current task's last run: its seconds leave the task's time too.
            Task task(11, -1, QStringLiteral("writing"), m_tasks);
            spent.setCurrentTask(&task);
            spent.onTimerStarted(utc(2024, 5, 15, 23, 5));
            m_clock.setWall(utc(2024, 5, 15, 23, 10));
            spent.updateElapsedTime(300);
            spent.onTimerStopped(utc(2024, 5, 15, 23, 10));
            QCOMPARE(spent.currentTaskSpent(), 300);
            QCOMPARE(spent.spentToday(), 600 + 300);
            spent.onIntervalLost(utc(2024, 5, 15, 23, 5), utc(2024, 5, 15, 23, 10));
            QCOMPARE(spent.currentTaskSpent(), 0);
            QCOMPARE(spent.spentToday(), 600);
            spent.setCurrentTask(nullptr);
        }
        const QVariantList stored = storedIntervals();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).toMap().value("start").toDateTime(), utc(2024, 5, 15, 22, 50));
    }

    // The part of a run split off at midnight is confirmed by its timer's stop, which covers it;
    // the run that starts the second the other ended is not.
    void splitIntervalConfirmedByItsTimer()
    {
        const QDateTime start = utc(2024, 5, 15, 23);
        m_clock.setWall(start);
        TimeSpent spent;
        spent.onTimerStarted(start);
        tick(spent, 0, 1);
        m_clock.setWall(utc(2024, 5, 16, 0, 0, 0));
        spent.updateElapsedTime(3600);
        m_clock.setWall(utc(2024, 5, 16, 0, 30));
        spent.updateElapsedTime(5400);
        const QDateTime stop = m_clock.nowUtc();
        spent.onTimerStopped(stop);
        spent.onTimerStarted(stop.addMSecs(200));
        m_clock.advance(60 * 1000);
        spent.onTimerStopped(m_clock.nowUtc());
        QCOMPARE(spent.intervals().size(), size_t(3));

        spent.onIntervalDelivered(start, stop);
        QVERIFY(spent.intervals()[0].deliveredMark != 0);
        QVERIFY(spent.intervals()[1].deliveredMark != 0);
        QCOMPARE(spent.intervals()[2].deliveredMark, quint64(0));
    }

    // The cache keeps each interval with its delivery state; an old form without it stays
    // until confirmed.
    void cacheKeepsDeliveryState()
    {
        m_clock.setWall(utc(2024, 5, 15, 12));
        {
            TimeSpent spent;
            spent.onTimerStarted(utc(2024, 5, 15, 9));
            spent.onTimerStopped(utc(2024, 5, 15, 9, 10));
            spent.onIntervalDelivered(utc(2024, 5, 15, 9), utc(2024, 5, 15, 9, 10));
            spent.onTimerStarted(utc(2024, 5, 15, 10));
            spent.onTimerStopped(utc(2024, 5, 15, 10, 20));
            // Still running when the program closes: closed and stored.
            spent.onTimerStarted(utc(2024, 5, 15, 11, 30));
        }
        const QVariantList stored = storedIntervals();
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored.at(0).toMap().value("delivered").toBool(), true);
        QCOMPARE(stored.at(1).toMap().value("delivered").toBool(), false);
        QCOMPARE(stored.at(2).toMap().value("end").toDateTime(), utc(2024, 5, 15, 12));
        // The work timer's queue holds the STOPs of the two the service has not taken.
        QVERIFY(queueInterval(utc(2024, 5, 15, 10), utc(2024, 5, 15, 10, 20)));
        QVERIFY(queueInterval(utc(2024, 5, 15, 11, 30), utc(2024, 5, 15, 12)));

        {
            TimeSpent spent;
            QCOMPARE(spent.spentToday(), 600 + 1200 + 1800);
            QVERIFY(load(spent, days({{"2024-05-15", {600, 0}}})));
            QCOMPARE(spent.spentToday(), 600 + 1200 + 1800);
            QCOMPARE(spent.intervals().size(), size_t(2));
        }

        QVERIFY(clearQueue());
        QVERIFY(queueInterval(utc(2024, 5, 15, 8), utc(2024, 5, 15, 8, 5)));
        QVERIFY(queueInterval(utc(2024, 3, 1, 8), utc(2024, 3, 1, 9)));
        CacheStorage::instance().save(kIntervalsType, QVariantList{
            QVariantMap{{"start", utc(2024, 5, 15, 8)}, {"end", utc(2024, 5, 15, 8, 5)}},
            QVariantMap{{"start", utc(2024, 5, 15, 8)}},
            QVariantMap{{"start", utc(2024, 3, 1, 8)}, {"end", utc(2024, 3, 1, 9)}},
        });
        TimeSpent spent;
        QCOMPARE(spent.intervals().size(), size_t(2));
        QVERIFY(load(spent, days({})));
        // The old form stays; the interval of March can no longer count anywhere and goes.
        QCOMPARE(spent.intervals().size(), size_t(1));
        QCOMPARE(spent.spentToday(), 300);
    }

    // Between runs the queue says what still waits for the service, whatever was stored: a
    // stored interval whose STOP left the queue (delivered or refused in a run killed before it
    // stored that) no longer counts; one the queue holds but that was never stored (a run killed
    // first) counts, with its bug time, in its company's totals; a delivered one counts until an
    // aggregate of this run has it.
    void queueDecidesWhatWaits()
    {
        m_clock.setWall(utc(2024, 5, 15, 12));
        CacheStorage::instance().save(kIntervalsType, QVariantList{
            QVariantMap{{"start", utc(2024, 5, 15, 8)}, {"end", utc(2024, 5, 15, 8, 10)}, {"delivered", false}},
            QVariantMap{{"start", utc(2024, 5, 15, 9)}, {"end", utc(2024, 5, 15, 9, 20)}, {"delivered", false}},
            QVariantMap{{"start", utc(2024, 5, 15, 10)}, {"end", utc(2024, 5, 15, 10, 30)}, {"delivered", true}},
        });
        QVERIFY(queueInterval(utc(2024, 5, 15, 8), utc(2024, 5, 15, 8, 10)));
        QVERIFY(queueInterval(utc(2024, 5, 15, 11), utc(2024, 5, 15, 11, 40), true));
        QVERIFY(queueInterval(utc(2024, 5, 15, 11, 45), utc(2024, 5, 15, 11, 50), false, "c2"));

        TimeSpent spent;
        QCOMPARE(spent.intervals().size(), size_t(3));
        QCOMPARE(spent.spentToday(), 600 + 1800 + 2400);
        QCOMPARE(spent.bugSpentToday(), 2400);
        // This run's aggregate has the delivered one (and the refused one not).
        QVERIFY(load(spent, days({{"2024-05-15", {1800, 0}}})));
        QCOMPARE(spent.spentToday(), 1800 + 600 + 2400);
        QCOMPARE(spent.intervals().size(), size_t(2));
    }
};

TOVI_TEST_MAIN(TestTimeSpent)
#include "tst_timespent.moc"
