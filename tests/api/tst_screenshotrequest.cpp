#include "TestSupport.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/ScreenshotCreateAPI.h"
#include "api/TimerChangeEndAPI.h"
#include "api/TimerCreateAPI.h"
#include "entities/Timer.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "timetracking/Screenshot.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>

namespace {

QByteArray testJpeg()
{
    QPixmap pixmap(64, 48);
    pixmap.fill(Qt::red);
    QPainter(&pixmap).fillRect(0, 0, 32, 24, Qt::blue);
    return Screenshot::encodeJpeg(pixmap);
}

} // namespace

class TestScreenshotRequest : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    QNetworkAccessManager m_network;

    Options* options() { return Globals::instance().options(); }

    // An open timer of the demo user on the service; its id.
    static int openTimer()
    {
        TimerCreateAPI api;
        const QDateTime start(QDate(2024, 3, 1), QTime(7, 55, 0), Qt::UTC);
        if (!tovi::test::run(&api, start, QDateTime(), -1, 11, QString(), false))
            return -1;
        return api.timer()->id();
    }

    // The service's record of an upload: every part as it arrived.
    QJsonObject uploadedScreen(int id)
    {
        QNetworkRequest request(QUrl(QStringLiteral("%1/timers-screens/view?id=%2").arg(m_service.apiUrl()).arg(id)));
        request.setRawHeader("Authorization", "Bearer " + LocalService::demoToken().toUtf8());
        QNetworkReply* reply = m_network.get(request);
        if (!tovi::test::waitFor([reply] { return reply->isFinished(); }))
            return {};
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object().value("screen").toObject();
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
        QVERIFY(m_signedIn.reset(QString()));
    }

    void upload_data()
    {
        QTest::addColumn<bool>("instant");
        QTest::addColumn<QDateTime>("dateTime");
        const QDateTime utc(QDate(2024, 3, 1), QTime(8, 0, 0), Qt::UTC);
        QTest::newRow("periodic") << false << utc;
        QTest::newRow("instant") << true << utc;
        // The same moment given with an offset goes out as UTC, in the time and the file name.
        QTest::newRow("offset time") << false << QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0), Qt::OffsetFromUTC, 7200);
    }
    void upload()
    {
        QFETCH(bool, instant);
        QFETCH(QDateTime, dateTime);
        const QByteArray jpeg = testJpeg();
        QVERIFY(!jpeg.isEmpty());
        Screenshot taken;
        taken.setDateTime(dateTime);
        taken.setScreenshot(jpeg);
        taken.setInstant(instant);
        taken.setIdOwner(instant ? 17 : -1);
        // As the action queue sends it: rebuilt from its stored form.
        const Screenshot stored = Screenshot::fromVariant(taken.toVariant());

        const int timer = openTimer();
        QVERIFY(timer > 0);
        ScreenshotCreateAPI api;
        QCOMPARE(api.screenId(), -1);
        RequestOutcome outcome(&api);
        enqueueApiRequest(&api, timer, stored);
        QVERIFY(outcome.succeeded());

        const QJsonArray requests = m_service.requests("/v2/timers-screens/create");
        QCOMPARE(requests.size(), 1);
        const QJsonObject request = requests.first().toObject();
        QCOMPARE(request.value("method").toString(), "POST");
        QCOMPARE(request.value("url").toString(), QStringLiteral("/v2/timers-screens/create?id_timer=%1").arg(timer));
        QVERIFY(request.value("headers").toObject().value("content-type").toString().startsWith(
            "multipart/form-data; boundary="));

        QVERIFY(api.screenId() > 0);
        QCOMPARE(api.isInstant(), instant);
        QCOMPARE(api.idOwner(), instant ? 17 : -1);

        const QJsonObject screen = uploadedScreen(api.screenId());
        QCOMPARE(screen.value("id_timer").toInt(), timer);
        const QJsonArray parts = screen.value("parts").toArray();
        QCOMPARE(parts.size(), instant ? 3 : 2);

        const QJsonObject dta = parts.at(0).toObject();
        QCOMPARE(dta.value("name").toString(), "dta");
        QVERIFY(dta.value("filename").isNull());
        QCOMPARE(dta.value("text").toString(), "2024-03-01 08:00:00");

        const QJsonObject file = parts.at(1).toObject();
        QCOMPARE(file.value("name").toString(), "file");
        QCOMPARE(file.value("filename").toString(), "Screenshot-2024_03_01-08_00_00.jpg");
        QCOMPARE(file.value("content_type").toString(), "image/jpeg");
        QCOMPARE(file.value("size").toInt(), jpeg.size());
        QCOMPARE(file.value("head_hex").toString().toLatin1(), jpeg.left(16).toHex());

        if (instant) {
            const QJsonObject flag = parts.at(2).toObject();
            QCOMPARE(flag.value("name").toString(), "is_instant");
            QVERIFY(flag.value("filename").isNull());
            QCOMPARE(flag.value("text").toString(), "1");
        }
    }

    void replyScreenId_data()
    {
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<int>("screenId");
        QTest::newRow("id") << QJsonValue(QJsonObject{{"screen", QJsonObject{{"id", 9001}}}}) << 9001;
        // Not the service's answer: nothing says the picture was stored, so the upload fails.
        QTest::newRow("no screen object") << QJsonValue(QJsonObject{{"ok", true}}) << -1;
        QTest::newRow("screen without id") << QJsonValue(QJsonObject{{"screen", QJsonObject{}}}) << -1;
        QTest::newRow("screen null") << QJsonValue(QJsonObject{{"screen", QJsonValue::Null}}) << -1;
        QTest::newRow("success only") << QJsonValue(QJsonObject{{"success", true}}) << -1;
        QTest::newRow("id zero") << QJsonValue(QJsonObject{{"screen", QJsonObject{{"id", 0}}}}) << -1;
        QTest::newRow("not JSON") << QJsonValue(QStringLiteral("<html>busy</html>")) << -1;
        QTest::newRow("empty") << QJsonValue(QString()) << -1;
    }
    void replyScreenId()
    {
        QFETCH(QJsonValue, body);
        QFETCH(int, screenId);
        QVERIFY(m_service.queueReply("POST", "/v2/timers-screens/create", 200, body));
        Screenshot screenshot;
        screenshot.setDateTime(QDateTime::currentDateTimeUtc());
        screenshot.setScreenshot(testJpeg());
        ScreenshotCreateAPI api;
        RequestOutcome outcome(&api);
        enqueueApiRequest(&api, 7, screenshot);
        if (screenId >= 0) {
            QVERIFY(outcome.succeeded());
        } else {
            QVERIFY(outcome.waitEnded());
            QCOMPARE(outcome.error.count(), 1);
            QCOMPARE(api.statusCode(), 200);
            QVERIFY(!api.isConnectionError());
        }
        QCOMPARE(api.screenId(), screenId);
    }

    // The service no longer takes the timer's screenshots: a timer it does not know (404) or a
    // closed one (410), each with the error code the queue decides on.
    void refusedUpload_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("codeOne");
        QTest::newRow("unknown timer") << false << 404 << false;
        QTest::newRow("closed timer") << true << 410 << true;
    }

    void refusedUpload()
    {
        QFETCH(bool, closed);
        QFETCH(int, status);
        QFETCH(bool, codeOne);
        int timer = 424242;
        if (closed) {
            timer = openTimer();
            TimerChangeEndAPI end;
            QVERIFY(tovi::test::run(&end, QDateTime(QDate(2024, 3, 1), QTime(8, 30, 0), Qt::UTC), timer));
        }
        Screenshot screenshot;
        screenshot.setDateTime(QDateTime(QDate(2024, 3, 1), QTime(8, 40, 0), Qt::UTC));
        screenshot.setScreenshot(testJpeg());
        ScreenshotCreateAPI api;
        RequestOutcome outcome(&api);
        enqueueApiRequest(&api, timer, screenshot);
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.error.count(), 1);
        QCOMPARE(api.statusCode(), status);
        QCOMPARE(api.errorCode() == 1, codeOne);
        QVERIFY(api.errorCode() != 0);
        QVERIFY(!api.isConnectionError());
        QCOMPARE(api.screenId(), -1);
    }
};

TOVI_TEST_MAIN(TestScreenshotRequest)
#include "tst_screenshotrequest.moc"
