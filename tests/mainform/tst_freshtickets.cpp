#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/SocketIO.h"
#include "api/TicketsAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Logging.h"
#include "core/TrayActions.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/Project.h"
#include "mainform/MainForm.h"
#include "mainform/ProjectsModel.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "shell/LoginForm.h"
#include "shell/MainWindow.h"
#include "shell/Ui_LoginForm.h"
#include "widgets/ButtonLabel.h"
#include "widgets/HoveringListView.h"
#include "widgets/LineEditNote.h"
#include "widgets/SyncButton.h"
#include "widgets/UiMetrics.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QUrlQuery>

using tovi::test::waitFor;

namespace {

// Demo data: "Website relaunch" (11) holds the open tickets 101 and 102, "Mobile app" (12) the
// open tickets 103 and 104.
constexpr int kWebsite = 11;
constexpr int kMobile = 12;
// "Support desk": 45 open tickets.
constexpr int kSupportDesk = 14;
// A member of Tovi Demo beside the user signed in.
constexpr int kMira = 2;

} // namespace

// The tickets list shows the service's tickets after every start and sign-in, whatever the
// per-user cache held, and the refresh button beside the filters reloads them: a ticket made
// and one closed at the service while the program was away show as the service has them.
class TestFreshTickets : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};

    MainWindow* window() { return m_harness.window(); }
    MainForm* form() { return m_harness.mainForm(); }
    static QSet<int> shownIds()
    {
        QSet<int> ids;
        for (const EntityBase* entity : Globals::instance().tickets()->list())
            ids.insert(entity->id());
        return ids;
    }
    // The service's answer to the program's first page of a project's open tickets.
    QJsonObject serviceList(int projectId)
    {
        QUrlQuery query;
        query.addQueryItem("per-page", "20");
        query.addQueryItem("sort", "-is_unread,-is_starred,-priority_weight,-dta_last_event");
        query.addQueryItem("filters[id_project]", QString::number(projectId));
        query.addQueryItem("filters[is_open]", "1");
        return m_service.api("GET", "/issues", {}, query).object();
    }
    // The open tickets of a project as the service lists them on the program's first page.
    QSet<int> serviceIds(int projectId)
    {
        QSet<int> ids;
        for (const QJsonValue& issue : serviceList(projectId).value("issues").toArray())
            ids.insert(issue.toObject().value("id").toInt());
        return ids;
    }
    // A new ticket in the project and ticket `closed` closed, as other members would do it on
    // the web pages; the new ticket's id.
    int changeAtService(int projectId, int closed)
    {
        bool ok = false;
        const QJsonDocument made = m_service.control("POST", "/tickets",
                                                     QJsonDocument(QJsonObject{{"id_project", projectId}, {"count", 1}}),
                                                     {}, &ok);
        if (!ok)
            return -1;
        QUrlQuery query;
        query.addQueryItem("id", QString::number(closed));
        m_service.api("PUT", "/issues/status", QJsonDocument(QJsonObject{{"status", "closed"}}), query, &ok);
        return ok ? made.object().value("ids").toArray().first().toInt() : -1;
    }
    // The list of the project shown, the list request idle.
    bool listed(int projectId, const QSet<int>& ids, int timeoutMs = 15000)
    {
        return waitFor([this, projectId, ids] {
            return form() && form()->currentProjectId() == projectId && !form()->ticketsApi()->isBusy()
                   && shownIds() == ids;
        }, timeoutMs);
    }
    QString describe()
    {
        QStringList ids;
        for (int id : shownIds())
            ids << QString::number(id);
        std::sort(ids.begin(), ids.end());
        return QStringLiteral("project %1, listed %2").arg(form() ? form()->currentProjectId() : -3).arg(ids.join(','));
    }

    // A click on the project's row in the projects column.
    bool clickProject(int projectId)
    {
        HoveringListView* view = form()->ui().projectsListView;
        QAbstractItemModel* projects = view->model();
        for (int row = 0; row < projects->rowCount(); ++row) {
            const QModelIndex index = projects->index(row, 0);
            auto* project = index.data(ProjectsModel::ProjectRole).value<Project*>();
            if (!project || project->id() != projectId)
                continue;
            view->scrollTo(index);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
            return waitFor([this, projectId] { return form()->currentProjectId() == projectId; });
        }
        return false;
    }
    // The program's requests and its live channel find nobody, or the service again.
    void setReachable(bool reachable)
    {
        const QString dead = QStringLiteral("127.0.0.1:%1").arg(tovi::test::closedPort());
        setApiUrl(reachable ? m_service.apiUrl() : "https://" + dead + "/v2");
        setSocketUrl(reachable ? m_service.socketUrl() : "wss://" + dead);
    }
    // Opens the window signed in with its current project's list shown as the service has it;
    // the project, -1 when that does not come.
    int openOnServiceList()
    {
        m_harness.open();
        if (!m_harness.waitSignedIn() || !waitFor([this] { return form()->currentProjectId() >= 0; }))
            return -1;
        const int project = form()->currentProjectId();
        const QSet<int> ids = serviceIds(project);
        return !ids.isEmpty() && listed(project, ids) ? project : -1;
    }
    QString message() { return form()->ui().messageLabel->text(); }
    // No list of the tickets of any project is kept in the running program's cache.
    static bool forgetCachedLists()
    {
        return QSqlQuery(CacheStorage::instance().database).exec(QStringLiteral("DELETE FROM cache WHERE type = 6"));
    }

