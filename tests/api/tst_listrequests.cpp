#include "TestSupport.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/PostTicketsAPI.h"
#include "api/ProjectsAPI.h"
#include "api/TicketsAPI.h"
#include "api/TicketsPageFinderAPI.h"
#include "core/Globals.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Project.h"
#include "entities/Ticket.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrl>

namespace {

using Outcome = RequestOutcome;
using tovi::test::run;
using tovi::test::runFailing;

const QStringList kSort{"-is_unread", "-is_starred", "-priority_weight", "-dta_last_event"};

QList<int> ids(const EntityCollection& collection)
{
    QList<int> list;
    for (int row = 0; row < collection.count(); ++row)
        list.append(collection.idAt(row));
    return list;
}

QString decodedUrl(const QJsonObject& request)
{
    return QUrl::fromPercentEncoding(request.value("url").toString().toUtf8());
}

QVariantMap pagingHeaders(int page, int pageCount, int total)
{
    return {{"X-Pagination-Current-Page", QString::number(page)},
            {"X-Pagination-Page-Count", QString::number(pageCount)},
            {"X-Pagination-Total-Count", QString::number(total)},
            {"X-Pagination-Per-Page", "20"}};
}

} // namespace

class TestListRequests : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};

    Globals& globals() { return Globals::instance(); }

    // The ids of the support desk's tickets in the list's order, as the service pages them.
    QList<int> supportDeskOrder()
    {
        EntityCollection all(&Ticket::makeNew);
        TicketsAPI api(&all);
        api.setPerPage(1000);
        if (!run(&api, QMap<QString, QString>{{"id_project", "14"}}, kSort))
            return {};
        return ids(all);
    }

