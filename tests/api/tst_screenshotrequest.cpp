#include "TestSupport.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/ScreenshotCreateAPI.h"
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

        ScreenshotCreateAPI api;
        QCOMPARE(api.screenId(), -1);
        RequestOutcome outcome(&api);
        enqueueApiRequest(&api, 55, stored);
        QVERIFY(outcome.succeeded());

        const QJsonArray requests = m_service.requests("/v2/timers-screens/create");
        QCOMPARE(requests.size(), 1);
        const QJsonObject request = requests.first().toObject();
        QCOMPARE(request.value("method").toString(), "POST");
        QCOMPARE(request.value("url").toString(), "/v2/timers-screens/create?id_timer=55");
        QVERIFY(request.value("headers").toObject().value("content-type").toString().startsWith(
            "multipart/form-data; boundary="));

        QVERIFY(api.screenId() > 0);
        QCOMPARE(api.isInstant(), instant);
        QCOMPARE(api.idOwner(), instant ? 17 : -1);

        const QJsonObject screen = uploadedScreen(api.screenId());
        QCOMPARE(screen.value("id_timer").toInt(), 55);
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
        QTest::newRow("no screen object") << QJsonValue(QJsonObject{{"ok", true}}) << 0;
        QTest::newRow("screen without id") << QJsonValue(QJsonObject{{"screen", QJsonObject{}}}) << 0;
        QTest::newRow("not JSON") << QJsonValue(QStringLiteral("<html>busy</html>")) << -1;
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
        QVERIFY(outcome.succeeded());
        QCOMPARE(api.screenId(), screenId);
    }

    // The service no longer takes the timer's screenshots: reported with the error code the
    // queue decides on.
    void refusedUpload()
    {
        QVERIFY(m_service.queueReply("POST", "/v2/timers-screens/create", 404,
                                     QJsonObject{{"name", "Not Found"}, {"message", "Timer not found."},
                                                 {"code", 0}, {"status", 404}}));
        Screenshot screenshot;
        screenshot.setDateTime(QDateTime::currentDateTimeUtc());
        screenshot.setScreenshot(testJpeg());
        ScreenshotCreateAPI api;
        RequestOutcome outcome(&api);
        enqueueApiRequest(&api, 7, screenshot);
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.error.count(), 1);
        QCOMPARE(api.statusCode(), 404);
        QCOMPARE(api.errorCode(), 0);
        QCOMPARE(api.screenId(), -1);
    }
};

TOVI_TEST_MAIN(TestScreenshotRequest)
#include "tst_screenshotrequest.moc"
