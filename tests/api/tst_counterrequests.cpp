#include "TestSupport.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/CommentCreateAPI.h"
#include "api/NewEventAPI.h"
#include "api/TimerCreateAPI.h"
#include "api/TimersAggregateAPI.h"
#include "api/UnreadTicketCommentsAPI.h"
#include "core/Globals.h"
#include "core/AccessToken.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Project.h"
#include "entities/Ticket.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using tovi::test::run;
using tovi::test::runFailing;

QList<int> eventCounts()
{
    QList<int> counts;
    EntityCollection* projects = Globals::instance().projects();
    for (int row = 0; row < projects->count(); ++row)
        counts.append(Globals::instance().projectAt(row)->eventsCount());
    return counts;
}

QJsonObject day(const QString& date, const QJsonValue& data)
{
    QJsonObject entry{{"date", date}};
    if (!data.isUndefined())
        entry.insert("data", data);
    return entry;
}

QJsonArray spent(int seconds, int bugSeconds)
{
    return QJsonArray{QJsonObject{{"spent_sec", seconds}, {"spent_sec_bug", bugSeconds}}};
}

QDateTime on(int year, int month, int dayOfMonth, int hour = 0)
{
    return QDateTime(QDate(year, month, dayOfMonth), QTime(hour, 0));
}

} // namespace

