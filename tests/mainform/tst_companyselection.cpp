#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/AppInitAPI.h"
#include "api/ReconnectBackoff.h"
#include "api/LoginAPI.h"
#include "api/ProjectsAPI.h"
#include "api/TicketsAPI.h"
#include "core/AccessToken.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Project.h"
#include "mainform/MainForm.h"
#include "mainform/ProjectsModel.h"
#include "mainform/ProjectsModelProxy.h"
#include "mainform/TicketCreator.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "shell/TrayController.h"
#include "api/NewEventAPI.h"
#include "api/SocketIO.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ComboBox.h"
#include "widgets/HoveringListView.h"
#include "widgets/JoinProjectNotification.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStandardPaths>

#include <cstdio>
#include <functional>

using tovi::test::waitFor;

namespace {

QJsonObject projectJson(int id, const QString& name, int position)
{
    return QJsonObject{{"id", id}, {"name", name}, {"uid", QStringLiteral("p%1").arg(id)}, {"logo_url", ""},
                       {"position", position}, {"is_active", true}};
}

// Fixed: the per-user cache types of the ticket and assignee filter indexes.
constexpr int kTicketFilterType = 14;
constexpr int kAssigneeFilterType = 15;

} // namespace

// Which company and project become current after each load, how projects shared lately are
// announced, and which choices are kept per company.
class TestCompanySelection : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};

    MainForm* form() { return m_harness.mainForm(); }
    EntityCollectionWithAll* projects() { return Globals::instance().projects(); }
    bool idle()
    {
        return waitFor([this] {
            return form() && !form()->projectsApi()->isBusy() && !form()->ticketsApi()->isBusy();
        });
    }
    bool reloadProjects()
    {
        const int before = m_service.requests("/v2/projects").size();
        form()->updateProjects();
        return waitFor([this, before] { return m_service.requests("/v2/projects").size() > before; }) && idle();
    }
    void openSignedIn()
    {
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        // A project, or all projects for a user whose only project is hidden.
        QVERIFY(waitFor([this] { return form()->currentProjectId() != -2 && !projectsLoading(); }));
        QVERIFY(idle());
    }
    bool projectsLoading() { return m_service.requests("/v2/projects").isEmpty() || form()->projectsApi()->isBusy(); }
    // Picks the company in the companies drop-down.
    void clickCompany(int companyId)
    {
        form()->showCompanyChangeWidget();
        ClickableLabel* label = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = widget->findChild<ClickableLabel*>(QStringLiteral("company_%1").arg(companyId)))
                label = found;
        }
        QVERIFY(label);
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(form()->currentCompanyId(), companyId);
    }
    // Picks the company in the companies drop-down and waits for its projects and its start-up
    // data.
    void switchCompany(int companyId)
    {
        const int lists = m_service.requests("/v2/projects").size();
        clickCompany(companyId);
        QVERIFY(waitFor([this, lists] {
            return m_service.requests("/v2/projects").size() > lists && !m_harness.window()->appInitApi()->isBusy();
        }));
        QVERIFY(idle());
    }
    // Signs in as another user of the demo data, through the sign-in request, as a fresh start.
    void signInAs(const QString& email, const QString& password)
    {
        QVERIFY(m_harness.reset(false));
        LoginAPI login;
        QSignalSpy done(&login, &LoginAPI::finished);
        enqueueApiRequest(&login, email, password);
        QVERIFY(done.wait(5000));
        QSettings().setValue("Authentication/last_email", email);
    }
    // The projects in the projects column (the entry for all projects aside).
    QSet<int> shownProjectIds()
    {
        QSet<int> ids;
        QAbstractItemModel* shown = form()->ui().projectsListView->model();
        for (int row = 0; row < shown->rowCount(); ++row) {
            auto* project = shown->index(row, 0).data(ProjectsModel::ProjectRole).value<Project*>();
            if (project && project->id() != -1)
                ids.insert(project->id());
        }
        return ids;
    }
    // While `watch` lives, notes in `seen` each change of the projects column that leaves Acme
    // current with a project of `left` shown; returns the check, for other moments.
    std::function<void()> watchForCompanyLeft(QObject* watch, const QSet<int>& left, QStringList* seen)
    {
        const auto look = [this, left, seen] {
            if (form()->currentCompanyId() == 2 && shownProjectIds().intersects(left))
                *seen << QStringLiteral("projects of the company left shown");
        };
        connect(form()->projectsModel(), &QAbstractItemModel::modelReset, watch, look);
        connect(form()->projectsModel(), &QAbstractItemModel::rowsInserted, watch, look);
        return look;
    }
    // The program's requests and its live channel find nobody, or the service again.
    void setReachable(bool reachable)
    {
        const QString dead = QStringLiteral("127.0.0.1:%1").arg(tovi::test::closedPort());
        setApiUrl(reachable ? m_service.apiUrl() : "https://" + dead + "/v2");
        setSocketUrl(reachable ? m_service.socketUrl() : "wss://" + dead);
    }
    // The projects whose tickets the program asked for since the service last forgot its
    // requests.
    QSet<int> projectsOfListRequests()
    {
        QSet<int> ids;
        for (const QJsonValue& request : m_service.requests("/v2/issues")) {
            const QJsonObject filters = request.toObject().value("query").toObject().value("filters").toObject();
            if (filters.contains("id_project"))
                ids.insert(filters.value("id_project").toString().toInt());
        }
        return ids;
    }
    QVariantMap companyProjects(const QString& email = LocalService::demoEmail())
    {
        QSettings settings;
        settings.beginGroup(email);
        return settings.value("CompanyProjects").toMap();
    }

