#include "TestSupport.h"

#include "LocalService.h"
#include "core/Utils.h"
#include "shell/LocalConfig.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

// The client reaches the local service through its configuration alone: endpoints and the
// service's own certificate authority from config.ini, with TLS errors never ignored.
class TestLocalService : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;

    QNetworkReply* get(QNetworkAccessManager& manager, const QString& path)
    {
        QNetworkRequest request(QUrl(apiUrl() + path));
        request.setRawHeader("Authorization", "Bearer " + LocalService::demoToken().toUtf8());
        QNetworkReply* reply = manager.get(request);
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(10000);
        return reply;
    }

private slots:
    void initTestCase() { QVERIFY2(m_service.start(), qPrintable(m_service.errorString())); }

    void untrustedWithoutConfiguration()
    {
        setApiUrl(m_service.apiUrl());
        QNetworkAccessManager manager;
        QNetworkReply* reply = get(manager, "/auth/init");
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        reply->deleteLater();
    }

    void configuredClientReachesService()
    {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/config.ini";
        QVERIFY(tovi::test::writeFile(config, QString("[General]\napi_url=%1/\nsocket_url=%2\nca_file=%3\n")
                                                  .arg(m_service.apiUrl(), m_service.socketUrl(), m_service.caFile())
                                                  .toUtf8()));
        setApiUrl("https://unused.invalid/v2");
        readLocalConfig();
        QCOMPARE(apiUrl(), m_service.apiUrl());
        QCOMPARE(socketUrl(), m_service.socketUrl());

        QNetworkAccessManager manager;
        QNetworkReply* reply = get(manager, "/auth/init");
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QVERIFY(reply->hasRawHeader("Company-Current-Date"));
        const QJsonObject init = QJsonDocument::fromJson(reply->readAll()).object();
        QCOMPARE(init.value("user").toObject().value("email").toString(), LocalService::demoEmail());
        reply->deleteLater();

        const QJsonArray seen = m_service.requests("/v2/auth/init");
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last().toObject().value("headers").toObject().value("authorization").toString(),
                 "Bearer " + LocalService::demoToken());
    }

    void cannedReplyReachesClient()
    {
        QVERIFY(m_service.queueReply("GET", "/v2/auth/init", 503, QJsonObject{{"message", "down"}}));
        QNetworkAccessManager manager;
        QNetworkReply* reply = get(manager, "/auth/init");
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
        reply->deleteLater();
    }
};

TOVI_TEST_MAIN(TestLocalService)
#include "tst_localservice.moc"
