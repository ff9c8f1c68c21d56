#include "TestSupport.h"

#include "LocalService.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "timetracking/ActionsTable.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <csignal>

namespace {

constexpr int kIntervals = 4;
// START, three activity records, a screenshot, STOP.
constexpr int kRowsPerInterval = 6;
// Long enough that a kill always lands while the request is in flight, before any reply.
constexpr int kReplyDelayMs = 400;
constexpr int kFirstTimerId = 1001;

} // namespace

class TestActionQueueKill : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;

    QProcess* startChild(const QString& mode)
    {
        auto* child = new QProcess(this);
        child->setProcessChannelMode(QProcess::ForwardedChannels);
        child->start(QStringLiteral(QUEUE_CHILD),
                     {mode, m_service.apiUrl(), m_service.caFile(), QString::number(kIntervals)});
        return child;
    }

    // Kills the child with SIGKILL once the service has seen `count` requests and the last one
    // is still waiting for its reply.
    bool killAfter(QProcess* child, int count)
    {
        const bool seen = tovi::test::waitFor([&] {
            const QJsonArray requests = m_service.requests();
            return requests.size() >= count && requests.last().toObject().value("status").isNull();
        }, 30000);
        if (!seen)
            return false;
        ::kill(pid_t(child->processId()), SIGKILL);
        return child->waitForFinished(5000) && child->exitStatus() == QProcess::CrashExit;
    }

    // The interval and minute an accepted request belongs to, from the time it carries.
    static QString actionKey(const QJsonObject& request)
    {
        const QString path = request.value("path").toString();
        const QJsonObject json = request.value("json").toObject();
        if (path == "/v2/timers" && request.value("method").toString() == "GET")
            return QStringLiteral("CHECK");
        if (path == "/v2/timers")
            return "START " + json.value("dta_start").toString();
        if (path == "/v2/timers-activity-input/create")
            return "ACT " + json.value("dta").toString();
        if (path == "/v2/timers/change-dta-end")
            return "STOP " + json.value("dta_end").toString();
        if (path == "/v2/timers-screens/create") {
            static const QRegularExpression dta(QStringLiteral("name=\"dta\"\\r\\n\\r\\n([0-9: -]{19})"));
            return "SHOT " + dta.match(request.value("body").toString()).captured(1);
        }
        return "OTHER " + path;
    }

    static QString timerOf(const QJsonObject& request)
    {
        const QJsonObject query = request.value("query").toObject();
        return query.contains("id_timer") ? query.value("id_timer").toString() : query.value("id").toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    }

    // The queue is killed twice while a request is in flight, and started again each time:
    // every action reaches the service exactly once, with its own interval's timer id.
    void everyActionOnceAcrossKills()
    {
        QVERIFY(m_service.reset());
        // Every reply comes late; each START gets the next id in arrival order.
        for (int i = 0; i < kIntervals + 4; ++i)
            QVERIFY(m_service.queueReply("POST", "/v2/timers", 201,
                                         QJsonObject{{"timer", QJsonObject{{"id", kFirstTimerId + i}}}}, {},
                                         kReplyDelayMs, 1));
        for (const char* path : {"/v2/timers-activity-input/create", "/v2/timers-screens/create"})
            QVERIFY(m_service.queueReply("POST", path, 200, QJsonObject{{"screen", QJsonObject{{"id", 5}}}}, {},
                                         kReplyDelayMs, -1));
        // The service answers a STOP with its timer, ended.
        for (int i = 0; i < kIntervals + 4; ++i) {
            const int id = kFirstTimerId + i;
            QVERIFY(m_service.queueReply("PUT", "/v2/timers/change-dta-end?id=" + QString::number(id), 200,
                                         QJsonObject{{"id", id}, {"dta_end", "2026-01-05 00:05:00"}}, {},
                                         kReplyDelayMs, -1));
        }

        QProcess* first = startChild("fill");
        QVERIFY(killAfter(first, 5));      // in the first interval's screenshot
        QProcess* second = startChild("send");
        QVERIFY(killAfter(second, 16));    // in the third interval's START
        QProcess* last = startChild("send");
        QVERIFY(last->waitForFinished(60000));
        QCOMPARE(last->exitStatus(), QProcess::NormalExit);
        QCOMPARE(last->exitCode(), 0);

        const QJsonArray requests = m_service.requests();
        int startsSeen = 0;
        QMap<QString, int> accepted;
        QMap<int, QString> intervalTimer; // hour → timer id of its accepted START
        QList<QJsonObject> acceptedRequests;
        int unanswered = 0;
        int checks = 0;
        for (const QJsonValue& value : requests) {
            const QJsonObject request = value.toObject();
            const QString key = actionKey(request);
            // A START from an earlier run is looked for on the service before it is sent.
            if (key == "CHECK") {
                ++checks;
                continue;
            }
            const bool isStart = key.startsWith("START");
            const int startId = isStart ? kFirstTimerId + startsSeen++ : -1;
            if (request.value("status").isNull()) {
                ++unanswered;
                continue;
            }
            QCOMPARE(request.value("status").toInt() / 100, 2);
            accepted[key] += 1;
            const int hour = key.section(' ', 2, 2).left(2).toInt();
            if (isStart)
                intervalTimer[hour] = QString::number(startId);
            else
                acceptedRequests.append(request);
        }
        // One in flight per kill, sent again by the next run.
        QCOMPARE(unanswered, 2);
        // The STARTs of intervals 1 to 3 were written by the first run, so each later run looks
        // for them on the service first (interval 2's twice: it was in flight at the second kill).
        QCOMPARE(checks, 4);
        QCOMPARE(accepted.size(), kIntervals * kRowsPerInterval);
        for (auto it = accepted.cbegin(); it != accepted.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key() + " accepted " + QString::number(it.value()) + " times"));
        for (const QJsonObject& request : acceptedRequests) {
            const QString key = actionKey(request);
            const int hour = key.section(' ', 2, 2).left(2).toInt();
            QVERIFY2(timerOf(request) == intervalTimer.value(hour), qPrintable(key + " went with " + timerOf(request)));
        }

        // Nothing is left behind, nothing was set aside.
        Globals::instance().options()->user()->setEmail(QStringLiteral("kill@tovi.test"));
        CacheStorage::instance().init();
        ActionsTable table;
        QCOMPARE(table.count(), 0);
        QCOMPARE(table.failedRows().size(), 0);
        CacheStorage::instance().close();
    }
};

TOVI_TEST_MAIN(TestActionQueueKill)
#include "tst_actionqueue_kill.moc"
