#include "TestSupport.h"
#include "MemoryKeychain.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "api/AppInitAPI.h"
#include "api/ForgotPasswordAPI.h"
#include "api/LoginAPI.h"
#include "api/UsersProfileAPI.h"
#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "entities/Company.h"
#include "entities/EntityCollection.h"
#include "entities/User.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>

#include <memory>

namespace {

QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_log.append(message);
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_previousHandler(type, context, message);
}

bool logContains(const QString& text)
{
    for (const QString& line : qAsConst(g_log)) {
        if (line.contains(text))
            return true;
    }
    return false;
}


using Outcome = RequestOutcome;

// The password of the service's demo user that holds a double quote and backslashes.
const QString kQuotePassword = QStringLiteral("q\"uote\\back\\\"slash");

QJsonObject companyJson(int id, const QString& uid)
{
    return QJsonObject{{"id", id}, {"uid", uid}, {"name", "Company " + uid}, {"screens_quality", "hd"}};
}

QJsonArray companiesJson(const QList<int>& ids)
{
    QJsonArray array;
    for (int id : ids)
        array.append(companyJson(id, QStringLiteral("c%1").arg(id)));
    return array;
}

} // namespace

class TestSignIn : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    MemoryKeychain m_keychain;

    Globals& globals() { return Globals::instance(); }
    Options* options() { return globals().options(); }
    User* user() { return options()->user(); }

    QJsonObject lastRequest(const QString& path)
    {
        const QJsonArray seen = m_service.requests(path);
        return seen.isEmpty() ? QJsonObject() : seen.last().toObject();
    }

    QList<int> companyIds()
    {
        QList<int> ids;
        for (const EntityBase* company : globals().companies()->list())
            ids.append(company->id());
        return ids;
    }

    bool putClientSettings(const QJsonArray& clientSettings)
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(m_service.apiUrl() + "/settings-global/update"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + LocalService::demoToken().toLatin1());
        std::unique_ptr<QNetworkReply> reply(
            manager.put(request, QJsonDocument(QJsonObject{{"client_settings", clientSettings}}).toJson()));
        return tovi::test::waitFor([&] { return reply->isFinished(); })
               && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }

    QVariantMap companyProjects(const QString& email)
    {
        QSettings settings;
        settings.beginGroup(email);
        return settings.value(QStringLiteral("CompanyProjects")).toMap();
    }