private slots:
    void initTestCase() { QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString())); }
    void init() { QVERIFY(m_harness.reset(true)); }
    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
    }
    void cleanupTestCase() { m_harness.stop(); }

    // A start with the list cached: the cache shows first, then the service's list replaces it
    // without any live event, and the cache keeps the service's list for the next start.
    void startWithCache()
    {
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY2(listed(kWebsite, {101, 102}), qPrintable(describe()));
        m_harness.close();

        const int made = changeAtService(kWebsite, 102);
        QVERIFY(made > 0);
        QCOMPARE(serviceIds(kWebsite), (QSet<int>{101, made}));

        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY2(listed(kWebsite, {101, made}), qPrintable(describe()));
        QVERIFY(WindowHarness::shot(window(), "freshtickets-start"));
        m_harness.close();

        // The next start shows the service's list from the cache already.
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 500, QJsonObject{{"message", "busy"}}, {}, 3000, 3));
        m_harness.open();
        QVERIFY(waitFor([this] { return form() && form()->currentProjectId() == kWebsite; }));
        QCOMPARE(shownIds(), (QSet<int>{101, made}));
    }

    // A sign-out, then a sign-in onto a project whose list was never cached: its list comes
    // from the service without any live event; so does the list after a sign-in while the
    // service changed it.
    void signInOntoProjectNeverCached()
    {
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY2(listed(kWebsite, {101, 102}), qPrintable(describe()));
        // The other project becomes current; its reply is held until after the sign-out, so its
        // list is never cached.
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, QJsonObject{{"issues", QJsonArray()}}, {}, 4000));
        QAbstractItemModel* projects = form()->ui().projectsListView->model();
        for (int row = 0; row < projects->rowCount(); ++row) {
            const QModelIndex index = projects->index(row, 0);
            auto* project = index.data(ProjectsModel::ProjectRole).value<Project*>();
            if (project && project->id() == kMobile)
                emit form()->ui().projectsListView->pressed(index);
        }
        QVERIFY(waitFor([this] { return form()->currentProjectId() == kMobile; }));
        Globals::instance().trayActions()->logoutAction()->trigger();
        QVERIFY(m_harness.waitLoginPage());
        WindowHarness::flushDeletes();
        QVERIFY(m_service.clearReplies());

        const Ui_LoginForm& login = window()->loginForm()->ui();
        login.emailLineEdit->setText(LocalService::demoEmail());
        login.passwordLineEdit->setText(LocalService::demoPassword());
        QTest::mouseClick(login.loginButton, Qt::LeftButton);
        QVERIFY(m_harness.waitSignedIn());
        const int project = form()->currentProjectId();
        QVERIFY2(listed(project, serviceIds(project)), qPrintable(describe()));
        QVERIFY(!shownIds().isEmpty());
        QVERIFY(WindowHarness::shot(window(), "freshtickets-sign-in"));
    }

    // The refresh button beside the filters reloads the tickets too.
    void refreshButtonReloadsTickets()
    {
        const int project = openOnServiceList();
        QVERIFY2(project >= 0, qPrintable(describe()));
        const QSet<int> before = serviceIds(project);
        const int closed = *before.begin();
        const int made = changeAtService(project, closed);
        QVERIFY(made > 0);
        QSet<int> after = before;
        after.remove(closed);
        after.insert(made);
        QCOMPARE(serviceIds(project), after);
        // The button turns, disabled, while the start's requests and downloads run.
        SyncButton* sync = form()->ui().syncLabel;
        QVERIFY(waitFor([sync] { return sync->isEnabled() && !sync->isAnimating(); }));
        QVERIFY(m_service.clearRequests());
        QTest::mouseClick(sync, Qt::LeftButton);
        QVERIFY2(listed(project, after), qPrintable(describe()));
        QVERIFY(!m_service.requests("/v2/auth/init").isEmpty());
    }

    // A member changes the list while the program's request for it is on its way, and the
    // service tells of it: the answer on its way left before the change, so the list is asked
    // again once it ends and shows the change.
    void changeWhileListOnItsWay()
    {
        const int project = openOnServiceList();
        QVERIFY2(project >= 0, qPrintable(describe()));
        const QSet<int> before = serviceIds(project);
        SyncButton* sync = form()->ui().syncLabel;
        QVERIFY(waitFor([this, sync] {
            return sync->isEnabled() && !sync->isAnimating() && !form()->isRefreshPending();
        }));

        // The list as the service has it when the request comes, answered late.
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, serviceList(project), {}, 4000));
        QVERIFY(m_service.clearRequests());
        QTest::mouseClick(sync, Qt::LeftButton);
        QVERIFY(waitFor([this] { return m_service.requests("/v2/issues").size() == 1; }));
        const int made = changeAtService(project, *before.begin());
        QVERIFY(made > 0);
        QVERIFY(m_service.postCommentAs(kMira, made, "<div>Made and told</div>") > 0);
        const QSet<int> after = serviceIds(project);
        QVERIFY(after != before);

        QVERIFY2(listed(project, after), qPrintable(describe()));
        QVERIFY(m_service.requests("/v2/issues").size() >= 2);
        // Asked again once, not for ever.
        QVERIFY(waitFor([this] { return !form()->isRefreshPending() && !form()->ticketsApi()->isBusy(); }));
        QVERIFY(m_service.requests("/v2/issues").size() <= 3);
    }

    // The service out of reach: a project never loaded shows none of another project's tickets
    // but an empty list that says why, and fills once the service answers again.
    void unreachableProjectNeverLoaded()
    {
        SocketIO::setDefaultBackoff(ReconnectBackoff::Times{200, 1000, 1000, 60000});
        const auto restore = qScopeGuard([this] {
            setReachable(true);
            SocketIO::setDefaultBackoff(ReconnectBackoff::Times());
        });
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(clickProject(kSupportDesk));
        QVERIFY2(listed(kSupportDesk, serviceIds(kSupportDesk)), qPrintable(describe()));
        QVERIFY(forgetCachedLists());

        setReachable(false);
        SocketIO* socket = window()->socket();
        QCOMPARE(m_service.disconnectSockets(), 1);
        QVERIFY(waitFor([socket] { return !socket->isConnected(); }));
        QVERIFY(m_service.clearRequests());
        QVERIFY(clickProject(kMobile));
        QVERIFY2(shownIds().isEmpty(), qPrintable(describe()));
        QVERIFY2(waitFor([this] { return message().contains("cannot be reached"); }, 20000), qPrintable(message()));
        QVERIFY2(shownIds().isEmpty(), qPrintable(describe()));
        QCOMPARE(message(), QString("The tickets are not loaded: the service cannot be reached. They show once it answers."));
        QVERIFY(form()->ui().messageLabel->isVisible());
        QVERIFY(WindowHarness::shot(window(), "freshtickets-unreachable"));

        setReachable(true);
        QVERIFY2(listed(kMobile, serviceIds(kMobile), 60000), qPrintable(describe()));
        QVERIFY(message().isEmpty());
        bool asked = false;
        for (const QJsonValue& request : m_service.requests("/v2/issues"))
            asked = asked || request.toObject().value("query").toObject().value("filters").toObject().value("id_project").toString()
                             == QString::number(kMobile);
        QVERIFY(asked);
    }

    // While the live channel is down the refresh button still asks the service, and says so
    // when the service cannot be reached.
    void refreshWhileChannelDown()
    {
        const auto restore = qScopeGuard([this] {
            setReachable(true);
            m_service.refuseSockets(0);
        });
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return form()->currentProjectId() >= 0; }));
        const int project = form()->currentProjectId();
        const QSet<int> before = serviceIds(project);
        QVERIFY2(listed(project, before), qPrintable(describe()));

        QVERIFY(m_service.refuseSockets(503));
        QCOMPARE(m_service.disconnectSockets(), 1);
        QLabel* notice = window()->liveChannelNotice();
        QVERIFY(waitFor([notice] { return notice->isVisible(); }));
        QVERIFY(!window()->socket()->isConnected());
        const int made = changeAtService(project, *before.begin());
        QVERIFY(made > 0);
        const QSet<int> after = serviceIds(project);
        SyncButton* sync = form()->ui().syncLabel;
        QVERIFY(waitFor([this, sync] { return sync->isEnabled() && !form()->ticketsApi()->isBusy(); }, 15000));
        QVERIFY(WindowHarness::shot(window(), "freshtickets-channel-down"));
        QVERIFY(m_service.clearRequests());
        QTest::mouseClick(sync, Qt::LeftButton);
        QVERIFY(waitFor([this] { return !m_service.requests("/v2/issues").isEmpty(); }, 10000));
        QVERIFY2(listed(project, after), qPrintable(describe()));
        QVERIFY(message().isEmpty());

        // The service out of reach as well: the click says so; the list shown stays.
        setReachable(false);
        QVERIFY(waitFor([this, sync] { return sync->isEnabled() && !form()->ticketsApi()->isBusy(); }));
        QTest::mouseClick(sync, Qt::LeftButton);
        QVERIFY2(waitFor([this] { return message().contains("cannot be reached"); }), qPrintable(message()));
        QCOMPARE(message(), QString("The tickets shown may be out of date: the service cannot be reached."));
        QCOMPARE(shownIds(), after);
        QVERIFY(WindowHarness::shot(window(), "freshtickets-refresh-unreachable"));
    }

    // A start whose list requests fail on the way (no answer within the time-out, the
    // connection closed without an answer, a server error) asks again by itself: the service's
    // list replaces the cached one without any live event or click.
    void failedListAskedAgain_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("no answer in time") << "late";
        QTest::newRow("connection closed") << "drop";
        QTest::newRow("server error") << "503";
    }
    void failedListAskedAgain()
    {
        QFETCH(QString, failure);
        // A start that cached the list (of whichever project an earlier case left current).
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return form()->currentProjectId() >= 0; }));
        const int project = form()->currentProjectId();
        const QSet<int> before = serviceIds(project);
        QVERIFY(!before.isEmpty());
        QVERIFY2(listed(project, before), qPrintable(describe()));
        m_harness.close();
        QVERIFY(changeAtService(project, *before.begin()) > 0);
        const QSet<int> after = serviceIds(project);
        QVERIFY(after != before);
        QVERIFY(m_service.clearRequests());

        // More failures than the requests a start sends by itself.
        const QString path = QStringLiteral("/v2/issues");
        const QJsonObject none{{"issues", QJsonArray()}};
        if (failure == "late")
            QVERIFY(m_service.queueReply("GET", path, 200, none, {}, 3 * BaseAPI::defaultTimeoutMs(), 3));
        else if (failure == "drop")
            QVERIFY(m_service.queueDrop("GET", path, 0, 12));
        else
            QVERIFY(m_service.queueReply("GET", path, 503, QJsonObject{{"message", "busy"}}, {}, 0, 3));

        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY2(listed(project, after, 120000), qPrintable(describe()));
        QVERIFY(!form()->isTicketsRetryPending());
        QVERIFY(m_service.requests(path).size() >= 2);
    }

    // The list's status lines stand where the list is: in its view, right under the filters,
    // where the tickets begin, with the tickets shown under them; not at the window's bottom
    // under an empty list.
    void statusLineWhereTheListIs_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("line");
        QTest::newRow("no tickets") << "empty" << "No tickets found";
        QTest::newRow("not loaded") << "unloaded"
                                    << "The tickets are not loaded: the service could not answer (HTTP 500). They show once it answers.";
        QTest::newRow("out of date") << "stale" << "The tickets shown may be out of date: the service could not answer (HTTP 500).";
    }
    void statusLineWhereTheListIs()
    {
        QFETCH(QString, state);
        QFETCH(QString, line);
        const int project = openOnServiceList();
        QVERIFY2(project >= 0, qPrintable(describe()));
        SyncButton* sync = form()->ui().syncLabel;
        QVERIFY(waitFor([sync] { return sync->isEnabled() && !sync->isAnimating(); }));
        // A server error every time: the list is asked again and again, the line stays.
        if (state == "empty")
            QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, QJsonObject{{"issues", QJsonArray()}}));
        else
            QVERIFY(m_service.queueReply("GET", "/v2/issues", 500, QJsonObject{{"message", "no"}}, {}, 0, -1));
        if (state == "unloaded") {
            QVERIFY(forgetCachedLists());
            QVERIFY(clickProject(project == kMobile ? kWebsite : kMobile));
        } else {
            QTest::mouseClick(sync, Qt::LeftButton);
        }
        QVERIFY2(waitFor([this, line] { return message() == line; }), qPrintable(message()));
        QCOMPARE(Globals::instance().tickets()->count() == 0, state != "stale");

        const Ui_MainForm& ui = form()->ui();
        QLabel* label = ui.messageLabel;
        QWidget* viewport = ui.ticketsListView->viewport();
        QVERIFY(label->isVisible());
        const auto global = [](QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); };
        const QRect text = global(label);
        const QRect filters = global(ui.filtersStackedWidget);
        QVERIFY(WindowHarness::shot(window(), QStringLiteral("tickets-status-line-%1").arg(state)));
        const QString where = QStringLiteral("line at %1,%2 %3x%4, filters end at %5, list %6 to %7")
                                  .arg(text.x()).arg(text.y()).arg(text.width()).arg(text.height())
                                  .arg(filters.bottom()).arg(global(viewport).top()).arg(global(viewport).bottom());
        QVERIFY2(global(viewport).contains(text), qPrintable(where));
        QVERIFY2(text.top() > filters.bottom() && text.top() <= filters.bottom() + UiMetrics::size(30), qPrintable(where));
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(where));
        if (state == "stale") {
            // The first ticket's card below the line, once the list has made room for it.
            QVERIFY2(waitFor([&] {
                         const QRect first = ui.ticketsListView->visualRect(form()->ticketsModel()->index(TicketsModel::kPlaceholderRows));
                         return viewport->mapToGlobal(first.topLeft()).y() > global(label).bottom();
                     }),
                     qPrintable(where));
            QVERIFY(WindowHarness::shot(window(), QStringLiteral("tickets-status-line-%1").arg(state)));
        }
    }

    // A request the service says is wrong is not asked again; one it could not answer now is.
    void refusedListNotAskedAgain_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("askedAgain");
        QTest::newRow("bad request") << 400 << false;
        QTest::newRow("not found") << 404 << false;
        QTest::newRow("request time-out") << 408 << true;
        QTest::newRow("too many requests") << 429 << true;
        QTest::newRow("server error") << 500 << true;
    }
    void refusedListNotAskedAgain()
    {
        QFETCH(int, status);
        QFETCH(bool, askedAgain);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return form()->currentProjectId() >= 0; }));
        const int project = form()->currentProjectId();
        const QSet<int> ids = serviceIds(project);
        QVERIFY2(listed(project, ids), qPrintable(describe()));
        SyncButton* sync = form()->ui().syncLabel;
        QVERIFY(waitFor([sync] { return sync->isEnabled() && !sync->isAnimating(); }));

        QVERIFY(m_service.queueReply("GET", "/v2/issues", status, QJsonObject{{"message", "no"}}));
        // Read right after the form took the failure, before any pause could end.
        QObject watch;
        int failures = 0;
        bool pending = false;
        connect(form()->ticketsApi(), &BaseAPI::error, &watch, [this, &failures, &pending] {
            ++failures;
            pending = form()->isTicketsRetryPending();
        });
        QTest::mouseClick(sync, Qt::LeftButton);
        QVERIFY(waitFor([&failures] { return failures >= 1; }));
        QCOMPARE(pending, askedAgain);
        if (askedAgain) {
            QVERIFY(waitFor([this] { return !form()->isTicketsRetryPending(); }));
            QVERIFY2(listed(project, ids), qPrintable(describe()));
        }
        QCOMPARE(failures, 1);
    }
};

TOVI_TEST_MAIN(TestFreshTickets)
#include "tst_freshtickets.moc"
