#include "TestSupport.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/ActivateLinkAPI.h"
#include "api/ShareImageAPI.h"
#include "api/ShareVideoAPI.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

namespace {

using tovi::test::run;
using tovi::test::runFailing;

QPixmap testPixmap()
{
    QPixmap pixmap(64, 48);
    pixmap.fill(Qt::red);
    QPainter painter(&pixmap);
    painter.fillRect(0, 0, 32, 24, Qt::blue);
    return pixmap;
}

QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_log.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

class TestShareRequests : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};

    Options* options() { return Globals::instance().options(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString()));
        g_previousHandler = qInstallMessageHandler(captureLog);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        m_signedIn.stop();
    }

    void init()
    {
        QVERIFY(m_signedIn.reset(QString()));
    }

    // The bytes sent: a JPEG that decodes to the picture's size and carries an EXIF segment.
    void jpegCarriesExif()
    {
        const QByteArray jpeg = ShareImageAPI::encodeJpeg(testPixmap());
        QVERIFY(jpeg.startsWith("\xff\xd8"));
        QVERIFY(jpeg.contains(QByteArray("Exif\0\0", 6)));
        QBuffer buffer(const_cast<QByteArray*>(&jpeg));
        QImageReader reader(&buffer, "jpeg");
        QCOMPARE(reader.read().size(), QSize(64, 48));
    }

    // "img" (the name written as browsers write it) and "is_shared" 1 by default; the reply's id, hash and
    // share link.
    void shareImage()
    {
        ShareImageAPI api;
        QCOMPARE(api.id(), -1);
        const QString name = QStringLiteral("shot \"1\".jpg");
        QVERIFY(run(&api, name, testPixmap()));
        const QJsonObject request = m_service.lastRequest("/v2/draw-screens/create");
        QCOMPARE(request.value("method").toString(), "POST");
        QCOMPARE(request.value("url").toString(), "/v2/draw-screens/create");
        QVERIFY(request.value("headers").toObject().value("content-type").toString().startsWith(
            "multipart/form-data; boundary="));
        QCOMPARE(request.value("headers").toObject().value("authorization").toString(), "Bearer tovi-demo-token");
        const QString body = request.value("body").toString();
        const int img = body.indexOf("Content-Type: image/jpeg\r\nContent-Disposition: form-data; name=\"img\"; "
                                     "filename=\"shot %221%22.jpg\"\r\n\r\n");
        const int flag = body.indexOf("Content-Disposition: form-data; name=\"is_shared\"\r\n\r\n1\r\n");
        QVERIFY2(img >= 0 && flag > img, qPrintable(body.left(400)));
        QCOMPARE(body.count("Content-Disposition"), 2);
        QVERIFY(request.value("body_size").toInt() > ShareImageAPI::encodeJpeg(testPixmap()).size());

        QVERIFY(api.id() > 307);
        QVERIFY(api.hash().size() >= 8);
        QVERIFY(api.isShared());
        QCOMPARE(api.link(), QStringLiteral("%1/s/%2").arg(m_service.baseUrl(), api.hash()));
        QCOMPARE(api.name(), name);
        QVERIFY(qAbs(api.dateTime().secsTo(QDateTime::currentDateTime())) < 60);
    }

    // Not shared: "is_shared" 0, and the link is the file's URL.
    void shareImageNotShared()
    {
        ShareImageAPI api;
        QVERIFY(run(&api, QStringLiteral("private.jpg"), testPixmap(), false));
        QVERIFY(m_service.lastRequest("/v2/draw-screens/create").value("body").toString().contains(
            "name=\"is_shared\"\r\n\r\n0\r\n"));
        QVERIFY(!api.isShared());
        QCOMPARE(api.link(), m_service.baseUrl() + QStringLiteral("/v2/draw-screens/file/%1").arg(api.id()));
    }

    // setParams resets the id; a reply without "id" leaves it -1; a reply that is not JSON gives
    // no link rather than the earlier item's.
    void replyWithoutId()
    {
        ShareImageAPI api;
        QVERIFY(run(&api, QStringLiteral("a.jpg"), testPixmap()));
        const QString earlierLink = api.link();
        QVERIFY(api.id() > 0);
        QVERIFY(m_service.queueReply("POST", "/v2/draw-screens/create", 200,
                                     QJsonObject{{"hash", "h2"},
                                                 {"info", QJsonObject{{"file", QJsonObject{{"url", "https://f/2"}}}}}}));
        QVERIFY(run(&api, QStringLiteral("b.jpg"), testPixmap()));
        QCOMPARE(api.id(), -1);
        QCOMPARE(api.hash(), "h2");
        QVERIFY(!api.isShared());
        QCOMPARE(api.link(), "https://f/2");

        QVERIFY(m_service.queueReply("POST", "/v2/draw-screens/create", 200, QStringLiteral("not json")));
        QVERIFY(run(&api, QStringLiteral("c.jpg"), testPixmap()));
        QVERIFY(api.isShared());
        QVERIFY(api.hash().isEmpty());
        QVERIFY(api.link().isEmpty());
        QVERIFY(!earlierLink.isEmpty());
    }

    void shareErrorBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QStringList>("signals_");
        QTest::newRow("field error") << 417 << QJsonValue(QJsonObject{{"first_errors", QJsonObject{{"img", "Too big."}}}})
                                     << QStringList{"share:Too big.", "error"};
        QTest::newRow("JSON without img") << 500 << QJsonValue(QJsonObject{{"name", "Internal"}})
                                          << QStringList{"share:", "error"};
        QTest::newRow("not JSON") << 502 << QJsonValue(QStringLiteral("<html>bad gateway</html>"))
                                  << QStringList{"error"};
        QTest::newRow("sign-out") << 401 << QJsonValue(QJsonObject{{"first_errors", QJsonObject{{"img", "x"}}}})
                                  << QStringList{};
    }

    // The endpoint's own error body goes to the class's signal before the framework's error;
    // the framework's error texts stay empty.
    void shareErrorBody()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QStringList, signals_);
        ShareImageAPI image;
        QStringList seen;
        connect(&image, &ShareImageAPI::shareImageError, this, [&](const QString& m) { seen << "share:" + m; });
        connect(&image, &BaseAPI::error, this, [&] { seen << "error"; });
        QSignalSpy auth(&image, &BaseAPI::authenticationError);
        QVERIFY(m_service.queueReply("POST", "/v2/draw-screens/create", status, body));
        enqueueApiRequest(&image, QStringLiteral("x.jpg"), testPixmap());
        QVERIFY(tovi::test::waitFor([&] { return !image.isBusy(); }));
        QCOMPARE(seen, signals_);
        QCOMPARE(image.statusCode(), status);
        QCOMPARE(auth.count(), status == 401 ? 1 : 0);
        QVERIFY(image.errorName().isEmpty());
        QVERIFY(image.errorMessage().isEmpty());
        QCOMPARE(image.errorCode(), 0);
    }

    // The video goes under "img" with its own name and MIME type; the service refuses what is
    // neither image nor video with its field error, which the class's signal carries.
    void shareVideo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(tovi::test::writeFile(path, QByteArray(2048, 'v')));
        ShareVideoAPI api;
        QVERIFY(run(&api, path));
        QString body = m_service.lastRequest("/v2/draw-screens/create").value("body").toString();
        QVERIFY2(body.contains("Content-Type: video/mp4\r\nContent-Disposition: form-data; name=\"img\"; "
                               "filename=\"clip.mp4\"\r\n\r\nvvvv"),
                 qPrintable(body.left(300)));
        QVERIFY(body.contains("name=\"is_shared\"\r\n\r\n1\r\n"));
        QVERIFY(api.isShared());
        QVERIFY(api.link().startsWith(m_service.baseUrl() + "/s/"));

        const QString text = dir.filePath(QStringLiteral("notes.txt"));
        QVERIFY(tovi::test::writeFile(text, "just text"));
        QSignalSpy refused(&api, &ShareVideoAPI::shareVideoError);
        QVERIFY(runFailing(&api, text, false));
        QCOMPARE(api.statusCode(), 417);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.first().at(0).toString(), "Only images and videos can be shared.");
        body = m_service.lastRequest("/v2/draw-screens/create").value("body").toString();
        QVERIFY(body.contains("Content-Type: text/plain\r\n"));
        QVERIFY(body.contains("name=\"is_shared\"\r\n\r\n0\r\n"));
    }

    // A video that cannot be opened fails at once instead of going up as an empty part.
    void shareVideoMissingFile()
    {
        ShareVideoAPI api;
        QSignalSpy refused(&api, &ShareVideoAPI::shareVideoError);
        QVERIFY(runFailing(&api, QStringLiteral("/no/such/clip.mp4")));
        QCOMPARE(api.statusCode(), -2);
        QCOMPARE(api.errorName(), "Can't open file");
        QCOMPARE(refused.count(), 0);
        QCOMPARE(m_service.requests("/v2/draw-screens/create").size(), 0);
    }

    // An empty form-data POST with the hash as the only query item, percent-encoded; the reply is
    // not read; the class has no meta-object of its own.
    void activateLink()
    {
        ActivateLinkAPI api;
        QCOMPARE(QString(api.metaObject()->className()), "PostMultiPartAPI");
        QVERIFY(run(&api, QStringLiteral("p4Lr8Wq2Zt")));
        QJsonObject request = m_service.lastRequest("/v2/draw-screens/activate");
        QCOMPARE(request.value("method").toString(), "POST");
        QCOMPARE(request.value("url").toString(), "/v2/draw-screens/activate?hash=p4Lr8Wq2Zt");
        QVERIFY(request.value("headers").toObject().value("content-type").toString().startsWith(
            "multipart/form-data; boundary="));
        QVERIFY(!request.value("body").toString().contains("Content-Disposition"));
        QCOMPARE(request.value("status").toInt(), 200);

        const QString odd = QStringLiteral("a&b=1#c d");
        g_log.clear();
        QVERIFY(runFailing(&api, odd));
        // The failure's log lines carry the address, never the hash.
        const QString logged = g_log.join('\n');
        QVERIFY2(logged.contains("hash=***") && !logged.contains("a%26b") && !logged.contains("a&b"), qPrintable(logged));
        request = m_service.lastRequest("/v2/draw-screens/activate");
        QCOMPARE(request.value("url").toString(), "/v2/draw-screens/activate?hash=a%26b%3D1%23c%20d");
        QCOMPARE(request.value("query").toObject().value("hash").toString(), odd);
        QCOMPARE(api.statusCode(), 404);
        QCOMPARE(api.errorMessage(), "Item not found.");
    }
};

TOVI_TEST_MAIN(TestShareRequests)
#include "tst_sharerequests.moc"
