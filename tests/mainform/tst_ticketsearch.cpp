#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/AppInitAPI.h"
#include "api/ProjectsAPI.h"
#include "api/TicketInfoAPI.h"
#include "api/TicketsAPI.h"
#include "api/TicketsPageFinderAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/Task.h"
#include "widgets/ComboBox.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QUrlQuery>

using tovi::test::waitFor;

namespace {

const QString kSort = QStringLiteral("-is_unread,-is_starred,-priority_weight,-dta_last_event");
// Fixed: the per-user cache type of a filter combination's tickets.
constexpr int kTicketsType = 6;

EntityCollection* tickets() { return Globals::instance().tickets(); }

QList<int> shownIds()
{
    QList<int> ids;
    for (int i = 0; i < tickets()->count(); ++i)
        ids.append(tickets()->idAt(i));
    return ids;
}

QList<int> idsOf(const QVariant& cached)
{
    QList<int> ids;
    for (const QVariant& item : cached.toMap().value("list").toList())
        ids.append(item.toMap().value("id").toInt());
    return ids;
}

} // namespace

// The tickets list's query from the filters and the search field, numbers against keywords,
// the cache per filter combination, and finding the page that holds a ticket; each reply taken
// only for the list it was asked for.
class TestTicketSearch : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};

    MainForm* form() { return m_harness.mainForm(); }
    const Ui_MainForm& ui() { return form()->ui(); }

    bool idle()
    {
        return waitFor([this] {
            MainForm* f = form();
            return f && !f->ticketsApi()->isBusy() && !f->ticketInfoApi()->isBusy() && !f->pageFinder()
                   && !f->projectsApi()->isBusy() && !m_harness.window()->appInitApi()->isBusy()
                   && !f->isRefreshPending();
        });
    }
    // The /v2/issues requests of the list (20 a page) or of the page finder (1000 a page).
    QJsonArray issuesRequests(bool finder)
    {
        QJsonArray found;
        for (const QJsonValue& request : m_service.requests("/v2/issues")) {
            const QString perPage = request.toObject().value("query").toObject().value("per-page").toString();
            if ((perPage == "1000") == finder)
                found.append(request);
        }
        return found;
    }
    static QJsonObject filtersOf(const QJsonValue& request)
    {
        return request.toObject().value("query").toObject().value("filters").toObject();
    }
    static int pageOf(const QJsonValue& request)
    {
        return request.toObject().value("query").toObject().value("page").toString().toInt();
    }
    // The service's whole list of a project, in the list's order.
    QJsonArray serviceList(int projectId, const QString& extraFilter = QString())
    {
        QJsonArray all;
        for (int page = 1; page < 50; ++page) {
            QUrlQuery query;
            query.addQueryItem("per-page", "1000");
            query.addQueryItem("page", QString::number(page));
            query.addQueryItem("filters[id_project]", QString::number(projectId));
            if (!extraFilter.isEmpty())
                query.addQueryItem(extraFilter.section('=', 0, 0), extraFilter.section('=', 1));
            query.addQueryItem("sort", kSort);
            const QJsonArray issues = m_service.api("GET", "/issues", {}, query).object().value("issues").toArray();
            for (const QJsonValue& issue : issues)
                all.append(issue);
            if (issues.size() < 1000)
                break;
        }
        return all;
    }
    void chooseFilters(int status, int assignee)
    {
        ui().ticketFilter->setCurrentIndex(status);
        ui().assigneeFilter->setCurrentIndex(assignee);
        form()->onFiltersChanged();
        QVERIFY(idle());
    }
    void chooseProject(int projectId)
    {
        form()->setCurrentProjectInGui(projectId);
        QVERIFY(idle());
        QCOMPARE(form()->currentProjectId(), projectId);
    }
    void search(const QString& text)
    {
        if (form()->keywordSearchMode() == 0)
            form()->keywordSearchToggled();
        ui().keywordLineEdit->setText(text);
        emit ui().keywordLineEdit->returnPressed();
    }
    static Ticket* copyOf(const QJsonValue& issue)
    {
        auto* ticket = new Ticket();
        ticket->fromJson(issue.toObject());
        return ticket;
    }
    int currentTaskTicket()
    {
        Task* task = form()->currentTaskBar()->currentTask();
        return task ? task->ticketId() : -1;
    }
    // A list page after the form has taken it and nothing waits.
    bool settled()
    {
        return idle() && waitFor([this] { return form()->pendingTicketId() == -1; });
    }

