#include "TestSupport.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/AppInitAPI.h"
#include "api/DeleteImageAPI.h"
#include "api/GetDrawImageAPI.h"
#include "api/LogSendAPI.h"
#include "api/PutSettingsAPI.h"
#include "api/UserAPI.h"
#include "api/UserForeignAPI.h"
#include "api/UsersByProjectAPI.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "entities/User.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QUrlQuery>

#include <time.h>

namespace {

using Outcome = RequestOutcome;
using tovi::test::run;

QList<QPair<QString, QString>> queryItems(const QJsonObject& request)
{
    // The log keeps the decoded query as an object; the raw order comes from the URL the
    // request log does not hold, so the items are compared by name.
    QList<QPair<QString, QString>> items;
    const QJsonObject query = request.value("query").toObject();
    for (auto it = query.begin(); it != query.end(); ++it) {
        if (it.value().isObject()) {
            const QJsonObject inner = it.value().toObject();
            for (auto i = inner.begin(); i != inner.end(); ++i)
                items.append({it.key() + "[" + i.key() + "]", i.value().toString()});
        } else {
            items.append({it.key(), it.value().toString()});
        }
    }
    return items;
}

} // namespace

class TestSettingsRequests : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};

    Globals& globals() { return Globals::instance(); }
    Options* options() { return globals().options(); }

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
    }

    void colorToInt_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("expected");
        QTest::newRow("red") << QColor(255, 0, 0) << 16711680;
        QTest::newRow("white") << QColor(255, 255, 255) << 16777215;
        QTest::newRow("black") << QColor(0, 0, 0) << 0;
        QTest::newRow("alpha is dropped") << QColor(1, 2, 3, 40) << 66051;
    }

    void colorToInt()
    {
        QFETCH(QColor, color);
        QFETCH(int, expected);
        QCOMPARE(PutSettingsAPI::colorToInt(color), expected);
    }

    // The push carries the 21 client settings in their fixed order, read at the moment of sending;
    // the service hands them back at the next start-up, where they overwrite local changes.
    void pushClientSettings()
    {
        Settings* settings = globals().settings();
        settings->setRectangleColor(QColor(255, 0, 0));
        settings->setTextColor(QColor(255, 255, 255));
        settings->setArrowLineWidth(7);
        settings->setShowFloatingPanel(false);
        settings->setSendCommentKeySequence(QKeySequence(QStringLiteral("Ctrl+Return")));

        PutSettingsAPI put(settings);
        QVERIFY(run(&put));
        const QJsonObject request = m_service.lastRequest("/v2/settings-global/update");
        QCOMPARE(request.value("method").toString(), "PUT");
        QCOMPARE(request.value("headers").toObject().value("content-type").toString(), "application/json");
        QVERIFY(!request.value("body").toString().contains('\n'));

        const QJsonArray items = request.value("json").toObject().value("client_settings").toArray();
        const QStringList expectedKeys{
            "showMainWindowSequence", "captureFrameKeySequence", "videoRecordKeySequence", "startStopKeySequence",
            "windowWithChatKeySequence", "sendCommentKeySequence", "showChannelsArchive", "rectangleColor",
            "rectangleWidth", "arrowColor", "arrowLineWidth", "lineColor", "lineWidth", "polyLineColor",
            "polyLineWidth", "textColor", "textSize", "autoselectPainterTool", "autoselectPainterToolEnabled",
            "showFloatingPanel", "showTimeTrackingElements"};
        QStringList keys;
        QJsonObject values;
        for (const QJsonValue& item : items) {
            QCOMPARE(item.toObject().size(), 1);
            keys.append(item.toObject().begin().key());
            values.insert(keys.last(), item.toObject().begin().value());
        }
        QCOMPARE(keys, expectedKeys);
        QCOMPARE(values.value("rectangleColor").toInt(), 16711680);
        QCOMPARE(values.value("textColor").toInt(), 16777215);
        QCOMPARE(values.value("arrowLineWidth").toInt(), 7);
        QCOMPARE(values.value("showFloatingPanel"), QJsonValue(false));
        QCOMPARE(values.value("sendCommentKeySequence").toString(), "Ctrl+Return");
        QCOMPARE(values.value("startStopKeySequence").toString(),
                 settings->startStopKeySequence().toString(QKeySequence::PortableText));
        QVERIFY(values.value("showChannelsArchive").isBool());

        // Changed locally afterwards: the service's copy wins at the next start-up.
        settings->setRectangleColor(QColor(0, 0, 255));
        settings->setArrowLineWidth(3);
        AppInitAPI init;
        QVERIFY(run(&init));
        QCOMPARE(settings->rectangleColor(), QColor(255, 0, 0));
        QCOMPARE(settings->arrowLineWidth(), 7);
        QCOMPARE(settings->showFloatingPanel(), false);
    }

    void userPath_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("member") << 2 << "/v2/users/2";
        QTest::newRow("zero") << 0 << "/v2/users/0";
    }

    // users/%2 without query items; the reply's user fills the request's own user.
    void userPath()
    {
        QFETCH(int, id);
        QFETCH(QString, path);
        UserAPI api(id);
        Outcome outcome(&api);
        enqueueApiRequest(&api);
        QVERIFY(outcome.waitEnded());
        const QJsonObject request = m_service.lastRequest(path);
        QCOMPARE(request.value("path").toString(), path);
        QVERIFY(request.value("query").toObject().isEmpty());
        if (id == 2) {
            QCOMPARE(outcome.finished.count(), 1);
            QCOMPARE(api.user()->id(), 2);
            QCOMPARE(api.user()->name(), "Mira Kovacs");
            QCOMPARE(api.user()->idCompany(), 1);
        } else {
            QCOMPARE(outcome.error.count(), 1);
            QCOMPARE(api.statusCode(), 404);
            QCOMPARE(api.networkError(), int(QNetworkReply::ContentNotFoundError));
            QCOMPARE(api.errorMessage(), "User not found.");
        }
    }

    // A reply without a user (or not JSON) leaves the request's user cleared, never holding an
    // earlier reply's user.
    void userReplyWithoutUser_data()
    {
        QTest::addColumn<QJsonValue>("body");
        QTest::newRow("no user object") << QJsonValue(QJsonObject{{"ok", true}});
        QTest::newRow("user is not an object") << QJsonValue(QJsonObject{{"user", 5}});
        QTest::newRow("not JSON") << QJsonValue(QStringLiteral("<html>"));
    }

    void userReplyWithoutUser()
    {
        QFETCH(QJsonValue, body);
        UserAPI api(2);
        QVERIFY(run(&api));
        QCOMPARE(api.user()->id(), 2);
        QVERIFY(m_service.queueReply("GET", "/v2/users/2", 200, body));
        QVERIFY(run(&api));
        QCOMPARE(api.user()->id(), -1);
        QVERIFY(api.user()->name().isEmpty());
    }

    // users/foreign with the unpaginated paging items and "ids"; the first listed user is taken,
    // none gives an empty user.
    void userForeign()
    {
        UserForeignAPI api(3);
        QVERIFY(run(&api));
        const QJsonObject request = m_service.lastRequest("/v2/users/foreign");
        const auto items = queryItems(request);
        QCOMPARE(items.size(), 3);
        QVERIFY(items.contains({"per-page", "1000"}));
        QVERIFY(items.contains({"page", "1"}));
        QVERIFY(items.contains({"ids", "3"}));
        QCOMPARE(api.user()->id(), 3);
        QCOMPARE(api.user()->name(), "Jonas Berg");

        QVERIFY(m_service.queueReply("GET", "/v2/users/foreign", 200, QJsonObject{{"users", QJsonArray()}}));
        QVERIFY(run(&api));
        QCOMPARE(api.user()->id(), -1);

        QVERIFY(m_service.queueReply("GET", "/v2/users/foreign", 200,
                                     QJsonObject{{"users", QJsonArray{QJsonObject{{"id", 3}, {"name", "First"}},
                                                                      QJsonObject{{"id", 4}, {"name", "Second"}}}}}));
        QVERIFY(run(&api));
        QCOMPARE(api.user()->name(), "First");
    }

    void usersByProject_data()
    {
        QTest::addColumn<int>("projectId");
        QTest::addColumn<QString>("idItem");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QList<bool>>("active");
        QTest::newRow("company") << -1 << QString() << QList<int>{1, 2} << QList<bool>{true, true};
        QTest::newRow("project") << 31 << "31" << QList<int>{2, 1, 4} << QList<bool>{true, true, false};
    }

    void usersByProject()
    {
        QFETCH(int, projectId);
        QFETCH(QString, idItem);
        QFETCH(QList<int>, ids);
        QFETCH(QList<bool>, active);
        UsersByProjectAPI api;
        QVERIFY(run(&api, projectId));
        QCOMPARE(api.projectId(), projectId);
        const auto items = queryItems(m_service.lastRequest("/v2/users/by-project"));
        QVERIFY(items.contains({"per-page", "1000"}));
        QVERIFY(items.contains({"page", "1"}));
        QCOMPARE(items.size(), idItem.isEmpty() ? 2 : 3);
        if (!idItem.isEmpty())
            QVERIFY(items.contains({"id", idItem}));
        QList<int> gotIds;
        QList<bool> gotActive;
        for (const QJsonValue& user : api.users()) {
            gotIds.append(user.toObject().value("id").toInt());
            gotActive.append(user.toObject().value("is_active").toBool());
        }
        QCOMPARE(gotIds, ids);
        QCOMPARE(gotActive, active);
    }

    // A call reads every page the reply announces, and the next call (another project) starts
    // again from the first page.
    void usersByProjectStartsAtFirstPage()
    {
        UsersByProjectAPI api;
        const auto pageHeaders = [](int page) {
            return QVariantMap{{"X-Pagination-Current-Page", QString::number(page)},
                               {"X-Pagination-Page-Count", "2"},
                               {"X-Pagination-Total-Count", "2"},
                               {"X-Pagination-Per-Page", "1"}};
        };
        QVERIFY(m_service.queueReply("GET", "/v2/users/by-project", 200,
                                     QJsonObject{{"users", QJsonArray{QJsonObject{{"id", 7}}}}}, pageHeaders(1)));
        QVERIFY(m_service.queueReply("GET", "/v2/users/by-project", 200,
                                     QJsonObject{{"users", QJsonArray{QJsonObject{{"id", 8}}}}}, pageHeaders(2)));
        QVERIFY(run(&api, 11));
        QCOMPARE(api.currentPage(), 2);
        QCOMPARE(api.users(), (QJsonArray{QJsonObject{{"id", 7}}, QJsonObject{{"id", 8}}}));
        QVERIFY(queryItems(m_service.lastRequest("/v2/users/by-project")).contains({"page", "2"}));

        QVERIFY(run(&api, 12));
        QVERIFY(queryItems(m_service.lastRequest("/v2/users/by-project")).contains({"page", "1"}));
        QCOMPARE(api.users().size(), 1);

        // A reply that is not JSON does not leave the previous project's users behind.
        QVERIFY(m_service.queueReply("GET", "/v2/users/by-project", 200, QStringLiteral("oops")));
        QVERIFY(run(&api, 11));
        QVERIFY(api.users().isEmpty());
    }

    // A company of 252 users, 100 a page at most: all of them arrive, in one call that starts and
    // finishes once.
    void usersByProjectWhole()
    {
        QCOMPARE(m_service.addUsers(SignedInService::demoCompanyUid(), 250).size(), 250);
        UsersByProjectAPI api;
        RequestOutcome outcome(&api);
        enqueueApiRequest(&api, -1);
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.started.count(), 1);
        QCOMPARE(outcome.finished.count(), 1);
        QCOMPARE(api.users().size(), 252);
        QSet<int> ids;
        for (const QJsonValue& user : api.users())
            ids.insert(user.toObject().value("id").toInt());
        QCOMPARE(ids.size(), 252);
        const QJsonArray requests = m_service.requests("/v2/users/by-project");
        QCOMPARE(requests.size(), 3);
        // The first page asks 1000; the following ones the size the service answered with.
        for (int i = 0; i < requests.size(); ++i) {
            const auto items = queryItems(requests.at(i).toObject());
            QVERIFY(items.contains({"per-page", i == 0 ? "1000" : "100"}));
            QVERIFY(items.contains({"page", QString::number(i + 1)}));
        }
        QCOMPARE(api.pageCount(), 3);
        QCOMPARE(api.totalCount(), 252);
    }

    // One form-data part: the zip's bytes under "base_name" as "logs-<name>.zip".
    void logSend()
    {
        QByteArray archive("PK\x03\x04", 4);
        archive += QByteArray(3000, 'z');
        LogSendAPI api;
        QVERIFY(run(&api, archive, QStringLiteral("demo_2024-05-06")));
        const QJsonObject request = m_service.lastRequest("/v2/tech/log-tracker");
        QCOMPARE(request.value("method").toString(), "POST");
        const QString type = request.value("headers").toObject().value("content-type").toString();
        QVERIFY2(type.startsWith("multipart/form-data; boundary="), qPrintable(type));
        const QString body = request.value("body").toString();
        QVERIFY(body.contains("Content-Type: application/zip\r\n"));
        QVERIFY(body.contains(
            "Content-Disposition: form-data; name=\"base_name\"; filename=\"logs-demo_2024-05-06.zip\"\r\n\r\nPK"));
        QCOMPARE(body.count("Content-Disposition"), 1);
        QVERIFY(request.value("body_size").toInt() > archive.size());
        // The service took the part as the log archive.
        QCOMPARE(request.value("status").toInt(), 200);
    }

    // The service's own form is read directly; every answer, also for malformed text, is the
    // one Qt's parser gives for it.
    void drawCreateTime_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const auto local = [](int y, int mo, int d, int h, int mi, int s) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
        };
        QTest::newRow("service form") << "" << "2021-05-01 14:03:00" << local(2021, 5, 1, 14, 3, 0);
        QTest::newRow("midnight") << "" << "2021-05-01 00:00:00" << local(2021, 5, 1, 0, 0, 0);
        QTest::newRow("last second of a year") << "" << "2021-12-31 23:59:59" << local(2021, 12, 31, 23, 59, 59);
        QTest::newRow("leap day") << "" << "2024-02-29 10:20:30" << local(2024, 2, 29, 10, 20, 30);
        QTest::newRow("29 February of a common year") << "" << "2023-02-29 10:20:30" << QDateTime();
        QTest::newRow("month 13") << "" << "2021-13-01 10:00:00" << QDateTime();
        QTest::newRow("month 0") << "" << "2021-00-10 10:00:00" << QDateTime();
        QTest::newRow("day 32") << "" << "2021-01-32 10:00:00" << QDateTime();
        QTest::newRow("hour 24") << "" << "2021-05-01 24:00:00" << QDateTime();
        QTest::newRow("minute 60") << "" << "2021-05-01 14:60:00" << QDateTime();
        QTest::newRow("second 60") << "" << "2021-05-01 14:03:60" << QDateTime();
        QTest::newRow("year 0") << "" << "0000-05-01 14:03:00" << QDateTime();
        QTest::newRow("ISO with T") << "" << "2021-05-01T14:03:00" << QDateTime();
        QTest::newRow("ISO with zone") << "" << "2021-05-01 14:03:00Z" << QDateTime();
        QTest::newRow("fraction") << "" << "2021-05-01 14:03:00.250" << QDateTime();
        QTest::newRow("empty") << "" << QString() << QDateTime();
        QTest::newRow("date only") << "" << "2021-05-01" << QDateTime();
        QTest::newRow("cut short") << "" << "2021-05-01 14:03:0" << QDateTime();
        QTest::newRow("letters") << "" << "2021-05-01 14:03:0x" << QDateTime();
        QTest::newRow("slashes") << "" << "2021/05/01 14:03:00" << QDateTime();
        QTest::newRow("sign in the year") << "" << "+021-05-01 14:03:00" << local(21, 5, 1, 14, 3, 0);
        QTest::newRow("not ASCII digits") << "" << QString::fromUtf8("\uFF12021-05-01 14:03:00") << QDateTime();
        // The hour the clocks skip in spring is no local time; the hour they repeat in autumn is
        // read as its first pass, also when only a day away from the change.
        QTest::newRow("skipped hour") << "Europe/Berlin" << "2021-03-28 02:30:00" << QDateTime();
        QTest::newRow("repeated hour") << "Europe/Berlin" << "2021-10-31 02:30:00"
                                       << QDateTime::fromMSecsSinceEpoch(1635640200000, Qt::UTC);
        QTest::newRow("a day after the change") << "Europe/Berlin" << "2021-11-01 02:30:00"
                                                << QDateTime::fromMSecsSinceEpoch(1635730200000, Qt::UTC);
    }

    void drawCreateTime()
    {
        QFETCH(QString, zone);
        QFETCH(QString, text);
        const QByteArray oldZone = qgetenv("TZ");
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        if (!zone.isEmpty()) {
            qputenv("TZ", zone.toLatin1());
            tzset();
        }
        const auto restoreZone = qScopeGuard([&] {
            if (zone.isEmpty())
                return;
            if (hadZone)
                qputenv("TZ", oldZone);
            else
                qunsetenv("TZ");
            tzset();
        });
        QFETCH(QDateTime, expected);
        const QDateTime parsed = GetDrawImageAPI::parseCreateTime(text);
        QString joined = text;
        joined.replace(QLatin1Char(' '), QLatin1Char('.'));
        const QDateTime byQt = QDateTime::fromString(joined, QStringLiteral("yyyy-MM-dd.hh:mm:ss"));
        QCOMPARE(parsed.isValid(), byQt.isValid());
        QCOMPARE(parsed.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(parsed, expected);
            QCOMPARE(parsed.timeSpec(), Qt::LocalTime);
            QCOMPARE(parsed.date(), byQt.date());
            QCOMPARE(parsed.time(), byQt.time());
            QCOMPARE(parsed.toMSecsSinceEpoch(), byQt.toMSecsSinceEpoch());
        }
    }

    void drawImagesQuery_data()
    {
        QTest::addColumn<int>("perPage");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("pageItem");
        QTest::newRow("first page") << 5 << 1 << QString();
        QTest::newRow("third page") << 20 << 3 << "3";
    }

    void drawImagesQuery()
    {
        QFETCH(int, perPage);
        QFETCH(int, page);
        QFETCH(QString, pageItem);
        GetDrawImageAPI api;
        QVERIFY(run(&api, perPage, page));
        const auto items = queryItems(m_service.lastRequest("/v2/draw-screens/index"));
        QVERIFY(items.contains({"per-page", QString::number(perPage)}));
        QVERIFY(items.contains({"filters[type]", "image"}));
        QCOMPARE(items.size(), pageItem.isEmpty() ? 2 : 3);
        if (!pageItem.isEmpty())
            QVERIFY(items.contains({"page", pageItem}));
    }

    // Items of the reply are appended (kept until the next setParams); deleting sends the ids as
    // strings in an indented JSON body with the DELETE verb.
    void drawImagesListAndDelete()
    {
        GetDrawImageAPI list;
        QVERIFY(run(&list, 5));
        QCOMPARE(list.items().size(), 5);
        const DrawScreenItem first = list.items().first();
        QCOMPARE(first.id, "301");
        QCOMPARE(first.url, m_service.baseUrl() + "/v2/draw-screens/file/301");
        QCOMPARE(first.dtaCreate, QDateTime(QDate(2024, 5, 6), QTime(7, 15, 0), Qt::LocalTime));

        QVERIFY(run(&list, 5, 2));
        QCOMPARE(list.items().size(), 1);
        QCOMPARE(list.items().first().id, "307");

        // The same object asked again without setParams appends to what it holds.
        QVERIFY(m_service.queueReply(
            "GET", "/v2/draw-screens/index", 200,
            QJsonObject{{"draw_screens", QJsonArray{QJsonObject{{"id", 9}, {"dta_create", "bad"}}}}}));
        list.call();
        QVERIFY(tovi::test::waitFor([&] { return !list.isBusy(); }));
        QCOMPARE(list.items().size(), 2);
        QCOMPARE(list.items().last().id, "9");
        QVERIFY(list.items().last().url.isEmpty());
        QVERIFY(!list.items().last().dtaCreate.isValid());

        DeleteImageAPI remove;
        QVERIFY(run(&remove, QStringList{"301", "302"}));
        const QJsonObject request = m_service.lastRequest("/v2/draw-screens/delete");
        QCOMPARE(request.value("method").toString(), "DELETE");
        QCOMPARE(request.value("headers").toObject().value("content-type").toString(), "application/json");
        QCOMPARE(request.value("body").toString(), "{\n    \"ids\": [\n        \"301\",\n        \"302\"\n    ]\n}\n");

        QVERIFY(run(&list, 5));
        QCOMPARE(list.items().first().id, "304");
    }
};

TOVI_TEST_MAIN(TestSettingsRequests)
#include "tst_settingsrequests.moc"
