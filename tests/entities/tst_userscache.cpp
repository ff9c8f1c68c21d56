#include "TestSupport.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/BaseAPI.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/User.h"
#include "entities/UsersCache.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {


} // namespace

class TestUsersCache : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};

    Options* options() { return Globals::instance().options(); }

    int requestCount(const QString& path) { return m_service.requests(path).size(); }

    QJsonObject firstQuery(const QString& path)
    {
        return m_service.requests(path).first().toObject().value("query").toObject();
    }

    // The "ids" asked of the foreign-user endpoint, in order.
    QStringList foreignIds()
    {
        QStringList ids;
        for (const QJsonValue& request : m_service.requests("/v2/users/foreign"))
            ids.append(request.toObject().value("query").toObject().value("ids").toString());
        return ids;
    }

    static bool waitChanged(QSignalSpy& spy, int id)
    {
        return tovi::test::waitFor([&] {
            for (const QList<QVariant>& args : qAsConst(spy)) {
                if (args.value(0).toInt() == id)
                    return true;
            }
            return false;
        });
    }

    bool loadCompany(UsersCache& cache, int idCompany, const QString& uid)
    {
        options()->setCompanyUid(uid);
        cache.loadCompanyUsers(idCompany);
        return tovi::test::waitFor([&] { return !cache.isLoading(); });
    }

    // Waits until the service saw `count` requests of `path` and the client is idle again.
    bool settle(const QString& path, int count)
    {
        if (!tovi::test::waitFor([&] { return requestCount(path) >= count; }))
            return false;
        QTest::qWait(150);
        return requestCount(path) == count;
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

    void registryOwnsOne()
    {
        UsersCache* cache = Globals::instance().usersCache();
        QCOMPARE(Globals::instance().usersCache(), cache);
        QCOMPARE(cache->parent(), &Globals::instance());
    }

    // Users come on demand: null at first, then the same object once the fetch has filled it.
    void fetchOnDemand()
    {
        UsersCache cache;
        QSignalSpy changed(&cache, &UsersCache::cacheChanged);
        QVERIFY(!cache.user(-1));
        QVERIFY(!cache.contains(-1));

        QVERIFY(!cache.user(3));
        QVERIFY(cache.contains(3));
        QVERIFY(waitChanged(changed, 3));
        User* jonas = cache.user(3);
        QVERIFY(jonas);
        QCOMPARE(jonas->id(), 3);
        QCOMPARE(jonas->name(), "Jonas Berg");
        // No picture and never on line: both null, read as nothing.
        QVERIFY(jonas->avatarUrl().isEmpty());
        QVERIFY(jonas->avatar(QSize(32, 32)).width() == 32);
        QCOMPARE(jonas->parent(), &cache);
        QCOMPARE(cache.user(3), jonas);
        // Not a member of the current company: asked of the foreign endpoint, once.
        QVERIFY(settle("/v2/users/foreign", 1));
        QCOMPARE(foreignIds(), QStringList{"3"});
        QCOMPARE(requestCount("/v2/users/3"), 0);
    }

    // The company's users arrive in one request and make their users members: a member is asked
    // of the company's user endpoint.
    void companyUsers()
    {
        UsersCache cache;
        QVERIFY(loadCompany(cache, 1, "tovi-demo"));
        QCOMPARE(cache.memberIds(), (QList<int>{1, 2}));
        QVERIFY(!firstQuery("/v2/users/by-project").contains("id"));
        User* mira = cache.user(2);
        QVERIFY(mira);
        QCOMPARE(mira->name(), "Mira Kovacs");
        QCOMPARE(mira->role(), "coder");

        QSignalSpy changed(&cache, &UsersCache::cacheChanged);
        cache.fetchUser(2);
        QVERIFY(waitChanged(changed, 2));
        // The change seen may be the avatar of the company's load arriving late: the request is
        // waited for on its own.
        QVERIFY(settle("/v2/users/2", 1));
        QCOMPARE(requestCount("/v2/users/foreign"), 0);
    }

    // Fetches asked for while the company's users load wait; afterwards each missing id goes
    // out once, and ids the reply brought are not fetched at all.
    void fetchesWaitForCompanyLoad()
    {
        UsersCache cache;
        const QJsonArray members{QJsonObject{{"id", 1}, {"name", "Demo User"}},
                                 QJsonObject{{"id", 2}, {"name", "Mira Kovacs"}}};
        QVERIFY(m_service.queueReply("GET", "/v2/users/by-project", 200, QJsonObject{{"users", members}}, {}, 300));
        options()->setCompanyUid(QStringLiteral("tovi-demo"));
        QVERIFY(cache.loadCompanyUsers(1));
        QVERIFY(cache.isLoading());
        cache.fetchUser(3);
        cache.fetchUser(3);
        QVERIFY(!cache.user(2));
        QVERIFY(!cache.contains(3));
        QVERIFY(tovi::test::waitFor([&] { return !cache.isLoading(); }));
        QVERIFY(cache.contains(3));
        QVERIFY(settle("/v2/users/foreign", 1));
        QCOMPARE(foreignIds(), QStringList{"3"});
        QCOMPARE(requestCount("/v2/users/2"), 0);
    }

    // Switching company demotes the users of the other one: no company data, no membership; a
    // later fetch of such a user asks the foreign endpoint.
    void companySwitchDemotes()
    {
        UsersCache cache;
        QVERIFY(loadCompany(cache, 1, "tovi-demo"));
        User* mira = cache.user(2);
        QVERIFY(mira);
        QCOMPARE(mira->email(), "mira@tovi.test");

        options()->setCompanyUid(QStringLiteral("acme-studio"));
        cache.loadCompanyUsers(2);
        QCOMPARE(mira->idCompany(), -1);
        QVERIFY(mira->role().isEmpty());
        QVERIFY(mira->email().isEmpty());
        QCOMPARE(mira->name(), "Mira Kovacs");
        QVERIFY(!cache.memberIds().contains(2));
        QVERIFY(tovi::test::waitFor([&] { return !cache.isLoading(); }));
        QCOMPARE(cache.memberIds(), (QList<int>{3, 1}));
        QCOMPARE(cache.user(2), mira);

        cache.fetchUser(2);
        QVERIFY(settle("/v2/users/foreign", 1));
        QCOMPARE(foreignIds(), QStringList{"2"});
        QCOMPARE(requestCount("/v2/users/2"), 0);
    }

    // A member the company's endpoint does not know (HTTP 404, content not found) is asked of the
    // foreign endpoint once; the next fetch tries the company's endpoint first again.
    void foreignFallback()
    {
        UsersCache cache;
        QVERIFY(loadCompany(cache, 1, "tovi-demo"));
        User* mira = cache.user(2);
        QVERIFY(mira);
        QVERIFY(m_service.queueReply("GET", "/v2/users/2", 404,
                                     QJsonObject{{"name", "Not Found"}, {"message", "User not found."}, {"code", 0}}));
        QSignalSpy changed(&cache, &UsersCache::cacheChanged);
        cache.fetchUser(2);
        QVERIFY(settle("/v2/users/foreign", 1));
        QCOMPARE(foreignIds(), QStringList{"2"});
        QVERIFY(waitChanged(changed, 2));
        QCOMPARE(mira->name(), "Mira Kovacs");

        cache.fetchUser(2);
        QVERIFY(settle("/v2/users/2", 2));
        QCOMPARE(requestCount("/v2/users/foreign"), 1);

        // Other failures do not fall back.
        QVERIFY(m_service.queueReply("GET", "/v2/users/2", 500, QJsonObject{{"name", "Error"}, {"message", "boom"}}));
        cache.fetchUser(2);
        QVERIFY(settle("/v2/users/2", 3));
        QCOMPARE(requestCount("/v2/users/foreign"), 1);
        QCOMPARE(mira->name(), "Mira Kovacs");
    }

    // A user reply without a user keeps the user as it was.
    void fetchWithoutUserKeepsUser_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<bool>("member");
        QTest::newRow("no user object") << "/v2/users/2" << QJsonValue(QJsonObject{{"status", "ok"}}) << true;
        QTest::newRow("not JSON") << "/v2/users/2" << QJsonValue(QStringLiteral("<html>busy</html>")) << true;
        QTest::newRow("empty foreign list") << "/v2/users/foreign" << QJsonValue(QJsonObject{{"users", QJsonArray()}})
                                            << false;
        QTest::newRow("another user") << "/v2/users/2"
                                      << QJsonValue(QJsonObject{{"user", QJsonObject{{"id", 1}, {"name", "Demo"}}}})
                                      << true;
    }

    void fetchWithoutUserKeepsUser()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, body);
        QFETCH(bool, member);
        UsersCache cache;
        QVERIFY(loadCompany(cache, 1, "tovi-demo"));
        User* mira = cache.user(2);
        QVERIFY(mira);
        if (!member) {
            options()->setCompanyUid(QStringLiteral("acme-studio"));
            QVERIFY(loadCompany(cache, 2, "acme-studio"));
        }
        const QVariant before = mira->toVariant();
        QVERIFY(m_service.queueReply("GET", path, 200, body));
        cache.fetchUser(2);
        QVERIFY(settle(path, 1));
        QCOMPARE(mira->id(), 2);
        QCOMPARE(mira->name(), "Mira Kovacs");
        QCOMPARE(mira->toVariant().toMap().value("email"), before.toMap().value("email"));
        QCOMPARE(cache.user(2), mira);
    }

    // A failed company load does not leave the cache queueing forever: the waiting fetches go
    // out, and later ones are sent at once.
    void failedCompanyLoadReleasesFetches_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << 500;
        QTest::newRow("signed out") << 401;
    }

    void failedCompanyLoadReleasesFetches()
    {
        QFETCH(int, status);
        UsersCache cache;
        QVERIFY(m_service.queueReply("GET", "/v2/users/by-project", status,
                                     QJsonObject{{"name", "Error"}, {"message", "down"}}, {}, 200));
        cache.loadCompanyUsers(1);
        cache.fetchUser(3);
        QVERIFY(tovi::test::waitFor([&] { return !cache.isLoading(); }));
        QVERIFY(settle("/v2/users/foreign", 1));
        QCOMPARE(foreignIds(), QStringList{"3"});

        QVERIFY(!cache.user(2));
        QVERIFY(settle("/v2/users/foreign", 2));
        QCOMPARE(foreignIds(), (QStringList{"3", "2"}));

        QVERIFY(loadCompany(cache, 1, "tovi-demo"));
        QCOMPARE(cache.memberIds(), (QList<int>{1, 2}));
    }

    void projectUsersFromService()
    {
        UsersCache cache;
        QSignalSpy changed(&cache, &UsersCache::userByProjectChanged);
        QVERIFY(cache.loadUsersByProject(-1));
        QCOMPARE(requestCount("/v2/users/by-project"), 0);

        QVERIFY(!cache.loadUsersByProject(31));
        // Asked again while on its way: nothing more is sent.
        QVERIFY(!cache.loadUsersByProject(31));
        QVERIFY(changed.wait());
        QCOMPARE(cache.usersByProject(), (QList<int>{2, 1}));
        QCOMPARE(cache.longestWatcherName(), "Mira Kovacs");
        QVERIFY(!cache.contains(2));
        QCOMPARE(requestCount("/v2/users/by-project"), 1);
        QCOMPARE(firstQuery("/v2/users/by-project").value("id").toString(), "31");

        QVERIFY(cache.loadUsersByProject(31));
        QCOMPARE(requestCount("/v2/users/by-project"), 1);
        QCOMPARE(changed.count(), 1);
    }

    void projectUsersReply_data()
    {
        QTest::addColumn<QJsonArray>("users");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QString>("longest");
        QTest::newRow("inactive long name")
            << QJsonArray{QJsonObject{{"id", 5}, {"name", "Ann"}, {"is_active", true}},
                          QJsonObject{{"id", 6}, {"name", "Bartholomew"}, {"is_active", false}}}
            << QList<int>{5} << "Watchers";
        QTest::newRow("equal length, later wins")
            << QJsonArray{QJsonObject{{"id", 5}, {"name", "Abcdefgh"}, {"is_active", true}},
                          QJsonObject{{"id", 6}, {"name", "Zyxwvuts"}, {"is_active", true}}}
            << QList<int>{5, 6} << "Zyxwvuts";
        QTest::newRow("active only as a boolean, id needed")
            << QJsonArray{QJsonObject{{"id", 5}, {"name", "One"}, {"is_active", 1}},
                          QJsonObject{{"name", "Nobody at all"}, {"is_active", true}},
                          QJsonObject{{"id", 7}, {"name", "Seven"}, {"is_active", true}}}
            << QList<int>{7} << "Watchers";
    }

    void projectUsersReply()
    {
        QFETCH(QJsonArray, users);
        QFETCH(QList<int>, ids);
        QFETCH(QString, longest);
        UsersCache cache;
        QVERIFY(m_service.queueReply("GET", "/v2/users/by-project", 200, QJsonObject{{"users", users}}));
        QSignalSpy changed(&cache, &UsersCache::userByProjectChanged);
        QVERIFY(!cache.loadUsersByProject(11));
        QVERIFY(changed.wait());
        QCOMPARE(cache.usersByProject(), ids);
        QCOMPARE(cache.longestWatcherName(), longest);
    }

    // A failed project request does not pass the previous project's users off as the new one's:
    // asking again sends again.
    void failedProjectLoadIsRetried()
    {
        UsersCache cache;
        QSignalSpy changed(&cache, &UsersCache::userByProjectChanged);
        QVERIFY(!cache.loadUsersByProject(31));
        QVERIFY(changed.wait());

        QVERIFY(m_service.queueReply("GET", "/v2/users/by-project", 500, QJsonObject{{"message", "down"}}));
        QVERIFY(!cache.loadUsersByProject(13));
        QVERIFY(settle("/v2/users/by-project", 2));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(cache.usersByProject(), (QList<int>{2, 1}));

        QVERIFY(!cache.loadUsersByProject(13));
        QVERIFY(changed.wait());
        QCOMPARE(requestCount("/v2/users/by-project"), 3);
        QCOMPARE(cache.usersByProject(), QList<int>{1});
        QVERIFY(cache.loadUsersByProject(13));
        QVERIFY(!cache.loadUsersByProject(31));
    }
};

TOVI_TEST_MAIN(TestUsersCache)
#include "tst_userscache.moc"