private slots:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(captureMessage);
        AccessToken::setKeychain(&m_keychain);
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        QVERIFY(LocalService::trustCa(m_service.caFile()));
        BaseAPI::setDefaultTimeoutMs(5000);
    }

    void cleanupTestCase()
    {
        globals().shutdown();
        qInstallMessageHandler(g_previousHandler);
        AccessToken::setKeychain(nullptr);
    }

    void init()
    {
        QVERIFY(m_service.reset());
        setApiUrl(m_service.apiUrl());
        options()->token()->setValue(QString());
        options()->setCompanyUid(QString());
        user()->clear();
        user()->setEmail(QString());
        globals().companies()->clearAll();
        globals().hiddenProjectIds().clear();
        QSettings().clear();
        g_log.clear();
    }

    // The body is JSON made by the writer: the password arrives exactly as typed, the service
    // accepts it, and neither it nor the token reaches the log.
    void signIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("userId");
        QTest::newRow("demo account") << LocalService::demoEmail() << LocalService::demoPassword() << 1;
        QTest::newRow("password with quote and backslash") << "quinn@tovi.test" << kQuotePassword << 4;
    }

    void signIn()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, userId);

        LoginAPI login;
        Outcome outcome(&login);
        QVERIFY(enqueueApiRequest(&login, email, password));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.error.count(), 0);
        QCOMPARE(outcome.finished.count(), 1);

        const QJsonObject request = lastRequest("/v2/auth/login");
        QCOMPARE(request.value("headers").toObject().value("content-type").toString(), "application/json");
        QCOMPARE(request.value("json").toObject(), (QJsonObject{{"email", email}, {"password", password}}));
        const QString body = request.value("body").toString();
        QVERIFY(body.indexOf("\"email\"") < body.indexOf("\"password\""));

        const QString token = options()->token()->value();
        QVERIFY(token.size() >= 16);
        QCOMPARE(m_keychain.stored, token);
        QCOMPARE(user()->id(), userId);
        QCOMPARE(user()->email(), email);
        QVERIFY(login.appInit().value("companies").isArray());
        QCOMPARE(login.appInit().value("user").toObject().value("id").toInt(), userId);

        QVERIFY(logContains("auth/login"));
        QVERIFY(!logContains(password));
        QVERIFY(!logContains(token));

        // The stored token opens the service.
        AppInitAPI init;
        Outcome initOutcome(&init);
        enqueueApiRequest(&init);
        QVERIFY(initOutcome.waitEnded());
        QCOMPARE(initOutcome.finished.count(), 1);
    }

    void signInRefused()
    {
        options()->token()->setValue(QStringLiteral("earlier-token"));
        LoginAPI login;
        Outcome outcome(&login);
        enqueueApiRequest(&login, LocalService::demoEmail(), QStringLiteral("wrong\"password"));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.error.count(), 1);
        QCOMPARE(login.statusCode(), 417);
        QCOMPARE(login.errorName(), "password");
        QCOMPARE(login.errorMessage(), "Incorrect email or password.");
        QCOMPARE(options()->token()->value(), "earlier-token");
        QVERIFY(login.appInit().isEmpty());
    }

    // A reply that is not JSON changes nothing, not even the token, and still finishes; one
    // without "app_init" fills the user from an empty object.
    void signInOddReplies()
    {
        options()->token()->setValue(QStringLiteral("earlier-token"));
        user()->setId(7);
        QVERIFY(m_service.queueReply("POST", "/v2/auth/login", 200, QStringLiteral("<html>maintenance</html>")));
        LoginAPI login;
        Outcome outcome(&login);
        enqueueApiRequest(&login, LocalService::demoEmail(), LocalService::demoPassword());
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), 1);
        QCOMPARE(options()->token()->value(), "earlier-token");
        QCOMPARE(user()->id(), 7);

        QVERIFY(m_service.queueReply("POST", "/v2/auth/login", 200, QJsonObject{{"token", "fresh-token"}}));
        Outcome second(&login);
        enqueueApiRequest(&login, LocalService::demoEmail(), LocalService::demoPassword());
        QVERIFY(second.waitEnded());
        QCOMPARE(options()->token()->value(), "fresh-token");
        QVERIFY(login.appInit().isEmpty());
        QCOMPARE(user()->id(), -1);
    }

    // The init call spreads the start-up data: user, settings, role flags, client settings,
    // companies with the current one, hidden projects.
    void initFillsSharedState()
    {
        options()->token()->setValue(LocalService::demoToken());
        const QJsonArray clientSettings{QJsonObject{{"rectangleColor", 16711680}},
                                        QJsonObject{{"showFloatingPanel", false}},
                                        QJsonObject{{"startStopKeySequence", "Ctrl+Alt+J"}}};
        // Kept by the service for the demo user, which hands them back at start-up.
        QVERIFY(putClientSettings(clientSettings));

        AppInitAPI init;
        Outcome outcome(&init);
        QList<int> companiesAtBefore{-2};
        int userIdAtBefore = -2;
        connect(&init, &AppInitAPI::beforeReturningFinished, this, [&] {
            companiesAtBefore = companyIds();
            userIdAtBefore = user()->id();
            QCOMPARE(outcome.finished.count(), 0);
        });
        QVERIFY(enqueueApiRequest(&init));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), 1);

        QCOMPARE(userIdAtBefore, 1);
        QCOMPARE(companiesAtBefore, QList<int>());

        QCOMPARE(user()->id(), 1);
        QCOMPARE(user()->email(), LocalService::demoEmail());
        QCOMPARE(user()->name(), "Demo User");
        QCOMPARE(user()->userSettings().submitKey, "enter");
        QCOMPARE(user()->userSettings().tasksWithEventOnTop, true);
        QCOMPARE(user()->authItems().owner(), true);
        QCOMPARE(user()->authItems().coder(), false);

        Settings* settings = globals().settings();
        QCOMPARE(settings->rectangleColor(), QColor(255, 0, 0));
        QCOMPARE(settings->showFloatingPanel(), false);
        QCOMPARE(settings->startStopKeySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+J")));

        QCOMPARE(companyIds(), (QList<int>{1, 2, 3, 4}));
        QVERIFY(init.currentCompany());
        QCOMPARE(init.currentCompany()->id(), 1);
        QCOMPARE(init.currentCompany()->uid(), "tovi-demo");
        QCOMPARE(init.currentCompany()->screensQuality(), 720);
        QVERIFY(globals().userCompany());
        QCOMPARE(globals().userCompany()->uid(), "tovi-demo");
        QCOMPARE(globals().company(3)->name(), "Northwind Labs");
        QVERIFY(!globals().company(99));
        QVERIFY(!init.hasNewCompanies());
        QCOMPARE(globals().hiddenProjectIds(), (std::vector<int>{13, 42}));
    }

    // A listener of beforeReturningFinished that restores an older user does not win over the
    // service's user; the role flags stay as the listener left them.
    void initRestoresUserAfterListeners()
    {
        AppInitAPI init;
        connect(&init, &AppInitAPI::beforeReturningFinished, this, [&] {
            User older;
            older.fromJson(QJsonObject{{"id", 1}, {"name", "Cached Name"}, {"email", "old@tovi.test"}});
            user()->fromVariant(older.toVariant());
            AuthItems items;
            items.setCoder(true);
            user()->setAuthItems(items);
        });
        const QJsonObject serviceUser{{"id", 1}, {"name", "Service Name"}, {"email", "demo@tovi.test"}};
        init.parseInit(QJsonObject{{"user", serviceUser},
                                   {"auth_items", QJsonObject{{"owner", true}}}});
        QCOMPARE(user()->name(), "Service Name");
        QCOMPARE(user()->email(), "demo@tovi.test");
        QCOMPARE(user()->authItems().coder(), true);
        QCOMPARE(user()->authItems().owner(), false);
    }

    // Called from outside with the sign-in's "app_init": only beforeReturningFinished comes from
    // the object; `finished` is the caller's to emit.
    void parseInitFromSignIn()
    {
        LoginAPI login;
        Outcome loginOutcome(&login);
        enqueueApiRequest(&login, LocalService::demoEmail(), LocalService::demoPassword());
        QVERIFY(loginOutcome.waitEnded());

        AppInitAPI init;
        QSignalSpy before(&init, &AppInitAPI::beforeReturningFinished);
        QSignalSpy finished(&init, &BaseAPI::finished);
        init.parseInit(login.appInit());
        QCOMPARE(before.count(), 1);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(companyIds(), (QList<int>{1, 2, 3, 4}));
        QCOMPARE(init.currentCompany()->uid(), "tovi-demo");
        QVERIFY(m_service.requests("/v2/auth/init").isEmpty());
    }

    void newCompanies_data()
    {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<bool>("hasNew");
        QTest::addColumn<int>("currentId");
        QTest::addColumn<QStringList>("mapKeys");
        // The map holds "5" and "9" before each row.
        QTest::newRow("one joined") << QList<int>{1, 2} << QList<int>{1, 2, 3} << true << 3
                                    << QStringList{"3", "5", "9"};
        QTest::newRow("two joined, first becomes current") << QList<int>{2} << QList<int>{5, 2, 4} << true << 5
                                                           << QStringList{"4", "5", "9"};
        QTest::newRow("nothing loaded yet") << QList<int>{} << QList<int>{1, 2, 3} << false << 7
                                            << QStringList{"5", "9"};
        QTest::newRow("one left") << QList<int>{1, 2} << QList<int>{1} << false << 7 << QStringList{"5", "9"};
        QTest::newRow("same, reordered") << QList<int>{1, 2} << QList<int>{2, 1} << false << 7
                                         << QStringList{"5", "9"};
        QTest::newRow("one swapped for another") << QList<int>{1, 2} << QList<int>{1, 3} << true << 3
                                                 << QStringList{"3", "5", "9"};
    }

    // New companies are told by the collection's ids before and after; each gets an entry in the
    // "CompanyProjects" map of the user's group, and entries stored before keep their lists.
    void newCompanies()
    {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        QFETCH(bool, hasNew);
        QFETCH(int, currentId);
        QFETCH(QStringList, mapKeys);

        const QString email = QStringLiteral("demo@tovi.test");
        {
            QSettings settings;
            settings.beginGroup(email);
            settings.setValue("CompanyProjects", QVariantMap{{"9", QVariantList{11, 12}}, {"5", QVariantList{21}}});
        }
        globals().companies()->setAll(companiesJson(before));
        globals().companies()->setCurrentId(7);

        AppInitAPI init;
        init.parseInit(QJsonObject{{"user", QJsonObject{{"id", 1}, {"id_company", after.value(0)}, {"email", email}}},
                                   {"companies", companiesJson(after)}});

        QCOMPARE(init.hasNewCompanies(), hasNew);
        QCOMPARE(companyIds(), after);
        QCOMPARE(globals().companies()->currentId(), currentId);
        QCOMPARE(init.currentCompany()->id(), after.value(0));
        const QVariantMap map = companyProjects(email);
        QCOMPARE(QStringList(map.keys()), mapKeys);
        QCOMPARE(map.value("9").toList(), (QVariantList{11, 12}));
        QCOMPARE(map.value("5").toList(), (QVariantList{21}));
        for (const QString& key : {QStringLiteral("3"), QStringLiteral("4")}) {
            if (mapKeys.contains(key))
                QCOMPARE(map.value(key).toList(), QVariantList());
        }
    }

    // The demo user was invited to Harbor & Pine lately: a client that knew the other three
    // companies announces it through its "CompanyProjects" entry.
    void newCompanyFromService()
    {
        options()->token()->setValue(LocalService::demoToken());
        globals().companies()->setAll(companiesJson({1, 2, 3}));
        AppInitAPI init;
        Outcome outcome(&init);
        enqueueApiRequest(&init);
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), 1);
        QVERIFY(init.hasNewCompanies());
        QCOMPARE(globals().companies()->currentId(), 4);
        QCOMPARE(globals().company(4)->name(), "Harbor & Pine");
        QCOMPARE(globals().company(4)->screensQuality(), 720);
        // Acme Studio never chose a quality: null, the default height.
        QCOMPARE(globals().company(2)->screensQuality(), 720);
        QCOMPARE(globals().company(2)->uid(), "acme-studio");
        const QVariantMap map = companyProjects(LocalService::demoEmail());
        QCOMPARE(map.keys(), QStringList{"4"});
        QCOMPARE(map.value("4").toList(), QVariantList());

        // The next start knows all four: nothing new.
        Outcome again(&init);
        enqueueApiRequest(&init);
        QVERIFY(again.waitEnded());
        QVERIFY(!init.hasNewCompanies());
    }

    // The current company keeps its content when the init does not list the user's company.
    void currentCompanyWithoutMatch()
    {
        AppInitAPI init;
        init.parseInit(QJsonObject{{"user", QJsonObject{{"id", 1}, {"id_company", 2}}},
                                   {"companies", companiesJson({1, 2})}});
        QCOMPARE(init.currentCompany()->uid(), "c2");
        init.parseInit(QJsonObject{{"user", QJsonObject{{"id", 1}, {"id_company", 8}}},
                                   {"companies", companiesJson({1})}});
        QCOMPARE(init.currentCompany()->uid(), "c2");
        QVERIFY(!globals().userCompany());
    }

    void hiddenProjects_data()
    {
        QTest::addColumn<QJsonValue>("hidden");
        QTest::addColumn<std::vector<int>>("expected");
        QTest::newRow("numbers, in order") << QJsonValue(QJsonArray{31, 12, 31}) << std::vector<int>{31, 12, 31};
        QTest::newRow("numeric texts") << QJsonValue(QJsonArray{"13", 4}) << std::vector<int>{13, 4};
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << std::vector<int>{};
        QTest::newRow("not a list") << QJsonValue(5) << std::vector<int>{};
    }

    void hiddenProjects()
    {
        QFETCH(QJsonValue, hidden);
        QFETCH(std::vector<int>, expected);
        globals().hiddenProjectIds() = {1, 2, 3};
        QJsonObject object{{"user", QJsonObject{{"id", 1}}}};
        if (!hidden.isUndefined())
            object.insert("hidden_projects", hidden);
        AppInitAPI init;
        init.parseInit(object);
        QCOMPARE(globals().hiddenProjectIds(), expected);
    }

    // The service's own hidden projects reach the list through the init call.
    void hiddenProjectsFromService()
    {
        LoginAPI login;
        Outcome outcome(&login);
        enqueueApiRequest(&login, QStringLiteral("quinn@tovi.test"), kQuotePassword);
        QVERIFY(outcome.waitEnded());
        AppInitAPI init;
        Outcome initOutcome(&init);
        enqueueApiRequest(&init);
        QVERIFY(initOutcome.waitEnded());
        QCOMPARE(initOutcome.finished.count(), 1);
        QCOMPARE(globals().hiddenProjectIds(), std::vector<int>{31});
        QCOMPARE(init.currentCompany()->uid(), "northwind-labs");
        QCOMPARE(companyIds(), QList<int>{3});
    }

    // A broken init reply loses nothing already known; a 401 only signs out.
    void initFailures()
    {
        options()->token()->setValue(LocalService::demoToken());
        AppInitAPI init;
        {
            Outcome outcome(&init);
            enqueueApiRequest(&init);
            QVERIFY(outcome.waitEnded());
        }
        globals().hiddenProjectIds() = {31};

        QVERIFY(m_service.queueReply("GET", "/v2/auth/init", 200, QStringLiteral("{\"user\": ")));
        QVERIFY(m_service.queueReply("GET", "/v2/auth/init", 200, QJsonArray{1, 2}));
        for (int i = 0; i < 2; ++i) {
            Outcome outcome(&init);
            QSignalSpy before(&init, &AppInitAPI::beforeReturningFinished);
            enqueueApiRequest(&init);
            QVERIFY(outcome.waitEnded());
            QCOMPARE(outcome.finished.count(), 1);
            QCOMPARE(before.count(), 0);
            QCOMPARE(user()->id(), 1);
            QCOMPARE(companyIds(), (QList<int>{1, 2, 3, 4}));
            QCOMPARE(globals().hiddenProjectIds(), std::vector<int>{31});
        }

        options()->token()->setValue(QStringLiteral("not-a-token"));
        Outcome outcome(&init);
        enqueueApiRequest(&init);
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.authentication.count(), 1);
        QCOMPARE(outcome.error.count(), 0);
        QCOMPARE(companyIds(), (QList<int>{1, 2, 3, 4}));
    }

    void forgotPassword()
    {
        ForgotPasswordAPI forgot;
        Outcome outcome(&forgot);
        enqueueApiRequest(&forgot, QStringLiteral("demo@tovi.test"));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), 1);
        const QJsonObject request = lastRequest("/v2/forgot-password");
        QCOMPARE(request.value("method").toString(), "POST");
        QCOMPARE(request.value("headers").toObject().value("content-type").toString(), "application/json");
        QCOMPARE(request.value("body").toString(), "{\n    \"email\": \"demo@tovi.test\"\n}\n");

        Outcome refused(&forgot);
        enqueueApiRequest(&forgot, QStringLiteral("nobody@tovi.test"));
        QVERIFY(refused.waitEnded());
        QCOMPARE(refused.error.count(), 1);
        QCOMPARE(forgot.statusCode(), 417);
        QCOMPARE(forgot.errorName(), "email");
        QCOMPARE(forgot.errorMessage(), "There is no user with this email address.");
    }

    // The profile fills the request's own user; its reply headers set the server time difference.
    void usersProfile()
    {
        options()->token()->setValue(LocalService::demoToken());
        options()->setServerTimeDifference(0);
        const QString inAnHour = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
        QVERIFY(m_service.queueReply("GET", "/v2/users/profile", 200,
                                     QJsonObject{{"user", QJsonObject{{"id", 1}, {"name", "Demo User"}}}},
                                     QVariantMap{{"Company-Current-Date", inAnHour}}));
        auto* profile = new UsersProfileAPI();
        Outcome outcome(profile);
        QVERIFY(enqueueApiRequest(profile));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), 1);
        QCOMPARE(profile->user()->name(), "Demo User");
        QVERIFY(qAbs(options()->serverTimeDifference() - 3600) <= 5);
        const QJsonObject request = lastRequest("/v2/users/profile");
        QVERIFY(request.value("query").toObject().isEmpty());
        QVERIFY(!request.value("headers").toObject().contains("content-type"));
        delete profile;

        // From the service itself.
        UsersProfileAPI real;
        Outcome realOutcome(&real);
        enqueueApiRequest(&real);
        QVERIFY(realOutcome.waitEnded());
        QCOMPARE(real.user()->id(), 1);
        QCOMPARE(real.user()->email(), LocalService::demoEmail());
        QCOMPARE(real.user()->role(), "owner");
        QVERIFY(qAbs(options()->serverTimeDifference()) <= 5);
    }
};

TOVI_TEST_MAIN(TestSignIn)
#include "tst_signin.moc"