class TestCounterRequests : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};

    Options* options() { return Globals::instance().options(); }

    // The projects list as the main form holds it: the all-projects row, then 5, 11 and 12,
    // each with a stale count.
    void loadProjects()
    {
        auto* projects = Globals::instance().projects();
        projects->setAll(QJsonArray{QJsonObject{{"id", 5}}, QJsonObject{{"id", 11}}, QJsonObject{{"id", 12}}});
        for (int row = 0; row < projects->count(); ++row)
            Globals::instance().projectAt(row)->setEventsCount(7);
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
        QVERIFY(m_signedIn.reset(QString()));
        loadProjects();
    }

    // No query at all; the service's count lands on project 11, every other project (the
    // all-projects row included) drops to 0.
    void newEventsFromService()
    {
        NewEventAPI api;
        QSignalSpy total(&api, &NewEventAPI::countChanged);
        QVERIFY(run(&api));
        const QJsonObject request = m_service.lastRequest("/v2/events/counts-by-project-unread");
        QCOMPARE(request.value("method").toString(), "GET");
        QCOMPARE(request.value("url").toString(), "/v2/events/counts-by-project-unread");
        QCOMPARE(request.value("headers").toObject().value("client-device").toString(), "timetracker");
        QCOMPARE(eventCounts(), (QList<int>{0, 0, 1, 0}));
        QCOMPARE(total.count(), 1);
        QCOMPARE(total.first().at(0).toInt(), 1);
    }

    void newEventReplies_data()
    {
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<int>("total");
        const auto entry = [](const QJsonValue& id, const QJsonValue& count) {
            return QJsonObject{{"id_project", id}, {"count", count}};
        };
        QTest::newRow("unknown project not added")
            << QJsonValue(QJsonObject{{"counts_by_project", QJsonArray{entry("5", "3"), entry("9", "2")}}})
            << QList<int>{0, 3, 0, 0} << 3;
        QTest::newRow("numbers read as 0")
            << QJsonValue(QJsonObject{{"counts_by_project", QJsonArray{entry(5, 3), entry(11, 2)}}})
            << QList<int>{0, 0, 0, 0} << 0;
        QTest::newRow("not JSON") << QJsonValue(QStringLiteral("<html>")) << QList<int>{0, 0, 0, 0} << 0;
        QTest::newRow("no counts") << QJsonValue(QJsonObject()) << QList<int>{0, 0, 0, 0} << 0;
    }

    void newEventReplies()
    {
        QFETCH(QJsonValue, body);
        QFETCH(QList<int>, counts);
        QFETCH(int, total);
        NewEventAPI api;
        QSignalSpy changed(&api, &NewEventAPI::countChanged);
        QVERIFY(m_service.queueReply("GET", "/v2/events/counts-by-project-unread", 200, body));
        QVERIFY(run(&api));
        QCOMPARE(eventCounts(), counts);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toInt(), total);
    }

    // A failed request leaves the counts and says nothing.
    void newEventFailure()
    {
        NewEventAPI api;
        QSignalSpy changed(&api, &NewEventAPI::countChanged);
        QVERIFY(m_service.queueReply("GET", "/v2/events/counts-by-project-unread", 500,
                                     QJsonObject{{"name", "Internal"}, {"message", "Down"}}));
        QVERIFY(runFailing(&api));
        QCOMPARE(eventCounts(), (QList<int>{7, 7, 7, 7}));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(api.errorMessage(), "Down");
    }

    // Counts that changed are stored (with the ticket's update), unchanged ones are not touched,
    // tickets missing from the reply keep theirs.
    void unreadTicketCounts()
    {
        EntityCollection tickets(&Ticket::makeNew);
        tickets.setAll(QJsonArray{QJsonObject{{"id", 101}, {"unread_events", 0}},
                                  QJsonObject{{"id", 102}, {"unread_events", 4}},
                                  QJsonObject{{"id", 103}, {"unread_events", 2}}});
        auto* first = static_cast<Ticket*>(tickets.byId(101));
        QSignalSpy firstUpdated(first, &EntityBase::dataUpdated);
        UnreadTicketCommentsAPI api(&tickets);
        QVERIFY(run(&api));
        QCOMPARE(m_service.lastRequest("/v2/issues/with-unread-events").value("url").toString(),
                 "/v2/issues/with-unread-events?per-page=1000&page=1");
        QCOMPARE(first->unreadEvents(), 1);
        QCOMPARE(firstUpdated.count(), 1);
        QCOMPARE(static_cast<Ticket*>(tickets.byId(102))->unreadEvents(), 4);
        QCOMPARE(static_cast<Ticket*>(tickets.byId(103))->unreadEvents(), 2);

        firstUpdated.clear();
        QVERIFY(m_service.queueReply("GET", "/v2/issues/with-unread-events", 200,
                                     QJsonObject{{"issues", QJsonArray{QJsonObject{{"id", 101}, {"unread_events", 1}},
                                                                       QJsonObject{{"id", 103}},
                                                                       QJsonObject{{"id", 999}, {"unread_events", 5}}}}}));
        QVERIFY(run(&api));
        QCOMPARE(firstUpdated.count(), 0);
        QCOMPARE(static_cast<Ticket*>(tickets.byId(103))->unreadEvents(), 0);

        QVERIFY(m_service.queueReply("GET", "/v2/issues/with-unread-events", 200, QStringLiteral("nope")));
        QVERIFY(run(&api));
        QCOMPARE(first->unreadEvents(), 1);
    }

    // Paging items, then the filters in key order, then the mode; the service's days summed.
    void aggregateFromService()
    {
        TimersAggregateAPI api;
        const QMap<QString, QString> filters{{"id_user", "1"}, {"dta_to", "2024-05-04"}, {"dta_from", "2024-05-01"}};
        QVERIFY(run(&api, filters));
        const QJsonObject request = m_service.lastRequest("/v2/timers/aggregate");
        QCOMPARE(QUrl::fromPercentEncoding(request.value("url").toString().toUtf8()),
                 "/v2/timers/aggregate?per-page=1000&page=1&filters[dta_from]=2024-05-01"
                 "&filters[dta_to]=2024-05-04&filters[id_user]=1&mode=day");
        QCOMPARE(api.timers().size(), 4);
        QCOMPARE(api.spentSeconds(on(2024, 5, 1, 23)), 4200 + 1800 + 7200);
        QCOMPARE(api.spentSeconds(on(2024, 5, 2)), 1800 + 7200);
        QCOMPARE(api.spentSecondsBugs(on(2024, 5, 1)), 600);
        QCOMPARE(api.spentSeconds(on(2024, 5, 5)), 0);

        // A bad date filter: the framework's error, the last answers stay.
        QVERIFY(runFailing(&api, QMap<QString, QString>{{"dta_from", "May"}}));
        QCOMPARE(api.statusCode(), 400);
        QCOMPARE(api.spentSeconds(on(2024, 5, 2)), 1800 + 7200);
    }

    void spentSeconds_data()
    {
        QTest::addColumn<QJsonArray>("timers");
        QTest::addColumn<QDateTime>("since");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("bugSeconds");
        const QJsonArray month{day("2024-03-01", spent(100, 10)), day("2024-03-02", spent(200, 20)),
                               day("2024-03-03", spent(300, 30))};
        QTest::newRow("from the 2nd") << month << on(2024, 3, 2, 18) << 500 << 50;
        QTest::newRow("from the 4th") << month << on(2024, 3, 4) << 0 << 0;
        QTest::newRow("all") << month << on(2024, 2, 1) << 600 << 60;
        QTest::newRow("null data skipped")
            << QJsonArray{day("2024-03-01", QJsonValue::Null), day("2024-03-02", spent(5, 1))} << on(2024, 3, 1) << 5
            << 1;
        QTest::newRow("missing data adds 0")
            << QJsonArray{day("2024-03-01", QJsonValue::Undefined), day("2024-03-02", spent(5, 1))} << on(2024, 3, 1)
            << 5 << 1;
        QTest::newRow("bad date skipped")
            << QJsonArray{day("03/01/2024", spent(100, 1)), day("2024-03-02", spent(5, 1))} << on(2024, 1, 1) << 5 << 1;
        QTest::newRow("empty data array") << QJsonArray{day("2024-03-02", QJsonArray())} << on(2024, 1, 1) << 0 << 0;
        QTest::newRow("no days") << QJsonArray() << on(2024, 1, 1) << 0 << 0;
    }

    void spentSeconds()
    {
        QFETCH(QJsonArray, timers);
        QFETCH(QDateTime, since);
        QFETCH(int, seconds);
        QFETCH(int, bugSeconds);
        TimersAggregateAPI api;
        QVERIFY(m_service.queueReply("GET", "/v2/timers/aggregate", 200, QJsonObject{{"timers", timers}}));
        QVERIFY(run(&api, QMap<QString, QString>()));
        QCOMPARE(api.spentSeconds(since), seconds);
        QCOMPARE(api.spentSecondsBugs(since), bugSeconds);
    }

    // Every page of days counts; a reply that is not JSON keeps the last days; a new call asks
    // for page 1 again.
    void aggregateKeepsLastReply()
    {
        TimersAggregateAPI api;
        const auto pageHeaders = [](int page) {
            return QVariantMap{{"X-Pagination-Current-Page", QString::number(page)},
                               {"X-Pagination-Page-Count", "2"},
                               {"X-Pagination-Total-Count", "2"},
                               {"X-Pagination-Per-Page", "1"}};
        };
        QVERIFY(m_service.queueReply("GET", "/v2/timers/aggregate", 200,
                                     QJsonObject{{"timers", QJsonArray{day("2024-03-01", spent(100, 0))}}}, pageHeaders(1)));
        QVERIFY(m_service.queueReply("GET", "/v2/timers/aggregate", 200,
                                     QJsonObject{{"timers", QJsonArray{day("2024-03-02", spent(200, 0))}}}, pageHeaders(2)));
        QVERIFY(run(&api, QMap<QString, QString>{{"id_user", "1"}}));
        QCOMPARE(api.currentPage(), 2);
        QCOMPARE(api.spentSeconds(on(2024, 1, 1)), 300);
        QVERIFY(m_service.queueReply("GET", "/v2/timers/aggregate", 200, QStringLiteral("<html>")));
        QVERIFY(run(&api, QMap<QString, QString>{{"id_user", "2"}}));
        QCOMPARE(m_service.lastRequest("/v2/timers/aggregate").value("query").toObject().value("page").toString(), "1");
        QCOMPARE(api.spentSeconds(on(2024, 1, 1)), 300);
    }

    // A range of 40 days from a service that pages at 10: every day arrives, and the days are
    // the company's own (Acme Studio is five hours behind UTC).
    void aggregateWholeInCompanyDays()
    {
        options()->setCompanyUid(QStringLiteral("acme-studio"));
        TimerCreateAPI create;
        QVERIFY(run(&create, QDateTime(QDate(2024, 6, 4), QTime(3, 0), Qt::UTC),
                    QDateTime(QDate(2024, 6, 4), QTime(4, 0), Qt::UTC), -1, 21, QString(), false));
        QVERIFY(m_service.setMaxPerPage(10));
        TimersAggregateAPI api;
        QVERIFY(run(&api, QMap<QString, QString>{{"dta_from", "2024-05-01T00:00:00"}, {"dta_to", "2024-06-09T00:00:00"}}));
        QCOMPARE(api.timers().size(), 40);
        QCOMPARE(m_service.requests("/v2/timers/aggregate").size(), 4);
        QCOMPARE(api.timers().at(33).toObject().value("date").toString(), "2024-06-03");
        QCOMPARE(api.spentSeconds(on(2024, 6, 3)), 3600);
        QCOMPARE(api.spentSeconds(on(2024, 6, 4)), 0);
    }

    // The unread tickets of every page reach the collection; a colleague's new comment makes one
    // more ticket unread for the signed-in user.
    void unreadTicketsWhole()
    {
        LocalService& service = m_service;
        const QString mira = service.tokenFor(2);
        QVERIFY(!mira.isEmpty());
        options()->token()->setValue(mira);
        CommentCreateAPI comment;
        QVERIFY(run(&comment, 102, QStringLiteral("<div>Still there?</div>")));
        options()->token()->setValue(LocalService::demoToken());

        QVERIFY(service.setMaxPerPage(1));
        EntityCollection tickets(&Ticket::makeNew);
        tickets.setAll(QJsonArray{QJsonObject{{"id", 101}}, QJsonObject{{"id", 102}}, QJsonObject{{"id", 103}}});
        UnreadTicketCommentsAPI api(&tickets);
        QVERIFY(run(&api));
        QCOMPARE(service.requests("/v2/issues/with-unread-events").size(), 2);
        QCOMPARE(static_cast<Ticket*>(tickets.byId(101))->unreadEvents(), 1);
        QCOMPARE(static_cast<Ticket*>(tickets.byId(102))->unreadEvents(), 1);
        QCOMPARE(static_cast<Ticket*>(tickets.byId(103))->unreadEvents(), 0);

        NewEventAPI counts;
        QSignalSpy total(&counts, &NewEventAPI::countChanged);
        QVERIFY(run(&counts));
        QCOMPARE(total.first().at(0).toInt(), 2);
    }
};

TOVI_TEST_MAIN(TestCounterRequests)
#include "tst_counterrequests.moc"
