#include "TestSupport.h"

#include "api/LogMasking.h"
#include "api/PictureUrl.h"

class TestPictureUrl : public QObject
{
    Q_OBJECT
private slots:
    void withToken_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no query") << "https://s.example/v2/draw-screens/file/301" << "abc"
                                  << "https://s.example/v2/draw-screens/file/301?access_token=abc";
        QTest::newRow("with query") << "https://s.example/f.png?w=10" << "abc" << "https://s.example/f.png?w=10&access_token=abc";
        QTest::newRow("empty query") << "https://s.example/f.png?" << "abc" << "https://s.example/f.png?access_token=abc";
        QTest::newRow("fragment stays last") << "https://s.example/f.png#top" << "abc" << "https://s.example/f.png?access_token=abc#top";
        QTest::newRow("encoded") << "https://s.example/f" << "a+b/c=d&e f" << "https://s.example/f?access_token=a%2Bb%2Fc%3Dd%26e%20f";
        QTest::newRow("http on loopback") << "http://127.0.0.1:8080/f" << "abc" << "http://127.0.0.1:8080/f?access_token=abc";
        QTest::newRow("http localhost") << "http://localhost/f" << "abc" << "http://localhost/f?access_token=abc";
        QTest::newRow("plain http elsewhere") << "http://s.example/f" << "abc" << "http://s.example/f";
        QTest::newRow("other scheme") << "ftp://s.example/f" << "abc" << "ftp://s.example/f";
        QTest::newRow("no token") << "https://s.example/f" << "" << "https://s.example/f";
        QTest::newRow("no url") << "" << "abc" << "";
    }

    void withToken()
    {
        QFETCH(QString, url);
        QFETCH(QString, token);
        QFETCH(QString, expected);
        QCOMPARE(withAccessToken(url, token), expected);
    }

    // The result is a secret: the log's masking hides the token.
    void maskedInLogs()
    {
        const QString url = withAccessToken(QStringLiteral("https://s.example/f?w=1"), QStringLiteral("s3cr3t-token"));
        QVERIFY(!maskSecrets(url).contains(QStringLiteral("s3cr3t-token")));
        QVERIFY(maskSecrets(url).contains(QStringLiteral("w=1")));
    }
};

TOVI_TEST_MAIN(TestPictureUrl)
#include "tst_pictureurl.moc"
