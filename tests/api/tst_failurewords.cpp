#include "TestSupport.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/CommentCreateAPI.h"
#include "api/CommentsAPI.h"
#include "api/ServiceWords.h"
#include "comments/CommentSendCheck.h"
#include "comments/DiscussionLoadNotice.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"

#include <QJsonArray>
#include <QJsonObject>

using tovi::test::runFailing;

// What a failed load of a discussion and a failed send of a comment say of the answer, over
// real HTTP, whatever its body: the service's message or a short plain text quoted, one line,
// without control characters and with its direction controls closed; a page of markup, a body
// too big to be a message, binary and nothing at all leave the status alone.
class TestFailureWords : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};

private slots:
    void initTestCase() { QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString())); }
    void cleanupTestCase() { m_signedIn.stop(); }
    void init() { QVERIFY(m_signedIn.reset(QString())); }

    void saysWhatTheServiceAnswered_data()
    {
        QTest::addColumn<int>("status");
        // A text is sent as it is, an object as JSON.
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("contentType");
        // The discussion's notice, then the composer's clause.
        QTest::addColumn<QString>("load");
        QTest::addColumn<QString>("send");

        const QJsonObject serviceError{{"name", "Internal Server Error"},
                                       {"message", "Database is down"},
                                       {"code", 0},
                                       {"status", 500}};
        QTest::newRow("JSON message") << 500 << QJsonValue(serviceError) << "application/json"
                                      << "The service answered “Database is down” (error 500)."
                                      << "the service answered “Database is down” (error 500)";
        QJsonObject traced = serviceError;
        traced.insert("trace", QString("#0 /srv/app/Db.php(12): connect()\n").repeated(200));
        QTest::newRow("JSON message, long trace") << 500 << QJsonValue(traced) << "application/json"
                                                  << "The service answered “Database is down” (error 500)."
                                                  << "the service answered “Database is down” (error 500)";
        QTest::newRow("JSON field error") << 417 << QJsonValue(QJsonObject{{"first_errors", QJsonObject{{"text", "Text is too long."}}}})
                                          << "application/json"
                                          << "The service answered “Text is too long.” (error 417)."
                                          << "the service answered “Text is too long.” (error 417)";
        QTest::newRow("JSON message of markup")
            << 500 << QJsonValue(QJsonObject{{"message", "<a href=\"https://evil.example\">down</a>"}}) << "application/json"
            << "The service had a problem (error 500)."
            << "the service answered with error 500";
        QTest::newRow("JSON without message") << 404 << QJsonValue(QJsonObject{{"code", 0}}) << "application/json"
                                              << "The service refused it (error 404)."
                                              << "the service answered with error 404";
        QTest::newRow("plain text") << 500 << QJsonValue("Database is down\n") << "text/plain"
                                    << "The service answered “Database is down” (error 500)."
                                    << "the service answered “Database is down” (error 500)";
        QTest::newRow("plain text, long")
            << 503 << QJsonValue(QString("Down for maintenance. ").repeated(60)) << "text/plain"
            << QString("The service answered “%1…” (error 503).").arg(QString("Down for maintenance. ").repeated(10).left(200))
            << QString("the service answered “%1…” (error 503)").arg(QString("Down for maintenance. ").repeated(10).left(200));
        QTest::newRow("control characters")
            << 500 << QJsonValue("\u001b[2J\rDatabase is\tdown\r\n\u0007retry later\u007f") << "text/plain"
            << "The service answered “[2J Database is down retry later” (error 500)."
            << "the service answered “[2J Database is down retry later” (error 500)";
        // The override ends inside the quote: the status after it reads as written.
        QTest::newRow("direction controls")
            << 500 << QJsonValue("\u202Enwod si esabatad") << "text/plain"
            << "The service answered “\u202Enwod si esabatad\u202C” (error 500)."
            << "the service answered “\u202Enwod si esabatad\u202C” (error 500)";
        QTest::newRow("HTML page")
            << 500
            << QJsonValue("<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>"
                          "<body><h1>Internal Server Error</h1><p>nginx</p></body></html>\n")
            << "text/html"
            << "The service had a problem (error 500)."
            << "the service answered with error 500";
        QTest::newRow("HTML page, gateway")
            << 502 << QJsonValue("<html><body><h1>502 Bad Gateway</h1></body></html>") << "text/html"
            << "The service had a problem (error 502)."
            << "the service's gateway answered with error 502";
        QTest::newRow("empty") << 500 << QJsonValue("") << "text/plain"
                               << "The service had a problem (error 500)."
                               << "the service answered with error 500";
        QTest::newRow("blank") << 500 << QJsonValue(" \r\n\t ") << "text/plain"
                               << "The service had a problem (error 500)."
                               << "the service answered with error 500";
        QTest::newRow("huge") << 500 << QJsonValue(QString("Database is down. ").repeated(60000)) << "text/plain"
                              << "The service had a problem (error 500)."
                              << "the service answered with error 500";
        QTest::newRow("binary") << 500 << QJsonValue(QString::fromLatin1("PK\x03\x04\0\0database", 14)) << "application/zip"
                                << "The service had a problem (error 500)."
                                << "the service answered with error 500";
        QTest::newRow("200, unreadable") << 200 << QJsonValue("<html><body>Maintenance</body></html>") << "text/html"
                                         << "The service's answer could not be read."
                                         << "the service's answer could not be read";
    }
    void saysWhatTheServiceAnswered()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, contentType);
        QFETCH(QString, load);
        QFETCH(QString, send);
        const QVariantMap headers{{"Content-Type", contentType}};

        EntityCollection comments(&Comment::makeNew);
        CommentsAPI loadApi(&comments);
        QVERIFY(m_service.queueReply("GET", "/v2/comments/index", status, body, headers));
        QVERIFY(runFailing(&loadApi, 2));
        QCOMPARE(loadApi.statusCode(), status);
        QCOMPARE(DiscussionLoadNotice::reasonOf(loadApi), load);

        // The clause the composer says a failed send with, for any request.
        QCOMPARE(CommentSendCheck::failureReason(loadApi), send);
        // A send answered so fails, a 200 too: its body does not hold the comment, which the
        // service may or may not have stored.
        {
            CommentCreateAPI sendApi;
            QVERIFY(m_service.queueReply("POST", "/v2/comments/create", status, body, headers));
            QVERIFY(runFailing(&sendApi, 102, QStringLiteral("A comment")));
            QCOMPARE(sendApi.statusCode(), status);
            QCOMPARE(CommentSendCheck::failureReason(sendApi), send);
            QCOMPARE(CommentSendCheck::sendFailureReason(sendApi),
                     status == 200 ? QString("the service's answer does not hold the comment") : send);
            QCOMPARE(CommentSendCheck::isOutcomeUnknown(sendApi), status == 200 || status == 408 || status >= 500);
            // Never more than a message's length, whatever came.
            QVERIFY(ServiceWords::of(sendApi).size() <= ServiceWords::kLongestWords + 1);
        }
    }
};

TOVI_TEST_MAIN(TestFailureWords)
#include "tst_failurewords.moc"
