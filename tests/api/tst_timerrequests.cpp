#include "TestSupport.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/ActivityInputAPI.h"
#include "api/IssuesStatsAPI.h"
#include "api/TimerChangeAPI.h"
#include "api/TimerChangeEndAPI.h"
#include "api/TimerCreateAPI.h"
#include "api/TimersListAPI.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/Timer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace {

using Outcome = RequestOutcome;
using tovi::test::runFailing;
using Filters = QMap<QString, QString>;
using QueryItems = QList<QPair<QString, QString>>;

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

QString md5(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The query items of a logged request in the order they were sent, decoded.
QueryItems queryItems(const QJsonObject& request)
{
    const QUrl url(QStringLiteral("https://host") + request.value("url").toString());
    return QUrlQuery(url).queryItems(QUrl::FullyDecoded);
}

// Stricter than tovi::test::run: no authentication error either.
template <typename Api, typename... Args>
bool run(Api* api, Args... args)
{
    Outcome outcome(api);
    enqueueApiRequest(api, args...);
    return outcome.succeeded();
}

} // namespace

class TestTimerRequests : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};

    // A timer on the service, through the request under test; its service id.
    int createTimer(const QDateTime& start, const QDateTime& end, int idIssue, int idProject,
                    const QString& note, bool isBug)
    {
        TimerCreateAPI api;
        if (!run(&api, start, end, idIssue, idProject, note, isBug))
            return -1;
        return api.timer()->id();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString()));
    }

    void cleanupTestCase()
    {
        m_signedIn.stop();
    }

    void init()
    {
        QVERIFY(m_signedIn.reset());
    }

    // Optional values are left out, "is_bug" goes only as true, "dta_start" always.
    void createBody_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<int>("idIssue");
        QTest::addColumn<int>("idProject");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("isBug");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("accepted");

        const QDateTime start = utc(2024, 3, 1, 8, 0, 0);
        QTest::newRow("project only") << start << QDateTime() << -1 << 12 << QString() << false
                                      << QJsonObject{{"dta_start", "2024-03-01 08:00:00"}, {"id_project", 12}} << true;
        QTest::newRow("everything") << start << utc(2024, 3, 1, 9, 0, 5) << 101 << 11 << QString("Fix \"it\" & ship") << true
                                    << QJsonObject{{"dta_start", "2024-03-01 08:00:00"}, {"dta_end", "2024-03-01 09:00:05"},
                                                   {"id_issue", 101}, {"id_project", 11}, {"note", "Fix \"it\" & ship"},
                                                   {"is_bug", true}}
                                    << true;
        QTest::newRow("nothing optional") << start << QDateTime() << -1 << -1 << QString() << false
                                          << QJsonObject{{"dta_start", "2024-03-01 08:00:00"}} << true;
        QTest::newRow("invalid start") << QDateTime() << QDateTime() << -1 << 12 << QString() << false
                                       << QJsonObject{{"dta_start", ""}, {"id_project", 12}} << false;
    }

    void createBody()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(int, idIssue);
        QFETCH(int, idProject);
        QFETCH(QString, note);
        QFETCH(bool, isBug);
        QFETCH(QJsonObject, body);
        QFETCH(bool, accepted);

        TimerCreateAPI api;
        Outcome outcome(&api);
        enqueueApiRequest(&api, start, end, idIssue, idProject, note, isBug);
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), accepted ? 1 : 0);

        const QJsonArray seen = m_service.requests();
        QCOMPARE(seen.size(), 1);
        const QJsonObject request = seen.first().toObject();
        QCOMPARE(request.value("method").toString(), QString("POST"));
        QCOMPARE(request.value("url").toString(), QString("/v2/timers"));
        QCOMPARE(request.value("json").toObject(), body);
        QVERIFY(request.value("body").toString().contains('\n')); // indented document
        QCOMPARE(request.value("headers").toObject().value("content-type").toString(), QString("application/json"));

        if (!accepted) {
            QCOMPARE(api.statusCode(), 417);
            return;
        }
        const Timer* timer = api.timer();
        QCOMPARE(timer->id(), 1);
        QCOMPARE(timer->idUser(), 1);
        QCOMPARE(timer->idIssue(), idIssue);
        QCOMPARE(timer->idProject(), idProject);
        QCOMPARE(timer->dtaStart(), start);
        QCOMPARE(timer->dtaEnd(), end);
        QCOMPARE(timer->spentSec(), end.isValid() ? int(start.secsTo(end)) : 0);
        QCOMPARE(timer->isBug(), isBug);
        QCOMPARE(timer->note(), note);
        const auto part = [](int id) { return id == -1 ? QString() : QString::number(id); };
        QCOMPARE(timer->noteHash(), md5(QStringLiteral("%1|%2|%3").arg(part(idProject), part(idIssue), note)));
    }

    // A START answer without a usable service id is an error, never a timer with id -1: the
    // record is cleared and the failure is not taken for a lost connection.
    void createReplyUnusable_data()
    {
        QTest::addColumn<QJsonValue>("reply");
        QTest::newRow("not JSON") << QJsonValue("<html>busy</html>");
        QTest::newRow("empty body") << QJsonValue("");
        QTest::newRow("no timer") << QJsonValue(QJsonObject{{"ok", true}});
        QTest::newRow("timer not an object") << QJsonValue(QJsonObject{{"timer", 5}});
        QTest::newRow("no id") << QJsonValue(QJsonObject{{"timer", QJsonObject{{"note", "x"}}}});
        QTest::newRow("id zero") << QJsonValue(QJsonObject{{"timer", QJsonObject{{"id", 0}}}});
        QTest::newRow("id -1") << QJsonValue(QJsonObject{{"timer", QJsonObject{{"id", -1}}}});
        QTest::newRow("id text") << QJsonValue(QJsonObject{{"timer", QJsonObject{{"id", "5"}}}});
        QTest::newRow("id fraction") << QJsonValue(QJsonObject{{"timer", QJsonObject{{"id", 1.5}}}});
        QTest::newRow("array") << QJsonValue(QJsonArray{QJsonObject{{"timer", QJsonObject{{"id", 5}}}}});
    }

    void createReplyUnusable()
    {
        QFETCH(QJsonValue, reply);
        TimerCreateAPI api;
        // A first, good answer fills the record, so the failure must clear it.
        QVERIFY(run(&api, utc(2024, 3, 1, 8, 0, 0), QDateTime(), 101, 11, QString("n"), false));
        QCOMPARE(api.timer()->id(), 1);
        QVERIFY(!api.timer()->noteHash().isEmpty());

        QVERIFY(m_service.queueReply("POST", "/v2/timers", 200, reply));
        QVERIFY(runFailing(&api, utc(2024, 3, 1, 8, 0, 0), QDateTime(), 101, 11, QString("n"), false));
        QCOMPARE(api.timer()->id(), -1);
        QVERIFY(api.timer()->isNew());
        QVERIFY(api.timer()->noteHash().isEmpty());
        QCOMPARE(api.statusCode(), 200);
        QVERIFY(!api.isConnectionError());
        QCOMPARE(api.errorName(), QString("Can't parse reply data"));
        QVERIFY(!api.errorMessage().isEmpty());
        QVERIFY(!api.isBusy());

        // The object stays usable: the next good answer finishes.
        QVERIFY(run(&api, utc(2024, 3, 1, 8, 0, 0), QDateTime(), -1, 11, QString(), false));
        QCOMPARE(api.timer()->id(), 2);
    }

    // A START for a project or ticket that is not there, or not the user's, is refused with the
    // service's status and code.
    void createRefusals_data()
    {
        QTest::addColumn<int>("idIssue");
        QTest::addColumn<int>("idProject");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown project") << -1 << 999 << 404 << "Not Found" << "Project not found.";
        QTest::newRow("unknown ticket") << 999 << -1 << 404 << "Not Found" << "Issue not found.";
        QTest::newRow("ticket of another project") << 101 << 12 << 417 << "id_issue" << "The issue is not in this project.";
    }

    void createRefusals()
    {
        QFETCH(int, idIssue);
        QFETCH(int, idProject);
        QFETCH(int, status);
        QFETCH(QString, name);
        QFETCH(QString, message);
        TimerCreateAPI api;
        QVERIFY(runFailing(&api, utc(2024, 3, 1, 8, 0, 0), QDateTime(), idIssue, idProject, QString(), false));
        QCOMPARE(api.statusCode(), status);
        QCOMPARE(api.errorName(), name);
        QCOMPARE(api.errorMessage(), message);
        if (status != 417)
            QVERIFY(api.errorCode() != 0);
        QVERIFY(!api.isConnectionError());
        QCOMPARE(api.timer()->id(), -1);
    }

    // Failures of the service itself still come through `error` with their status.
    void createServiceErrors()
    {
        TimerCreateAPI api;
        QVERIFY(m_service.queueReply("POST", "/v2/timers", 500, QJsonObject{{"name", "Internal"}, {"message", "down"}, {"code", 0}}));
        QVERIFY(runFailing(&api, utc(2024, 3, 1, 8, 0, 0), QDateTime(), -1, 11, QString(), false));
        QCOMPARE(api.statusCode(), 500);
        QVERIFY(api.isConnectionError());
        QCOMPARE(api.errorMessage(), QString("down"));
        QCOMPARE(api.timer()->id(), -1);
    }

    // One key per request, the last setter wins; the reply's "timer" is read back.
    void changeNoteAndBug()
    {
        const int id = createTimer(utc(2024, 3, 1, 8, 0, 0), QDateTime(), 101, 11, QString(), false);
        QVERIFY(id > 0);

        TimerChangeAPI api;
        api.setBug(true, id);
        api.setNote(QStringLiteral("Review & merge"), id);
        QVERIFY(run(&api));
        QJsonObject request = m_service.lastRequest(QStringLiteral("/v2/timers/%1").arg(id));
        QCOMPARE(request.value("method").toString(), QString("PUT"));
        QCOMPARE(request.value("url").toString(), QStringLiteral("/v2/timers/%1").arg(id));
        QCOMPARE(request.value("json").toObject(), (QJsonObject{{"note", "Review & merge"}}));
        QVERIFY(request.value("body").toString().contains('\n'));
        QCOMPARE(request.value("headers").toObject().value("content-type").toString(), QString("application/json"));
        QCOMPARE(api.timer()->id(), id);
        QCOMPARE(api.timer()->note(), QString("Review & merge"));
        QCOMPARE(api.timer()->noteHash(), md5("11|101|Review & merge"));
        QVERIFY(!api.timer()->isBug());

        api.setBug(true, id);
        QVERIFY(run(&api));
        request = m_service.lastRequest(QStringLiteral("/v2/timers/%1").arg(id));
        QCOMPARE(request.value("json").toObject(), (QJsonObject{{"is_bug", true}}));
        QVERIFY(api.timer()->isBug());
        QCOMPARE(api.timer()->note(), QString("Review & merge"));

        api.setBug(false, 999);
        QVERIFY(runFailing(&api));
        QCOMPARE(api.statusCode(), 404);
        QCOMPARE(m_service.lastRequest("/v2/timers/999").value("json").toObject(), (QJsonObject{{"is_bug", false}}));

        // A reply that is not JSON leaves no timer to read, and says nothing of the change.
        api.setNote(QStringLiteral("x"), id);
        QVERIFY(run(&api));
        QCOMPARE(api.timer()->note(), QString("x"));
        QVERIFY(m_service.queueReply("PUT", QStringLiteral("/v2/timers/%1").arg(id), 200, QJsonValue("oops")));
        api.setNote(QStringLiteral("y"), id);
        QVERIFY(runFailing(&api));
        QCOMPARE(api.statusCode(), 200);
        QCOMPARE(api.timer()->id(), -1);
        QVERIFY(api.timer()->note().isEmpty());
    }

    // The end goes as the "id" query item; the reply is the timer object itself.
    void changeEnd()
    {
        const int id = createTimer(utc(2024, 3, 1, 8, 0, 0), QDateTime(), -1, 11, QString(), false);
        QVERIFY(id > 0);

        TimerChangeEndAPI api;
        QVERIFY(run(&api, utc(2024, 3, 1, 8, 25, 0), id));
        QJsonObject request = m_service.lastRequest("/v2/timers/change-dta-end");
        QCOMPARE(request.value("method").toString(), QString("PUT"));
        QCOMPARE(request.value("url").toString(), QStringLiteral("/v2/timers/change-dta-end?id=%1").arg(id));
        QCOMPARE(request.value("json").toObject(), (QJsonObject{{"dta_end", "2024-03-01 08:25:00"}}));
        QVERIFY(request.value("body").toString().contains('\n'));
        QCOMPARE(request.value("headers").toObject().value("content-type").toString(), QString("application/json"));
        QCOMPARE(api.timer()->id(), id);
        QCOMPARE(api.timer()->dtaEnd(), utc(2024, 3, 1, 8, 25, 0));
        QCOMPARE(api.timer()->spentSec(), 1500);

        QVERIFY(runFailing(&api, utc(2024, 3, 1, 8, 25, 0), 42));
        QCOMPARE(api.statusCode(), 404);
        QCOMPARE(m_service.lastRequest("/v2/timers/change-dta-end").value("url").toString(),
                 QString("/v2/timers/change-dta-end?id=42"));
        QVERIFY(api.errorCode() != 1);

        // A closed timer takes no second end: gone, with the code that says so.
        QVERIFY(runFailing(&api, utc(2024, 3, 1, 8, 40, 0), id));
        QCOMPARE(api.statusCode(), 410);
        QCOMPARE(api.errorName(), QString("Gone"));
        QCOMPARE(api.errorCode(), 1);
        TimerChangeAPI change;
        change.setNote(QStringLiteral("late"), id);
        QVERIFY(runFailing(&change));
        QCOMPARE(change.statusCode(), 410);
        QCOMPARE(change.errorCode(), 1);

        QVERIFY(m_service.queueReply("PUT", "/v2/timers/change-dta-end", 200, QJsonValue("not json")));
        QVERIFY(runFailing(&api, utc(2024, 3, 1, 8, 30, 0), id));
        QCOMPARE(api.timer()->id(), -1);
    }

    // An end, a note or an activity record answered 200 with something that is not the
    // service's JSON object (a portal's page, nothing, a list) fails like an unusable answer:
    // with the reply's status, not as a lost connection, and never as done.
    void recordReplyUnreadable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QJsonValue>("reply");
        const QJsonValue page(QStringLiteral("<html><body>Please sign in to the network</body></html>"));
        for (const QString kind : {"end", "note", "activity"}) {
            QTest::newRow(qPrintable(kind + " page")) << kind << page;
            QTest::newRow(qPrintable(kind + " empty")) << kind << QJsonValue(QString());
            QTest::newRow(qPrintable(kind + " list")) << kind << QJsonValue(QJsonArray{1});
        }
        // A gateway's own JSON, or an object without the timer and its end.
        const QJsonValue refusal(QJsonObject{{"success", false}, {"message", "Service temporarily unavailable"}});
        const QJsonValue unavailable(QJsonObject{{"name", "Service Unavailable"}, {"message", "maintenance"}, {"status", 503}});
        for (const QString kind : {"end", "activity"}) {
            QTest::newRow(qPrintable(kind + " success false")) << kind << refusal;
            QTest::newRow(qPrintable(kind + " unavailable")) << kind << unavailable;
        }
        QTest::newRow("end empty object") << "end" << QJsonValue(QJsonObject{});
        QTest::newRow("end without its end") << "end" << QJsonValue(QJsonObject{{"id", 1}, {"dta_end", QJsonValue::Null}});
        QTest::newRow("end of another timer")
            << "end" << QJsonValue(QJsonObject{{"id", 999999}, {"dta_end", "2024-03-01 08:30:00"}});
    }

    void recordReplyUnreadable()
    {
        QFETCH(QString, kind);
        QFETCH(QJsonValue, reply);
        const int id = createTimer(utc(2024, 3, 1, 8, 0, 0), QDateTime(), -1, 11, QString(), false);
        QVERIFY(id > 0);
        TimerChangeEndAPI end;
        TimerChangeAPI change;
        ActivityInputAPI activity;
        BaseAPI* api = nullptr;
        bool sent = false;
        if (kind == "end") {
            QVERIFY(m_service.queueReply("PUT", "/v2/timers/change-dta-end", 200, reply));
            api = &end;
            sent = runFailing(&end, utc(2024, 3, 1, 8, 30, 0), id);
        } else if (kind == "note") {
            QVERIFY(m_service.queueReply("PUT", QStringLiteral("/v2/timers/%1").arg(id), 200, reply));
            api = &change;
            change.setNote(QStringLiteral("n"), id);
            sent = runFailing(&change);
        } else {
            QVERIFY(m_service.queueReply("POST", "/v2/timers-activity-input/create", 200, reply));
            api = &activity;
            sent = runFailing(&activity, id, utc(2024, 3, 1, 8, 1, 0), 1, 2, 3, 4, 5, 6, 7, 8);
        }
        QVERIFY(sent);
        QCOMPARE(api->statusCode(), 200);
        QVERIFY(!api->isConnectionError());
        QCOMPARE(api->errorName(), QString("Can't parse reply data"));
        QVERIFY(!api->isBusy());
    }

    // Paging items, then the filters in key order, then "sort", which goes even when empty.
    void listQuery_data()
    {
        QTest::addColumn<Filters>("filters");
        QTest::addColumn<QStringList>("sort");
        QTest::addColumn<QueryItems>("query");
        QTest::newRow("one filter, no sort")
            << Filters{{"id_user", "5"}} << QStringList()
            << QueryItems{{"per-page", "1000"}, {"page", "1"}, {"filters[id_user]", "5"}, {"sort", ""}};
        QTest::newRow("key order, two sort fields")
            << Filters{{"id_project", "11"}, {"dta_from", "2024-03-01T00:00:00"}} << QStringList{"-dta_start", "id"}
            << QueryItems{{"per-page", "1000"}, {"page", "1"}, {"filters[dta_from]", "2024-03-01T00:00:00"},
                          {"filters[id_project]", "11"}, {"sort", "-dta_start,id"}};
        QTest::newRow("no filters")
            << Filters{} << QStringList{"id"} << QueryItems{{"per-page", "1000"}, {"page", "1"}, {"sort", "id"}};
    }

    void listQuery()
    {
        QFETCH(Filters, filters);
        QFETCH(QStringList, sort);
        QFETCH(QueryItems, query);
        EntityCollection timers(&Timer::makeNew);
        TimersListAPI api(&timers);
        QVERIFY(run(&api, filters, sort));
        const QJsonObject request = m_service.lastRequest("/v2/timers");
        QCOMPARE(request.value("method").toString(), QString("GET"));
        QCOMPARE(queryItems(request), query);
    }

    void listFill()
    {
        const int first = createTimer(utc(2024, 3, 1, 8, 0, 0), utc(2024, 3, 1, 9, 0, 0), 101, 11, QString(), false);
        const int second = createTimer(utc(2024, 3, 2, 8, 0, 0), QDateTime(), -1, 12, QString("Plan"), true);
        const int third = createTimer(utc(2024, 3, 3, 8, 0, 0), QDateTime(), -1, 11, QString(), false);
        QVERIFY(first > 0 && second > 0 && third > 0);

        EntityCollection timers(&Timer::makeNew);
        TimersListAPI api(&timers);
        QVERIFY(run(&api, Filters{{"id_project", "11"}}, QStringList{"-dta_start"}));
        QCOMPARE(timers.count(), 2);
        QCOMPARE(timers.idAt(0), third);
        QCOMPARE(timers.idAt(1), first);
        auto* timer = qobject_cast<Timer*>(timers.byId(first));
        QVERIFY(timer);
        QCOMPARE(timer->spentSec(), 3600);
        QCOMPARE(timer->idIssue(), 101);
        QCOMPARE(timer->dtaEnd(), utc(2024, 3, 1, 9, 0, 0));

        // A reply that is not JSON, or holds no list, keeps what the collection held and fails the
        // call: it is no empty list.
        for (const QJsonValue& body : {QJsonValue("<html>"), QJsonValue(QJsonObject{{"items", QJsonArray()}}),
                                       QJsonValue(QJsonObject{{"timers", "none"}})}) {
            QVERIFY(m_service.queueReply("GET", "/v2/timers", 200, body));
            QVERIFY(runFailing(&api, Filters{}, QStringList{}));
            QCOMPARE(api.statusCode(), 200);
            QVERIFY(!api.isConnectionError());
            QCOMPARE(timers.count(), 2);
        }

        // An empty answer empties it.
        QVERIFY(run(&api, Filters{{"id_project", "99"}}, QStringList{}));
        QCOMPARE(timers.count(), 0);
    }

    // A service that pages at 2 a page: the list still arrives whole, in one call that starts and
    // finishes once, and a later call starts again from page 1.
    void listFollowsPages()
    {
        for (int day = 1; day <= 5; ++day)
            QVERIFY(createTimer(utc(2024, 3, day, 8, 0, 0), utc(2024, 3, day, 9, 0, 0), -1, 11, QString(), false) > 0);
        QVERIFY(m_service.setMaxPerPage(2));

        EntityCollection timers(&Timer::makeNew);
        TimersListAPI api(&timers);
        Outcome outcome(&api);
        enqueueApiRequest(&api, Filters{}, QStringList{"dta_start"});
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.started.count(), 1);
        QCOMPARE(outcome.finished.count(), 1);
        QCOMPARE(timers.count(), 5);
        for (int row = 0; row < 5; ++row)
            QCOMPARE(qobject_cast<Timer*>(timers.at(row))->dtaStart(), utc(2024, 3, row + 1, 8, 0, 0));
        QStringList pages;
        for (const QJsonValue& request : m_service.requests("/v2/timers")) {
            if (request.toObject().value("method").toString() == "GET")
                pages << request.toObject().value("query").toObject().value("page").toString();
        }
        QCOMPARE(pages, (QStringList{"1", "2", "3"}));
        QCOMPARE(api.currentPage(), 3);
        QVERIFY(!api.hasMore());

        QVERIFY(m_service.clearRequests());
        QVERIFY(run(&api, Filters{{"id_project", "11"}}, QStringList{"-dta_start"}));
        QCOMPARE(timers.count(), 5);
        QCOMPARE(qobject_cast<Timer*>(timers.at(0))->dtaStart(), utc(2024, 3, 5, 8, 0, 0));
        QCOMPARE(m_service.requests("/v2/timers").first().toObject().value("query").toObject().value("page").toString(),
                 QString("1"));

        // A page that fails fails the call: no `finished` for half a list.
        QVERIFY(m_service.queueReply("GET", "/v2/timers", 200, QJsonObject{{"timers", QJsonArray()}},
                                     {{"X-Pagination-Page-Count", "3"}, {"X-Pagination-Current-Page", "1"},
                                      {"X-Pagination-Per-Page", "2"}, {"X-Pagination-Total-Count", "5"}}));
        QVERIFY(m_service.queueReply("GET", "/v2/timers", 503, QJsonObject{{"message", "busy"}}));
        QVERIFY(runFailing(&api, Filters{}, QStringList{}));
        QCOMPARE(api.statusCode(), 503);
    }

    // The bug request of a task without ticket: its own path, the list's query, and the total
    // in the first timer.
    void issuesStats()
    {
        const QString note = QStringLiteral("Write docs");
        QVERIFY(createTimer(utc(2024, 2, 28, 8, 0, 0), utc(2024, 2, 28, 9, 0, 0), -1, 11, note, true) > 0);
        QVERIFY(createTimer(utc(2024, 3, 1, 8, 0, 0), utc(2024, 3, 1, 8, 2, 0), -1, 11, note, true) > 0);
        QVERIFY(createTimer(utc(2024, 3, 2, 8, 0, 0), utc(2024, 3, 2, 8, 0, 30), -1, 11, note, true) > 0);
        QVERIFY(createTimer(utc(2024, 3, 2, 9, 0, 0), utc(2024, 3, 2, 10, 0, 0), -1, 11, note, false) > 0);
        const QString hash = md5(QStringLiteral("11||") + note);

        EntityCollection timers(&Timer::makeNew);
        IssuesStatsAPI api(&timers);
        const Filters filters{{"note_hash", hash}, {"is_bug", "1"}, {"dta_from", "2024-03-01T00:00:00"}};
        QVERIFY(run(&api, filters));
        const QJsonObject request = m_service.lastRequest("/v2/timers/issues-stats");
        QCOMPARE(request.value("method").toString(), QString("GET"));
        QCOMPARE(queryItems(request), (QueryItems{{"per-page", "1000"}, {"page", "1"},
                                                  {"filters[dta_from]", "2024-03-01T00:00:00"},
                                                  {"filters[is_bug]", "1"}, {"filters[note_hash]", hash},
                                                  {"sort", ""}}));
        QCOMPARE(timers.count(), 1);
        QCOMPARE(qobject_cast<Timer*>(timers.at(0))->spentSec(), 150);

        QVERIFY(run(&api, Filters{{"note_hash", md5("nothing")}}));
        QCOMPARE(timers.count(), 0);
    }

    // Every key goes, zeros included, and an unknown timer id goes as -1.
    void activityInput_data()
    {
        QTest::addColumn<bool>("knownTimer");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("all zero, no timer") << false << QList<int>{0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("measures") << true << QList<int>{45, 80, 120, 14, 2300, 40, 37, 12};
    }

    void activityInput()
    {
        QFETCH(bool, knownTimer);
        QFETCH(QList<int>, values);
        const int id = knownTimer ? createTimer(utc(2024, 3, 1, 8, 0, 0), QDateTime(), -1, 11, QString(), false) : -1;
        QVERIFY(!knownTimer || id > 0);

        ActivityInputAPI api;
        Outcome outcome(&api);
        enqueueApiRequest(&api, id, utc(2024, 3, 1, 8, 1, 0), values[0], values[1], values[2], values[3], values[4],
                          values[5], values[6], values[7]);
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), knownTimer ? 1 : 0);
        if (!knownTimer)
            QCOMPARE(api.statusCode(), 404);

        const QJsonObject request = m_service.lastRequest("/v2/timers-activity-input/create");
        QCOMPARE(request.value("method").toString(), QString("POST"));
        QCOMPARE(request.value("url").toString(), QStringLiteral("/v2/timers-activity-input/create?id_timer=%1").arg(id));
        QCOMPARE(request.value("headers").toObject().value("content-type").toString(), QString("application/json"));
        QVERIFY(request.value("body").toString().contains('\n'));
        const QJsonObject expected{
            {"dta", "2024-03-01 08:01:00"},
            {"keyboard", values[0]},
            {"mouse", values[1]},
            {"keyboard_keystrokes", values[2]},
            {"mouse_clicks", values[3]},
            {"mouse_cursor_distance", values[4]},
            {"mouse_wheel_distance", values[5]},
            {"mouse_cursor_distance_norm", values[6]},
            {"mouse_wheel_distance_norm", values[7]},
        };
        QCOMPARE(request.value("json").toObject(), expected);
    }

    // An object that was never given parameters still sends every key and id_timer -1.
    void activityInputUnset()
    {
        ActivityInputAPI api;
        QVERIFY(runFailing(&api));
        const QJsonObject request = m_service.lastRequest("/v2/timers-activity-input/create");
        QCOMPARE(request.value("url").toString(), QString("/v2/timers-activity-input/create?id_timer=-1"));
        const QJsonObject body = request.value("json").toObject();
        QCOMPARE(body.size(), 9);
        QCOMPARE(body.value("dta").toString(), QString());
        QCOMPARE(body.value("mouse_wheel_distance_norm"), QJsonValue(0));
    }
};

TOVI_TEST_MAIN(TestTimerRequests)
#include "tst_timerrequests.moc"