private slots:
    void initTestCase() { QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString())); }

    void init()
    {
        QVERIFY(m_harness.reset(true));
        // No per-user cache from an earlier case.
        CacheStorage::instance().init();
        QSqlQuery(CacheStorage::instance().database).exec(QStringLiteral("DELETE FROM cache"));
        CacheStorage::instance().close();
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return form()->currentProjectId() == 11; }));
        QVERIFY(idle());
    }

    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
    }
    void cleanupTestCase() { m_harness.stop(); }

    // The query items each choice of filters sends; a search sends the project and the keyword.
    void queryItems_data()
    {
        QTest::addColumn<int>("project");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("assignee");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QVariantMap>("filters");
        const QVariantMap p11{{"id_project", "11"}};
        QTest::newRow("all, all assignees") << 11 << 0 << 0 << QString() << p11;
        QTest::newRow("open") << 11 << 1 << 0 << QString() << QVariantMap{{"id_project", "11"}, {"is_open", "1"}};
        QTest::newRow("closed, mine") << 11 << 2 << 1 << QString()
                                      << QVariantMap{{"id_project", "11"}, {"is_open", "0"}, {"id_assigned_user", "1"}};
        QTest::newRow("all projects, open") << -1 << 1 << 0 << QString() << QVariantMap{{"is_open", "1"}};
        QTest::newRow("keyword ignores the filters")
            << 11 << 2 << 1 << "landing" << QVariantMap{{"id_project", "11"}, {"keyword", "landing"}};
        QTest::newRow("quoted number is a keyword") << 11 << 1 << 0 << "'123'"
                                                    << QVariantMap{{"id_project", "11"}, {"keyword", "123"}};
        QTest::newRow("double quotes") << 11 << 1 << 0 << "\"form\""
                                       << QVariantMap{{"id_project", "11"}, {"keyword", "form"}};
        QTest::newRow("one quote is empty") << 11 << 1 << 0 << "\"" << QVariantMap{{"id_project", "11"}, {"keyword", ""}};
        QTest::newRow("nothing typed") << 11 << 1 << 0 << "" << QVariantMap{{"id_project", "11"}, {"keyword", ""}};
    }
    void queryItems()
    {
        QFETCH(int, project);
        QFETCH(int, status);
        QFETCH(int, assignee);
        QFETCH(QString, keyword);
        QFETCH(QVariantMap, filters);
        chooseProject(project);
        chooseFilters(status, assignee);
        const bool searching = QTest::currentDataTag() == QByteArray("keyword ignores the filters")
                               || filters.contains("keyword");
        QVERIFY(m_service.clearRequests());
        if (searching) {
            search(keyword);
            QVERIFY(waitFor([this] { return !issuesRequests(false).isEmpty(); }));
        } else {
            form()->updateTickets();
        }
        QVERIFY(idle());
        const QJsonArray lists = issuesRequests(false);
        QCOMPARE(lists.size(), 1);
        QCOMPARE(filtersOf(lists.last()).toVariantMap(), filters);
        QCOMPARE(lists.last().toObject().value("query").toObject().value("sort").toString(), kSort);
        QVERIFY(m_service.requests("/v2/issues/view").isEmpty());
        if (searching)
            QCOMPARE(form()->ticketsModel()->searchText(), filters.value("keyword").toString());
    }

    // Digits open that ticket through its number, whatever the filters; quoted they are a keyword.
    void numberAgainstQuoted()
    {
        chooseFilters(2, 0);
        QVERIFY(m_service.clearRequests());
        search(" 2 ");
        QVERIFY(settled());
        const QJsonArray views = m_service.requests("/v2/issues/view");
        QCOMPARE(views.size(), 1);
        QCOMPARE(views.first().toObject().value("query").toObject().value("number").toString(), QString("2"));
        // Ticket 102 (number 2 of the first project) is open: "Closed" gave way to "Open".
        QCOMPARE(form()->keywordSearchMode(), 0);
        QCOMPARE(ui().ticketFilter->currentIndex(), 1);
        QVERIFY(shownIds().contains(102));
        QCOMPARE(currentTaskTicket(), 102);
        QVERIFY(ui().keywordLineEdit->text().isEmpty());

        QVERIFY(m_service.clearRequests());
        search("\"2\"");
        QVERIFY(idle());
        QVERIFY(m_service.requests("/v2/issues/view").isEmpty());
        QCOMPARE(filtersOf(issuesRequests(false).last()).value("keyword").toString(), QString("2"));

        search("999");
        QVERIFY(idle());
        QCOMPARE(ui().messageLabel->text(), QString("Ticket with number 999 does not exist."));
        QCOMPARE(form()->currentTicketId(), -2);
    }

    // Each combination is kept in the per-user SQLite file under its own key and shown at once
    // when it is chosen again, before the service answers.
    void cachePerCombination()
    {
        chooseProject(14);
        chooseFilters(1, 0);
        const QList<int> open = shownIds();
        chooseFilters(2, 0);
        const QList<int> closed = shownIds();
        chooseFilters(0, 1);
        const QList<int> mine = shownIds();
        QVERIFY(!open.isEmpty() && !closed.isEmpty() && !mine.isEmpty());
        QVERIFY(open != closed);
        CacheStorage& cache = CacheStorage::instance();
        QCOMPARE(idsOf(cache.getData(kTicketsType, "1|14|1|0")), open);
        QCOMPARE(idsOf(cache.getData(kTicketsType, "1|14|2|0")), closed);
        QCOMPARE(idsOf(cache.getData(kTicketsType, "1|14|0|1")), mine);
        // Each file entry holds what the service lists for it.
        QList<int> served;
        for (const QJsonValue& issue : serviceList(14, "filters[is_open]=0"))
            served.append(issue.toObject().value("id").toInt());
        QCOMPARE(closed, served.mid(0, 20));

        // Back to "Open" with the service slow: the cached list shows first.
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, QJsonObject{{"issues", QJsonArray{}}}, {}, 1500));
        ui().ticketFilter->setCurrentIndex(1);
        ui().assigneeFilter->setCurrentIndex(0);
        form()->onFiltersChanged();
        QCOMPARE(shownIds(), open);
        QVERIFY(form()->ticketsApi()->isBusy());
        QVERIFY(idle());
        QVERIFY(shownIds().isEmpty());
        QCOMPARE(ui().messageLabel->text(), QString("No tickets found"));
        QVERIFY(idsOf(cache.getData(kTicketsType, "1|14|1|0")).isEmpty());
        form()->updateTickets();
        QVERIFY(idle());
        QCOMPARE(shownIds(), open);
        QVERIFY(ui().messageLabel->text().isEmpty());
    }

    // The page of positions 0, 19, 20 and 1500 of a project of 1601 tickets: the list page asked
    // for, and how many finder pages it took.
    void pagesForPositions_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("finderPages");
        QTest::newRow("0") << 0 << 1 << 0;
        QTest::newRow("19") << 19 << 1 << 0;
        QTest::newRow("20") << 20 << 2 << 1;
        QTest::newRow("1500") << 1500 << 76 << 2;
    }
    void pagesForPositions()
    {
        QFETCH(int, position);
        QFETCH(int, page);
        QFETCH(int, finderPages);
        // Topped up to 1601 from the demo's own tickets of the project.
        const int had = serviceList(12).size();
        bool ok = false;
        m_service.control("POST", "/tickets", QJsonDocument(QJsonObject{{"id_project", 12}, {"count", 1601 - had}}), {},
                          &ok);
        QVERIFY(ok);
        chooseProject(12);
        chooseFilters(0, 0);
        const QJsonArray list = serviceList(12);
        QCOMPARE(list.size(), 1601);
        QCOMPARE(shownIds().size(), 20);
        const QJsonValue sought = list.at(position);
        const int id = sought.toObject().value("id").toInt();

        QVERIFY(m_service.clearRequests());
        form()->findPagesByTicket(copyOf(sought));
        QVERIFY(settled());
        QVERIFY(shownIds().contains(id));
        QCOMPARE(currentTaskTicket(), id);
        QCOMPARE(form()->ticketsApi()->currentPage(), page);
        QCOMPARE(issuesRequests(true).size(), finderPages);
        const QJsonArray lists = issuesRequests(false);
        QCOMPARE(lists.size(), 1);
        QCOMPARE(pageOf(lists.last()), page);
        for (const QJsonValue& request : issuesRequests(true))
            QCOMPARE(filtersOf(request).toVariantMap(), (QVariantMap{{"id_project", "12"}}));
    }

    // A filter that would hide the ticket gives way: "Closed" to "Open", "Assigned to me" to all.
    void filtersGiveWay()
    {
        chooseProject(14);
        chooseFilters(2, 1);
        const QJsonArray open = serviceList(14, "filters[is_open]=1");
        // An open ticket assigned to someone else (user 2), far down the list.
        QJsonValue sought;
        for (const QJsonValue& issue : open) {
            if (issue.toObject().value("id_assigned_user").toInt() == 2)
                sought = issue;
        }
        QVERIFY(sought.isObject());
        form()->findPagesByTicket(copyOf(sought));
        QVERIFY(settled());
        QCOMPARE(ui().ticketFilter->currentIndex(), 1);
        QCOMPARE(ui().assigneeFilter->currentIndex(), 0);
        QVERIFY(shownIds().contains(sought.toObject().value("id").toInt()));
        // Not the user's choice: nothing was stored for the company.
        QCOMPARE(CacheStorage::instance().getData(14, "1").toInt(), 2);
    }

    // A reply that left before a switch of company, project or filters is not shown, and not
    // cached under the combination shown now.
    void switchDuringAListReply_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("company") << "company";
        QTest::newRow("project") << "project";
        QTest::newRow("filters") << "filters";
    }
    void switchDuringAListReply()
    {
        QFETCH(QString, change);
        // A list only the delayed reply holds.
        const QJsonArray stale{QJsonObject{{"id", 7001}, {"id_company", 1}, {"id_project", 11}, {"name", "Stale one"}},
                               QJsonObject{{"id", 7002}, {"id_company", 1}, {"id_project", 11}, {"name", "Stale two"}}};
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, QJsonObject{{"issues", stale}}, {}, 1200));
        QList<QList<int>> shown;
        connect(tickets(), &EntityCollection::allUpdated, this, [&shown] { shown.append(shownIds()); });
        form()->updateTickets();
        QVERIFY(form()->ticketsApi()->isBusy());
        if (change == "company")
            form()->setCurrentCompanyInGui(2);
        else if (change == "project")
            form()->setCurrentProjectInGui(14);
        else
            chooseFilters(2, 0);
        QVERIFY(waitFor([this] {
            const QJsonArray requests = m_service.requests("/v2/issues");
            return !requests.isEmpty() && !requests.first().toObject().value("status").isNull();
        }));
        QVERIFY(idle());
        disconnect(tickets(), nullptr, this, nullptr);
        // The list never showed the stale reply, and no combination keeps it.
        for (const QList<int>& ids : shown)
            QVERIFY(!ids.contains(7001));
        QSqlQuery keys(CacheStorage::instance().database);
        QVERIFY(keys.exec(QStringLiteral("SELECT mykey FROM cache WHERE type = %1").arg(kTicketsType)));
        int entries = 0;
        while (keys.next()) {
            ++entries;
            const QString key = keys.value(0).toString();
            QVERIFY2(!idsOf(CacheStorage::instance().getData(kTicketsType, key)).contains(7001), qPrintable(key));
        }
        QVERIFY(entries > 0);
        if (change == "company")
            QCOMPARE(Globals::instance().options()->companyUid(), QString("acme-studio"));
    }

    // The finder names a page that does not hold the ticket: the search ends there, once.
    void finderPageWithoutTheTicket()
    {
        chooseProject(14);
        chooseFilters(0, 0);
        const QJsonArray list = serviceList(14);
        QVERIFY(list.size() > 40);
        const QJsonValue sought = list.at(30);
        // The finder sees the ticket at position 30 (page 2); page 2 itself, asked right after,
        // has gone on without it.
        QJsonArray secondPage;
        for (int i = 20; i < 40; ++i) {
            if (i != 30)
                secondPage.append(list.at(i));
        }
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, QJsonObject{{"issues", list}},
                                     {{"X-Pagination-Page-Count", "1"}, {"X-Pagination-Current-Page", "1"}}));
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, QJsonObject{{"issues", secondPage}},
                                     {{"X-Pagination-Page-Count", "3"}, {"X-Pagination-Current-Page", "2"}}));
        QVERIFY(m_service.clearRequests());
        form()->findPagesByTicket(copyOf(sought));
        QVERIFY(settled());
        // Let anything that would follow come in.
        QTest::qWait(800);
        QVERIFY(idle());
        QCOMPARE(issuesRequests(true).size(), 1);
        QCOMPARE(issuesRequests(false).size(), 1);
        QCOMPARE(pageOf(issuesRequests(false).first()), 2);
        QCOMPARE(form()->pendingTicketId(), -1);
        QVERIFY(currentTaskTicket() != sought.toObject().value("id").toInt());
    }

    // A ticket the finder never meets ends the search and leaves the list where it was.
    void ticketNotInTheList()
    {
        chooseProject(14);
        chooseFilters(0, 0);
        const QList<int> before = shownIds();
        QJsonArray few;
        for (int i = 0; i < 5; ++i)
            few.append(serviceList(14).at(i));
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, QJsonObject{{"issues", few}},
                                     {{"X-Pagination-Page-Count", "1"}, {"X-Pagination-Current-Page", "1"}}));
        QVERIFY(m_service.clearRequests());
        auto* missing = new Ticket();
        missing->fromJson(QJsonObject{{"id", 1444}, {"id_project", 14}, {"is_open", true}});
        QVERIFY(!before.contains(1444));
        form()->findPagesByTicket(missing);
        QVERIFY(settled());
        QCOMPARE(issuesRequests(true).size(), 1);
        QVERIFY(issuesRequests(false).isEmpty());
        QCOMPARE(shownIds(), before);
    }

    // A number reply for another company, or a search the user left, opens nothing.
    void numberReplyAfterASwitch()
    {
        QJsonDocument reply;
        QCOMPARE(m_service.apiCall("GET", "/issues/view?number=2", {}, LocalService::demoToken(), &reply), 200);
        QVERIFY(m_service.queueReply("GET", "/v2/issues/view", 200, reply.object(), {}, 1000));
        search("2");
        QVERIFY(form()->ticketInfoApi()->isBusy());
        form()->keywordSearchToggled();
        QVERIFY(idle());
        QCOMPARE(form()->pendingTicketId(), -1);
        QVERIFY(currentTaskTicket() != 102);

        QVERIFY(m_service.queueReply("GET", "/v2/issues/view", 200, reply.object(), {}, 1000));
        search("2");
        form()->setCurrentCompanyInGui(2);
        QVERIFY(idle());
        QVERIFY(currentTaskTicket() != 102);
        QCOMPARE(Globals::instance().options()->companyUid(), QString("acme-studio"));
    }

    // Leaving the search shows the cached list of the filters and loads it; a connection error
    // of a search ends the search.
    void searchModes()
    {
        chooseFilters(0, 0);
        const QList<int> all = shownIds();
        form()->keywordSearchToggled();
        QCOMPARE(ui().filtersStackedWidget->currentWidget(), ui().keywordSearchPage);
        search("contact");
        QVERIFY(idle());
        QCOMPARE(shownIds(), QList<int>{102});
        QVERIFY(!form()->ticketsModel()->searchText().isEmpty());
        QVERIFY(m_service.clearRequests());
        form()->keywordSearchToggled();
        QCOMPARE(ui().filtersStackedWidget->currentWidget(), ui().filtersPage);
        QCOMPARE(shownIds(), all);
        QVERIFY(ui().keywordLineEdit->text().isEmpty());
        QVERIFY(form()->ticketsModel()->searchText().isEmpty());
        QVERIFY(idle());
        QCOMPARE(issuesRequests(false).size(), 1);

        QVERIFY(m_service.queueReply("GET", "/v2/issues", 500, QJsonObject{{"name", "Internal"}}));
        search("layout");
        QVERIFY(idle());
        QCOMPARE(form()->keywordSearchMode(), 0);
        QCOMPARE(ui().filtersStackedWidget->currentWidget(), ui().filtersPage);
    }

    // The task bar's search by number switches to the ticket's project and opens it there; its
    // reply after a switch of company opens nothing.
    void taskBarSearch()
    {
        // Support desk numbers follow the company's other projects': 1405 is number 8, 1407 10.
        emit form()->currentTaskBar()->searchTicket(8);
        QVERIFY(waitFor([this] { return currentTaskTicket() == 1405; }));
        QVERIFY(settled());
        QCOMPARE(form()->currentProjectId(), 14);
        QVERIFY(shownIds().contains(1405));

        QJsonDocument reply;
        QCOMPARE(m_service.apiCall("GET", "/issues/view?number=10", {}, LocalService::demoToken(), &reply), 200);
        QVERIFY(m_service.queueReply("GET", "/v2/issues/view", 200, reply.object(), {}, 1000));
        QVERIFY(m_service.clearRequests());
        emit form()->currentTaskBar()->searchTicket(10);
        form()->setCurrentCompanyInGui(2);
        QVERIFY(waitFor([this] {
            const QJsonArray views = m_service.requests("/v2/issues/view");
            return views.size() == 1 && !views.first().toObject().value("status").isNull();
        }));
        QVERIFY(idle());
        QVERIFY(currentTaskTicket() != 1407);
        QCOMPARE(form()->pendingTicketId(), -1);
    }

    // A changed unread total reloads the list; the same total does not.
    void unreadTotals()
    {
        QVERIFY(m_service.clearRequests());
        form()->updateCounts(41);
        QVERIFY(idle());
        form()->updateCounts(41);
        QVERIFY(idle());
        QCOMPARE(issuesRequests(false).size(), 1);
        form()->updateCounts(42);
        QVERIFY(idle());
        QCOMPARE(issuesRequests(false).size(), 2);
    }
};

TOVI_TEST_MAIN(TestTicketSearch)
#include "tst_ticketsearch.moc"
