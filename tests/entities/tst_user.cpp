#include "RandomJson.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "api/UserAPI.h"
#include "api/UserForeignAPI.h"
#include "core/Globals.h"
#include "core/Utils.h"
#include "entities/AuthItems.h"
#include "entities/User.h"
#include "entities/UserSettings.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapCache.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <time.h>

using tovi::test::waitFor;

namespace {

QByteArray png(const QColor& colour, const QSize& size = QSize(16, 16))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QPixmap pixmap(const QColor& colour)
{
    QPixmap result(8, 8);
    result.fill(colour);
    return result;
}

QColor colourOf(const QPixmap& picture)
{
    return picture.toImage().pixelColor(4, 4);
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

QJsonObject fullUserJson(const QString& avatarUrl = QString())
{
    return QJsonObject{
        {"id", 42},
        {"id_company", 7},
        {"id_issue_working", 101},
        {"timezone_offset", -300},
        {"issue_working", 1},
        {"is_online", 1},
        {"is_timer_online", 1},
        {"role", "owner"},
        {"name", "Mira Kovacs"},
        {"avatar_url", avatarUrl},
        {"email", "mira@tovi.test"},
        {"email_signature", "-- Mira"},
        {"settings_md5", "d41d8cd98f00b204e9800998ecf8427e"},
        {"dta_activity", "2021-03-04 05:06:07"},
        {"dta_timer_activity", "2024-12-31 23:59:59"},
    };
}

// Every field of the JSON column at its default.
void verifyDefaults(const User& user)
{
    QCOMPARE(user.id(), -1);
    QCOMPARE(user.idCompany(), -1);
    QCOMPARE(user.idIssueWorking(), -1);
    QCOMPARE(user.timezoneOffset(), 0);
    QCOMPARE(user.issueWorking(), 0);
    QCOMPARE(user.isOnline(), false);
    QCOMPARE(user.isTimerOnline(), false);
    QCOMPARE(user.role(), QString());
    QCOMPARE(user.name(), QString());
    QCOMPARE(user.avatarUrl(), QString());
    QCOMPARE(user.email(), QString());
    QCOMPARE(user.emailSignature(), QString());
    QCOMPARE(user.settingsMd5(), QString());
    QVERIFY(user.dtaActivity().isNull());
    QVERIFY(user.dtaTimerActivity().isNull());
    QVERIFY(user.avatarPixmap().isNull());
}

} // namespace

class TestUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A zone with a daylight-saving gap: service dates must not pass through local time.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        UiMetrics::init();
    }
    void cleanupTestCase() { Globals::instance().shutdown(); }

    void fromJsonReadsEveryField()
    {
        User user;
        QSignalSpy updated(&user, &User::updated);
        user.fromJson(fullUserJson());

        QCOMPARE(user.id(), 42);
        QCOMPARE(user.idCompany(), 7);
        QCOMPARE(user.idIssueWorking(), 101);
        QCOMPARE(user.timezoneOffset(), -300);
        QCOMPARE(user.issueWorking(), 1);
        QCOMPARE(user.isOnline(), true);
        QCOMPARE(user.isTimerOnline(), true);
        QCOMPARE(user.role(), QStringLiteral("owner"));
        QCOMPARE(user.name(), QStringLiteral("Mira Kovacs"));
        QCOMPARE(user.email(), QStringLiteral("mira@tovi.test"));
        QCOMPARE(user.emailSignature(), QStringLiteral("-- Mira"));
        QCOMPARE(user.settingsMd5(), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        QCOMPARE(user.dtaActivity(), utc(2021, 3, 4, 5, 6, 7));
        QCOMPARE(user.dtaActivity().timeSpec(), Qt::UTC);
        QCOMPARE(user.dtaTimerActivity(), utc(2024, 12, 31, 23, 59, 59));
        QVERIFY(user.isFilled());
        // Filled for the first time with an empty avatar URL: nothing to tell.
        QCOMPARE(updated.count(), 0);

        // Settings and role flags come from their own objects, not from the user object.
        QCOMPARE(user.userSettings(), UserSettings());
        QCOMPARE(user.authItems(), AuthItems());
    }

    void fromJsonDefaults_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::newRow("empty") << QJsonObject();
        QJsonObject nulls;
        QJsonObject mistyped;
        QJsonObject fractions;
        const QJsonObject full = fullUserJson();
        for (auto it = full.begin(); it != full.end(); ++it) {
            nulls.insert(it.key(), QJsonValue::Null);
            // Numbers become texts, texts become numbers or objects.
            mistyped.insert(it.key(), it.value().isString() ? QJsonValue(QJsonArray{1, "x"})
                                                            : QJsonValue(it.value().toVariant().toString()));
            fractions.insert(it.key(), 1.5);
        }
        QTest::newRow("nulls") << nulls;
        QTest::newRow("mistyped") << mistyped;
        QTest::newRow("fractions") << fractions;
        QTest::newRow("booleans") << QJsonObject{{"id", true}, {"id_company", false}, {"name", true},
                                                 {"is_online", true}, {"is_timer_online", true},
                                                 {"dta_activity", true}};
        QTest::newRow("beyond 32 bits")
            << QJsonObject{{"id", 4294967296.0}, {"id_company", -1e300}, {"timezone_offset", 1e300},
                           {"issue_working", 2147483648.0}, {"id_issue_working", -2147483649.0}};
    }
    void fromJsonDefaults()
    {
        QFETCH(QJsonObject, object);
        User user;
        user.fromJson(fullUserJson());
        user.fromJson(object);
        verifyDefaults(user);
    }

    void onlineFlags_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("online");
        QTest::newRow("number 1") << QJsonValue(1) << true;
        QTest::newRow("number 1.0") << QJsonValue(1.0) << true;
        QTest::newRow("number 0") << QJsonValue(0) << false;
        QTest::newRow("number 2") << QJsonValue(2) << false;
        QTest::newRow("number -1") << QJsonValue(-1) << false;
        QTest::newRow("number 1.5") << QJsonValue(1.5) << false;
        QTest::newRow("boolean true") << QJsonValue(true) << false;
        QTest::newRow("text 1") << QJsonValue("1") << false;
        QTest::newRow("text true") << QJsonValue("true") << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("array [1]") << QJsonValue(QJsonArray{1}) << false;
    }
    void onlineFlags()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, online);
        QJsonObject object{{"id", 1}};
        if (!value.isUndefined()) {
            object.insert("is_online", value);
            object.insert("is_timer_online", value);
        }
        User user;
        user.fromJson(object);
        QCOMPARE(user.isOnline(), online);
        QCOMPARE(user.isTimerOnline(), online);
    }

    void dates_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("service form") << QJsonValue("2021-03-04 05:06:07") << utc(2021, 3, 4, 5, 6, 7);
        QTest::newRow("midnight") << QJsonValue("2024-02-29 00:00:00") << utc(2024, 2, 29, 0, 0, 0);
        // Does not exist as local time in this zone; it is a plain UTC moment.
        QTest::newRow("local DST gap") << QJsonValue("2021-03-28 02:30:00") << utc(2021, 3, 28, 2, 30, 0);
        QTest::newRow("local DST fold") << QJsonValue("2021-10-31 02:30:00") << utc(2021, 10, 31, 2, 30, 0);
        QTest::newRow("letter T") << QJsonValue("2021-03-04T05:06:07") << QDateTime();
        QTest::newRow("with zone") << QJsonValue("2021-03-04 05:06:07Z") << QDateTime();
        QTest::newRow("date only") << QJsonValue("2021-03-04") << QDateTime();
        QTest::newRow("no such day") << QJsonValue("2021-02-30 05:06:07") << QDateTime();
        QTest::newRow("hour 24") << QJsonValue("2021-03-04 24:00:00") << QDateTime();
        QTest::newRow("empty") << QJsonValue("") << QDateTime();
        QTest::newRow("number") << QJsonValue(1614834367) << QDateTime();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QDateTime();
    }
    void dates()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QDateTime, expected);
        User user;
        user.fromJson(QJsonObject{{"dta_activity", value}, {"dta_timer_activity", value}});
        QCOMPARE(user.dtaActivity().isNull(), expected.isNull());
        QCOMPARE(user.dtaTimerActivity().isNull(), expected.isNull());
        if (!expected.isNull()) {
            QCOMPARE(user.dtaActivity(), expected);
            QCOMPARE(user.dtaActivity().timeSpec(), Qt::UTC);
            QCOMPARE(user.dtaTimerActivity(), expected);
            QCOMPARE(user.dtaTimerActivity().timeSpec(), Qt::UTC);
        }

        User other;
        other.setDtaActivity(value.toString());
        QCOMPARE(other.dtaActivity().isNull(), expected.isNull());
        if (!expected.isNull())
            QCOMPARE(other.dtaActivity(), expected);
    }

    void cacheFormRoundTrip()
    {
        const QString url = QStringLiteral("http://127.0.0.1:9/avatars/roundtrip.png");
        User user;
        user.fromJson(fullUserJson());
        user.fromVariant([&] {
            // The same user with an avatar already downloaded.
            QVariantMap map = user.toVariant().toMap();
            map.insert("avatarUrl", url);
            map.insert("avatarPixamp", QVariant::fromValue(pixmap(Qt::magenta)));
            return map;
        }());
        UserSettings settings;
        settings.hideInactiveProjects = true;
        settings.lang = QStringLiteral("de-DE");
        settings.muteUntilPeriod = 3600;
        user.setUserSettings(settings);
        AuthItems items;
        items.setOwner(true);
        user.setAuthItems(items);
        user.setCacheKey(QStringLiteral("user-42"));

        const QVariantMap form = user.toVariant().toMap();
        QStringList keys = form.keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"authItems", "avatarPixamp", "avatarUrl", "dtaActivity",
                                    "dtaTimerActivity", "email", "emailSignature", "id",
                                    "idCompany", "idIssueWorking", "isOnline", "isTimerWorking",
                                    "issueWorking", "name", "role", "settingsMd5", "timeZone",
                                    "userSettings"}));
        QCOMPARE(form.value("timeZone").toInt(), -300);
        QCOMPARE(form.value("isTimerWorking").toBool(), true);

        // Through the bytes the per-user cache stores.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << user.toVariant();
        }
        QVariant stored;
        QDataStream in(bytes);
        in >> stored;

        User restored;
        QSignalSpy updated(&restored, &User::updated);
        restored.fromVariant(stored);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(restored.id(), 42);
        QCOMPARE(restored.idCompany(), 7);
        QCOMPARE(restored.idIssueWorking(), 101);
        QCOMPARE(restored.timezoneOffset(), -300);
        QCOMPARE(restored.issueWorking(), 1);
        QCOMPARE(restored.isOnline(), true);
        QCOMPARE(restored.isTimerOnline(), true);
        QCOMPARE(restored.role(), QStringLiteral("owner"));
        QCOMPARE(restored.name(), QStringLiteral("Mira Kovacs"));
        QCOMPARE(restored.avatarUrl(), url);
        QCOMPARE(restored.email(), QStringLiteral("mira@tovi.test"));
        QCOMPARE(restored.emailSignature(), QStringLiteral("-- Mira"));
        QCOMPARE(restored.settingsMd5(), user.settingsMd5());
        QCOMPARE(restored.dtaActivity(), utc(2021, 3, 4, 5, 6, 7));
        QCOMPARE(restored.dtaActivity().timeSpec(), Qt::UTC);
        QCOMPARE(restored.dtaTimerActivity(), utc(2024, 12, 31, 23, 59, 59));
        QCOMPARE(restored.userSettings(), settings);
        QCOMPARE(restored.authItems(), items);
        QCOMPARE(colourOf(restored.avatarPixmap()), QColor(Qt::magenta));
        QVERIFY(restored.isFilled());
        // The cache key is the owner's business, not part of the form.
        QCOMPARE(restored.cacheKey(), QString());
        // The restored avatar now answers for its URL.
        QPixmap cached;
        QVERIFY(PixmapCache::find(url, cached));
        QCOMPARE(colourOf(cached), QColor(Qt::magenta));
    }

    void fromVariantOfInvalidChangesNothing()
    {
        User user;
        user.fromJson(fullUserJson());
        UserSettings settings;
        settings.submitKey = QStringLiteral("ctrl+enter");
        user.setUserSettings(settings);
        AuthItems items;
        items.setCoder(true);
        user.setAuthItems(items);
        const QVariant before = user.toVariant();
        QSignalSpy updated(&user, &User::updated);

        user.fromVariant(QVariant());
        QCOMPARE(user.toVariant(), before);
        QCOMPARE(updated.count(), 0);
        QVERIFY(user.isFilled());

        settings.fromVariant(QVariant());
        QCOMPARE(settings.submitKey, QStringLiteral("ctrl+enter"));
        items.fromVariant(QVariant());
        QCOMPARE(items.coder(), true);

        // Settings and role flags missing from a user's form keep theirs too.
        QVariantMap form = before.toMap();
        form.remove("userSettings");
        form.remove("authItems");
        user.fromVariant(form);
        QCOMPARE(user.userSettings(), settings);
        QCOMPARE(user.authItems(), items);
    }

    void fromVariantReadsMissingKeysAsZero()
    {
        User user;
        user.fromJson(fullUserJson());
        QSignalSpy updated(&user, &User::updated);
        user.fromVariant(QVariantMap());
        QCOMPARE(user.id(), 0);
        QCOMPARE(user.idCompany(), 0);
        QCOMPARE(user.idIssueWorking(), 0);
        QCOMPARE(user.name(), QString());
        QCOMPARE(user.isOnline(), false);
        QVERIFY(user.dtaActivity().isNull());
        QVERIFY(user.avatarPixmap().isNull());
        // No picture and no URL: nothing to tell.
        QCOMPARE(updated.count(), 0);

        // Values of the wrong type read as QVariant converts them, without harm.
        user.fromVariant(QVariantMap{{"id", "abc"}, {"name", QVariantList{1, 2}},
                                     {"dtaActivity", 5}, {"userSettings", 7},
                                     {"avatarPixamp", "not a picture"}});
        QCOMPARE(user.id(), 0);
        QVERIFY(user.avatarPixmap().isNull());
        QCOMPARE(user.userSettings().lang, QString());
        // A value that is no map at all reads like an empty one.
        user.fromVariant(QVariant(12));
        QCOMPARE(user.id(), 0);
    }

    void avatarSignalsOnlyWhenFilled()
    {
        User user;
        QSignalSpy updated(&user, &User::updated);
        user.fromJson(QJsonObject{{"id", 1}});
        QCOMPARE(updated.count(), 0);
        // Filled again: the empty avatar is news now.
        user.fromJson(QJsonObject{{"id", 1}});
        QCOMPARE(updated.count(), 1);

        User restored;
        QSignalSpy restoredUpdated(&restored, &User::updated);
        restored.fromVariant(QVariantMap{{"id", 3}, {"avatarUrl", ""}});
        QCOMPARE(restoredUpdated.count(), 0);
        // A picture without its URL is not kept: there is nothing it would answer for.
        restored.fromVariant(QVariantMap{{"id", 3}, {"avatarPixamp", QVariant::fromValue(pixmap(Qt::red))}});
        QCOMPARE(restoredUpdated.count(), 0);
        QVERIFY(restored.avatarPixmap().isNull());

        // A URL already in the pixmap cache is served at once, without a signal.
        const QString url = QStringLiteral("http://127.0.0.1:9/avatars/cached.png");
        PixmapCache::insert(url, pixmap(Qt::green));
        User cachedUser;
        QSignalSpy cachedUpdated(&cachedUser, &User::updated);
        cachedUser.fromJson(QJsonObject{{"id", 4}, {"avatar_url", url}});
        QCOMPARE(cachedUpdated.count(), 0);
        QCOMPARE(colourOf(cachedUser.avatarPixmap()), QColor(Qt::green));
    }

    void avatarDownloads()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/avatar.png", 200, png(Qt::blue), TestHttpServer::Answer, "image/png");
        server.setRoute("/old.png", 200, png(Qt::red), TestHttpServer::Hold, "image/png");
        server.setRoute("/new.png", 200, png(Qt::yellow), TestHttpServer::Answer, "image/png");

        // A new user tells once its avatar has arrived.
        User user;
        QSignalSpy updated(&user, &User::updated);
        user.fromJson(fullUserJson(server.url("/avatar.png")));
        QVERIFY(user.avatarPixmap().isNull());
        QVERIFY(waitFor([&] { return updated.count() == 1; }));
        QCOMPARE(colourOf(user.avatarPixmap()), QColor(Qt::blue));

        // A restored user without picture fetches it and tells, too.
        User restored;
        QSignalSpy restoredUpdated(&restored, &User::updated);
        restored.fromVariant(QVariantMap{{"id", 5}, {"avatarUrl", server.url("/new.png")}});
        QCOMPARE(restoredUpdated.count(), 0);
        QVERIFY(waitFor([&] { return restoredUpdated.count() == 1; }));
        QCOMPARE(colourOf(restored.avatarPixmap()), QColor(Qt::yellow));

        // The avatar changes while the old one is still on its way: the late old one is dropped.
        User changing;
        QSignalSpy changingUpdated(&changing, &User::updated);
        changing.fromJson(QJsonObject{{"id", 6}, {"avatar_url", server.url("/old.png")}});
        QVERIFY(waitFor([&] { return server.inFlight() == 1; }));
        changing.fromJson(QJsonObject{{"id", 6}, {"avatar_url", server.url("/new.png")}});
        QCOMPARE(colourOf(changing.avatarPixmap()), QColor(Qt::yellow));
        QCOMPARE(changingUpdated.count(), 0);
        QSignalSpy downloaded(Globals::instance().imageDownloader(), &ImageDownloader::urlFinished);
        server.release("/old.png");
        QVERIFY(waitFor([&] { return downloaded.count() == 1; }));
        QCOMPARE(colourOf(changing.avatarPixmap()), QColor(Qt::yellow));
        QCOMPARE(changingUpdated.count(), 0);

        // A user cleared while its avatar is on its way stays without one.
        User cleared;
        QSignalSpy clearedUpdated(&cleared, &User::updated);
        server.setRoute("/late.png", 200, png(Qt::cyan), TestHttpServer::Hold, "image/png");
        cleared.fromJson(QJsonObject{{"id", 7}, {"avatar_url", server.url("/late.png")}});
        QVERIFY(waitFor([&] { return server.inFlight() == 1; }));
        cleared.clear();
        server.release("/late.png");
        QVERIFY(waitFor([&] { return downloaded.count() == 2; }));
        QVERIFY(cleared.avatarPixmap().isNull());
        QCOMPARE(clearedUpdated.count(), 0);

        // A user destroyed while its avatar is on its way is simply gone.
        server.setRoute("/gone.png", 200, png(Qt::cyan), TestHttpServer::Hold, "image/png");
        auto* doomed = new User;
        doomed->fromJson(QJsonObject{{"id", 8}, {"avatar_url", server.url("/gone.png")}});
        QVERIFY(waitFor([&] { return server.inFlight() == 1; }));
        delete doomed;
        server.release("/gone.png");
        QVERIFY(waitFor([&] { return downloaded.count() == 3; }));
    }

    void clearKeepsNameOnlyWhereTold()
    {
        User user;
        user.fromJson(fullUserJson());
        UserSettings settings;
        settings.lang = QStringLiteral("fr-FR");
        user.setUserSettings(settings);
        user.setCacheKey(QStringLiteral("k"));

        user.clearCompanyData();
        QCOMPARE(user.idCompany(), -1);
        QCOMPARE(user.role(), QString());
        QVERIFY(user.dtaTimerActivity().isNull());
        QCOMPARE(user.isTimerOnline(), false);
        QCOMPARE(user.idIssueWorking(), -1);
        QCOMPARE(user.issueWorking(), 0);
        QCOMPARE(user.email(), QString());
        QCOMPARE(user.emailSignature(), QString());
        QCOMPARE(user.settingsMd5(), QString());
        // What another company's view still shows.
        QCOMPARE(user.id(), 42);
        QCOMPARE(user.name(), QStringLiteral("Mira Kovacs"));
        QCOMPARE(user.isOnline(), true);
        QCOMPARE(user.dtaActivity(), utc(2021, 3, 4, 5, 6, 7));
        QCOMPARE(user.timezoneOffset(), -300);

        user.clear();
        verifyDefaults(user);
        QCOMPARE(user.userSettings(), settings);
        QCOMPARE(user.cacheKey(), QStringLiteral("k"));
        QVERIFY(user.isFilled());
    }

    void isOwner_data()
    {
        QTest::addColumn<QJsonValue>("role");
        QTest::addColumn<bool>("owner");
        QTest::newRow("owner") << QJsonValue("owner") << true;
        QTest::newRow("Owner") << QJsonValue("Owner") << false;
        QTest::newRow("owner with blank") << QJsonValue("owner ") << false;
        QTest::newRow("coder") << QJsonValue("coder") << false;
        QTest::newRow("boolean") << QJsonValue(true) << false;
    }
    void isOwner()
    {
        QFETCH(QJsonValue, role);
        QFETCH(bool, owner);
        User user;
        user.fromJson(QJsonObject{{"role", role}});
        QCOMPARE(user.isOwner(), owner);
    }

    void avatarPictures()
    {
        const QSize size(48, 48);
        const int m = UiMetrics::onlineMarkSize;
        const QPoint mark(size.width() - 2 - m / 2, size.height() - 2 - m / 2);
        const QPoint centre(size.width() / 2, size.height() / 2);

        User user;
        user.fromJson(QJsonObject{{"id", 1}, {"name", "Zed Quill"}});
        // No avatar: the initials on the users' red disc.
        const QImage initials = user.avatar(size).toImage();
        QCOMPARE(initials.size(), size);
        QCOMPARE(initials, PixmapUtils::nameLogo("Zed Quill", UiPalette::initialsTextColor,
                                                 UiPalette::userInitialsBackgroundColor, size, false,
                                                 false, 0, QStringLiteral("Sans Serif")).toImage());
        QCOMPARE(initials.pixelColor(3 * size.width() / 4, size.height() / 4).rgb(),
                 UiPalette::userInitialsBackgroundColor.rgb());
        // Offline: no ring.
        QCOMPARE(user.avatarWithStatus(size).toImage(), initials);

        const QString url = QStringLiteral("http://127.0.0.1:9/avatars/pictures.png");
        user.fromVariant(QVariantMap{{"id", 1}, {"name", "Zed Quill"}, {"avatarUrl", url},
                                     {"avatarPixamp", QVariant::fromValue(pixmap(Qt::darkCyan))}});
        QCOMPARE(user.avatar(size).toImage().pixelColor(centre), QColor(Qt::darkCyan));
        // Round: the corner stays clear.
        QCOMPARE(user.avatar(size).toImage().pixelColor(0, 0).alpha(), 0);

        user.setIsOnline(true);
        QCOMPARE(user.avatarWithStatus(size).toImage().pixelColor(mark).rgb(),
                 UiMetrics::onlineColor.rgb());
        // The running timer wins over the online state.
        user.setIsTimerOnline(true);
        QCOMPARE(user.avatarWithStatus(size).toImage().pixelColor(mark).rgb(),
                 QColor(0x589ae8).rgb());
        QCOMPARE(user.avatarWithStatus(size).toImage().pixelColor(centre), QColor(Qt::darkCyan));
    }

    void userSettingsFromJson()
    {
        const QJsonObject full{
            {"hide_inactive_users", true},      {"hide_inactive_projects", true},
            {"submit_key", "ctrl+enter"},       {"email_signature", "Regards"},
            {"lang", "de-DE"},                  {"issues_thumb", "medium"},
            {"tasks_with_event_on_top", true},  {"is_preview_in_notification", true},
            {"is_sound_on_notification", true}, {"is_show_hidden_chats", true},
            {"mute_until_period", 3600},
        };
        UserSettings settings;
        settings.fromJson(full);
        QVERIFY(settings.hideInactiveUsers);
        QVERIFY(settings.hideInactiveProjects);
        QCOMPARE(settings.submitKey, QStringLiteral("ctrl+enter"));
        QCOMPARE(settings.emailSignature, QStringLiteral("Regards"));
        QCOMPARE(settings.lang, QStringLiteral("de-DE"));
        QCOMPARE(settings.issuesThumb, QStringLiteral("medium"));
        QVERIFY(settings.tasksWithEventOnTop);
        QVERIFY(settings.isPreviewInNotification);
        QVERIFY(settings.isSoundOnNotification);
        QVERIFY(settings.isShowHiddenChats);
        QCOMPARE(settings.muteUntilPeriod, 3600);

        // Flags only from booleans, texts only from strings, the period only from whole numbers.
        QJsonObject mistyped;
        for (auto it = full.begin(); it != full.end(); ++it)
            mistyped.insert(it.key(), it.value().isBool() ? QJsonValue(1) : QJsonValue(true));
        mistyped.insert("mute_until_period", 12.5);
        settings.fromJson(mistyped);
        QCOMPARE(settings, UserSettings());
        QCOMPARE(settings.lang, QStringLiteral("en-US"));

        settings.fromJson(full);
        settings.fromJson(QJsonObject());
        QCOMPARE(settings, UserSettings());
    }

    void userSettingsCacheForm()
    {
        UserSettings settings;
        settings.hideInactiveProjects = true;
        settings.isShowHiddenChats = true;
        settings.lang = QStringLiteral("pt-BR");
        settings.submitKey = QStringLiteral("enter");
        settings.muteUntilPeriod = 7;

        const QVariantMap form = settings.toVariant().toMap();
        QStringList keys = form.keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"emailSignature", "isHideInactiveProjects",
                                    "isHideInactiveUsers", "isPreviewInNotification",
                                    "isShowHiddenCharts", "isSoundOnNotification",
                                    "isTasksWithEventOnTop", "issuesThumb", "lang",
                                    "muteUntilPeriod", "submitKey"}));
        UserSettings restored;
        restored.fromVariant(form);
        QCOMPARE(restored, settings);

        // An old form without "lang" reads it as empty, not as the default.
        QVariantMap withoutLang = form;
        withoutLang.remove("lang");
        restored.fromVariant(withoutLang);
        QCOMPARE(restored.lang, QString());
        QCOMPARE(restored.hideInactiveProjects, true);
    }

    void authItems_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("coder");
        QTest::newRow("owner") << QJsonObject{{"owner", true}, {"coder", false}} << true << false;
        QTest::newRow("coder") << QJsonObject{{"owner", false}, {"coder", true}} << false << true;
        QTest::newRow("numbers") << QJsonObject{{"owner", 1}, {"coder", 1}} << false << false;
        QTest::newRow("texts") << QJsonObject{{"owner", "true"}, {"coder", "1"}} << false << false;
        QTest::newRow("empty") << QJsonObject() << false << false;
    }
    void authItems()
    {
        QFETCH(QJsonObject, object);
        QFETCH(bool, owner);
        QFETCH(bool, coder);
        AuthItems items;
        items.setOwner(true);
        items.setCoder(true);
        items.fromJson(object);
        QCOMPARE(items.owner(), owner);
        QCOMPARE(items.coder(), coder);

        const QVariantMap form = items.toVariant().toMap();
        QCOMPARE(form.keys(), QStringList({"isCoder", "isOwner"}));
        AuthItems restored;
        restored.setOwner(!owner);
        restored.setCoder(!coder);
        restored.fromVariant(form);
        QCOMPARE(restored, items);
        // A form without the flags resets them.
        restored.fromVariant(QVariantMap());
        QCOMPARE(restored, AuthItems());
    }

    void copyFetchedKeepsUserWithoutReplyUser()
    {
        User user;
        user.fromJson(fullUserJson());
        UserSettings settings;
        settings.hideInactiveProjects = true;
        user.setUserSettings(settings);
        AuthItems items;
        items.setOwner(true);
        user.setAuthItems(items);
        const QVariant before = user.toVariant();

        // What a request's user holds when its reply had no user object or no users.
        User empty;
        empty.fromJson(QJsonObject());
        QSignalSpy ignored(&user, &User::updated);
        QVERIFY(!user.copyFetched(empty));
        QCOMPARE(user.toVariant(), before);
        User unfilled;
        QVERIFY(!user.copyFetched(unfilled));
        QCOMPARE(user.toVariant(), before);

        // Someone else's data never lands under this user's id.
        User other;
        QJsonObject otherJson = fullUserJson();
        otherJson.insert("id", 43);
        otherJson.insert("name", "Someone Else");
        other.fromJson(otherJson);
        QVERIFY(!user.copyFetched(other));
        QCOMPARE(user.toVariant(), before);
        QCOMPARE(ignored.count(), 0);

        // The same user, changed on the service.
        User fresh;
        QJsonObject freshJson = fullUserJson();
        freshJson.insert("name", "Mira K.");
        freshJson.insert("is_online", 0);
        fresh.fromJson(freshJson);
        QSignalSpy updated(&user, &User::updated);
        QVERIFY(user.copyFetched(fresh));
        // Told once, although there is no avatar to load.
        QCOMPARE(updated.count(), 1);
        QCOMPARE(user.name(), QStringLiteral("Mira K."));
        QCOMPARE(user.isOnline(), false);
        QCOMPARE(user.id(), 42);
        // The reply carried no settings or role flags: the user keeps its own.
        QCOMPARE(user.userSettings(), settings);
        QCOMPARE(user.authItems(), items);
    }

    void fetchAsksMemberThenForeign()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        setApiUrl(server.url("/v2"));
        auto json = [](const QJsonObject& object) { return QJsonDocument(object).toJson(); };
        QJsonObject fresh = fullUserJson();
        fresh.insert("name", "Mira Fresh");
        server.setRoute("/v2/users/42", 200, json({{"user", fresh}}), TestHttpServer::Answer,
                        "application/json");

        User user;
        user.fromJson(fullUserJson());
        user.fetch();
        auto* api = user.findChild<UserAPI*>();
        QVERIFY(api);
        QSignalSpy finished(api, &BaseAPI::finished);
        QVERIFY(waitFor([&] { return finished.count() == 1; }));
        QCOMPARE(user.name(), QStringLiteral("Mira Fresh"));

        // A reply without a user object keeps the user as it was.
        server.setRoute("/v2/users/42", 200, json({{"users", QJsonArray()}}),
                        TestHttpServer::Answer, "application/json");
        user.fetch();
        QVERIFY(waitFor([&] { return finished.count() == 2; }));
        QCOMPARE(user.name(), QStringLiteral("Mira Fresh"));
        QCOMPARE(user.id(), 42);
        server.setRoute("/v2/users/42", 200, "not json", TestHttpServer::Answer, "text/plain");
        user.fetch();
        QVERIFY(waitFor([&] { return finished.count() == 3; }));
        QCOMPARE(user.name(), QStringLiteral("Mira Fresh"));
        QCOMPARE(server.requestCount("/v2/users/foreign"), 0);

        // Another failure than "not found" asks nobody else.
        server.setRoute("/v2/users/42", 500, json({{"name", "Internal"}, {"message", "boom"}}),
                        TestHttpServer::Answer, "application/json");
        QSignalSpy failed(api, &BaseAPI::error);
        user.fetch();
        QVERIFY(waitFor([&] { return failed.count() == 1; }));
        QCOMPARE(server.requestCount("/v2/users/foreign"), 0);
        QCOMPARE(user.name(), QStringLiteral("Mira Fresh"));

        // Not a member: the foreign list once, and every later fetch tries the member first.
        User foreign;
        foreign.setId(43);
        QSignalSpy foreignUpdated(&foreign, &User::updated);
        server.setRoute("/v2/users/43", 404, json({{"name", "Not Found"}, {"message", "User not found."}}),
                        TestHttpServer::Answer, "application/json");
        server.setRoute("/v2/users/foreign", 200,
                        json({{"users", QJsonArray{QJsonObject{{"id", 43}, {"name", "Jonas Berg"}}}}}),
                        TestHttpServer::Answer, "application/json");
        foreign.fetch();
        QVERIFY(waitFor([&] { return foreign.name() == QStringLiteral("Jonas Berg"); }));
        QCOMPARE(server.requestCount("/v2/users/foreign"), 1);
        QCOMPARE(foreignUpdated.count(), 1);

        server.setRoute("/v2/users/foreign", 200, json({{"users", QJsonArray()}}),
                        TestHttpServer::Answer, "application/json");
        const int before = server.requests().size();
        foreign.fetch();
        QVERIFY(waitFor([&] { return server.requestCount("/v2/users/foreign") == 2; }));
        auto* foreignApi = foreign.findChild<UserForeignAPI*>();
        QVERIFY(foreignApi);
        QVERIFY(waitFor([&] { return !foreignApi->isBusy(); }));
        QCOMPARE(server.requests().mid(before),
                 QStringList({"/v2/users/43", "/v2/users/foreign"}));
        // The empty list brought nobody: the user stays.
        QCOMPARE(foreign.name(), QStringLiteral("Jonas Berg"));
        QCOMPARE(foreign.id(), 43);
    }

    // Random JSON of every shape into every reader: no crash, no sanitizer report, and the
    // result always survives its own cache form.
    void fuzzFromJson()
    {
        const QString cachedUrl = QStringLiteral("http://127.0.0.1:9/avatars/fuzz.png");
        PixmapCache::insert(cachedUrl, pixmap(Qt::gray));
        const QStringList userKeys = fullUserJson().keys();
        const QStringList settingsKeys{"hide_inactive_users", "hide_inactive_projects", "submit_key",
                          "email_signature", "lang", "issues_thumb", "tasks_with_event_on_top",
                          "is_preview_in_notification", "is_sound_on_notification",
                          "is_show_hidden_chats", "mute_until_period"};
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo() << "seed" << seed;
        RandomJson random(seed, userKeys + settingsKeys + QStringList{"owner", "coder"},
                          {"owner", "coder", "en-US", "2021-03-04 05:06:07"});

        User user;
        User copy;
        int rounds = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            QJsonObject object = random.object();
            // Random addresses would go out to the network: only none or a cached one.
            if (object.contains("avatar_url") && object.value("avatar_url").isString())
                object.insert("avatar_url", random.bounded(2) ? cachedUrl : QString());

            user.fromJson(object);
            UserSettings settings;
            settings.fromJson(object);
            AuthItems items;
            items.fromJson(object);
            user.setUserSettings(settings);
            user.setAuthItems(items);
            user.setDtaActivity(object.value("dta_timer_activity").toString());

            copy.fromVariant(user.toVariant());
            QCOMPARE(copy.id(), user.id());
            QCOMPARE(copy.name(), user.name());
            QCOMPARE(copy.dtaActivity(), user.dtaActivity());
            QCOMPARE(copy.userSettings(), settings);
            QCOMPARE(copy.authItems(), items);
            QVERIFY(!user.dtaActivity().isValid() || user.dtaActivity().timeSpec() == Qt::UTC);

            // Garbage as a cache form must not hurt either.
            copy.fromVariant(random.object().toVariantMap());
            settings.fromVariant(random.value().toVariant());
            items.fromVariant(random.value().toVariant());
            if (rounds % 64 == 0)
                user.avatarWithStatus(QSize(12, 12));
            ++rounds;
        }
        qInfo() << rounds << "random objects read";
    }
};

TOVI_TEST_MAIN(TestUser)
#include "tst_user.moc"
