#include "TestSupport.h"

#include "core/Utils.h"
#include "shell/LocalConfig.h"

#include <QSslConfiguration>
#include <QStandardPaths>

class TestLocalConfig : public QObject
{
    Q_OBJECT
private:
    QString configPath() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/config.ini";
    }

private slots:
    void endpoints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("socket");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://api.example.com/v2" << false << true;
        QTest::newRow("http remote") << "http://api.example.com/v2" << false << false;
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/v2" << false << true;
        QTest::newRow("http localhost") << "http://localhost:8080/v2" << false << true;
        QTest::newRow("http ipv6 loopback") << "http://[::1]:8080/v2" << false << true;
        QTest::newRow("loopback-looking name") << "http://127.0.0.1.example.com/v2" << false << false;
        QTest::newRow("wss") << "wss://socket.example.com" << true << true;
        QTest::newRow("ws remote") << "ws://socket.example.com" << true << false;
        QTest::newRow("https for socket") << "https://socket.example.com" << true << false;
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        QTest::newRow("garbage") << "::::" << false << false;
    }
    void endpoints()
    {
        QFETCH(QString, text);
        QFETCH(bool, socket);
        QFETCH(bool, accepted);
        QCOMPARE(isAcceptableEndpoint(text, socket), accepted);
    }

    void overridesAndTrailingSlash()
    {
        const QString builtInApi = apiUrl();
        const QString builtInSocket = socketUrl();
        QVERIFY(tovi::test::writeFile(configPath(), "[General]\napi_url=https://127.0.0.1:9443/v2/\nsocket_url=\n"));
        readLocalConfig();
        QCOMPARE(apiUrl(), QString("https://127.0.0.1:9443/v2"));
        QCOMPARE(socketUrl(), builtInSocket);

        QVERIFY(tovi::test::writeFile(configPath(), "api_url=http://evil.example.com/v2\nsocket_url=wss://127.0.0.1:9443/\n"));
        setApiUrl(builtInApi);
        readLocalConfig();
        QCOMPARE(apiUrl(), builtInApi);
        QCOMPARE(socketUrl(), QString("wss://127.0.0.1:9443"));
    }

    // The web host comes from config.ini only as https; a company's pages open on its
    // sub-domain, and a uid that is no host label opens nothing.
    void webPages_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("expected");
        QTest::newRow("built in") << "" << "" << "https://tovi.app/stats/screenshots";
        QTest::newRow("company") << "" << "tovi-demo" << "https://tovi-demo.tovi.app/stats/screenshots";
        QTest::newRow("configured host") << "https://web.example.com/" << "acme" << "https://acme.web.example.com/stats/screenshots";
        QTest::newRow("http refused") << "http://web.example.com" << "" << "https://tovi.app/stats/screenshots";
        QTest::newRow("uid with a dot") << "" << "evil.com" << "";
        QTest::newRow("uid with a path") << "" << "a/b" << "";
        QTest::newRow("uid with a port") << "" << "a:99" << "";
        QTest::newRow("uid starting with a hyphen") << "" << "-a" << "";
    }
    void webPages()
    {
        QFETCH(QString, configured);
        QFETCH(QString, uid);
        QFETCH(QString, expected);
        setWebUrl("https://tovi.app");
        QVERIFY(tovi::test::writeFile(configPath(), ("[General]\nweb_url=" + configured + "\n").toUtf8()));
        readLocalConfig();
        QCOMPARE(webPageUrl("/stats/screenshots", uid).toString(), expected);
    }

    void missingFileKeepsBuiltIns()
    {
        QFile::remove(configPath());
        setApiUrl("https://built.in/v2");
        readLocalConfig();
        QCOMPARE(apiUrl(), QString("https://built.in/v2"));
    }

    void caFileIsTrusted()
    {
        const int before = QSslConfiguration::defaultConfiguration().caCertificates().size();
        const QString ca = QString(TOVI_BINARY_DIR) + "/certs/ca.pem";
        QVERIFY2(QFile::exists(ca), "the test command makes the local service's certificate first");
        QVERIFY(tovi::test::writeFile(configPath(), ("ca_file=" + ca + "\n").toUtf8()));
        readLocalConfig();
        QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates().size(), before + 1);
    }
};

TOVI_TEST_MAIN(TestLocalConfig)
#include "tst_localconfig.moc"
