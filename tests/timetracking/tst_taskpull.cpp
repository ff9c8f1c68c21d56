#include "TestSupport.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/BaseAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Timer.h"
#include "timetracking/ActionsTable.h"
#include "timetracking/Clock.h"
#include "timetracking/Task.h"
#include "timetracking/TaskManager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QUrl>

namespace {

const QString kPath = QStringLiteral("/v2/timers/issues-stats");

QJsonObject statsReply(int seconds)
{
    return QJsonObject{{"timers", QJsonArray{QJsonObject{{"id", 1}, {"spent_sec", seconds}}}}};
}

// The request's URL decoded, with the empty "sort" item written as "sort=" whichever way the
// framework spells it.
QString decodedUrl(const QJsonValue& request)
{
    QString url = QUrl::fromPercentEncoding(request.toObject().value("url").toString().toUtf8());
    if (url.endsWith("&sort"))
        url += QLatin1Char('=');
    return url;
}

} // namespace

class TestTaskPull : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    ManualClock m_clock;
    TaskManager* m_manager = nullptr;

    Globals& globals() { return Globals::instance(); }

    QJsonArray statsRequests() { return m_service.requests(kPath); }

    // Both requests of a pull, told apart by their bug filter (they travel side by side).
    void splitPull(QString* normal, QString* bug)
    {
        for (const QJsonValue& request : statsRequests()) {
            const QString url = decodedUrl(request);
            (url.contains("filters[is_bug]") ? *bug : *normal) = url;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString()));
        Clock::setInstance(&m_clock);
        qRegisterMetaType<Task*>();
    }

    void cleanupTestCase()
    {
        Clock::setInstance(nullptr);
        m_signedIn.stop();
    }

    void init()
    {
        QVERIFY(m_signedIn.reset("c1"));
        globals().options()->setTimezoneOffset(0);
        globals().projects()->setAll(QJsonArray{QJsonObject{{"id", 7}}});
        globals().tickets()->setAll(QJsonArray{QJsonObject{{"id", 345}, {"id_project", 7}, {"name", "Fix login"}, {"number", 12}}});
        m_manager = new TaskManager(globals().companies(), globals().projects(), globals().tickets(), this);
    }

    void cleanup()
    {
        delete m_manager;
        m_manager = nullptr;
    }

    // The month start is the company's: its offset can put "now" in another month than UTC's.
    void projectTaskPull_data()
    {
        QTest::addColumn<QDateTime>("nowUtc");
        QTest::addColumn<int>("offsetMinutes");
        QTest::addColumn<QString>("monthStart");
        QTest::newRow("+3 h, already June") << QDateTime(QDate(2024, 5, 31), QTime(22, 30), Qt::UTC) << 180
                                           << "2024-06-01T00:00:00";
        QTest::newRow("-5 h, still May") << QDateTime(QDate(2024, 6, 1), QTime(3, 0), Qt::UTC) << -300
                                         << "2024-05-01T00:00:00";
        QTest::newRow("UTC, mid-month") << QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC) << 0
                                        << "2024-02-01T00:00:00";
    }

    void projectTaskPull()
    {
        QFETCH(QDateTime, nowUtc);
        QFETCH(int, offsetMinutes);
        QFETCH(QString, monthStart);
        m_clock.setWall(nowUtc);
        globals().options()->setTimezoneOffset(offsetMinutes);
        Task* task = m_manager->taskForProject(7);
        QSignalSpy updated(m_manager, &TaskManager::taskUpdated);
        QVERIFY(m_service.queueReply("GET", kPath, 200, statsReply(1200), {}, 0, 2));

        m_manager->pullTrackedTime(task);
        QVERIFY(tovi::test::waitFor([&] { return updated.count() == 2; }));

        QString normal, bug;
        splitPull(&normal, &bug);
        const QString hash = task->noteHash();
        QCOMPARE(hash, taskNoteHash(7, -1, withoutTaskText()));
        QCOMPARE(normal, QStringLiteral("%1?per-page=1000&page=1&filters[dta_from]=%2&filters[note_hash]=%3&sort=")
                             .arg(kPath, monthStart, hash));
        QCOMPARE(bug, QStringLiteral("%1?per-page=1000&page=1&filters[dta_from]=%2&filters[is_bug]=1"
                                     "&filters[note_hash]=%3&sort=")
                          .arg(kPath, monthStart, hash));
        QCOMPARE(task->spentTime(), 1200);
        QCOMPARE(task->bugTime(), 1200);
        QCOMPARE(updated.at(0).at(0).value<Task*>(), task);
    }

    // A ticket's task asks for all time; an empty answer means 0.
    void ticketTaskPull()
    {
        Task* task = m_manager->taskForTicketId(345);
        task->setSpentTime(500);
        task->setBugTime(40);
        QSignalSpy updated(m_manager, &TaskManager::taskUpdated);
        QVERIFY(m_service.queueReply("GET", kPath, 200, QJsonObject{{"timers", QJsonArray()}}, {}, 0, 2));
        task->refresh();
        QVERIFY(tovi::test::waitFor([&] { return updated.count() == 2; }));
        QString normal, bug;
        splitPull(&normal, &bug);
        QCOMPARE(normal, QStringLiteral("%1?per-page=1000&page=1&filters[note_hash]=%2&sort=").arg(kPath, task->noteHash()));
        QCOMPARE(bug, QStringLiteral("%1?per-page=1000&page=1&filters[is_bug]=1&filters[note_hash]=%2&sort=")
                          .arg(kPath, task->noteHash()));
        QCOMPARE(task->spentTime(), 0);
        QCOMPARE(task->bugTime(), 0);
    }

    // The bug question writes the bug seconds only.
    void bugRequestWritesBugTime()
    {
        Task* task = m_manager->taskForProject(7);
        task->setSpentTime(77);
        QSignalSpy updated(m_manager, &TaskManager::taskUpdated);
        QVERIFY(m_service.queueReply("GET", kPath, 200, statsReply(300)));
        m_manager->requestTrackedTime(task, {{"note_hash", task->noteHash()}, {"is_bug", "1"}}, true);
        QVERIFY(updated.wait());
        QCOMPARE(task->bugTime(), 300);
        QCOMPARE(task->spentTime(), 77);
    }

    // A failed pull keeps the seconds and still tells the listeners; the request objects go.
    void failedPullKeepsSeconds()
    {
        Task* task = m_manager->taskForProject(7);
        task->setSpentTime(600);
        task->setBugTime(60);
        QSignalSpy updated(m_manager, &TaskManager::taskUpdated);
        QVERIFY(m_service.queueReply("GET", kPath, 500, QJsonObject{{"message", "down"}}, {}, 0, 2));
        m_manager->pullTrackedTime(task);
        QVERIFY(tovi::test::waitFor([&] { return updated.count() == 2; }));
        QCOMPARE(task->spentTime(), 600);
        QCOMPARE(task->bugTime(), 60);
        QVERIFY(tovi::test::waitFor([&] { return m_manager->findChildren<BaseAPI*>().isEmpty(); }));
    }

    // Seconds tracked while the question is out are not in the answer: they are added to it.
    // Seconds from before the question are the service's to count.
    void localSecondsSurviveAPull()
    {
        Task* task = m_manager->taskFor(7, -1, "bug hunt");
        task->setBug(true);
        task->addTrackedSeconds(50);
        QSignalSpy updated(m_manager, &TaskManager::taskUpdated);
        QVERIFY(m_service.queueReply("GET", kPath, 200, statsReply(1000), {}, 400, 2));
        m_manager->pullTrackedTime(task);
        task->addTrackedSeconds(90);
        QCOMPARE(task->spentTime(), 140);
        QVERIFY(tovi::test::waitFor([&] { return updated.count() == 2; }));
        QCOMPARE(task->spentTime(), 1090);
        QCOMPARE(task->bugTime(), 1090);
    }

    void noteHashOfCreatedTimer()
    {
        Task* task = m_manager->taskFor(7, -1, "design");
        Timer timer;
        setTimerFromTask(&timer, task);
        timer.setNoteHash(task->noteHash());
        QSignalSpy updated(m_manager, &TaskManager::taskUpdated);

        // The same hash: nothing to ask.
        m_manager->storeNoteHashOnTimerCreated(&timer);
        QTest::qWait(200);
        QCOMPARE(statsRequests().size(), 0);
        QCOMPARE(updated.count(), 0);

        // Another hash: stored, then asked for with it.
        const QString serviceHash = QStringLiteral("0123456789abcdef0123456789abcdef");
        timer.setNoteHash(serviceHash);
        QVERIFY(m_service.queueReply("GET", kPath, 200, statsReply(42), {}, 0, 2));
        m_manager->storeNoteHashOnTimerCreated(&timer);
        QCOMPARE(task->noteHash(), serviceHash);
        QVERIFY(tovi::test::waitFor([&] { return updated.count() == 2; }));
        QString normal, bug;
        splitPull(&normal, &bug);
        QVERIFY(normal.contains("filters[note_hash]=" + serviceHash));
        QCOMPARE(task->spentTime(), 42);

        // A timer of another text finds (or makes) the task of that text.
        Timer other;
        other.setIdProject(7);
        other.setNote("other text");
        m_manager->storeNoteHashOnTimerCreated(&other);
        QVERIFY(m_manager->taskByKey("c1", taskKey(7, -1, "other text")));
        // Neither project nor ticket: nothing.
        Timer empty;
        m_manager->storeNoteHashOnTimerCreated(&empty);
        m_manager->storeNoteHashOnTimerCreated(nullptr);
    }

    // Intervals whose STOP the action queue still holds (an earlier run's, or this run's not yet
    // sent) are not in the service's answer: they are added to it. One the queue delivers while
    // the question is out is left to the service; one stopped meanwhile counts locally.
    void heldIntervalsAdded()
    {
        globals().options()->user()->setEmail(QStringLiteral("pull@tovi.test"));
        CacheStorage::instance().init();
        QVERIFY(CacheStorage::instance().database.isOpen());
        ActionsTable table;
        QSqlQuery(CacheStorage::instance().database).exec(QStringLiteral("DELETE FROM actions"));
        m_clock.setWall(QDateTime(QDate(2024, 3, 20), QTime(12, 0), Qt::UTC));
        Task* task = m_manager->taskFor(7, -1, "queued work");
        auto held = [&](const QDateTime& start, qint64 msecs, bool bug, const QString& note) {
            Timer timer;
            timer.setIdProject(7);
            timer.setNote(note);
            timer.setIsBug(bug);
            timer.setDtaStart(start);
            bool ok = false;
            const qint64 startRow = table.insert(-1, -1, ActionsTable::ACTION_START, timer.toVariant(), &ok);
            timer.setDtaEnd(start.addMSecs(msecs));
            table.insert(-1, startRow, ActionsTable::ACTION_STOP, timer.toVariant(), &ok);
            QSqlQuery last(CacheStorage::instance().database);
            return ok && last.exec(QStringLiteral("SELECT MAX(id) FROM actions")) && last.next() ? last.value(0).toLongLong()
                                                                                                 : -1;
        };
        const QDateTime day(QDate(2024, 3, 20), QTime(9, 0), Qt::UTC);
        // The service keeps whole seconds: 09:00:00.900 to 09:00:36.100 is 36 s there.
        QVERIFY(held(day.addMSecs(900), 35200, false, "queued work") > 0);
        QVERIFY(held(day.addSecs(600), 9000, true, "queued work") > 0);
        const qint64 delivered = held(day.addSecs(1200), 20000, false, "queued work");
        QVERIFY(delivered > 0);
        // Before the month the question asks about, and another task's.
        QVERIFY(held(day.addDays(-30), 50000, false, "queued work") > 0);
        QVERIFY(held(day.addSecs(1800), 70000, false, "other work") > 0);
        QSignalSpy updated(m_manager, &TaskManager::taskUpdated);
        QVERIFY(m_service.queueReply("GET", kPath, 200, statsReply(100), {}, 400, 2));

        m_manager->pullTrackedTime(task);
        QVERIFY(table.remove(delivered));
        task->addTrackedSeconds(7);
        QVERIFY(held(day.addSecs(2400), 7000, false, "queued work") > 0);
        QVERIFY(tovi::test::waitFor([&] { return updated.count() == 2; }));
        QCOMPARE(task->spentTime(), 100 + 36 + 9 + 7);
        QCOMPARE(task->bugTime(), 100 + 9);
        QSqlQuery(CacheStorage::instance().database).exec(QStringLiteral("DELETE FROM actions"));
        CacheStorage::instance().close();
    }

    void emptyHashAsksNothing()
    {
        Task* task = m_manager->taskForProject(7);
        task->setNoteHash(QString());
        m_manager->pullTrackedTime(task);
        m_manager->pullTrackedTime(nullptr);
        QTest::qWait(200);
        QCOMPARE(statsRequests().size(), 0);
    }
};

TOVI_TEST_MAIN(TestTaskPull)
#include "tst_taskpull.moc"
