#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/AppInitAPI.h"
#include "api/BaseAPI.h"
#include "api/ProjectsAPI.h"
#include "api/TicketsAPI.h"
#include "api/TicketInfoAPI.h"
#include "capture_frame/CacheManager.h"
#include "capture_frame/ImagesProp.h"
#include "core/AccessToken.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Logging.h"
#include "core/Options.h"
#include "core/TrayActions.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Project.h"
#include "entities/Ticket.h"
#include "entities/User.h"
#include "mainform/MainForm.h"
#include "mainform/ProjectsModel.h"
#include "mainform/Ui_MainForm.h"
#include "shell/LoginForm.h"
#include "shell/MainWindow.h"
#include "shell/Ui_LoginForm.h"
#include "widgets/ButtonLabel.h"
#include "widgets/LineEditNote.h"
#include "shell/Ui_MainWindow.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/Task.h"
#include "timetracking/TimeManager.h"

#include <QAction>
#include <QImage>
#include <QJsonDocument>
#include <QMap>
#include <QLabel>
#include <QPixmap>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlQuery>
#include <QStackedWidget>

using tovi::test::waitFor;

namespace {

int countIn(const QByteArray& text, const QByteArray& needle)
{
    int count = 0;
    for (int at = text.indexOf(needle); at != -1; at = text.indexOf(needle, at + 1))
        ++count;
    return count;
}

// Fixed: the per-user cache's type of the screenshot list, and the demo account's id, which
// keys that user's list.
constexpr int kScreenshotsType = CacheStorage::ScreenshotsCacheType;
const QString kDemoUserKey = QStringLiteral("1");

QPixmap screenshotPicture(int shade)
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(qRgb(shade, 255 - shade, 60));
    return QPixmap::fromImage(image);
}

// The names and the top-left red values of a stored screenshot list, (ImagesProp, pixmap) pairs.
QStringList describeScreenshots(const QVariantList& list)
{
    QStringList entries;
    for (int i = 0; i + 1 < list.size(); i += 2) {
        const QPixmap picture = list.at(i + 1).value<QPixmap>();
        entries << QStringLiteral("%1:%2").arg(list.at(i).value<ImagesProp>().name)
                       .arg(picture.isNull() ? -1 : qRed(picture.toImage().pixel(0, 0)));
    }
    return entries;
}

} // namespace

// A signed-in session from the stored token: what the per-user cache shows before the service
// answers, which init failures keep the user signed in, and a sign-out that a burst of 401s
// starts, idle or while tracking, from objects of the forms themselves.
class TestSession : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};

    MainWindow* window() { return m_harness.window(); }
    MainForm* form() { return m_harness.mainForm(); }
    QWidget* currentPage() { return window()->ui().stackedWidget->currentWidget(); }
    EntityCollection* tickets() { return Globals::instance().tickets(); }
    QStringList projectNames()
    {
        QStringList names;
        for (const EntityBase* entity : Globals::instance().projects()->list()) {
            if (entity->id() != -1)
                names << static_cast<const Project*>(entity)->name();
        }
        return names;
    }
    QList<int> ticketIds()
    {
        QList<int> ids;
        for (const EntityBase* entity : tickets()->list())
            ids << entity->id();
        return ids;
    }
    // Signs in from the stored token and waits until the first project's tickets are listed,
    // then closes the window, which writes the per-user cache.
    void fillCache()
    {
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return form()->currentProjectId() == 11 && !form()->ticketsApi()->isBusy()
                                        && tickets()->count() == 2; }));
        m_harness.close();
    }
    // The user's screenshot list, as the screenshot cache keeps it, into the user's cache file;
    // its description.
    static QStringList storeScreenshots()
    {
        CacheStorage::instance().init();
        const QDateTime taken(QDate(2024, 5, 6), QTime(7, 15));
        const QVariantList screenshots{QVariant::fromValue(ImagesProp{QStringLiteral("501"), QStringLiteral("Tovi"), taken}),
                                       QVariant::fromValue(screenshotPicture(20)),
                                       QVariant::fromValue(ImagesProp{QStringLiteral("502"), QStringLiteral("Tovi"), taken}),
                                       QVariant::fromValue(screenshotPicture(40))};
        CacheStorage::instance().syncWrites = true;
        CacheStorage::instance().save(kScreenshotsType, screenshots, kDemoUserKey);
        CacheStorage::instance().syncWrites = false;
        CacheStorage::instance().close();
        return {QStringLiteral("501:20"), QStringLiteral("502:40")};
    }
    bool waitAuthorizedMainForm()
    {
        return waitFor([this] { return form() && window()->isAuthorized() && currentPage() == form(); });
    }

