#include "TestSupport.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/TicketAssignAPI.h"
#include "api/TicketChangeBlockAPI.h"
#include "api/TicketChangeBugAPI.h"
#include "api/TicketChangeCategoryAPI.h"
#include "api/TicketChangeNameAPI.h"
#include "api/TicketChangePriorityAPI.h"
#include "api/TicketChangeStaredAPI.h"
#include "api/TicketChangeStaredCommentAPI.h"
#include "api/TicketDueOnAPI.h"
#include "api/TicketInfoAPI.h"
#include "api/TicketStatusAPI.h"
#include "api/TicketWatchersAPI.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <memory>

namespace {

using Outcome = RequestOutcome;
using tovi::test::runFailing;

// Stricter than tovi::test::run: no authentication error either.
template <typename Api, typename... Args>
bool run(Api* api, Args... args)
{
    Outcome outcome(api);
    enqueueApiRequest(api, args...);
    return outcome.succeeded();
}

QJsonObject issueReply(const QJsonObject& issue)
{
    return QJsonObject{{"issue", issue}};
}

} // namespace

class TestTicketRequests : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};

    Globals& globals() { return Globals::instance(); }

    // A ticket of the shared collection, as the main form's list would hold it.
    Ticket* addSharedTicket(int id, const QJsonObject& extra = {})
    {
        QJsonObject object{{"id", id}, {"name", "Listed ticket"}, {"number", 7}, {"priority_weight", 22},
                           {"is_starred", false}, {"is_bug", false}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            object.insert(it.key(), it.value());
        globals().tickets()->append(object);
        return globals().ticket(id);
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
        globals().tickets()->clear();
    }

    // Every change: PUT with the service's headers, the path and "id" query of its endpoint
    // (or the id in the path), and an indented JSON body with exactly the endpoint's keys.
    void changeRequests()
    {
        struct Case {
            const char* name;
            std::function<BaseAPI*(QObject*)> start;
            QString path;
            QString url;
            QJsonObject body;
        };
        const auto make = [](auto* api, auto... args) {
            enqueueApiRequest(api, args...);
            return static_cast<BaseAPI*>(api);
        };
        const QList<Case> cases{
            {"status", [&](QObject* p) { return make(new TicketStatusAPI(p), 101, QString("resolved")); },
             "/v2/issues/status", "/v2/issues/status?id=101", {{"status", "resolved"}}},
            {"assign", [&](QObject* p) { return make(new TicketAssignAPI(p), 101, 1); },
             "/v2/issues/assign", "/v2/issues/assign?id=101", {{"id_assigned_user", 1}}},
            {"block", [&](QObject* p) { return make(new TicketChangeBlockAPI(p), 102, true); },
             "/v2/issues/change-block-due-on", "/v2/issues/change-block-due-on?id=102", {{"is_block_due_on", true}}},
            {"due on", [&](QObject* p) { return make(new TicketDueOnAPI(p), 102, QString("2024-06-01 00:00:00")); },
             "/v2/issues/due-on", "/v2/issues/due-on?id=102", {{"dta_due_on", "2024-06-01 00:00:00"}}},
            {"due on removed", [&](QObject* p) { return make(new TicketDueOnAPI(p), 101, QString()); },
             "/v2/issues/due-on", "/v2/issues/due-on?id=101", {{"dta_due_on", QJsonValue::Null}}},
            {"watchers both", [&](QObject* p) { return make(new TicketWatchersAPI(p), 103, QList<int>{1}, QList<int>{2}); },
             "/v2/issues/watchers", "/v2/issues/watchers?id=103",
             {{"id_watchers_exclude_add", QJsonArray{1}}, {"id_watchers_exclude_del", QJsonArray{2}}}},
            {"watchers del only", [&](QObject* p) { return make(new TicketWatchersAPI(p), 103, QList<int>{}, QList<int>{2}); },
             "/v2/issues/watchers", "/v2/issues/watchers?id=103", {{"id_watchers_exclude_del", QJsonArray{2}}}},
            {"watchers none", [&](QObject* p) { return make(new TicketWatchersAPI(p), 103, QList<int>{}, QList<int>{}); },
             "/v2/issues/watchers", "/v2/issues/watchers?id=103", {}},
            {"starred", [&](QObject* p) { return make(new TicketChangeStaredAPI(p), 102, true); },
             "/v2/issues/starred", "/v2/issues/starred?id=102", {{"is_starred", true}}},
            {"bug", [&](QObject* p) { return make(new TicketChangeBugAPI(p), 102, false); },
             "/v2/issues/102", "/v2/issues/102", {{"id", "102"}, {"is_bug", 0}}},
            {"priority", [&](QObject* p) { return make(new TicketChangePriorityAPI(p), 102, 25); },
             "/v2/issues/priority", "/v2/issues/priority?id=102", {{"priority_weight", 25}}},
            {"comment section", [&](QObject* p) { return make(new TicketChangeStaredCommentAPI(p), 1001, QString("sec & 1"), true); },
             "/v2/comments/starred-section", "/v2/comments/starred-section?id=1001",
             {{"is_starred", true}, {"uid_section", "sec & 1"}}},
            {"name", [&](QObject* p) { return make(new TicketChangeNameAPI(p), 101, QString("Ünïcode \"quoted\" & more")); },
             "/v2/issues/101", "/v2/issues/101", {{"id", "101"}, {"name", "Ünïcode \"quoted\" & more"}}},
            {"category", [&](QObject* p) { return make(new TicketChangeCategoryAPI(p), 101, 5); },
             "/v2/issues/101", "/v2/issues/101", {{"id", "101"}, {"id_category", 5}}},
            {"no category", [&](QObject* p) { return make(new TicketChangeCategoryAPI(p), 101, -1); },
             "/v2/issues/101", "/v2/issues/101", {{"id", "101"}, {"id_category", 0}}},
        };
        for (const Case& c : cases) {
            QVERIFY(m_service.reset());
            QObject owner;
            BaseAPI* api = c.start(&owner);
            Outcome outcome(api);
            QVERIFY2(outcome.succeeded(), c.name);
            const QJsonArray seen = m_service.requests();
            QVERIFY2(seen.size() == 1, c.name);
            const QJsonObject request = seen.first().toObject();
            const QJsonObject headers = request.value("headers").toObject();
            QCOMPARE(request.value("method").toString(), QString("PUT"));
            QCOMPARE(request.value("path").toString(), c.path);
            QCOMPARE(request.value("url").toString(), c.url);
            QCOMPARE(request.value("json").toObject(), c.body);
            QVERIFY2(request.value("body").toString().contains('\n'), c.name); // indented document
            QCOMPARE(headers.value("content-type").toString(), QString("application/json"));
            QCOMPARE(headers.value("authorization").toString(), QString("Bearer tovi-demo-token"));
            QCOMPARE(headers.value("client-company").toString(), QString("tovi-demo"));
            QCOMPARE(headers.value("client-device").toString(), QString("timetracker"));
            QCOMPARE(request.value("status").toInt(), 200);
        }
    }

    // "issues/view" asks only for the number (no paging items, also when called again); a new
    // number clears the last ticket, so a failure does not leave the previous one readable.
    void ticketInfo()
    {
        TicketInfoAPI api;
        QCOMPARE(api.number(), -1);
        QVERIFY(run(&api, 2));
        QJsonObject request = m_service.lastRequest("/v2/issues/view");
        QCOMPARE(request.value("method").toString(), QString("GET"));
        QCOMPARE(request.value("url").toString(), QString("/v2/issues/view?number=2"));
        QCOMPARE(api.ticket()->id(), 102);
        QCOMPARE(api.ticket()->name(), QString("Contact form sends twice"));
        QCOMPARE(api.ticket()->authorName(), QString("Mira Kovacs"));
        QVERIFY(api.ticket()->isBug());

        Outcome again(&api);
        api.call();
        QVERIFY(again.succeeded());
        QCOMPARE(m_service.requests("/v2/issues/view").size(), 2);
        QCOMPARE(m_service.lastRequest("/v2/issues/view").value("url").toString(), QString("/v2/issues/view?number=2"));

        QVERIFY(runFailing(&api, 99));
        QCOMPARE(api.statusCode(), 404);
        QCOMPARE(api.errorMessage(), QString("Issue not found."));
        QCOMPARE(api.number(), 99);
        QCOMPARE(api.ticket()->id(), -1);
        QVERIFY(api.ticket()->name().isEmpty());
    }

    // Plain replies land in the accessors as the service stored them.
    void replyFields()
    {
        TicketStatusAPI status;
        QVERIFY(run(&status, 101, QString(" resolved ")));
        QCOMPARE(status.status(), QString("resolved"));
        QCOMPARE(status.ticket()->id(), 101);
        QVERIFY(!status.ticket()->isOpen());

        TicketAssignAPI assign;
        QVERIFY(run(&assign, 101, 1));
        QCOMPARE(assign.idAssignedUser(), 1);

        TicketChangeBlockAPI block;
        QVERIFY(run(&block, 102, true));
        QVERIFY(block.isBlockDueOn());

        // Due dates travel as "yyyy-MM-dd HH:mm:ss" in UTC; a removed one comes back as null.
        TicketDueOnAPI dueOn;
        QVERIFY(run(&dueOn, 101, QString("2024-06-01 00:00:00")));
        QCOMPARE(dueOn.dtaDueOn(), QString("2024-06-01 00:00:00"));
        QVERIFY(run(&dueOn, 101, QString()));
        QVERIFY(dueOn.dtaDueOn().isEmpty());
        QVERIFY(m_service.lastRequest("/v2/issues/due-on").value("status").toInt() == 200);
        // The locked ticket refuses a new date: the requested one stays in the accessor.
        QVERIFY(runFailing(&dueOn, 102, QString("2024-07-01 00:00:00")));
        QCOMPARE(dueOn.statusCode(), 403);
        QCOMPARE(dueOn.errorName(), QString("Forbidden"));
        QVERIFY(dueOn.errorCode() != 0);
        QCOMPARE(dueOn.dtaDueOn(), QString("2024-07-01 00:00:00"));

        TicketWatchersAPI watchers;
        QVERIFY(run(&watchers, 103, QList<int>{1, 5}, QList<int>{2}));
        QCOMPARE(watchers.watchersExclude(), (QList<int>{1, 5}));
        QCOMPARE(watchers.excludeAdd(), (QList<int>{1, 5}));

        // An entry without "id_user" is skipped, not read as an id.
        QVERIFY(m_service.queueReply("PUT", "/v2/issues/watchers", 200,
                                     issueReply({{"watchersExclude", QJsonArray{QJsonObject{{"id_user", 4}}, QJsonObject{},
                                                                                  QJsonObject{{"id_user", 6}}}}})));
        QVERIFY(run(&watchers, 103, QList<int>{}, QList<int>{}));
        QCOMPARE(watchers.watchersExclude(), (QList<int>{4, 6}));

        TicketAssignAPI missing;
        QVERIFY(m_service.queueReply("PUT", "/v2/issues/assign", 200, QJsonObject{{"ok", true}}));
        QVERIFY(run(&missing, 101, 2));
        QCOMPARE(missing.idAssignedUser(), 0);
    }

    // The star: the shared ticket and the request's own follow the reply; without a shared
    // ticket (or with a reply that is not JSON) the flag reads inverted; a failure keeps the
    // requested value.
    void starred()
    {
        Ticket* shared = addSharedTicket(102);
        QVERIFY(shared);
        TicketChangeStaredAPI api;
        QVERIFY(run(&api, 102, true));
        QVERIFY(api.isStarred());
        QVERIFY(shared->isStarred());
        QCOMPARE(shared->name(), QString("Contact form sends twice"));
        QCOMPARE(api.ticket()->id(), 102);

        globals().tickets()->clear();
        QVERIFY(run(&api, 101, true));
        QCOMPARE(api.ticket()->id(), 101);
        QVERIFY(api.ticket()->isStarred());
        QVERIFY(!api.isStarred());

        QVERIFY(m_service.queueReply("PUT", "/v2/issues/starred", 200, QJsonValue("<html>")));
        QVERIFY(run(&api, 101, false));
        QVERIFY(api.isStarred());

        QVERIFY(runFailing(&api, 999, true));
        QCOMPARE(api.statusCode(), 404);
        QCOMPARE(api.errorName(), QString("Not Found"));
        QCOMPARE(api.errorMessage(), QString("Issue not found."));
        QVERIFY(api.errorCode() != 0);
        QVERIFY(api.isStarred());
        QVERIFY(runFailing(&api, 999, false));
        QVERIFY(!api.isStarred());
    }

    // A ticket with nothing set comes with nulls and without picture: read as the defaults.
    void ticketWithNulls()
    {
        TicketChangeStaredAPI api;
        QVERIFY(run(&api, 103, false));
        const Ticket* ticket = api.ticket();
        QCOMPARE(ticket->id(), 103);
        QCOMPARE(ticket->idAssignedUser(), -1);
        QCOMPARE(ticket->idCategory(), -1);
        QVERIFY(ticket->dtaDueOn().isEmpty());
        QVERIFY(ticket->thumbUrl().isEmpty());
        QCOMPARE(ticket->thumbSize(), QSize(0, 0));
        QVERIFY(ticket->assigneeName().isEmpty());
    }

    // issues/57 with {"id": "57", "is_bug": 1}; the shared ticket's flag answers.
    void bug()
    {
        TicketChangeBugAPI api;
        QCOMPARE(api.isBug(), 0);
        QVERIFY(api.id().isEmpty());
        QVERIFY(m_service.queueReply("PUT", "/v2/issues/57", 200, issueReply({{"id", 57}, {"is_bug", true}}), {}, 0, -1));
        QVERIFY(run(&api, 57, true));
        const QJsonObject request = m_service.lastRequest("/v2/issues/57");
        QCOMPARE(request.value("json").toObject(), (QJsonObject{{"id", "57"}, {"is_bug", 1}}));
        QVERIFY(request.value("json").toObject().value("id").isString());
        QCOMPARE(api.id(), QString("57"));
        // Not in the shared collection: inverted.
        QCOMPARE(api.isBug(), 0);

        Ticket* shared = addSharedTicket(57);
        QVERIFY(run(&api, 57, true));
        QCOMPARE(api.isBug(), 1);
        QVERIFY(shared->isBug());
        QVERIFY(m_service.clearReplies());

        QVERIFY(m_service.queueReply("PUT", "/v2/issues/57", 200, QJsonValue("not json")));
        QVERIFY(run(&api, 57, false));
        QCOMPARE(api.isBug(), 1);
    }

    // priorityWeight reads back the level (weight - 21), -1 after a reply that is not JSON.
    void priority()
    {
        Ticket* shared = addSharedTicket(102);
        TicketChangePriorityAPI api;
        QVERIFY(run(&api, 102, 24));
        QCOMPARE(api.priorityWeight(), 3);
        QCOMPARE(shared->priorityWeight(), 24);
        QCOMPARE(api.ticket()->priorityWeight(), 24);

        globals().tickets()->clear();
        QVERIFY(run(&api, 101, 25));
        QCOMPARE(api.priorityWeight(), 4);
        QCOMPARE(api.ticket()->id(), 101);

        QVERIFY(m_service.queueReply("PUT", "/v2/issues/priority", 200, QJsonValue("oops")));
        QVERIFY(run(&api, 101, 23));
        QCOMPARE(api.priorityWeight(), -1);

        QVERIFY(runFailing(&api, 101, 3));
        QCOMPARE(api.statusCode(), 417);
        QCOMPARE(api.errorName(), QString("priority_weight"));
        QCOMPARE(api.priorityWeight(), 3);
    }

    // Pending from setParams until a reply updated the shared ticket.
    void pending_data()
    {
        QTest::addColumn<bool>("category");
        QTest::newRow("name") << false;
        QTest::newRow("category") << true;
    }

    void pending()
    {
        QFETCH(bool, category);
        std::unique_ptr<TicketChangeNameAPI> name(new TicketChangeNameAPI);
        std::unique_ptr<TicketChangeCategoryAPI> cat(new TicketChangeCategoryAPI);
        const auto send = [&](int id) {
            if (category)
                return run(cat.get(), id, 5);
            return run(name.get(), id, QString("Renamed"));
        };
        const auto pendingNow = [&] { return category ? cat->isPending() : name->isPending(); };
        QVERIFY(!pendingNow());

        // Not in the shared collection: the reply is not applied.
        QVERIFY(send(101));
        QVERIFY(pendingNow());

        Ticket* shared = addSharedTicket(101);
        QVERIFY(send(101));
        QVERIFY(!pendingNow());
        if (category) {
            QCOMPARE(shared->idCategory(), 5);
            QCOMPARE(shared->categoryName(), QString("Copy & text"));
        } else {
            QCOMPARE(shared->name(), QString("Renamed"));
        }

        // Id 0 never applies; the service's reply is forced so only the id rule can stop it.
        addSharedTicket(0);
        QVERIFY(m_service.queueReply("PUT", "/v2/issues/0", 200, issueReply({{"id", 0}, {"name", "Zero"}})));
        QVERIFY(send(0));
        QVERIFY(pendingNow());

        // A failure and a reply that is not JSON leave it pending.
        QVERIFY(m_service.queueReply("PUT", "/v2/issues/101", 500, QJsonObject{{"name", "Internal"}, {"message", "down"}}));
        Outcome failed(category ? static_cast<BaseAPI*>(cat.get()) : name.get());
        if (category)
            enqueueApiRequest(cat.get(), 101, 5);
        else
            enqueueApiRequest(name.get(), 101, QString("Again"));
        QVERIFY(failed.waitEnded());
        QCOMPARE(failed.error.count(), 1);
        QVERIFY(pendingNow());
        QVERIFY(m_service.queueReply("PUT", "/v2/issues/101", 200, QJsonValue("garbage")));
        QVERIFY(send(101));
        QVERIFY(pendingNow());
    }

    // A reply without a ticket does not blank the ticket the lists show.
    void replyWithoutIssueKeepsSharedTicket()
    {
        Ticket* shared = addSharedTicket(102);
        TicketChangeNameAPI name;
        QVERIFY(m_service.queueReply("PUT", "/v2/issues/102", 200, QJsonObject{{"success", true}}));
        QVERIFY(run(&name, 102, QString("Renamed")));
        QVERIFY(name.isPending());
        QCOMPARE(shared->name(), QString("Listed ticket"));

        TicketChangePriorityAPI priority;
        QVERIFY(m_service.queueReply("PUT", "/v2/issues/priority", 200, QJsonObject{{"success", true}}));
        QVERIFY(run(&priority, 102, 25));
        QCOMPARE(shared->priorityWeight(), 22);
        QCOMPARE(shared->name(), QString("Listed ticket"));
    }

    // A reply whose ticket is another one (or has no id) does not overwrite the listed ticket:
    // it would take the other id, vanish from lookups and drop out of the cached list.
    void replyForAnotherTicketKeepsSharedTicket_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QJsonObject>("issue");
        const QJsonObject other{{"id", 999}, {"name", "Other ticket"}, {"priority_weight", 25},
                                {"is_starred", true}, {"is_bug", true}, {"id_category", 5}};
        QJsonObject withoutId = other;
        withoutId.remove("id");
        for (const char* request : {"name", "category", "priority", "starred", "bug"}) {
            QTest::addRow("%s, other id", request) << QString(request) << other;
            QTest::addRow("%s, no id", request) << QString(request) << withoutId;
        }
    }

    void replyForAnotherTicketKeepsSharedTicket()
    {
        QFETCH(QString, request);
        QFETCH(QJsonObject, issue);
        Ticket* shared = addSharedTicket(102);
        QVERIFY(shared);
        const QString path = request == "priority" ? "/v2/issues/priority"
            : request == "starred"                 ? "/v2/issues/starred"
                                                   : "/v2/issues/102";
        QVERIFY(m_service.queueReply("PUT", path, 200, issueReply(issue)));
        TicketChangeNameAPI name;
        TicketChangeCategoryAPI category;
        TicketChangePriorityAPI priority;
        TicketChangeStaredAPI starred;
        TicketChangeBugAPI bug;
        if (request == "name") {
            QVERIFY(run(&name, 102, QString("Renamed")));
            QVERIFY(name.isPending());
        } else if (request == "category") {
            QVERIFY(run(&category, 102, 5));
            QVERIFY(category.isPending());
        } else if (request == "priority") {
            QVERIFY(run(&priority, 102, 25));
        } else if (request == "starred") {
            QVERIFY(run(&starred, 102, true));
            // Taken as a ticket the lists do not show: the flag reads inverted.
            QVERIFY(!starred.isStarred());
        } else {
            QVERIFY(run(&bug, 102, true));
            QCOMPARE(bug.isBug(), 0);
        }
        QCOMPARE(shared->id(), 102);
        QCOMPARE(globals().ticket(102), shared);
        QCOMPARE(shared->name(), QString("Listed ticket"));
        QCOMPARE(shared->priorityWeight(), 22);
        QVERIFY(!shared->isStarred());
        QVERIFY(!shared->isBug());
    }

    // An HTTP 401 signs out: only authenticationError, and the request's fields stay.
    void unauthorised()
    {
        globals().options()->token()->setValue(QStringLiteral("stale"));
        TicketChangeStaredAPI api;
        QSignalSpy auth(&api, &BaseAPI::authenticationError);
        Outcome outcome(&api);
        enqueueApiRequest(&api, 101, true);
        QVERIFY(tovi::test::waitFor([&] { return auth.count() == 1; }));
        QCOMPARE(outcome.error.count(), 0);
        QCOMPARE(outcome.finished.count(), 0);
        QCOMPARE(api.statusCode(), 401);
        QVERIFY(api.isStarred());
    }
};

TOVI_TEST_MAIN(TestTicketRequests)
#include "tst_ticketrequests.moc"