private slots:
    void initTestCase() { QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString())); }

    void init()
    {
        QVERIFY(m_harness.reset(true));
        QSettings().remove(LocalService::demoEmail());
        // Every case starts without a per-user cache.
        CacheStorage::instance().init();
        for (int type = 0; type < 20; ++type) {
            QSqlQuery query(CacheStorage::instance().database);
            query.exec(QStringLiteral("DELETE FROM cache WHERE type = %1").arg(type));
        }
        CacheStorage::instance().close();
    }

    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
    }
    void cleanupTestCase() { m_harness.stop(); }

    // A first sign-in lists all projects and then presses the first project row; a reload
    // keeps the user's project while it exists, and falls back to the first one otherwise.
    void firstSignInAndReloads()
    {
        openSignedIn();
        QCOMPARE(form()->currentProjectId(), 11);
        QCOMPARE(Globals::instance().options()->companyUid(), "tovi-demo");

        form()->setCurrentProjectInGui(12);
        QVERIFY(reloadProjects());
        QCOMPARE(form()->currentProjectId(), 12);

        const QJsonArray without12{projectJson(11, "Website relaunch", 1), projectJson(14, "Support desk", 4)};
        QVERIFY(m_service.queueReply("GET", "/v2/projects", 200, QJsonObject{{"projects", without12}}));
        QVERIFY(reloadProjects());
        QCOMPARE(form()->currentProjectId(), 11);
        QCOMPARE(projects()->currentId(), 11);
    }

    // Projects added on the service since the last load: the first becomes current; in a
    // company of someone else, for a member who is not an owner, the notice names them until it
    // is confirmed.
    void newProjectsAnnounced_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("companyId");
        QTest::addColumn<bool>("announced");
        QTest::newRow("member, not owner") << "quinn@tovi.test" << "q\"uote\\back\\\"slash" << 3 << true;
        QTest::newRow("owner") << "demo@tovi.test" << "demo-password" << 1 << false;
    }

    void newProjectsAnnounced()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, companyId);
        QFETCH(bool, announced);
        signInAs(email, password);
        QSettings().remove(email);
        openSignedIn();
        QCOMPARE(form()->currentCompanyId(), companyId);
        QJsonArray list;
        int position = 1;
        for (const EntityBase* entity : projects()->list()) {
            if (entity->id() != -1)
                list.append(projectJson(entity->id(), static_cast<const Project*>(entity)->name(), position++));
        }
        list.append(projectJson(91, "Spring campaign", 20));
        list.append(projectJson(92, "Autumn campaign", 21));
        QVERIFY(m_service.queueReply("GET", "/v2/projects", 200, QJsonObject{{"projects", list}}));
        QVERIFY(reloadProjects());

        QCOMPARE(form()->currentProjectId(), 91);
        QStackedWidget* stack = form()->ui().ticketsStackedWidget;
        const QString key = QString::number(companyId);
        if (!announced) {
            QVERIFY(stack->currentWidget() != form()->ui().joinProjectNotificationPage);
            QVERIFY(!companyProjects(email).contains(key));
            return;
        }
        QCOMPARE(stack->currentWidget(), form()->ui().joinProjectNotificationPage);
        QCOMPARE(companyProjects(email).value(key).toList(), (QVariantList{91, 92}));
        QLabel* label = form()->ui().joinProject->findChild<QLabel*>("label");
        QVERIFY(label);
        QVERIFY2(label->text().contains("Spring campaign, Autumn campaign") && label->text().contains("Northwind Labs"),
                 qPrintable(label->text()));
        QVERIFY(form()->ui().joinProject->isVisible());
        QVERIFY(WindowHarness::shot(m_harness.window(), "mainform-join-notice"));

        emit form()->ui().joinProject->clicked();
        QCOMPARE(stack->currentWidget(), form()->ui().ticketsListPage);
        QVERIFY(!QSettings().contains(email + "/CompanyProjects"));
    }

    // A cached list as long as the reply is no sign of new projects, even with other ids.
    void sameSizeIsNoNews()
    {
        openSignedIn();
        switchCompany(2);
        QVERIFY(m_service.queueReply("GET", "/v2/projects", 200,
                                     QJsonObject{{"projects", QJsonArray{projectJson(95, "Other", 1)}}}));
        QVERIFY(reloadProjects());
        QVERIFY(form()->ui().ticketsStackedWidget->currentWidget() != form()->ui().joinProjectNotificationPage);
        QCOMPARE(form()->currentProjectId(), 95);
    }

    // The plus entry unfolds the hidden projects and keeps the current project.
    void hiddenProjectsUnfold()
    {
        openSignedIn();
        switchCompany(4);
        ProjectsModel* model = form()->projectsModel();
        QVERIFY(waitFor([this] { return form()->currentProjectId() == 41 || form()->currentProjectId() == 43; }));
        const int current = form()->currentProjectId();
        QCOMPARE(model->hiddenCount(), 1);
        QVERIFY(!model->allProjectsShown());
        QAbstractItemModel* shown = form()->ui().projectsListView->model();
        QModelIndex plus;
        for (int row = 0; row < shown->rowCount(); ++row) {
            if (!shown->index(row, 0).data(ProjectsModel::ProjectRole).value<Project*>())
                plus = shown->index(row, 0);
        }
        QVERIFY(plus.isValid());
        // The column paints with the plus entry in it.
        form()->ui().projectsListView->repaint();
        emit form()->ui().projectsListView->pressed(plus);
        QVERIFY(model->allProjectsShown());
        QCOMPARE(form()->currentProjectId(), current);
    }

    // A user in two companies without any project: one switch to the other company, then
    // the form stays; the start-up data and the projects are asked for twice, not forever.
    void twoCompaniesWithoutProjects()
    {
        signInAs("sam@tovi.test", "sam-password");
        QVERIFY(m_service.clearRequests());
        m_harness.open();
        QVERIFY(waitFor([this] { return form() && m_harness.window()->socket()->isConnected(); }));
        QVERIFY(waitFor([this] {
            return m_service.requests("/v2/projects").size() >= 2 && m_service.requests("/v2/auth/init").size() >= 2;
        }));
        QVERIFY(idle());
        // Nothing more goes out.
        QVERIFY(!waitFor([this] { return m_service.requests("/v2/projects").size() > 2; }, 1500));
        QCOMPARE(m_service.requests("/v2/auth/init").size(), 2);
        QCOMPARE(m_service.requests("/v2/projects").size(), 2);
        QCOMPARE(form()->currentCompanyId(), 6);
    }

    // A member of two companies whose current one lost its projects is sent to the other one,
    // but never while the work timer runs.
    void projectsGoneInOneOfTwo_data()
    {
        QTest::addColumn<bool>("tracking");
        QTest::addColumn<int>("company");
        QTest::newRow("idle") << false << 3;
        QTest::newRow("timer running") << true << 1;
    }

    void projectsGoneInOneOfTwo()
    {
        QFETCH(bool, tracking);
        QFETCH(int, company);
        // Mira: a coder of the demo company and the owner of Northwind Labs.
        const QString email = QStringLiteral("mira@tovi.test");
        const QString token = m_service.tokenFor(2);
        QVERIFY(!token.isEmpty());
        // Her cache file would bring back the company of the previous row.
        const QString cacheFile = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/"
            + CacheStorage::fileNameForEmail(email);
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(cacheFile + suffix);
        Globals::instance().options()->token()->setValue(token);
        QSettings settings;
        settings.setValue("Authentication/last_email", email);
        settings.setValue(email + "/agreeToScreenshot", true);
        openSignedIn();
        QCOMPARE(Globals::instance().companies()->count(), 2);
        QCOMPARE(form()->currentCompanyId(), 1);
        QVERIFY(waitFor([] { return Globals::instance().tickets()->count() > 0; }));
        if (tracking) {
            form()->onEnterTicketComments(Globals::instance().tickets()->idAt(0));
            form()->startStopTimer();
        }
        QCOMPARE(form()->isTimerRunning(), tracking);

        const int inits = m_service.requests("/v2/auth/init").size();
        QVERIFY(m_service.queueReply("GET", "/v2/projects", 200, QJsonObject{{"projects", QJsonArray{}}}));
        QVERIFY(reloadProjects());
        const auto initAsked = [this, inits] { return m_service.requests("/v2/auth/init").size() > inits; };
        if (tracking)
            QVERIFY(!waitFor(initAsked, 1500));
        else
            QVERIFY(waitFor(initAsked));
        QVERIFY(waitFor([this] { return !m_harness.window()->appInitApi()->isBusy(); }));
        QVERIFY(idle());
        QCOMPARE(form()->currentCompanyId(), company);
        QCOMPARE(form()->isTimerRunning(), tracking);
        if (tracking)
            form()->startStopTimer();
        settings.remove(email);
    }

    // After a switch the live channel is the new company's within moments: a comment there
    // reaches the program and the badge counts it; a comment in the company left is not told to
    // the program, and reloads nothing.
    void liveChannelFollowsCompany()
    {
        openSignedIn();
        const auto channelUids = [this] {
            QStringList uids;
            for (const QJsonValue& socket : m_service.sockets())
                uids << socket.toObject().value("query").toObject().value("uid").toString();
            return uids;
        };
        QCOMPARE(channelUids(), QStringList{"tovi-demo"});
        MainWindow* window = m_harness.window();
        auto* counts = window->findChild<NewEventAPI*>();
        QVERIFY(counts);
        QVERIFY(waitFor([counts] { return !counts->isBusy(); }));

        QElapsedTimer sinceSwitch;
        sinceSwitch.start();
        switchCompany(2);
        QVERIFY(waitFor([&channelUids] { return channelUids() == QStringList{"acme-studio"}; }, 10000));
        std::printf("the live channel was the new company's %lld ms after the switch\n", sinceSwitch.elapsed());
        QVERIFY(waitFor([window, counts] { return window->socket()->isConnected() && !counts->isBusy(); }));
        QVERIFY(idle());
        // Acme's ticket 201 has two unread events of the demo user.
        QVERIFY(waitFor([window] { return window->tray()->notificationCount() == 2; }));

        bool ok = false;
        const QJsonDocument acme = m_service.control(
            "POST", "/comments", QJsonDocument(QJsonObject{{"id_issue", 201}, {"id_user", 3}, {"text", "<div>In Acme</div>"}}),
            {}, &ok);
        QVERIFY(ok);
        QCOMPARE(acme.object().value("told").toInt(), 1);
        QVERIFY(waitFor([window] { return window->tray()->notificationCount() == 3; }));
        QVERIFY(waitFor([this, counts] { return !counts->isBusy() && !form()->isRefreshPending(); }));
        QVERIFY(idle());

        QVERIFY(m_service.clearRequests());
        const QJsonDocument demo = m_service.control(
            "POST", "/comments", QJsonDocument(QJsonObject{{"id_issue", 101}, {"id_user", 2}, {"text", "<div>In Tovi Demo</div>"}}),
            {}, &ok);
        QVERIFY(ok);
        QCOMPARE(demo.object().value("told").toInt(), 0);
        QVERIFY(!waitFor([this] { return form()->isRefreshPending() || !m_service.requests().isEmpty(); }, 1500));
        QCOMPARE(window->tray()->notificationCount(), 3);
        QCOMPARE(form()->currentCompanyId(), 2);
    }

    // A switch to a company whose projects were neither cached nor loaded yet: the projects
    // column shows none of the company left but says why it is empty, and fills once the
    // service answers; the tickets list and the ticket creator offer no project of the company
    // left meanwhile.
    void uncachedCompanyShowsNoOtherProjects_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("service slow") << true;
        QTest::newRow("service unreachable") << false;
    }

    void uncachedCompanyShowsNoOtherProjects()
    {
        QFETCH(bool, reachable);
        SocketIO::setDefaultBackoff(ReconnectBackoff::Times{200, 1000, 1000, 60000});
        const auto restore = qScopeGuard([this] {
            setReachable(true);
            SocketIO::setDefaultBackoff(ReconnectBackoff::Times());
        });
        openSignedIn();
        const QSet<int> left = shownProjectIds();
        QVERIFY(left.contains(11) && left.contains(12));

        SocketIO* socket = m_harness.window()->socket();
        if (reachable) {
            // Acme's projects come late.
            const QJsonArray acme{projectJson(21, "Brand book", 1)};
            QVERIFY(m_service.queueReply("GET", "/v2/projects", 200, QJsonObject{{"projects", acme}}, {}, 3500));
        } else {
            setReachable(false);
            QCOMPARE(m_service.disconnectSockets(), 1);
            QVERIFY(waitFor([socket] { return !socket->isConnected(); }));
        }
        QVERIFY(m_service.clearRequests());
        QObject watch;
        QStringList seen;
        const auto look = watchForCompanyLeft(&watch, left, &seen);

        clickCompany(2);
        look();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(", ")));
        QCOMPARE(shownProjectIds(), QSet<int>());
        QCOMPARE(form()->currentProjectId(), -1);
        TicketCreator* creator = Globals::instance().ticketCreator();
        QVERIFY(creator);
        QVERIFY(!creator->isVisible() || !left.contains(creator->projectId()));
        auto* notice = form()->findChild<QLabel*>("projectsNotice");
        QVERIFY(notice);
        const QString why = reachable ? QStringLiteral("Projects not loaded yet")
                                      : QStringLiteral("Projects not loaded: the service cannot be reached");
        QVERIFY2(waitFor([notice, &why] { return notice->text() == why; }, 20000), qPrintable(notice->text()));
        QVERIFY(notice->isVisible());
        QVERIFY(notice->geometry().top() >= form()->ui().projectsListView->visualRect(
                    form()->ui().projectsListView->model()->index(0, 0)).bottom());
        QVERIFY(notice->parentWidget()->rect().contains(notice->geometry()));
        QVERIFY(WindowHarness::shot(m_harness.window(), reachable ? "companyselection-projects-not-loaded"
                                                                  : "companyselection-projects-unreachable"));

        if (!reachable)
            setReachable(true);
        QVERIFY2(waitFor([this] { return shownProjectIds() == QSet<int>{21} && form()->currentProjectId() == 21; }),
                 qPrintable(QString::number(form()->currentProjectId())));
        QVERIFY(!notice->isVisible());
        QVERIFY(idle());
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(", ")));
        QVERIFY(!projectsOfListRequests().intersects(left));
        QVERIFY(!creator->isVisible() || creator->projectId() == 21);
    }

    // Projects of the company left, on their way at the switch, never fill the new company's
    // column.
    void reloadOfCompanyLeftNotShown()
    {
        openSignedIn();
        const QSet<int> left = shownProjectIds();
        QVERIFY(left.contains(11));
        QJsonArray list;
        for (const EntityBase* entity : projects()->list()) {
            if (entity->id() != -1)
                list.append(projectJson(entity->id(), static_cast<const Project*>(entity)->name(),
                                        static_cast<const Project*>(entity)->position()));
        }
        // The service tells of a change in the projects; their reload answers late.
        QVERIFY(m_service.queueReply("GET", "/v2/projects", 200, QJsonObject{{"projects", list}}, {}, 2500));
        QVERIFY(!form()->projectsApi()->isBusy());
        QCOMPARE(m_service.emitEvent("project_changed", QJsonObject{{"id_project", 11}}), 1);
        QVERIFY(waitFor([this] { return form()->projectsApi()->isBusy(); }));

        QObject watch;
        QStringList seen;
        watchForCompanyLeft(&watch, left, &seen);
        clickCompany(2);
        QVERIFY(waitFor([this] { return shownProjectIds() == QSet<int>{21}; }));
        QVERIFY(idle());
        // The late answer would have come by now.
        QVERIFY(!waitFor([&seen] { return !seen.isEmpty(); }, 3500));
        QCOMPARE(shownProjectIds(), QSet<int>{21});
        QCOMPARE(form()->currentCompanyId(), 2);
        QCOMPARE(form()->currentProjectId(), 21);
    }

    // Stored filter choices the combos cannot show give way to the defaults.
    void storedFilterIndexes_data()
    {
        QTest::addColumn<QVariant>("ticketFilter");
        QTest::addColumn<QVariant>("assigneeFilter");
        QTest::addColumn<int>("ticketIndex");
        QTest::addColumn<int>("assigneeIndex");
        QTest::newRow("none stored") << QVariant() << QVariant() << 1 << 0;
        QTest::newRow("stored") << QVariant(2) << QVariant(1) << 2 << 1;
        QTest::newRow("past the end") << QVariant(7) << QVariant(2) << 1 << 0;
        QTest::newRow("negative") << QVariant(-1) << QVariant(-3) << 1 << 0;
        QTest::newRow("not a number") << QVariant("closed") << QVariant("me") << 1 << 0;
    }

    void storedFilterIndexes()
    {
        QFETCH(QVariant, ticketFilter);
        QFETCH(QVariant, assigneeFilter);
        QFETCH(int, ticketIndex);
        QFETCH(int, assigneeIndex);
        openSignedIn();
        m_harness.close();
        CacheStorage::instance().init();
        if (ticketFilter.isValid())
            CacheStorage::instance().save(kTicketFilterType, ticketFilter, "1");
        if (assigneeFilter.isValid())
            CacheStorage::instance().save(kAssigneeFilterType, assigneeFilter, "1");
        CacheStorage::instance().close();

        openSignedIn();
        QCOMPARE(form()->ui().ticketFilter->currentIndex(), ticketIndex);
        QCOMPARE(form()->ui().assigneeFilter->currentIndex(), assigneeIndex);
    }
};

TOVI_TEST_MAIN(TestCompanySelection)
#include "tst_companyselection.moc"