private slots:
    void initTestCase() { QVERIFY2(m_harness.start(2000), qPrintable(m_harness.errorString())); }

    void init()
    {
        QVERIFY(m_harness.reset(true));
        QSettings settings;
        settings.beginGroup(LocalService::demoEmail());
        settings.setValue("agreeToScreenshot", true);
        settings.endGroup();
    }

    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
    }
    void cleanupTestCase() { m_harness.stop(); }

    // The cached projects and tickets are on screen while the service still works on the
    // lists, and stay when it fails them.
    void cachedDataBeforeDelayedReplies()
    {
        fillCache();
        const QStringList cachedProjects{"Website relaunch", "Mobile app", "Support desk"};
        const QList<int> cachedTickets{101, 102};

        // Replies held long enough that a slow machine still finds the requests open when the
        // form shows; the requests wait for them.
        BaseAPI::setDefaultTimeoutMs(8000);
        const auto restoreTimeout = qScopeGuard([] { BaseAPI::setDefaultTimeoutMs(2000); });
        QVERIFY(m_service.queueReply("GET", "/v2/projects", 500, QJsonObject{{"message", "busy"}}, {}, 4000));
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 500, QJsonObject{{"message", "busy"}}, {}, 4000, 3));
        m_harness.open();
        QVERIFY(waitAuthorizedMainForm());
        QVERIFY(form()->projectsApi()->isBusy() || form()->ticketsApi()->isBusy());
        QCOMPARE(projectNames(), cachedProjects);
        QCOMPARE(form()->currentProjectId(), 11);
        QCOMPARE(ticketIds(), cachedTickets);
        QCOMPARE(form()->ui().messageLabel->text(), QString());
        QVERIFY(WindowHarness::shot(window(), "session-cached"));

        QVERIFY(waitFor([this] { return m_service.requests("/v2/issues").size() >= 1 && !form()->ticketsApi()->isBusy()
                                        && !form()->projectsApi()->isBusy(); }));
        QCOMPARE(projectNames(), cachedProjects);
        QCOMPARE(ticketIds(), cachedTickets);
    }

    // A sign-in asks for each list and counter once: the same request (path and query) does not
    // go out twice while the window settles.
    void signInSendsEachRequestOnce_data()
    {
        QTest::addColumn<bool>("throughForm");
        QTest::newRow("stored token") << false;
        QTest::newRow("sign-in form") << true;
    }

    void signInSendsEachRequestOnce()
    {
        QFETCH(bool, throughForm);
        if (throughForm)
            QVERIFY(m_harness.reset(false));
        m_harness.open();
        if (throughForm) {
            QVERIFY(m_harness.waitLoginPage());
            m_service.clearRequests();
            const Ui_LoginForm& ui = window()->loginForm()->ui();
            ui.emailLineEdit->setText(LocalService::demoEmail());
            ui.passwordLineEdit->setText(LocalService::demoPassword());
            QTest::mouseClick(ui.loginButton, Qt::LeftButton);
        }
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return form()->currentProjectId() == 11 && !form()->ticketsApi()->isBusy(); }));
        // Whatever the sign-in starts late has gone out by now.
        QTest::qWait(1500);
        QMap<QString, int> sent;
        for (const QJsonValue& value : m_service.requests()) {
            const QJsonObject request = value.toObject();
            const QString key = request.value("method").toString() + QLatin1Char(' ') + request.value("path").toString()
                                + QLatin1Char('?') + QString::fromUtf8(QJsonDocument(request.value("query").toObject()).toJson(QJsonDocument::Compact));
            ++sent[key];
        }
        QStringList repeated;
        for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
            if (it.value() > 1)
                repeated << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
        }
        QVERIFY2(repeated.isEmpty(), qPrintable(repeated.join(QStringLiteral("\n"))));
    }

    // Init failures: an answer that says nothing of the token (a server or gateway failure, a
    // time-out) keeps the user on the cached main form; a refusal (403) shows the sign-in page.
    void initFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("signedIn");
        for (int status : {500, 502, 503, 504, 408})
            QTest::addRow("%d", status) << status << 0 << true;
        QTest::newRow("time-out") << 200 << 4000 << true;
        QTest::newRow("403") << 403 << 0 << false;
    }

    void initFailure()
    {
        QFETCH(int, status);
        QFETCH(int, delayMs);
        QFETCH(bool, signedIn);
        fillCache();

        QVERIFY(m_service.queueReply("GET", "/v2/auth/init", status, QJsonObject{{"message", "no"}}, {}, delayMs));
        m_harness.open();
        if (signedIn) {
            QVERIFY(waitAuthorizedMainForm());
            QCOMPARE(projectNames(), QStringList({"Website relaunch", "Mobile app", "Support desk"}));
            QCOMPARE(Globals::instance().options()->token()->value(), LocalService::demoToken());
            QCOMPARE(Globals::instance().options()->companyUid(), "tovi-demo");
        } else {
            QVERIFY(m_harness.waitLoginPage());
            QVERIFY(!window()->isAuthorized());
            QVERIFY(!form());
        }
    }

    // Three requests answered 401 at once, two of them owned by the main form: one sign-out,
    // which does not write the emptied screenshot list over the user's, stops a running timer
    // the way the user would and leaves nothing of the session behind.
    void unauthorizedBurstSignsOutOnce_data()
    {
        QTest::addColumn<bool>("tracking");
        QTest::newRow("idle") << false;
        QTest::newRow("while tracking") << true;
    }

    void unauthorizedBurstSignsOutOnce()
    {
        QFETCH(bool, tracking);
        const QStringList expected = storeScreenshots();

        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        // The sign-in brought the list back.
        QVERIFY(Globals::instance().cacheManager()->isLoaded());
        QStringList loaded;
        for (const CachedImage& entry : Globals::instance().cacheManager()->images())
            loaded << QStringLiteral("%1:%2").arg(entry.name).arg(qRed(entry.pixmap.toImage().pixel(0, 0)));
        QCOMPARE(loaded, expected);
        QVERIFY(waitFor([this] { return form()->currentProjectId() == 11 && !form()->ticketsApi()->isBusy(); }));
        TimeManager* timer = form()->timeManager();
        if (tracking) {
            form()->onEnterTicketComments(101);
            QVERIFY(form()->currentTaskBar()->currentTask());
            form()->startStopTimer();
            QVERIFY(timer->isRunning());
            QVERIFY(waitFor([this] { return m_service.requests("/v2/timers").size() == 1; }));
            QVERIFY(window()->floatingBar()->isVisible());
        }
        const int logoutsBefore = countIn(tovi::test::readFile(logFilePath()), "MainWindow::onLogout");
        QPointer<MainForm> oldForm = form();

        for (const QString& path : {QStringLiteral("/v2/projects"), QStringLiteral("/v2/issues"), QStringLiteral("/v2/auth/init")})
            QVERIFY(m_service.queueReply("GET", path, 401, QJsonObject{{"name", "Unauthorized"}}));
        form()->updateProjects();
        form()->updateTickets();
        enqueueApiRequest(window()->appInitApi());

        QVERIFY(m_harness.waitLoginPage());
        QVERIFY(waitFor([&oldForm] { return oldForm.isNull(); }));
        // All three answered before the check.
        QVERIFY(waitFor([this] { return m_service.requests("/v2/auth/init").size() >= 1; }));
        WindowHarness::flushDeletes();
        const QByteArray log = tovi::test::readFile(logFilePath());
        QCOMPARE(countIn(log, "MainWindow::onLogout") - logoutsBefore, 1);

        Globals& globals = Globals::instance();
        QVERIFY(!globals.isTimerStarted());
        QVERIFY(!window()->floatingBar()->isVisible());
        QVERIFY(globals.trayActions()->startStopAction()->text().startsWith("Start tracking"));
        QVERIFY(!globals.trayActions()->startStopAction()->isEnabled());
        QVERIFY(globals.options()->token()->value().isEmpty());
        QCOMPARE(globals.companies()->count(), 0);
        QCOMPARE(globals.projects()->count(), 1);
        QCOMPARE(globals.tickets()->count(), 0);
        QCOMPARE(globals.options()->companyUid(), QString());
        QCOMPARE(globals.options()->user()->id(), -1);
        QVERIFY(waitFor([this] { return m_service.sockets().isEmpty(); }));

        // The screenshot list is the user's, not an empty one.
        QVERIFY(!globals.cacheManager()->isLoaded());
        QCOMPARE(globals.cacheManager()->count(), 0);
        // Written at once from the sign-out on: the file may close right after it.
        QVERIFY(CacheStorage::instance().syncWrites);
        CacheStorage::instance().init();
        QCOMPARE(describeScreenshots(CacheStorage::instance().getData(kScreenshotsType, kDemoUserKey).toList()), expected);
        CacheStorage::instance().close();

        // A sign-in afterwards brings a fresh session.
        m_harness.reset(true);
        window()->initAppFromApi();
        QVERIFY(m_harness.waitSignedIn());
    }

    // A request of the ended session refused after the user signed in again (a reply still on
    // its way through the sign-out) leaves the new session alone; a refusal of the new
    // session's own request still signs out.
    void earlierSessionsRefusalKeepsNewSession()
    {
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        // A request nothing else of the session sends.
        QVERIFY(m_service.queueReply("GET", "/v2/issues/view", 401, QJsonObject{{"name", "Unauthorized"}}, {}, 2500));
        auto* late = new TicketInfoAPI(window());
        late->setParams(1);
        late->setTimeoutMs(30000);
        enqueueApiRequest(late);
        QVERIFY(waitFor([this] { return m_service.requests("/v2/issues/view").size() == 1; }));

        Globals::instance().trayActions()->logoutAction()->trigger();
        QVERIFY(m_harness.waitLoginPage());
        const Ui_LoginForm& login = window()->loginForm()->ui();
        login.emailLineEdit->setText(LocalService::demoEmail());
        login.passwordLineEdit->setText(LocalService::demoPassword());
        QTest::mouseClick(login.loginButton, Qt::LeftButton);
        QVERIFY(m_harness.waitSignedIn());

        QVERIFY(waitFor([late] { return late->statusCode() == 401; }, 10000));
        QTest::qWait(200);
        QVERIFY(window()->isAuthorized());
        QCOMPARE(window()->ui().stackedWidget->currentWidget(), form());
        QVERIFY(tovi::test::readFile(logFilePath()).contains("TicketInfoAPI : refusal of an earlier session's request"));

        QVERIFY(m_service.queueReply("GET", "/v2/issues/view", 401, QJsonObject{{"name", "Unauthorized"}}));
        enqueueApiRequest(late);
        QVERIFY(m_harness.waitLoginPage());
        QVERIFY(!window()->isAuthorized());
    }

    // A stored token refused at the next start signs out before the screenshot list was
    // loaded: the user's cache file keeps the list and gets no other one.
    void signOutBeforeScreenshotsLoaded()
    {
        const QStringList expected = storeScreenshots();
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(Globals::instance().cacheManager()->isLoaded());
        window()->onLogout();
        QVERIFY(m_harness.waitLoginPage());
        WindowHarness::flushDeletes();

        QVERIFY(m_harness.reset(true));
        const int logoutsBefore = countIn(tovi::test::readFile(logFilePath()), "MainWindow::onLogout");
        QVERIFY(m_service.queueReply("GET", "/v2/auth/init", 401, QJsonObject{{"name", "Unauthorized"}}));
        window()->initAppFromApi();
        QVERIFY(waitFor([logoutsBefore] {
            return countIn(tovi::test::readFile(logFilePath()), "MainWindow::onLogout") > logoutsBefore;
        }));
        QVERIFY(m_harness.waitLoginPage());
        QVERIFY(!form());
        QVERIFY(!Globals::instance().cacheManager()->isLoaded());

        CacheStorage& storage = CacheStorage::instance();
        storage.init();
        const auto closeStorage = qScopeGuard([&storage] { storage.close(); });
        QSqlQuery query(storage.database);
        QVERIFY(query.exec(QStringLiteral("SELECT mykey FROM cache WHERE type = %1").arg(kScreenshotsType)));
        QStringList keys;
        while (query.next())
            keys << query.value(0).toString();
        QCOMPARE(keys, QStringList{kDemoUserKey});
        QCOMPARE(describeScreenshots(storage.getData(kScreenshotsType, kDemoUserKey).toList()), expected);
    }
};

TOVI_TEST_MAIN(TestSession)
#include "tst_session.moc"
