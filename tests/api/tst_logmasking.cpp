#include "TestSupport.h"

#include "api/LogMasking.h"

#include <QUrl>

// Secrets never reach the log, whatever form the text carrying them has.
class TestLogMasking : public QObject
{
    Q_OBJECT
private slots:
    void masksSecrets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("query token") << "https://h/v2/x?access_token=abc123&page=2"
                                     << "https://h/v2/x?access_token=***&page=2";
        QTest::newRow("query items one after another")
            << "https://h/v2/x?token=a&hash=b&password=c&id=4" << "https://h/v2/x?token=***&hash=***&password=***&id=4";
        QTest::newRow("query value with escapes up to the fragment")
            << "https://h/v2/x?hash=a%26b%3D#frag" << "https://h/v2/x?hash=***#frag";
        QTest::newRow("keys named like secrets") << "?refresh_token=r&share_hash=s&new_password=n&password_repeat=p"
                                                 << "?refresh_token=***&share_hash=***&new_password=***&password_repeat=***";
        QTest::newRow("case of the key") << "?Access_Token=Z" << "?Access_Token=***";
        QTest::newRow("keys that only contain the words") << "?tokens=1&hashtag=2&mytoken=3&hash_id=4"
                                                          << "?tokens=1&hashtag=2&mytoken=3&hash_id=4";
        QTest::newRow("form body") << "email=a%40b.c&password=p%26w" << "email=a%40b.c&password=***";
        QTest::newRow("empty value") << "?token=&id=1" << "?token=***&id=1";

        QTest::newRow("json texts") << "{\"email\":\"a@b.c\",\"password\":\"p\\\"w\\\\\",\"token\":\"t\"}"
                                    << "{\"email\":\"a@b.c\",\"password\":\"***\",\"token\":\"***\"}";
        QTest::newRow("json blanks kept") << "{ \"access_token\" : \"t1\", \"id\": 4 }"
                                          << "{ \"access_token\" : \"***\", \"id\": 4 }";
        QTest::newRow("json bare values") << "{\"token\":null,\"hash\":12345,\"x\":[{\"password\":true}]}"
                                          << "{\"token\":\"***\",\"hash\":\"***\",\"x\":[{\"password\":\"***\"}]}";
        QTest::newRow("json other keys untouched") << "{\"hash_tags\":\"a\",\"tokenizer\":\"b\",\"name\":\"token\"}"
                                                   << "{\"hash_tags\":\"a\",\"tokenizer\":\"b\",\"name\":\"token\"}";

        QTest::newRow("bearer credential") << "Authorization: Bearer abc.def-ghi" << "Authorization: Bearer ***";
        QTest::newRow("nothing to hide") << "GET /v2/projects?page=1 name=token" << "GET /v2/projects?page=1 name=token";
        QTest::newRow("empty") << "" << "";
    }

    void masksSecrets()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(maskSecrets(text), expected);
    }

    // A secret holding a blank, "#", "&" or "+" is one piece in the encoded URL; texts that quote
    // the URL decoded (Qt's error texts) are masked through the URL itself.
    void masksUrlsWhole_data()
    {
        QTest::addColumn<QString>("encoded");
        QTest::addColumn<QStringList>("secret");
        QTest::newRow("blank and hash") << "https://h/v2/x?hash=ab%20cd%23ef&page=2" << QStringList{"ab", "cd", "ef"};
        QTest::newRow("plus and ampersand") << "https://h/v2/x?access_token=a%2Bb%26c%3Dd&page=2"
                                            << QStringList{"a%2B", "b", "c%3D"};
        QTest::newRow("blank at the end") << "https://h/v2/x?page=2&token=tail%20piece" << QStringList{"tail", "piece"};
    }

    void masksUrlsWhole()
    {
        QFETCH(QString, encoded);
        QFETCH(QStringList, secret);
        const QUrl url = QUrl::fromEncoded(encoded.toLatin1(), QUrl::StrictMode);
        QVERIFY(url.isValid());
        const QString masked = maskedUrl(url);
        QVERIFY2(masked.contains(QStringLiteral("=***")) && masked.contains(QStringLiteral("page=2")),
                 qPrintable(masked));
        const QString query = masked.mid(masked.indexOf(QLatin1Char('?')));
        for (const QString& piece : secret)
            QVERIFY2(!query.contains(piece), qPrintable(masked));

        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& message) {
                if (type != QtDebugMsg && type != QtInfoMsg)
                    warnings << message;
            });
        for (const QString& quoted : {url.toString(), QUrl::fromPercentEncoding(url.toEncoded()),
                                      url.toDisplayString(), QString::fromLatin1(url.toEncoded())}) {
            const QString text = QStringLiteral("Error transferring %1 - server replied: Not Found").arg(quoted);
            const QString result = maskSecrets(text, url);
            if (result != QStringLiteral("Error transferring %1 - server replied: Not Found").arg(masked))
                warnings << QStringLiteral("not masked: ") + result;
        }
        qInstallMessageHandler(previous);
        // Masking runs for every request: it must not write a warning of its own each time.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }
};

TOVI_TEST_MAIN(TestLogMasking)
#include "tst_logmasking.moc"