private slots:
    void initTestCase() { QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString())); }
    void cleanupTestCase() { m_signedIn.stop(); }

    void init()
    {
        QVERIFY(m_signedIn.reset());
        globals().tickets()->clear();
        globals().projects()->clear();
    }

    // The company's active projects replace the collection after its all-projects row; a
    // reply without its list, or not JSON at all, is an error and the list stays.
    void projects()
    {
        EntityCollectionWithAll* projects = globals().projects();
        ProjectsAPI api(projects);
        QVERIFY(run(&api, QMap<QString, QString>{{"is_active", "1"}}));
        QCOMPARE(decodedUrl(m_service.lastRequest("/v2/projects")),
                 QString("/v2/projects?per-page=1000&page=1&filters[is_active]=1"));
        QCOMPARE(ids(*projects), (QList<int>{-1, 11, 12, 14}));
        QCOMPARE(static_cast<Project*>(projects->at(1))->name(), QString("Website relaunch"));

        for (const QJsonValue& body : {QJsonValue(QStringLiteral("<html>oops</html>")),
                                       QJsonValue(QJsonObject{{"items", QJsonArray{}}}),
                                       QJsonValue(QJsonObject{{"projects", "none"}})}) {
            QVERIFY(m_service.queueReply("GET", "/v2/projects", 200, body));
            QSignalSpy reset(projects, &EntityCollection::beforeAllUpdated);
            QVERIFY(runFailing(&api, QMap<QString, QString>{{"is_active", "1"}}));
            QCOMPARE(api.statusCode(), 200);
            QVERIFY(!api.isConnectionError());
            QCOMPARE(reset.count(), 0);
            QCOMPARE(ids(*projects), (QList<int>{-1, 11, 12, 14}));
        }

        // An empty list is a list: only the all-projects row stays.
        QVERIFY(m_service.queueReply("GET", "/v2/projects", 200, QJsonObject{{"projects", QJsonArray{}}}));
        QVERIFY(run(&api, QMap<QString, QString>{{"is_active", "1"}}));
        QCOMPARE(ids(*projects), (QList<int>{-1}));
    }

    // The query: paging items, filters in key order, then the sort keys.
    void ticketsQuery()
    {
        TicketsAPI api(globals().tickets());
        api.setPaginated(true);
        const QMap<QString, QString> filters{{"keyword", "a&b c"}, {"is_open", "1"}, {"id_project", "14"}};
        QVERIFY(run(&api, filters, kSort));
        QCOMPARE(decodedUrl(m_service.lastRequest("/v2/issues")),
                 QString("/v2/issues?per-page=20&page=1&filters[id_project]=14&filters[is_open]=1"
                         "&filters[keyword]=a&b c&sort=-is_unread,-is_starred,-priority_weight,-dta_last_event"));
        QCOMPARE(m_service.lastRequest("/v2/issues").value("query").toObject().value("filters").toObject()
                     .value("keyword").toString(), QString("a&b c"));
        QVERIFY(m_service.lastRequest("/v2/issues").value("headers").toObject().value("content-type").isUndefined());
    }

    // Pages of 20; the same filters and sort keep the page, any change goes back to page 1.
    void ticketsPaging()
    {
        EntityCollection* tickets = globals().tickets();
        TicketsAPI api(tickets);
        api.setPaginated(true);
        const QList<int> order = supportDeskOrder();
        QCOMPARE(order.size(), 45);
        const QMap<QString, QString> desk{{"id_project", "14"}};
        QVERIFY(run(&api, desk, kSort));
        QCOMPARE(ids(*tickets), order.mid(0, 20));
        QCOMPARE(api.pageCount(), 3);
        QVERIFY(api.hasMore());

        Outcome next(&api);
        api.nextPage();
        QVERIFY(next.succeeded());
        QCOMPARE(api.currentPage(), 2);
        QCOMPARE(ids(*tickets), order.mid(20, 20));

        QVERIFY(run(&api, desk, kSort));
        QCOMPARE(m_service.lastRequest("/v2/issues").value("query").toObject().value("page").toString(), QString("2"));
        QStringList otherSort = kSort;
        otherSort.removeLast();
        QVERIFY(run(&api, desk, otherSort));
        QCOMPARE(api.currentPage(), 1);
        QVERIFY(run(&api, desk, otherSort));
        api.setCurrentPage(2);
        QVERIFY(run(&api, QMap<QString, QString>{{"id_project", "11"}}, otherSort));
        QCOMPARE(api.currentPage(), 1);
        QCOMPARE(api.pageCount(), 1);
        QCOMPARE(ids(*tickets), (QList<int>{101, 102}));
    }

    // Replies that cannot stand for the list end in `error`, and the shown list stays.
    void ticketsBadReplies_data()
    {
        QTest::addColumn<QJsonValue>("body");
        QTest::newRow("not JSON") << QJsonValue("<html>proxy</html>");
        QTest::newRow("no issues") << QJsonValue(QJsonObject{{"projects", QJsonArray{}}});
        QTest::newRow("issues not a list") << QJsonValue(QJsonObject{{"issues", QJsonObject{}}});
    }
    void ticketsBadReplies()
    {
        QFETCH(QJsonValue, body);
        EntityCollection* tickets = globals().tickets();
        TicketsAPI api(tickets);
        api.setPaginated(true);
        QVERIFY(run(&api, QMap<QString, QString>{{"id_project", "11"}}, kSort));
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, body));
        QSignalSpy reset(tickets, &EntityCollection::beforeAllUpdated);
        QVERIFY(runFailing(&api, QMap<QString, QString>{{"id_project", "11"}}, kSort));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(ids(*tickets), (QList<int>{101, 102}));
    }

    // A reply for a page past the list's end (the list shrank meanwhile) is not shown: it ends
    // in `error` and the last page is asked for at once.
    void pagePastTheEnd()
    {
        EntityCollection* tickets = globals().tickets();
        TicketsAPI api(tickets);
        api.setPaginated(true);
        const QList<int> order = supportDeskOrder();
        const QMap<QString, QString> desk{{"id_project", "14"}};
        QVERIFY(run(&api, desk, kSort));
        QCOMPARE(ids(*tickets), order.mid(0, 20));

        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, QJsonObject{{"issues", QJsonArray{}}},
                                     pagingHeaders(9, 3, 45)));
        Outcome outcome(&api);
        QSignalSpy reset(tickets, &EntityCollection::beforeAllUpdated);
        api.call();
        QVERIFY(outcome.waitEnded(2));
        QCOMPARE(outcome.error.count(), 1);
        QCOMPARE(outcome.finished.count(), 1);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(m_service.requests("/v2/issues").last().toObject().value("query").toObject().value("page").toString(),
                 QString("3"));
        QCOMPARE(api.currentPage(), 3);
        QCOMPARE(ids(*tickets), order.mid(40));

        // A call queued meanwhile asks the last page too, and only it runs.
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, QJsonObject{{"issues", QJsonArray{}}},
                                     pagingHeaders(4, 2, 30), 300));
        Outcome queued(&api);
        api.call();
        enqueueApiRequest(&api, desk, kSort);
        QVERIFY(queued.waitEnded(2));
        QTest::qWait(200);
        QCOMPARE(queued.ended(), 2);
        QCOMPARE(m_service.requests("/v2/issues").last().toObject().value("query").toObject().value("page").toString(),
                 QString("2"));
    }

    // The page finder counts the issues before the target over its own pages of 1000.
    void pageFinder_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("page");
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("19") << 19 << 0;
        QTest::newRow("20") << 20 << 1;
        QTest::newRow("44") << 44 << 2;
    }
    void pageFinder()
    {
        QFETCH(int, position);
        QFETCH(int, page);
        const QList<int> order = supportDeskOrder();
        TicketsPageFinderAPI finder;
        QVERIFY(run(&finder, QMap<QString, QString>{{"id_project", "14"}}, kSort, order.at(position)));
        QVERIFY(finder.isFound());
        QCOMPARE(finder.pageIndex(), page);
        QCOMPARE(decodedUrl(m_service.lastRequest("/v2/issues")),
                 QString("/v2/issues?per-page=1000&page=1&filters[id_project]=14"
                         "&sort=-is_unread,-is_starred,-priority_weight,-dta_last_event"));
    }

    void pageFinderOverTwoReplies()
    {
        auto issues = [](int firstId, int count) {
            QJsonArray array;
            for (int i = 0; i < count; ++i)
                array.append(QJsonObject{{"id", firstId + i}});
            return QJsonObject{{"issues", array}};
        };
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, issues(100000, 1000),
                                     {{"X-Pagination-Current-Page", "1"}, {"X-Pagination-Page-Count", "2"}}));
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, issues(200000, 1000),
                                     {{"X-Pagination-Current-Page", "2"}, {"X-Pagination-Page-Count", "2"}}));
        TicketsPageFinderAPI finder;
        QVERIFY(run(&finder, QMap<QString, QString>{}, kSort, 200500));
        QVERIFY(!finder.isFound());
        QCOMPARE(finder.pageIndex(), 1000);
        QVERIFY(finder.hasMore());
        Outcome second(&finder);
        finder.nextPage();
        QVERIFY(second.succeeded());
        QVERIFY(finder.isFound());
        QCOMPARE(finder.pageIndex(), 75);

        TicketsPageFinderAPI missing;
        QVERIFY(run(&missing, QMap<QString, QString>{{"id_project", "11"}}, kSort, 999));
        QVERIFY(!missing.isFound());
        QCOMPARE(missing.pageIndex(), 2);
    }

    // The body's keys, "id_category" only with a category; the created ticket joins the shared
    // collection through its append signals, once.
    void postTicket_data()
    {
        QTest::addColumn<int>("category");
        QTest::newRow("no category") << -1;
        // "Design", a tag of the project: the service refuses another project's.
        QTest::newRow("category 1") << 1;
    }
    void postTicket()
    {
        QFETCH(int, category);
        EntityCollection* tickets = globals().tickets();
        tickets->append(QJsonObject{{"id", 101}, {"number", 1}});
        QSignalSpy begin(tickets, &EntityCollection::appendNewDataBegin);
        QSignalSpy end(tickets, &EntityCollection::appendNewDataEnd);
        PostTicketsAPI api;
        QCOMPARE(api.createdTicketId(), -1);
        QVERIFY(run(&api, 11, QString("Printer jams"), QString("<p>Every morning.</p>"), 27, true, category));

        const QJsonObject sent = m_service.lastRequest("/v2/issues").value("json").toObject();
        QCOMPARE(m_service.lastRequest("/v2/issues").value("method").toString(), QString("POST"));
        QStringList keys{"comment", "id_project", "is_bug", "name", "priority_weight"};
        if (category != -1)
            keys.append("id_category");
        keys.sort();
        QStringList sentKeys = sent.keys();
        sentKeys.sort();
        QCOMPARE(sentKeys, keys);
        QCOMPARE(sent.value("id_category").toInt(-1), category);
        QCOMPARE(sent.value("comment").toObject().value("text").toString(), QString("<p>Every morning.</p>"));
        QCOMPARE(sent.value("priority_weight").toInt(), 27);
        QVERIFY(m_service.lastRequest("/v2/issues").value("body").toString().contains("\n    \"name\""));

        QVERIFY(api.createdTicketId() > 0);
        QCOMPARE(begin.count(), 1);
        QCOMPARE(begin.first().at(0).toInt(), 1);
        QCOMPARE(end.count(), 1);
        auto* created = static_cast<Ticket*>(globals().ticket(api.createdTicketId()));
        QVERIFY(created);
        QCOMPARE(created->name(), QString("Printer jams"));
        // Numbered next in its company, whose numbers run to 60.
        QCOMPARE(created->number(), 61);

        // A created ticket the list holds already is not added twice.
        QVERIFY(m_service.queueReply("POST", "/v2/issues", 200, QJsonObject{{"issue", QJsonObject{{"id", 101}}}}));
        QVERIFY(run(&api, 14, QString("Again"), QString("x"), 24, false, -1));
        QCOMPARE(api.createdTicketId(), 101);
        QCOMPARE(tickets->count(), 2);
    }

    // Without a positive id there is no created ticket: an error, and nothing joins the list.
    void postTicketBadReplies_data()
    {
        QTest::addColumn<QJsonValue>("body");
        QTest::newRow("not JSON") << QJsonValue("<html>");
        QTest::newRow("no issue") << QJsonValue(QJsonObject{{"success", true}});
        QTest::newRow("no id") << QJsonValue(QJsonObject{{"issue", QJsonObject{{"name", "x"}}}});
        QTest::newRow("id 0") << QJsonValue(QJsonObject{{"issue", QJsonObject{{"id", 0}}}});
        QTest::newRow("negative id") << QJsonValue(QJsonObject{{"issue", QJsonObject{{"id", -4}}}});
    }
    void postTicketBadReplies()
    {
        QFETCH(QJsonValue, body);
        QVERIFY(m_service.queueReply("POST", "/v2/issues", 200, body));
        QSignalSpy appended(globals().tickets(), &EntityCollection::appendNewDataBegin);
        PostTicketsAPI api;
        QVERIFY(runFailing(&api, 14, QString("x"), QString("y"), 24, false, -1));
        QCOMPARE(api.createdTicketId(), -1);
        QCOMPARE(appended.count(), 0);
        QCOMPARE(globals().tickets()->count(), 0);
    }
};

TOVI_TEST_MAIN(TestListRequests)
#include "tst_listrequests.moc"
