#include "TestSupport.h"

#include "LocalService.h"
#include "LogCapture.h"
#include "SignedInService.h"
#include "api/BaseAPI.h"
#include "core/AccessToken.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/Timer.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/KeptActionsFile.h"
#include "timetracking/Screenshot.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>

Q_DECLARE_METATYPE(const Timer*)

namespace {

constexpr int kRetryMs = 150;

QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 1, 5), QTime(hour, minute, second), Qt::UTC);
}

QByteArray tinyJpeg()
{
    QImage image(16, 9, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

Screenshot shot(const QDateTime& time, bool instant = false, int idOwner = -1)
{
    Screenshot screenshot(nullptr);
    screenshot.setDateTime(time);
    screenshot.setScreenshot(tinyJpeg());
    screenshot.setInstant(instant);
    screenshot.setIdOwner(idOwner);
    return screenshot;
}

void activity(ActionQueue& queue, const QDateTime& time)
{
    queue.queueActivity(time, 50, 25, 10, 2, 30, 0, 4, 1);
}

QSqlDatabase db()
{
    return CacheStorage::instance().database;
}

// The ids of the timers the queue reported, read while the record still lives.
struct CreatedIds : QList<int> {
    explicit CreatedIds(ActionQueue* queue)
    {
        QObject::connect(queue, &ActionQueue::timerCreated, queue, [this](const Timer* timer) { append(timer->id()); });
    }
};

// Projects of the demo user on the service.
constexpr int kProject = 11;
constexpr int kOtherProject = 12;

// The interval's record as the work timer keeps it.
struct Interval {
    Timer timer;
    explicit Interval(const QDateTime& start, int project = kProject, const QString& note = QStringLiteral("work"))
    {
        timer.setIdProject(project);
        timer.setNote(note);
        timer.setDtaStart(start);
    }
    Timer* stop(const QDateTime& end)
    {
        timer.setDtaEnd(end);
        return &timer;
    }
};

} // namespace

class TestActionQueue : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};

    // What the service received of the timer endpoints, in order, as "START <start>",
    // "ACT <timer> <dta>", "SHOT <timer> <dta>", "STOP <timer> <end>", "NOTE <timer> <note>".
    QStringList sent()
    {
        QStringList out;
        for (const QJsonValue& value : m_service.requests()) {
            const QJsonObject request = value.toObject();
            const QString path = request.value("path").toString();
            const QString method = request.value("method").toString();
            const QJsonObject query = request.value("query").toObject();
            const QJsonObject json = request.value("json").toObject();
            if (path == "/v2/timers" && method == "POST")
                out << "START " + json.value("dta_start").toString();
            else if (path == "/v2/timers-activity-input/create")
                out << "ACT " + query.value("id_timer").toString() + " " + json.value("dta").toString();
            else if (path == "/v2/timers-screens/create")
                out << "SHOT " + query.value("id_timer").toString();
            else if (path == "/v2/timers/change-dta-end")
                out << "STOP " + query.value("id").toString() + " " + json.value("dta_end").toString();
            else if (path.startsWith("/v2/timers/") && method == "PUT")
                out << "NOTE " + path.mid(11) + " " + json.value("note").toString();
        }
        return out;
    }

    static int rowCount(const QString& table)
    {
        QSqlQuery query(db());
        if (!query.exec("SELECT COUNT(*) FROM " + table) || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    static QVariantList column(const QString& sql)
    {
        QVariantList values;
        QSqlQuery query(db());
        if (query.exec(sql))
            while (query.next())
                values.append(query.value(0));
        return values;
    }

    // The service's timers that started at this moment.
    QJsonArray timersStartingAt(const QDateTime& start)
    {
        QJsonArray matching;
        const QJsonArray timers =
            m_service.api("GET", "/timers", {}, QUrlQuery("per-page=1000")).object().value("timers").toArray();
        for (const QJsonValue& timer : timers) {
            if (timer.toObject().value("dta_start").toString() == start.toString("yyyy-MM-dd HH:mm:ss"))
                matching.append(timer);
        }
        return matching;
    }

    static bool waitEmpty(ActionQueue& queue, int timeoutMs = 15000)
    {
        QSignalSpy empty(&queue, &ActionQueue::queueEmpty);
        return tovi::test::waitFor([&] { return empty.count() > 0; }, timeoutMs);
    }

    // The database refuses every write of the queue's rows and of its open records, as a full or
    // failing disk does; `refuse` false takes writes again.
    static bool refuseWrites(bool refuse)
    {
        QSqlQuery query(db());
        const QStringList triggers{"refuse_rows BEFORE INSERT ON actions", "refuse_ticks BEFORE UPDATE ON open_intervals",
                                   "refuse_opens BEFORE INSERT ON open_intervals",
                                   "refuse_closes BEFORE DELETE ON open_intervals"};
        for (const QString& trigger : triggers) {
            const QString name = trigger.section(' ', 0, 0);
            const QString sql = refuse ? "CREATE TRIGGER " + trigger + " BEGIN SELECT RAISE(FAIL, 'disk full'); END"
                                       : "DROP TRIGGER IF EXISTS " + name;
            if (!query.exec(sql))
                return false;
        }
        return true;
    }

    // The service's end of the timer, "yyyy-MM-dd HH:mm:ss"; empty while it runs.
    QString serviceEnd(int idTimer)
    {
        const QJsonArray timers =
            m_service.api("GET", "/timers", {}, QUrlQuery("per-page=1000")).object().value("timers").toArray();
        for (const QJsonValue& timer : timers) {
            if (timer.toObject().value("id").toInt() == idTimer)
                return timer.toObject().value("dta_end").toString();
        }
        return QStringLiteral("<no timer %1>").arg(idTimer);
    }


private slots:
    void initTestCase()
    {
        qRegisterMetaType<const Timer*>();
        QVERIFY2(m_signedIn.start(1500), qPrintable(m_signedIn.errorString()));
        ActionQueue::setDefaultRetryDelayMs(kRetryMs);
        Globals::instance().options()->user()->setEmail(QStringLiteral("queue@tovi.test"));
        CacheStorage::instance().init();
        QVERIFY(db().isOpen());
    }

    void cleanupTestCase()
    {
        CacheStorage::instance().close();
        m_signedIn.stop();
    }

    void init()
    {
        QVERIFY(refuseWrites(false));
        QFile::remove(KeptActionsFile(db().databaseName()).path());
        QFile::remove(KeptActionsFile(db().databaseName()).runningPath());
        QVERIFY(m_signedIn.reset(QString()));
        Globals::instance().actionQueueItems().clear();
        ActionsTable table; // the tables exist before they are emptied
        QSqlQuery query(db());
        QVERIFY(query.exec("DELETE FROM actions"));
        QVERIFY(query.exec("DELETE FROM failed_actions"));
        QVERIFY(query.exec("DELETE FROM open_intervals"));
        Globals::instance().options()->setCompanyUid(SignedInService::demoCompanyUid());
    }

    // One interval: START, activity, screenshot, STOP reach the service in this order, each
    // later row with the id the service gave the START.
    void sendsInOrderWithTimerIds()
    {
        ActionQueue queue;
        CreatedIds created(&queue);
        QSignalSpy delivered(&queue, &ActionQueue::intervalDelivered);
        Interval interval(at(9, 0));
        QVERIFY(queue.queueStart(&interval.timer));
        activity(queue, at(9, 1));
        QVERIFY(queue.queueScreenshot(shot(at(9, 1, 30))));
        QVERIFY(queue.queueStop(interval.stop(at(9, 2))));
        QVERIFY(!queue.hasStart());
        // Nothing goes inside the writer's call. Asked of the queue, not of the service: asking the
        // service turns the event loop, where the queue goes on sending.
        QVERIFY(!queue.isBusy());

        QVERIFY(waitEmpty(queue));
        QCOMPARE(created.count(), 1);
        const QString id = QString::number(created.at(0));
        QCOMPARE(sent(), (QStringList{"START 2026-01-05 09:00:00", "ACT " + id + " 2026-01-05 09:01:00", "SHOT " + id,
                                      "STOP " + id + " 2026-01-05 09:02:00"}));
        QCOMPARE(delivered.count(), 1);
        QCOMPARE(delivered.first().at(0).toDateTime(), at(9, 0));
        QCOMPARE(delivered.first().at(1).toDateTime(), at(9, 2));
        QCOMPARE(rowCount("actions"), 0);
    }

    // A START answered while its interval still runs: later rows are written with the id.
    void startAnsweredWhileRunning()
    {
        ActionQueue queue;
        CreatedIds created(&queue);
        Interval interval(at(10, 0));
        queue.queueStart(&interval.timer);
        QVERIFY(tovi::test::waitFor([&] { return created.count() == 1 && !queue.isBusy(); }));
        const int id = created.at(0);
        activity(queue, at(10, 1));
        QCOMPARE(column("SELECT id_timer FROM actions"), (QVariantList{id}));
        queue.queueNote(QStringLiteral("new note"));
        queue.queueStop(interval.stop(at(10, 2)));
        QVERIFY(waitEmpty(queue));
        const QString ids = QString::number(id);
        QCOMPARE(sent().mid(1), (QStringList{"ACT " + ids + " 2026-01-05 10:01:00", "NOTE " + ids + " new note",
                                             "STOP " + ids + " 2026-01-05 10:02:00"}));
    }

    // Offline: rows wait with id -1 and their START's row id; back online they go in order.
    void offlineThenOnline()
    {
        setApiUrl(QStringLiteral("https://127.0.0.1:1/v2"));
        ActionQueue queue;
        Interval interval(at(11, 0));
        queue.queueStart(&interval.timer);
        QVERIFY(queue.queueScreenshot(shot(at(11, 0, 30))));
        queue.queueStop(interval.stop(at(11, 1)));
        QTest::qWait(kRetryMs * 3);
        const QVariantList starts = column("SELECT id_start_action FROM actions ORDER BY id");
        QCOMPARE(starts.size(), 3);
        QCOMPARE(starts.at(1), starts.at(0));
        QCOMPARE(starts.at(2), starts.at(0));
        QCOMPARE(column("SELECT id_timer FROM actions ORDER BY id"), (QVariantList{-1, -1, -1}));
        QVERIFY(queue.isBusy());

        CreatedIds created(&queue);
        setApiUrl(m_service.apiUrl());
        QVERIFY(waitEmpty(queue));
        const QString id = QString::number(created.at(0));
        QCOMPARE(sent(), (QStringList{"START 2026-01-05 11:00:00", "SHOT " + id, "STOP " + id + " 2026-01-05 11:01:00"}));
    }

    // 500 and time-outs: the same row again after the retry pause, without limit, the later
    // rows behind it.
    void retriesConnectionErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("500") << 500 << 0;
        QTest::newRow("time-out") << 200 << 4000;
    }

    void retriesConnectionErrors()
    {
        QFETCH(int, status);
        QFETCH(int, delayMs);
        ActionQueue queue;
        CreatedIds created(&queue);
        Interval interval(at(12, 0));
        queue.queueStart(&interval.timer);
        QVERIFY(tovi::test::waitFor([&] { return created.count() == 1 && !queue.isBusy(); }));
        const QString id = QString::number(created.at(0));
        // More failures than a refused row gets tries: connection errors never set a row aside.
        const int failures = ActionQueue::kMaxTries + 1;
        QVERIFY(m_service.queueReply("PUT", "/v2/timers/change-dta-end", status, QJsonObject{{"message", "down"}}, {},
                                     delayMs, failures));
        queue.queueStop(interval.stop(at(12, 30)));
        activity(queue, at(12, 31)); // no START for it: nothing written
        QVERIFY(waitEmpty(queue, 60000));

        const QJsonArray stops = m_service.requests("/v2/timers/change-dta-end");
        QCOMPARE(stops.size(), failures + 1);
        for (int i = 1; i < stops.size(); ++i) {
            const qint64 gap = QDateTime::fromString(stops.at(i - 1).toObject().value("time").toString(), Qt::ISODateWithMs)
                                   .msecsTo(QDateTime::fromString(stops.at(i).toObject().value("time").toString(), Qt::ISODateWithMs));
            QVERIFY2(gap >= kRetryMs - 20, qPrintable(QString::number(gap)));
        }
        QCOMPARE(sent().last(), "STOP " + id + " 2026-01-05 12:30:00");
        QCOMPARE(rowCount("failed_actions"), 0);
    }

    // 410, 404, 403 in the service's words: the row goes; a refused upload (error code other than
    // 1) of the running interval restarts tracking on a new timer, and the refused timer's later
    // rows and its STOP still go, each dropped only on its own refusal: here the timer is still
    // there, and is ended where tracking went on.
    void refusedUploads_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("restart");
        QTest::newRow("screenshot 404 code 0") << "/v2/timers-screens/create" << 404 << 0 << true;
        QTest::newRow("activity 403 code 0") << "/v2/timers-activity-input/create" << 403 << 0 << true;
        QTest::newRow("activity 410 code 1") << "/v2/timers-activity-input/create" << 410 << 1 << false;
        QTest::newRow("screenshot 410 code 1") << "/v2/timers-screens/create" << 410 << 1 << false;
    }

    void refusedUploads()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(bool, restart);

        ActionQueue queue;
        CreatedIds created(&queue);
        Interval first(at(13, 0));
        Interval second(at(13, 5));
        int restarts = 0;
        // What the work timer does on a restart: stop the running interval, start a new one.
        connect(&queue, &ActionQueue::restartTaskTimer, this, [&] {
            ++restarts;
            queue.queueStop(first.stop(at(13, 5)));
            queue.queueStart(&second.timer);
        });
        queue.queueStart(&first.timer);
        QVERIFY(tovi::test::waitFor([&] { return created.count() == 1 && !queue.isBusy(); }));
        const QString firstId = QString::number(created.at(0));

        QVERIFY(m_service.queueReply("POST", path, status, QJsonObject{{"code", code}, {"message", "gone"}}));
        QSignalSpy empty(&queue, &ActionQueue::queueEmpty);
        QSignalSpy dropped(&queue, &ActionQueue::instantScreenshotDropped);
        QSignalSpy lost(&queue, &ActionQueue::intervalLost);
        if (path.contains("screens"))
            queue.queueScreenshot(shot(at(13, 2), true, 8));
        else
            activity(queue, at(13, 2));
        activity(queue, at(13, 3));
        QVERIFY(tovi::test::waitFor([&] { return empty.count() > 0; }));

        QCOMPARE(restarts, restart ? 1 : 0);
        if (path.contains("screens"))
            QCOMPARE(dropped.count(), 1);
        const QStringList requests = sent();
        QVERIFY2(requests.size() >= 2, qPrintable(requests.join('|')));
        if (restart) {
            QTRY_COMPARE(created.count(), 2);
            const QString secondId = QString::number(created.at(1));
            QVERIFY(secondId != firstId);
            QCOMPARE(requests.mid(1), (QStringList{requests.at(1), "ACT " + firstId + " 2026-01-05 13:03:00",
                                                   "STOP " + firstId + " 2026-01-05 13:05:00",
                                                   "START 2026-01-05 13:05:00"}));
            QVERIFY(requests.at(1).contains(" " + firstId));
            QCOMPARE(timersStartingAt(at(13, 0)).at(0).toObject().value("dta_end").toString(), "2026-01-05 13:05:00");
            QCOMPARE(lost.count(), 0);
            QCOMPARE(Globals::instance().actionQueueItems(), QList<int>()); // emptied with the queue
        } else {
            QCOMPARE(requests.mid(1), (QStringList{requests.at(1), "ACT " + firstId + " 2026-01-05 13:03:00"}));
            queue.queueStop(first.stop(at(13, 4)));
            QVERIFY(waitEmpty(queue));
            QCOMPARE(sent().last(), "STOP " + firstId + " 2026-01-05 13:04:00");
        }
        QCOMPARE(rowCount("actions"), 0);
    }

    // The same refusals as the service gives them: a timer deleted on the service (404, code
    // other than 1) restarts tracking, and the refused timer's later rows, its STOP among them,
    // are each refused the same way and dropped: its interval is lost. A timer the service closed
    // (410, code 1) only drops the row. STOP and note rows of such timers go too.
    void realRefusals_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("screenshot");
        QTest::newRow("screenshot, timer deleted") << true << true;
        QTest::newRow("activity, timer deleted") << true << false;
        QTest::newRow("screenshot, timer closed") << false << true;
        QTest::newRow("activity, timer closed") << false << false;
    }

    void realRefusals()
    {
        QFETCH(bool, deleted);
        QFETCH(bool, screenshot);
        ActionQueue queue;
        CreatedIds created(&queue);
        Interval first(at(21, 0));
        Interval second(at(21, 5));
        int restarts = 0;
        connect(&queue, &ActionQueue::restartTaskTimer, this, [&] {
            ++restarts;
            queue.queueStop(first.stop(at(21, 5)));
            queue.queueStart(&second.timer);
        });
        queue.queueStart(&first.timer);
        QVERIFY(tovi::test::waitFor([&] { return created.count() == 1 && !queue.isBusy(); }));
        const QString firstId = QString::number(created.at(0));

        // Someone else's doing on the service: the web pages delete the timer, or end it.
        if (deleted)
            QCOMPARE(m_service.apiCall("DELETE", "/timers/" + firstId), 200);
        else
            QCOMPARE(m_service.apiCall("PUT", "/timers/change-dta-end?id=" + firstId,
                                       QJsonDocument(QJsonObject{{"dta_end", "2026-01-05 21:01:00"}})),
                     200);
        QVERIFY(m_service.clearRequests());
        QSignalSpy lost(&queue, &ActionQueue::intervalLost);
        if (screenshot)
            queue.queueScreenshot(shot(at(21, 2)));
        else
            activity(queue, at(21, 2));
        activity(queue, at(21, 3));
        queue.queueNote(QStringLiteral("late"));
        QVERIFY(waitEmpty(queue));

        const QStringList requests = sent();
        const QString refused = screenshot ? "SHOT " + firstId : "ACT " + firstId + " 2026-01-05 21:02:00";
        QCOMPARE(requests.at(0), refused);
        const QJsonObject refusal = m_service.requests(screenshot ? "/v2/timers-screens/create"
                                                                  : "/v2/timers-activity-input/create")
                                        .first()
                                        .toObject();
        QCOMPARE(refusal.value("status").toInt(), deleted ? 404 : 410);
        if (deleted) {
            QCOMPARE(restarts, 1);
            QTRY_COMPARE(created.count(), 2);
            // The refused timer's activity, note and STOP went, each refused; the new timer started.
            QCOMPARE(requests.mid(1), (QStringList{"ACT " + firstId + " 2026-01-05 21:03:00", "NOTE " + firstId + " late",
                                                   "STOP " + firstId + " 2026-01-05 21:05:00",
                                                   "START 2026-01-05 21:05:00"}));
            QCOMPARE(m_service.lastRequest("/v2/timers/change-dta-end").value("status").toInt(), 404);
            QCOMPARE(lost.count(), 1);
            QCOMPARE(lost.first().at(0).toDateTime(), at(21, 0));
            QCOMPARE(lost.first().at(1).toDateTime(), at(21, 5));
            queue.queueStop(second.stop(at(21, 6)));
            QVERIFY(waitEmpty(queue));
            QCOMPARE(sent().last(), "STOP " + QString::number(created.at(1)) + " 2026-01-05 21:06:00");
        } else {
            QCOMPARE(restarts, 0);
            // Each later row is refused on its own, the same way, and nothing restarts.
            QCOMPARE(requests.mid(1), (QStringList{"ACT " + firstId + " 2026-01-05 21:03:00", "NOTE " + firstId + " late"}));
            for (const QString& path : {QStringLiteral("/v2/timers-activity-input/create"),
                                        QStringLiteral("/v2/timers-screens/create"), "/v2/timers/" + firstId}) {
                for (const QJsonValue& request : m_service.requests(path))
                    QCOMPARE(request.toObject().value("status").toInt(), 410);
            }
            queue.queueStop(first.stop(at(21, 4)));
            QVERIFY(waitEmpty(queue));
            QCOMPARE(m_service.lastRequest("/v2/timers/change-dta-end").value("status").toInt(), 410);
        }
        QCOMPARE(rowCount("actions"), 0);
        QCOMPARE(queue.table()->failedRows().size(), 0);
    }

    // A START for a project the user may not track on is refused for good (403): the START and
    // its interval's rows are set aside, the next interval goes through.
    void startRefusedByProject()
    {
        ActionQueue queue;
        CreatedIds created(&queue);
        // Mira is no member of the demo company's "Mobile app".
        const QString mira = m_service.tokenFor(2);
        QVERIFY(!mira.isEmpty());
        Globals::instance().options()->token()->setValue(mira);
        Interval refused(at(22, 0), kOtherProject);
        queue.queueStart(&refused.timer);
        activity(queue, at(22, 1));
        queue.queueStop(refused.stop(at(22, 2)));
        Interval allowed(at(22, 3), kProject);
        queue.queueStart(&allowed.timer);
        queue.queueStop(allowed.stop(at(22, 4)));
        QVERIFY(waitEmpty(queue));
        Globals::instance().options()->token()->setValue(LocalService::demoToken());

        QCOMPARE(m_service.requests("/v2/timers").first().toObject().value("status").toInt(), 403);
        QCOMPARE(created.count(), 1);
        QCOMPARE(sent(), (QStringList{"START 2026-01-05 22:00:00", "START 2026-01-05 22:03:00",
                                      "STOP " + QString::number(created.at(0)) + " 2026-01-05 22:04:00"}));
        QCOMPARE(queue.table()->failedRows().size(), 2);
    }

    // The running interval's START refused for good, at once (403) or after its tries (400):
    // the queue forgets the interval and says so once, with the service's words; what the
    // interval wrote before is kept aside without a word of its own, so the user does not hear
    // of it twice; nothing more of the interval is written, its STOP included, and the next
    // interval goes through.
    void runningStartRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("tries");
        QTest::newRow("403") << 403 << 1;
        QTest::newRow("400 every try") << 400 << int(ActionQueue::kMaxTries);
    }

    void runningStartRefused()
    {
        QFETCH(int, status);
        QFETCH(int, tries);
        QVERIFY(m_service.queueReply("POST", "/v2/timers", status,
                                     QJsonObject{{"name", "Forbidden"},
                                                 {"message", "You are not a member of this project."},
                                                 {"code", 5}},
                                     {}, 0, tries));
        ActionQueue queue;
        CreatedIds created(&queue);
        QSignalSpy refused(&queue, &ActionQueue::runningStartRefused);
        QSignalSpy setAside(&queue, &ActionQueue::actionSetAside);
        Interval interval(at(15, 0));
        queue.queueStart(&interval.timer);
        // A minute's record written while the START is on its way.
        activity(queue, at(15, 1));
        QVERIFY(tovi::test::waitFor([&] { return refused.count() > 0; }, 30000));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.first().at(0).toInt(), status);
        QCOMPARE(refused.first().at(1).toString(), "Forbidden: You are not a member of this project.");
        QVERIFY(!queue.hasStart());
        QVERIFY(!queue.queueActivity(at(15, 1, 30), 1, 1, 1, 1, 1, 1, 1, 1));
        QVERIFY(!queue.queueStop(interval.stop(at(15, 2))));

        Interval next(at(15, 3));
        queue.queueStart(&next.timer);
        queue.queueStop(next.stop(at(15, 4)));
        QVERIFY(waitEmpty(queue));
        QCOMPARE(setAside.count(), 0);
        // The record, and a START given up after its tries.
        QCOMPARE(queue.table()->failedRows().size(), tries > 1 ? 2 : 1);
        QCOMPARE(created.count(), 1);
        QStringList expected;
        for (int i = 0; i < tries; ++i)
            expected << "START 2026-01-05 15:00:00";
        expected << "START 2026-01-05 15:03:00" << "STOP " + QString::number(created.at(0)) + " 2026-01-05 15:04:00";
        QCOMPARE(sent(), expected);
        QCOMPARE(rowCount("actions"), 0);
    }

    // The running interval's timer ended on the service by someone else: the first row it
    // refuses (410, code 1) is dropped and the queue reads and tells the end the service gave
    // it. The STOP written at that end is answered 410 too, and counts as delivered.
    void runningTimerEndedOnService()
    {
        ActionQueue queue;
        CreatedIds created(&queue);
        QSignalSpy ended(&queue, &ActionQueue::runningTimerEnded);
        QSignalSpy delivered(&queue, &ActionQueue::intervalDelivered);
        Interval interval(at(16, 0));
        // What the work timer does: stop at the service's end.
        connect(&queue, &ActionQueue::runningTimerEnded, this,
                [&](const QDateTime& end) { queue.queueStop(interval.stop(end)); });
        queue.queueStart(&interval.timer);
        QVERIFY(tovi::test::waitFor([&] { return created.count() == 1 && !queue.isBusy(); }));
        const QString id = QString::number(created.at(0));
        QCOMPARE(m_service.apiCall("PUT", "/timers/change-dta-end?id=" + id,
                                   QJsonDocument(QJsonObject{{"dta_end", "2026-01-05 16:00:30"}})),
                 200);
        activity(queue, at(16, 1));
        activity(queue, at(16, 2));
        QVERIFY(waitEmpty(queue));

        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.first().at(0).toDateTime(), at(16, 0, 30));
        QCOMPARE(delivered.count(), 1);
        QCOMPARE(delivered.first().at(1).toDateTime(), at(16, 0, 30));
        QCOMPARE(timersStartingAt(at(16, 0)).at(0).toObject().value("dta_end").toString(), "2026-01-05 16:00:30");
        QCOMPARE(m_service.lastRequest("/v2/timers/change-dta-end").value("status").toInt(), 410);
        QCOMPARE(rowCount("actions"), 0);
        QCOMPARE(queue.table()->failedRows().size(), 0);
    }

    // A row the service keeps refusing (a status that is neither a connection error nor a drop)
    // is tried a bounded number of times, set aside with its status, and the rest goes through.
    void refusedRowSetAside_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("400") << 400;
        QTest::newRow("422") << 422;
    }

    void refusedRowSetAside()
    {
        QFETCH(int, status);
        ActionQueue queue;
        CreatedIds created(&queue);
        QSignalSpy setAside(&queue, &ActionQueue::actionSetAside);
        QVERIFY(m_service.queueReply("POST", "/v2/timers-activity-input/create", status,
                                     QJsonObject{{"message", "bad record"}}, {}, 0, -1));
        Interval interval(at(14, 0));
        queue.queueStart(&interval.timer);
        activity(queue, at(14, 1));
        activity(queue, at(14, 2));
        queue.queueStop(interval.stop(at(14, 3)));
        QVERIFY(waitEmpty(queue, 30000));

        const QString id = QString::number(created.at(0));
        const QString first = "ACT " + id + " 2026-01-05 14:01:00";
        const QString second = "ACT " + id + " 2026-01-05 14:02:00";
        QStringList expected{"START 2026-01-05 14:00:00"};
        for (int i = 0; i < ActionQueue::kMaxTries; ++i)
            expected << first;
        for (int i = 0; i < ActionQueue::kMaxTries; ++i)
            expected << second;
        expected << "STOP " + id + " 2026-01-05 14:03:00";
        QCOMPARE(sent(), expected);
        QCOMPARE(setAside.count(), 2);
        QCOMPARE(setAside.first().at(1).toInt(), status);
        // What the user hears of: the interval the record belongs to.
        QCOMPARE(setAside.first().at(3).toDateTime(), at(14, 0));
        QCOMPARE(setAside.first().at(4).toDateTime(), at(14, 3));

        const QList<FailedActionRow> failed = queue.table()->failedRows();
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failed.first().status, status);
        QCOMPARE(failed.first().row.type, int(ActionsTable::ACTION_ACTIVITY));
        QCOMPARE(failed.first().row.data.toMap().value("dta").toDateTime(), at(14, 1));
        QVERIFY(!failed.first().error.isEmpty());
    }

    // An answer that cannot be read (a maintenance page served with 200, a body without the
    // timer or without the list) says nothing of what the service did: the queue looks again
    // later, as after a time-out. The first answer to the START is lost, or itself unreadable,
    // after the service made the timer (or before it did); then every answer on the timers'
    // path is unreadable `unreadable` times. The interval ends with one timer at the service,
    // every record names it, and nothing is set aside.
    void unreadableAnswers_data()
    {
        QTest::addColumn<int>("unreadable");
        QTest::addColumn<QJsonValue>("startBody");
        QTest::addColumn<QJsonValue>("listBody");
        QTest::addColumn<QString>("first");
        const QJsonValue page(QStringLiteral("<!DOCTYPE html><html><body><h1>Down for maintenance</h1></body></html>"));
        const QJsonValue noTimer(QJsonObject{{"timer", QJsonObject{}}});
        const QJsonValue noList(QJsonObject{{"items", QJsonArray()}});
        for (int unreadable : {5, 8}) {
            const QString n = QString::number(unreadable);
            QTest::newRow(qPrintable(n + " pages after a lost answer")) << unreadable << page << page << "lost";
            QTest::newRow(qPrintable(n + " pages, timer made")) << unreadable << page << page << "made";
            QTest::newRow(qPrintable(n + " pages, no timer")) << unreadable << page << page << "none";
            QTest::newRow(qPrintable(n + " without timer or list, timer made")) << unreadable << noTimer << noList << "made";
            QTest::newRow(qPrintable(n + " without timer or list, no timer")) << unreadable << noTimer << noList << "none";
        }
    }

    void unreadableAnswers()
    {
        QFETCH(int, unreadable);
        QFETCH(QJsonValue, startBody);
        QFETCH(QJsonValue, listBody);
        QFETCH(QString, first);
        if (first == "lost")
            QVERIFY(m_service.queueDrop("POST", "/v2/timers", 0, 1, true));
        else if (first == "made")
            QVERIFY(m_service.queueReplyAfterHandling("POST", "/v2/timers", 200, startBody));
        QVERIFY(m_service.queueReply("POST", "/v2/timers", 200, startBody, {}, 0, unreadable));
        QVERIFY(m_service.queueReply("GET", "/v2/timers", 200, listBody, {}, 0, unreadable));
        ActionQueue queue;
        QSignalSpy setAside(&queue, &ActionQueue::actionSetAside);
        Interval interval(at(9, 30, 11));
        queue.queueStart(&interval.timer);
        activity(queue, at(9, 31));
        queue.queueScreenshot(shot(at(9, 31, 30)));
        activity(queue, at(9, 32));
        queue.queueStop(interval.stop(at(9, 33)));
        QVERIFY(waitEmpty(queue, 60000));

        QCOMPARE(setAside.count(), 0);
        QCOMPARE(queue.table()->failedRows().size(), 0);
        QVERIFY(m_service.clearReplies());
        const QJsonArray timers = timersStartingAt(at(9, 30, 11));
        QCOMPARE(timers.size(), 1);
        QCOMPARE(timers.at(0).toObject().value("dta_end").toString(), "2026-01-05 09:33:00");
        const QString id = QString::number(timers.at(0).toObject().value("id").toInt());
        QStringList records;
        int posts = 0;
        for (const QString& line : sent()) {
            if (line.startsWith("START "))
                ++posts;
            else
                records << line;
        }
        QCOMPARE(records, (QStringList{"ACT " + id + " 2026-01-05 09:31:00", "SHOT " + id,
                                       "ACT " + id + " 2026-01-05 09:32:00", "STOP " + id + " 2026-01-05 09:33:00"}));
        // A START that may have made its timer is never posted again.
        if (first != "none")
            QCOMPARE(posts, 1);
    }

    // A STOP, a screenshot or an activity record answered 200 with a page that is not the
    // service's (a portal, a maintenance page) once or five times: the answer says nothing of
    // what the service did, so the row goes again later and nothing is dropped. Whether the
    // service stored it behind the page or not, it ends with the timer closed at its end, the
    // screenshot and every activity record stored, and the interval delivered.
    void unreadableRowAnswers_data()
    {
        QTest::addColumn<int>("unreadable");
        QTest::addColumn<bool>("handled");
        for (int unreadable : {1, 5}) {
            const QString n = QString::number(unreadable);
            QTest::newRow(qPrintable(n + " pages instead of the service")) << unreadable << false;
            QTest::newRow(qPrintable(n + " pages after the service acted")) << unreadable << true;
        }
    }

    void unreadableRowAnswers()
    {
        QFETCH(int, unreadable);
        QFETCH(bool, handled);
        const QJsonValue page(QStringLiteral("<!DOCTYPE html><html><body><h1>Sign in to the Wi-Fi</h1></body></html>"));
        for (const QString path : {"/v2/timers/change-dta-end", "/v2/timers-screens/create",
                                   "/v2/timers-activity-input/create"}) {
            const QString method = path.contains("change") ? "PUT" : "POST";
            QVERIFY(handled ? m_service.queueReplyAfterHandling(method, path, 200, page, unreadable)
                            : m_service.queueReply(method, path, 200, page, {}, 0, unreadable));
        }
        ActionQueue queue;
        CreatedIds created(&queue);
        QSignalSpy delivered(&queue, &ActionQueue::intervalDelivered);
        QSignalSpy setAside(&queue, &ActionQueue::actionSetAside);
        Interval interval(at(8, 10));
        queue.queueStart(&interval.timer);
        activity(queue, at(8, 11));
        queue.queueScreenshot(shot(at(8, 11, 30)));
        activity(queue, at(8, 12));
        activity(queue, at(8, 13));
        queue.queueStop(interval.stop(at(8, 14)));
        QVERIFY(waitEmpty(queue, 60000));

        QCOMPARE(rowCount("actions"), 0);
        QCOMPARE(setAside.count(), 0);
        QCOMPARE(queue.table()->failedRows().size(), 0);
        QCOMPARE(created.count(), 1);
        const int id = created.at(0);
        const QJsonArray timers = timersStartingAt(at(8, 10));
        QCOMPARE(timers.size(), 1);
        QCOMPARE(timers.at(0).toObject().value("dta_end").toString(), "2026-01-05 08:14:00");
        QCOMPARE(delivered.count(), 1);
        QCOMPARE(delivered.first().at(1).toDateTime(), at(8, 14));

        const QJsonObject records = m_service.timerRecords(id);
        QStringList stored;
        for (const QJsonValue& record : records.value("activity").toArray())
            stored << record.toObject().value("dta").toString();
        stored.removeDuplicates();
        QCOMPARE(stored, (QStringList{"2026-01-05 08:11:00", "2026-01-05 08:12:00", "2026-01-05 08:13:00"}));
        const QJsonArray screens = records.value("screens").toArray();
        QVERIFY(!screens.isEmpty());
        QCOMPARE(screens.first().toObject().value("dta").toString(), "2026-01-05 08:11:30");
        // Each row went once more than it was answered with a page.
        QCOMPARE(m_service.requests("/v2/timers/change-dta-end").size(), unreadable + 1);
        QCOMPARE(m_service.requests("/v2/timers-screens/create").size(), unreadable + 1);
        QCOMPARE(m_service.requests("/v2/timers-activity-input/create").size(), unreadable + 3);
        if (!handled) {
            QCOMPARE(records.value("activity").toArray().size(), 3);
            QCOMPARE(screens.size(), 1);
        }
    }

    // Someone asks the queue to go on while a row's request is in flight (the work timer's start,
    // the quit's last moment): the row does not go a second time, and its answer finishes it and
    // no other. The interval ends at the service with every record once and its end.
    void checkDuringSend_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("answer");
        QTest::newRow("screenshot") << "/v2/timers-screens/create"
                                    << QJsonValue(QJsonObject{{"screen", QJsonObject{{"id", 7001}}}});
        QTest::newRow("activity") << "/v2/timers-activity-input/create" << QJsonValue(QJsonObject{});
    }

    void checkDuringSend()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, answer);
        // Its first answer comes late, well within the requests' time-out; the service's own after it.
        const int timeoutMs = BaseAPI::defaultTimeoutMs();
        BaseAPI::setDefaultTimeoutMs(20000);
        const auto restore = qScopeGuard([timeoutMs] { BaseAPI::setDefaultTimeoutMs(timeoutMs); });
        QVERIFY(m_service.queueReply("POST", path, 200, answer, {}, 1500));
        ActionQueue queue;
        CreatedIds created(&queue);
        QSignalSpy delivered(&queue, &ActionQueue::intervalDelivered);
        Interval interval(at(7, 40));
        queue.queueStart(&interval.timer);
        activity(queue, at(7, 41));
        queue.queueScreenshot(shot(at(7, 41, 30)));
        activity(queue, at(7, 42));
        queue.queueStop(interval.stop(at(7, 43)));
        QVERIFY(tovi::test::waitFor([&] {
            const QJsonArray requests = m_service.requests(path);
            return !requests.isEmpty() && requests.first().toObject().value("status").isNull();
        }));
        queue.checkNextActionInQueue();
        QTest::qWait(200);
        queue.checkNextActionInQueue();
        QVERIFY(waitEmpty(queue));

        const QString id = QString::number(created.at(0));
        QCOMPARE(sent(), (QStringList{"START 2026-01-05 07:40:00", "ACT " + id + " 2026-01-05 07:41:00", "SHOT " + id,
                                      "ACT " + id + " 2026-01-05 07:42:00", "STOP " + id + " 2026-01-05 07:43:00"}));
        QCOMPARE(delivered.count(), 1);
        QCOMPARE(timersStartingAt(at(7, 40)).at(0).toObject().value("dta_end").toString(), "2026-01-05 07:43:00");
        QCOMPARE(rowCount("actions"), 0);
    }

    // Interval B's START is dropped (404) after interval A's went through: B's rows must not go
    // out with A's id. A row whose START is gone and whose id is unknown is never sent either.
    void noStaleTimerId()
    {
        ActionQueue queue;
        CreatedIds created(&queue);
        Interval a(at(16, 0));
        queue.queueStart(&a.timer);
        QVERIFY(tovi::test::waitFor([&] { return created.count() == 1 && !queue.isBusy(); }));
        activity(queue, at(16, 1));
        queue.queueStop(a.stop(at(16, 2)));
        // The service knows no project 404.
        Interval b(at(16, 3), 404);
        queue.queueStart(&b.timer);
        activity(queue, at(16, 4));
        queue.queueScreenshot(shot(at(16, 4, 30)));
        queue.queueStop(b.stop(at(16, 5)));
        QVERIFY(waitEmpty(queue));

        const QString idA = QString::number(created.at(0));
        QCOMPARE(created.count(), 1);
        QCOMPARE(sent().join('|'), (QStringList{"START 2026-01-05 16:00:00", "ACT " + idA + " 2026-01-05 16:01:00",
                                                "STOP " + idA + " 2026-01-05 16:02:00", "START 2026-01-05 16:03:00"})
                                       .join('|'));
        QCOMPARE(queue.table()->failedRows().size(), 3);

        // A row left by an earlier run whose START is gone without an id.
        m_service.clearRequests();
        bool ok = false;
        queue.table()->insert(-1, 987654, ActionsTable::ACTION_ACTIVITY,
                              QVariantMap{{"dta", at(16, 6)}, {"keyActivity", 1}}, &ok);
        QVERIFY(ok);
        Interval c(at(16, 7));
        queue.queueStart(&c.timer);
        queue.queueStop(c.stop(at(16, 8)));
        QVERIFY(waitEmpty(queue));
        const QString idC = QString::number(created.at(1));
        QCOMPARE(sent(), (QStringList{"START 2026-01-05 16:07:00", "STOP " + idC + " 2026-01-05 16:08:00"}));
        QCOMPARE(queue.table()->failedRows().size(), 4);
    }

    // Rows left by an earlier run go out, in order, when the next queue is built.
    void rowsOfPreviousRun()
    {
        {
            setApiUrl(QStringLiteral("https://127.0.0.1:1/v2"));
            ActionQueue previous;
            Interval interval(at(17, 0));
            previous.queueStart(&interval.timer);
            activity(previous, at(17, 1));
            previous.queueNote(QStringLiteral("late note"));
            QTest::qWait(kRetryMs);
            Interval running(at(17, 2));
            previous.queueStop(interval.stop(at(17, 2)));
            previous.queueStart(&running.timer);
            activity(previous, at(17, 3));
            // The program ends here, its second interval never stopped.
        }
        QCOMPARE(rowCount("actions"), 6);
        setApiUrl(m_service.apiUrl());

        ActionQueue queue;
        CreatedIds created(&queue);
        queue.checkNextActionInQueue();
        QVERIFY(waitEmpty(queue));
        QCOMPARE(created.count(), 3); // two STARTs and the note change
        const QString first = QString::number(created.at(0));
        const QString second = QString::number(created.at(2));
        QCOMPARE(sent(), (QStringList{"START 2026-01-05 17:00:00", "ACT " + first + " 2026-01-05 17:01:00",
                                      "NOTE " + first + " late note", "STOP " + first + " 2026-01-05 17:02:00",
                                      "START 2026-01-05 17:02:00", "ACT " + second + " 2026-01-05 17:03:00"}));
    }

    // A START whose answer leaves its fate unknown (a gateway's 502, 503 or 504, a 408, a 500)
    // is looked for on the service before it goes again: one interval, one timer, whether the
    // service made the timer before the answer went wrong or not.
    void uncertainStartMakesOneTimer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("created");
        for (int status : {502, 503, 504, 408, 500}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, timer made").arg(status))) << status << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, no timer").arg(status))) << status << false;
        }
    }

    void uncertainStartMakesOneTimer()
    {
        QFETCH(int, status);
        QFETCH(bool, created);
        const QJsonObject body{{"name", "Gateway"}, {"message", "no answer from upstream"}};
        if (created)
            QVERIFY(m_service.queueReplyAfterHandling("POST", "/v2/timers", status, body));
        else
            QVERIFY(m_service.queueReply("POST", "/v2/timers", status, body));
        ActionQueue queue;
        Interval interval(at(8, 0, 12));
        queue.queueStart(&interval.timer);
        activity(queue, at(8, 1));
        queue.queueStop(interval.stop(at(8, 2)));
        QVERIFY(waitEmpty(queue, 30000));

        int posts = 0;
        int lookups = 0;
        for (const QJsonValue& request : m_service.requests("/v2/timers"))
            (request.toObject().value("method").toString() == "POST" ? posts : lookups) += 1;
        QCOMPARE(posts, created ? 1 : 2);
        QCOMPARE(lookups, 1);
        const QJsonArray timers = timersStartingAt(at(8, 0, 12));
        QCOMPARE(timers.size(), 1);
        QCOMPARE(timers.at(0).toObject().value("dta_end").toString(), "2026-01-05 08:02:00");
        const QString id = QString::number(timers.at(0).toObject().value("id").toInt());
        QCOMPARE(sent().mid(posts), (QStringList{"ACT " + id + " 2026-01-05 08:01:00", "STOP " + id + " 2026-01-05 08:02:00"}));
    }

    // The look-up reads as many pages as it takes and matches the start to the second: other
    // timers of the day before it and one a second after it are not taken for it.
    void startLookupReadsEveryPage()
    {
        for (int i = 0; i < 45; ++i) {
            const QJsonObject timer{{"dta_start", at(7, 0, i).toString("yyyy-MM-dd HH:mm:ss")}, {"id_project", kProject},
                                    {"note", "earlier"}};
            bool ok = false;
            m_service.api("POST", "/timers", QJsonDocument(timer), {}, &ok);
            QVERIFY(ok);
        }
        bool ok = false;
        m_service.api("POST", "/timers",
                      QJsonDocument(QJsonObject{{"dta_start", "2026-01-05 08:30:01"}, {"id_project", kProject}}), {}, &ok);
        QVERIFY(ok);
        m_service.clearRequests();

        QVERIFY(m_service.queueReplyAfterHandling("POST", "/v2/timers", 502));
        ActionQueue queue;
        CreatedIds created(&queue);
        Interval interval(at(8, 30));
        queue.queueStart(&interval.timer);
        queue.queueStop(interval.stop(at(8, 31)));
        QVERIFY(waitEmpty(queue, 30000));

        const QJsonArray requests = m_service.requests("/v2/timers");
        const QJsonArray timers = timersStartingAt(at(8, 30));
        QCOMPARE(timers.size(), 1);
        QCOMPARE(created, (QList<int>{timers.at(0).toObject().value("id").toInt()}));
        QCOMPARE(requests.size(), 1 + 3); // the START, then pages 1 to 3 of 20
        for (int page = 1; page <= 3; ++page) {
            const QJsonObject query = requests.at(page).toObject().value("query").toObject();
            QCOMPARE(query.value("page").toString(), QString::number(page));
        }
    }

    // The connection closes before the answer (a gateway or a proxy cutting it), `lost` times in
    // a row on the timers' path: the START's own answer first, then those of the look-ups after
    // it. Whether or not the service made the timer before the first loss, the START ends with
    // exactly one open timer at the service, and every record of the interval goes to it; a
    // timer a lost answer left behind is closed where it started, with no time in it.
    //
    // With `refusals` refused look-ups after the losses (the service lists no timers for a
    // while: 400, 403, 404), the START is still never sent again blindly; refused past its tries,
    // it goes, and what the lost answers left is closed once the service lists it again.
    void lostStartAnswers_data()
    {
        QTest::addColumn<int>("lost");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("lostMethod");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<int>("refusals");
        for (int lost : {1, 3, 6})
            QTest::newRow(qPrintable(QStringLiteral("%1 lost, timer made").arg(lost))) << lost << true << "*" << 0 << 0;
        QTest::newRow("1 lost, no timer") << 1 << false << "*" << 0 << 0;
        QTest::newRow("3 lost, no timer") << 3 << false << "*" << 0 << 0;
        const QList<int> statuses{400, 403, 404};
        for (int lost : {1, 3, 6}) {
            for (int status : statuses) {
                QTest::newRow(qPrintable(QStringLiteral("%1 lost, look-up refused %2").arg(lost).arg(status)))
                    << lost << true << "*" << status << 3;
            }
        }
        // The START's own answers lost as often as the look-up is refused: a START sent again
        // after each refusal would leave three timers open.
        for (int status : statuses) {
            QTest::newRow(qPrintable(QStringLiteral("3 START answers lost, look-up refused %1").arg(status)))
                << 3 << true << "POST" << status << 3;
        }
        QTest::newRow("1 lost, look-up refused past its tries") << 1 << true << "POST" << 400 << ActionQueue::kMaxTries + 2;
        QTest::newRow("3 lost, look-up refused past its tries")
            << 3 << true << "POST" << 403 << 2 * ActionQueue::kMaxTries + 1;
    }

    void lostStartAnswers()
    {
        QFETCH(int, lost);
        QFETCH(bool, created);
        QFETCH(QString, lostMethod);
        QFETCH(int, refusal);
        QFETCH(int, refusals);
        QVERIFY(m_service.queueDrop(lostMethod, "/v2/timers", 0, lost, created));
        if (refusals > 0)
            QVERIFY(m_service.queueReply("GET", "/v2/timers", refusal, QJsonObject{{"message", "not now"}}, {}, 0,
                                         refusals));
        ActionQueue queue;
        Interval interval(at(9, 0, 7));
        queue.queueStart(&interval.timer);
        activity(queue, at(9, 1));
        activity(queue, at(9, 2));
        QVERIFY(waitEmpty(queue, 90000));
        bool ok = false;
        const int unused = m_service.control("GET", "/replies", {}, {}, &ok).array().size();
        QVERIFY(ok);
        QVERIFY(m_service.clearReplies());

        QJsonArray open;
        for (const QJsonValue& timer : timersStartingAt(at(9, 0, 7))) {
            const QJsonObject object = timer.toObject();
            if (object.value("dta_end").isNull()) {
                open.append(object);
                continue;
            }
            QCOMPARE(object.value("dta_end").toString(), object.value("dta_start").toString());
            QCOMPARE(object.value("spent_sec").toInt(), 0);
        }
        QCOMPARE(open.size(), 1);
        const QString id = QString::number(open.at(0).toObject().value("id").toInt());
        QStringList records;
        for (const QString& line : sent()) {
            if (line.startsWith("ACT "))
                records << line;
        }
        QCOMPARE(records, (QStringList{"ACT " + id + " 2026-01-05 09:01:00", "ACT " + id + " 2026-01-05 09:02:00"}));
        QCOMPARE(queue.table()->failedRows().size(), 0);
        // Every answer lost or refused; of the START's own, those of tries that never came are left.
        if (lostMethod == "*" || refusals >= ActionQueue::kMaxTries)
            QCOMPARE(unused, 0);
    }

    // Copies of one START on the service (a gateway that sent it again, or a program that let
    // its network layer do so): the START of unknown fate takes one of them, the others are
    // closed at their start, and its interval goes on with the one it took.
    //
    // A START that an earlier run had sent again without a look (the service refused the look)
    // keeps its row, with the id of the answer, until its copies are closed: the next run keeps
    // that timer, which its rows may name already, and closes the others.
    void startCopiesOnServiceClosed_data()
    {
        QTest::addColumn<int>("answered");
        QTest::newRow("unknown fate") << -1;
        QTest::newRow("answered, copies still open") << 2;
    }

    void startCopiesOnServiceClosed()
    {
        QFETCH(int, answered);
        QList<int> copies;
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            const QJsonDocument reply = m_service.api(
                "POST", "/timers",
                QJsonDocument(QJsonObject{{"dta_start", "2026-01-05 10:15:30"}, {"id_project", kProject}, {"note", "work"}}),
                {}, &ok);
            QVERIFY(ok);
            copies << reply.object().value("timer").toObject().value("id").toInt();
        }
        const int kept = copies.at(answered == -1 ? 0 : answered);
        qint64 startRow = -1;
        {
            ActionQueue earlier;
            bool ok = false;
            Interval interval(at(10, 15, 30));
            startRow = earlier.table()->insert(-1, -1, ActionsTable::ACTION_START, interval.timer.toVariant(), &ok);
            QVERIFY(ok);
            earlier.table()->insert(-1, startRow, ActionsTable::ACTION_ACTIVITY,
                                    QVariantMap{{"dta", at(10, 16)}, {"keyActivity", 40}}, &ok);
            QVERIFY(ok);
            if (answered != -1)
                QVERIFY(earlier.table()->setTimerId(kept, startRow));
        }
        m_service.clearRequests();

        ActionQueue queue;
        CreatedIds created(&queue);
        QSignalSpy delivered(&queue, &ActionQueue::intervalDelivered);
        queue.checkNextActionInQueue();
        QVERIFY(waitEmpty(queue));
        QCOMPARE(created, (QList<int>{kept}));
        QStringList expected{"ACT " + QString::number(kept) + " 2026-01-05 10:16:00"};
        for (int copy : copies) {
            if (copy != kept)
                expected << "STOP " + QString::number(copy) + " 2026-01-05 10:15:30";
        }
        QCOMPARE(sent(), expected);
        // Closing a copy delivers none of the user's time.
        QCOMPARE(delivered.count(), 0);
        const QJsonArray timers = timersStartingAt(at(10, 15, 30));
        QCOMPARE(timers.size(), 3);
        for (const QJsonValue& timer : timers) {
            const QJsonObject object = timer.toObject();
            QCOMPARE(object.value("dta_end").isNull(), object.value("id").toInt() == kept);
        }
    }

    // Each row goes out with the company its interval started under, whatever company is
    // current when it is sent; rows of files from before rows knew their company go with the
    // current one.
    void rowsKeepTheirCompany()
    {
        Options* options = Globals::instance().options();
        options->setCompanyUid("acme-studio");
        ActionQueue queue;
        Interval interval(at(13, 0));
        queue.queueStart(&interval.timer);
        activity(queue, at(13, 1));
        queue.queueStop(interval.stop(at(13, 2)));
        // Switched before anything went out.
        options->setCompanyUid("northwind-labs");
        Interval next(at(13, 3));
        queue.queueStart(&next.timer);
        queue.queueStop(next.stop(at(13, 4)));
        bool ok = false;
        queue.table()->insert(-1, -1, ActionsTable::ACTION_START, Interval(at(13, 5)).timer.toVariant(), &ok);
        QVERIFY(ok);
        options->setCompanyUid("tovi-demo");
        QVERIFY(waitEmpty(queue));

        QStringList companies;
        for (const QJsonValue& request : m_service.requests()) {
            const QString path = request.toObject().value("path").toString();
            if (path.startsWith("/v2/timers") && request.toObject().value("method").toString() != "GET")
                companies << request.toObject().value("headers").toObject().value("client-company").toString();
        }
        QCOMPARE(companies, (QStringList{"acme-studio", "acme-studio", "acme-studio", "northwind-labs",
                                         "northwind-labs", "tovi-demo"}));
    }

    // A run that ended without its STOP left its interval open: the next run stops it at the
    // last tick written down, with the interval's timer id and company, and only once. The
    // interval of a live queue is not touched.
    void openIntervalStoppedAtItsLastTick()
    {
        Globals::instance().options()->setCompanyUid("acme-studio");
        int serviceId = -1;
        {
            ActionQueue earlier;
            CreatedIds created(&earlier);
            Interval interval(at(14, 0));
            earlier.queueStart(&interval.timer);
            QVERIFY(tovi::test::waitFor([&] { return created.count() == 1 && !earlier.isBusy(); }));
            serviceId = created.at(0);
            activity(earlier, at(14, 1));
            QVERIFY(earlier.checkpoint(at(14, 7, 31)));
            QVERIFY(waitEmpty(earlier));
            // Gone without its STOP, as if killed.
        }
        Globals::instance().options()->setCompanyUid("tovi-demo");
        m_service.clearRequests();

        ActionQueue next;
        {
            // Written and stopped before either queue sends anything.
            ActionQueue live;
            Interval running(at(14, 10));
            live.queueStart(&running.timer);
            QCOMPARE(next.closeOpenIntervals(), 1);
            QCOMPARE(next.closeOpenIntervals(), 0);
            live.queueStop(running.stop(at(14, 11)));
        }
        next.checkNextActionInQueue();
        QVERIFY(waitEmpty(next));
        const QString id = QString::number(serviceId);
        QCOMPARE(sent().filter("STOP " + id + " "), (QStringList{"STOP " + id + " 2026-01-05 14:07:31"}));
        const QJsonArray stops = m_service.requests("/v2/timers/change-dta-end");
        QCOMPARE(stops.size(), 2);
        QCOMPARE(stops.at(0).toObject().value("headers").toObject().value("client-company").toString(), "acme-studio");
        QCOMPARE(rowCount("open_intervals"), 0);
        QCOMPARE(ActionQueue().closeOpenIntervals(), 0);
    }

    // An earlier run ended after the service took its START and before the row went: the START
    // is not sent a second time, its interval's rows go with the timer already there. The work
    // timer's start has milliseconds, the service keeps whole seconds.
    void startOfEarlierRunAlreadyOnService_data()
    {
        QTest::addColumn<int>("startMs");
        QTest::newRow("whole second") << 0;
        QTest::newRow("milliseconds") << 456;
    }

    void startOfEarlierRunAlreadyOnService()
    {
        QFETCH(int, startMs);
        qint64 startRow = -1;
        int serviceId = -1;
        {
            ActionQueue earlier;
            CreatedIds created(&earlier);
            Interval interval(at(19, 0).addMSecs(startMs), kOtherProject, QStringLiteral("earlier"));
            earlier.queueStart(&interval.timer);
            QVERIFY(tovi::test::waitFor([&] { return created.count() == 1 && !earlier.isBusy(); }));
            serviceId = created.at(0);
            // The row as it was before the reply was handled.
            bool ok = false;
            startRow = earlier.table()->insert(-1, -1, ActionsTable::ACTION_START, interval.timer.toVariant(), &ok);
            QVERIFY(ok);
            earlier.table()->insert(-1, startRow, ActionsTable::ACTION_ACTIVITY,
                                    QVariantMap{{"dta", at(19, 1)}, {"keyActivity", 40}}, &ok);
            interval.stop(at(19, 2));
            earlier.table()->insert(-1, startRow, ActionsTable::ACTION_STOP, interval.timer.toVariant(), &ok);
        }
        m_service.clearRequests();

        ActionQueue queue;
        CreatedIds created(&queue);
        queue.checkNextActionInQueue();
        QVERIFY(waitEmpty(queue));
        const QString id = QString::number(serviceId);
        QCOMPARE(created, (QList<int>{serviceId}));
        QCOMPARE(sent(), (QStringList{"ACT " + id + " 2026-01-05 19:01:00", "STOP " + id + " 2026-01-05 19:02:00"}));
        QCOMPARE(m_service.requests("/v2/timers").size(), 1); // the look-up only

        // A START of an earlier run that the service never got is sent after the look-up.
        m_service.clearRequests();
        {
            ActionQueue earlier;
            bool ok = false;
            Interval other(at(19, 5), kOtherProject);
            earlier.table()->insert(-1, -1, ActionsTable::ACTION_START, other.timer.toVariant(), &ok);
            QVERIFY(ok);
        }
        ActionQueue next;
        CreatedIds nextCreated(&next);
        next.checkNextActionInQueue();
        QVERIFY(waitEmpty(next));
        QCOMPARE(nextCreated.size(), 1);
        QVERIFY(nextCreated.at(0) != serviceId);
        const QJsonArray requests = m_service.requests("/v2/timers");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).toObject().value("method").toString(), "GET");
        QCOMPARE(requests.at(1).toObject().value("method").toString(), "POST");
    }

    // A row whose stored payload cannot be read is set aside with the bytes it had, never sent
    // with an empty payload (an empty note would wipe the timer's note on the service).
    void unreadablePayloadSetAside_data()
    {
        QTest::addColumn<int>("damagedType");
        QTest::addColumn<QStringList>("expected"); // "<id>": the id the service gave the START
        QTest::newRow("note") << int(ActionsTable::ACTION_NOTE)
                              << QStringList{"START 2026-01-05 20:00:00", "STOP <id> 2026-01-05 20:02:00"};
        QTest::newRow("start, its interval with it") << int(ActionsTable::ACTION_START) << QStringList{};
    }

    void unreadablePayloadSetAside()
    {
        QFETCH(int, damagedType);
        QFETCH(QStringList, expected);
        {
            setApiUrl(QStringLiteral("https://127.0.0.1:1/v2"));
            ActionQueue earlier;
            Interval interval(at(20, 0));
            earlier.queueStart(&interval.timer);
            earlier.queueNote(QStringLiteral("keep me"));
            earlier.queueStop(interval.stop(at(20, 2)));
        }
        setApiUrl(m_service.apiUrl());
        QSqlQuery query(db());
        query.prepare("UPDATE actions SET data = substr(data, 1, length(data) / 2) WHERE type = :type");
        query.bindValue(":type", damagedType);
        QVERIFY(query.exec());
        QCOMPARE(query.numRowsAffected(), 1);
        const QByteArray damaged = column("SELECT data FROM actions WHERE type = " + QString::number(damagedType))
                                       .value(0)
                                       .toByteArray();
        QVERIFY(!damaged.isEmpty());

        ActionQueue queue;
        CreatedIds created(&queue);
        queue.checkNextActionInQueue();
        QVERIFY(waitEmpty(queue, 30000));
        if (!created.isEmpty())
            expected.replaceInStrings("<id>", QString::number(created.at(0)));
        QCOMPARE(sent().join('|'), expected.join('|'));
        QCOMPARE(rowCount("actions"), 0);
        QCOMPARE(rowCount("failed_actions"), expected.isEmpty() ? 3 : 1);
        QCOMPARE(column("SELECT data FROM failed_actions WHERE type = " + QString::number(damagedType)).value(0).toByteArray(),
                 damaged);
    }

    // Writes the database refuses wait in memory, in order, and go from there meanwhile, the
    // timer id of their START's answer with them; once it takes writes again, what is left goes
    // into it. A read that fails is not an empty queue.
    void storageFailures()
    {
        ActionQueue queue;
        QSignalSpy storage(&queue, &ActionQueue::storageFailed);
        QSignalSpy recovered(&queue, &ActionQueue::storageRecovered);
        QSignalSpy empty(&queue, &ActionQueue::queueEmpty);
        QSignalSpy delivered(&queue, &ActionQueue::intervalDelivered);
        CreatedIds created(&queue);
        QSqlQuery query(db());
        QVERIFY(query.exec("CREATE TRIGGER refuse BEFORE INSERT ON actions BEGIN SELECT RAISE(FAIL, 'disk full'); END"));
        Interval interval(at(18, 0));
        QVERIFY(!queue.queueStart(&interval.timer));
        QVERIFY(queue.hasStart());
        activity(queue, at(18, 1));
        QVERIFY(!queue.queueStop(interval.stop(at(18, 2))));
        QCOMPARE(queue.unwrittenCount(), 3);
        QCOMPARE(storage.count(), 3);
        QVERIFY(tovi::test::waitFor([&] { return empty.count() > 0; }));
        QCOMPARE(queue.unwrittenCount(), 0);
        QCOMPARE(rowCount("actions"), 0);
        const QString id = QString::number(created.at(0));
        QCOMPARE(sent(), (QStringList{"START 2026-01-05 18:00:00", "ACT " + id + " 2026-01-05 18:01:00",
                                      "STOP " + id + " 2026-01-05 18:02:00"}));
        QCOMPARE(delivered.count(), 1);
        QCOMPARE(recovered.count(), 0);

        // A START the service took from memory: the rows written once the database is back carry
        // its timer id, and the running interval is open in the table, to be stopped by a later
        // run should this one end without its STOP.
        m_service.clearRequests();
        created.clear();
        Interval running(at(18, 10));
        QVERIFY(!queue.queueStart(&running.timer));
        QVERIFY(tovi::test::waitFor([&] { return created.count() == 1 && !queue.isBusy(); }));
        QCOMPARE(queue.unwrittenCount(), 0);
        QVERIFY(query.exec("DROP TRIGGER refuse"));
        activity(queue, at(18, 11));
        QCOMPARE(recovered.count(), 1);
        QVERIFY(queue.checkpoint(at(18, 11, 30)));
        QCOMPARE(queue.table()->openIntervals().size(), 1);
        QCOMPARE(queue.table()->openIntervals().at(0).idTimer, created.at(0));
        QCOMPARE(queue.table()->openIntervals().at(0).lastTick, at(18, 11, 30));
        QVERIFY(queue.queueStop(running.stop(at(18, 12))));
        QCOMPARE(rowCount("open_intervals"), 0);
        QVERIFY(waitEmpty(queue));
        const QString runningId = QString::number(created.at(0));
        QCOMPARE(sent(), (QStringList{"START 2026-01-05 18:10:00", "ACT " + runningId + " 2026-01-05 18:11:00",
                                      "STOP " + runningId + " 2026-01-05 18:12:00"}));

        // The database goes away under the queue: no queueEmpty, the rows go once it is back.
        m_service.clearRequests();
        empty.clear();
        Interval next(at(18, 3));
        queue.queueStart(&next.timer);
        queue.queueStop(next.stop(at(18, 4)));
        CacheStorage::instance().database.close();
        QTest::qWait(kRetryMs * 3);
        QCOMPARE(empty.count(), 0);
        QVERIFY(CacheStorage::instance().database.open());
        QVERIFY(tovi::test::waitFor([&] { return empty.count() > 0; }));
        QCOMPARE(sent().size(), 2);
    }

    // The data folder fails from the start: the cache stays closed, and the table can be read no
    // more than written. What memory holds goes out from memory meanwhile, as when the disk fails
    // later in the run, each row with its START's timer id; a row whose START waits unsent in the
    // unreadable table waits for it, neither sent nor set aside.
    void unreadableTableSendsFromMemory()
    {
        const auto reopen = qScopeGuard([this] {
            setApiUrl(m_service.apiUrl());
            if (!db().isOpen())
                CacheStorage::instance().database.open();
        });
        CacheStorage::instance().database.close();
        {
            ActionQueue queue;
            CreatedIds created(&queue);
            QSignalSpy setAside(&queue, &ActionQueue::actionSetAside);
            QCOMPARE(queue.closeOpenIntervals(), 0);
            queue.checkNextActionInQueue();
            Interval interval(at(19, 0));
            QVERIFY(!queue.queueStart(&interval.timer));
            activity(queue, at(19, 1));
            QVERIFY(!queue.queueScreenshot(shot(at(19, 2))));
            QVERIFY(!queue.queueStop(interval.stop(at(19, 3))));
            QVERIFY2(tovi::test::waitFor([&] { return queue.unwrittenCount() == 0; }, 20000),
                     qPrintable(sent().join('|')));
            const QString id = QString::number(created.value(0));
            QCOMPARE(sent(), (QStringList{"START 2026-01-05 19:00:00", "ACT " + id + " 2026-01-05 19:01:00",
                                          "SHOT " + id, "STOP " + id + " 2026-01-05 19:03:00"}));
            QCOMPARE(setAside.count(), 0);
        }
        QVERIFY(CacheStorage::instance().database.open());
        m_service.clearRequests();

        ActionQueue queue;
        CreatedIds created(&queue);
        QSignalSpy setAside(&queue, &ActionQueue::actionSetAside);
        Interval interval(at(20, 0));
        setApiUrl(QStringLiteral("https://127.0.0.1:1/v2"));
        QVERIFY(queue.queueStart(&interval.timer));
        CacheStorage::instance().database.close();
        activity(queue, at(20, 1));
        QCOMPARE(queue.unwrittenCount(), 1);
        {
            tovi::test::LogCapture log;
            setApiUrl(m_service.apiUrl());
            queue.checkNextActionInQueue();
            QVERIFY(tovi::test::waitFor([&] { return log.text().count("the queue cannot be read") >= 2; }));
        }
        QCOMPARE(sent(), QStringList{});
        QCOMPARE(queue.unwrittenCount(), 1);
        QCOMPARE(setAside.count(), 0);
        QVERIFY(CacheStorage::instance().database.open());
        QVERIFY(waitEmpty(queue));
        QCOMPARE(sent(), (QStringList{"START 2026-01-05 20:00:00",
                                      "ACT " + QString::number(created.value(0)) + " 2026-01-05 20:01:00"}));
        QCOMPARE(setAside.count(), 0);
    }

    // The database refuses writes from a few ticks into an interval: its STOP goes from memory,
    // and the open record it would have closed in its own row stays. The record goes as soon as
    // the database takes writes again in the same run; a run that ends first leaves it, and the
    // next run's STOP at the record's last tick does not go: the service has the timer's true
    // end, which no STOP may move back, and the interval counts as delivered there.
    void stopFromMemoryLeavesNoSecondStop_data()
    {
        QTest::addColumn<bool>("diskBackInRun");
        QTest::newRow("the disk back in the same run") << true;
        QTest::newRow("the disk back in the next run") << false;
    }

    void stopFromMemoryLeavesNoSecondStop()
    {
        QFETCH(bool, diskBackInRun);
        int serviceId = -1;
        {
            ActionQueue queue;
            CreatedIds created(&queue);
            Interval interval(at(10, 0));
            QVERIFY(queue.queueStart(&interval.timer));
            QVERIFY(tovi::test::waitFor([&] { return created.count() == 1 && !queue.isBusy(); }));
            serviceId = created.at(0);
            QVERIFY(queue.checkpoint(at(10, 2, 59)));
            QVERIFY(refuseWrites(true));
            QVERIFY(!queue.checkpoint(at(10, 3)));
            QVERIFY(!queue.queueStop(interval.stop(at(10, 5, 10))));
            QVERIFY(waitEmpty(queue));
            const QString id = QString::number(serviceId);
            QCOMPARE(sent(), (QStringList{"START 2026-01-05 10:00:00", "STOP " + id + " 2026-01-05 10:05:10"}));
            QCOMPARE(rowCount("open_intervals"), 1);
            if (diskBackInRun) {
                QVERIFY(refuseWrites(false));
                QVERIFY(tovi::test::waitFor([] { return rowCount("open_intervals") == 0; }));
            }
        }
        QVERIFY(refuseWrites(false));
        m_service.clearRequests();

        ActionQueue next;
        QSignalSpy delivered(&next, &ActionQueue::intervalDelivered);
        QCOMPARE(next.closeOpenIntervals(), diskBackInRun ? 0 : 1);
        next.checkNextActionInQueue();
        QVERIFY(waitEmpty(next));
        QCOMPARE(sent(), QStringList{});
        // Looked at once, when the record was left.
        QCOMPARE(m_service.requests("/v2/timers").size(), diskBackInRun ? 0 : 1);
        QCOMPARE(serviceEnd(serviceId), QString("2026-01-05 10:05:10"));
        QCOMPARE(rowCount("open_intervals"), 0);
        QCOMPARE(rowCount("actions"), 0);
        if (!diskBackInRun) {
            // Delivered at the service's end.
            QCOMPARE(delivered.count(), 1);
            QCOMPARE(delivered.first().at(0).toDateTime(), at(10, 0));
            QCOMPARE(delivered.first().at(1).toDateTime(), at(10, 5, 10));
        }
    }

    // An interval an earlier run left open (killed) whose timer still runs on the service: its
    // STOP at the last tick goes after one look. One the service lists no more (deleted there) is
    // sent all the same, and its refusal tells that the interval is lost.
    void leftOpenStopLooksFirst_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("still open on the service") << false;
        QTest::newRow("deleted on the service") << true;
    }

    void leftOpenStopLooksFirst()
    {
        QFETCH(bool, deleted);
        int serviceId = -1;
        {
            ActionQueue earlier;
            CreatedIds created(&earlier);
            Interval interval(at(12, 0));
            earlier.queueStart(&interval.timer);
            QVERIFY(tovi::test::waitFor([&] { return created.count() == 1 && !earlier.isBusy(); }));
            serviceId = created.at(0);
            QVERIFY(earlier.checkpoint(at(12, 4, 2)));
        }
        if (deleted)
            QCOMPARE(m_service.apiCall("DELETE", QStringLiteral("/timers/%1").arg(serviceId)), 200);
        m_service.clearRequests();

        ActionQueue next;
        QSignalSpy lost(&next, &ActionQueue::intervalLost);
        QSignalSpy refused(&next, &ActionQueue::stopRefusedByService);
        QCOMPARE(next.closeOpenIntervals(), 1);
        next.checkNextActionInQueue();
        QVERIFY(waitEmpty(next));
        const QString id = QString::number(serviceId);
        QCOMPARE(sent(), QStringList{"STOP " + id + " 2026-01-05 12:04:02"});
        QCOMPARE(m_service.requests("/v2/timers").size(), 1);
        QCOMPARE(lost.count(), deleted ? 1 : 0);
        QCOMPARE(refused.count(), deleted ? 1 : 0);
        if (!deleted)
            QCOMPARE(serviceEnd(serviceId), "2026-01-05 12:04:02");
    }

    // The database and the network both fail: the STOP, written nowhere and sent nowhere, is
    // kept in the runtime folder when the queue goes, and the next queue writes it into the table
    // before it stops what was left open: the service gets the true end, not the last tick the
    // database had. Should the runtime folder fail too, the queue says the time only memory holds
    // is lost, and that the service may show the timer running.
    void unwrittenStopKeptForNextRun_data()
    {
        QTest::addColumn<bool>("runtimeFails");
        QTest::newRow("kept in the runtime folder") << false;
        QTest::newRow("the runtime folder failing too") << true;
    }

    void unwrittenStopKeptForNextRun()
    {
        QFETCH(bool, runtimeFails);
        const KeptActionsFile kept(db().databaseName());
        // A folder where the file goes: nothing can be written there.
        if (runtimeFails)
            QVERIFY(QDir().mkpath(kept.path()));
        const auto cleanup = qScopeGuard([&] {
            QDir(kept.path()).removeRecursively();
            setApiUrl(m_service.apiUrl());
        });
        int serviceId = -1;
        {
            ActionQueue queue;
            CreatedIds created(&queue);
            Interval interval(at(11, 0));
            QVERIFY(queue.queueStart(&interval.timer));
            QVERIFY(tovi::test::waitFor([&] { return created.count() == 1 && !queue.isBusy(); }));
            serviceId = created.at(0);
            QVERIFY(queue.checkpoint(at(11, 2, 59)));
            QVERIFY(refuseWrites(true));
            setApiUrl(QStringLiteral("https://127.0.0.1:1/v2"));
            activity(queue, at(11, 3));
            QVERIFY(!queue.queueStop(interval.stop(at(11, 5, 10))));
            QCOMPARE(queue.unwrittenCount(), 2);
            QVERIFY(queue.leavesTimerRunning());
            QCOMPARE(queue.keepUnwritten(), !runtimeFails);
            QCOMPARE(queue.unstoredTime(),
                     (QList<QPair<QDateTime, QDateTime>>{{at(11, 2, 59), at(11, 5, 10)}}));
        }
        QCOMPARE(kept.exists(), true);
        QCOMPARE(QFileInfo(kept.path()).isFile(), !runtimeFails);
        if (!runtimeFails)
            QCOMPARE(QFileInfo(kept.path()).permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(refuseWrites(false));
        setApiUrl(m_service.apiUrl());
        m_service.clearRequests();

        ActionQueue next;
        QCOMPARE(next.closeOpenIntervals(), runtimeFails ? 1 : 0);
        next.checkNextActionInQueue();
        QVERIFY(waitEmpty(next));
        const QString id = QString::number(serviceId);
        const QStringList expected = runtimeFails ? QStringList{"STOP " + id + " 2026-01-05 11:02:59"}
                                                  : QStringList{"ACT " + id + " 2026-01-05 11:03:00",
                                                                "STOP " + id + " 2026-01-05 11:05:10"};
        QCOMPARE(sent(), expected);
        QCOMPARE(serviceEnd(serviceId), QString(runtimeFails ? "2026-01-05 11:02:59" : "2026-01-05 11:05:10"));
        if (!runtimeFails)
            QVERIFY(!kept.exists());
    }

    // The database refuses writes while an interval runs, and the process ends without its STOP
    // (killed): the last tick the table refused was kept outside the data folder at once. The
    // next run, the disk still failing, ends the interval there, from memory, not at the older
    // tick the table holds.
    void keptTickEndsTheIntervalWhileTheDiskStillFails()
    {
        const KeptActionsFile kept(db().databaseName());
        int serviceId = -1;
        {
            ActionQueue earlier;
            CreatedIds created(&earlier);
            Interval interval(at(14, 0));
            QVERIFY(earlier.queueStart(&interval.timer));
            QVERIFY(tovi::test::waitFor([&] { return created.count() == 1 && !earlier.isBusy(); }));
            serviceId = created.at(0);
            QVERIFY(earlier.checkpoint(at(14, 1)));
            QVERIFY(refuseWrites(true));
            QVERIFY(!earlier.checkpoint(at(14, 4, 2)));
            QVERIFY(QFileInfo(kept.runningPath()).isFile());
        }
        const auto cleanup = qScopeGuard([] { refuseWrites(false); });
        m_service.clearRequests();

        ActionQueue next;
        QCOMPARE(next.closeOpenIntervals(), 1);
        next.checkNextActionInQueue();
        QVERIFY(waitEmpty(next));
        QCOMPARE(sent(), QStringList{"STOP " + QString::number(serviceId) + " 2026-01-05 14:04:02"});
        QCOMPARE(serviceEnd(serviceId), QString("2026-01-05 14:04:02"));
        QVERIFY(!QFileInfo::exists(kept.runningPath()));
    }

    // What the runtime folder holds for a queue is untrusted: a file that is not a kept file (cut
    // short, or other bytes) gives no rows, is said in the log and is moved aside, not removed;
    // the next one kept is read again.
    void damagedKeptFileMovedAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("other bytes") << QByteArray("not a kept file at all");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray::fromHex("544f564b0000000100000003");
    }

    void damagedKeptFileMovedAside()
    {
        QFETCH(QByteArray, bytes);
        KeptActionsFile kept(db().databaseName());
        QVERIFY(tovi::test::writeFile(kept.path(), bytes));
        QFile::remove(kept.path() + ".damaged");
        {
            ActionQueue queue;
            QCOMPARE(queue.closeOpenIntervals(), 0);
            QCOMPARE(queue.unwrittenCount(), 0);
            QCOMPARE(rowCount("actions"), 0);
        }
        QVERIFY(!kept.exists());
        QFile aside(kept.path() + ".damaged");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), bytes);
        aside.remove();

        Interval interval(at(13, 0));
        ActionRow stop;
        stop.id = -7;
        stop.idStartAction = -5;
        stop.idTimer = 4242;
        stop.type = ActionsTable::ACTION_STOP;
        stop.data = interval.stop(at(13, 1))->toVariant();
        QVERIFY(kept.save({stop}));
        const QList<ActionRow> read = KeptActionsFile(db().databaseName()).load();
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.at(0).idTimer, 4242);
        QCOMPARE(read.at(0).data, stop.data);
        QVERIFY(kept.remove());
    }
};

TOVI_TEST_MAIN(TestActionQueue)
#include "tst_actionqueue.moc"
