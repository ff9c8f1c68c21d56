#include "TestSupport.h"
#include "MemoryKeychain.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "api/BaseAPI.h"
#include "api/DeleteWithBodyAPI.h"
#include "api/GetAPI.h"
#include "api/NetworkManagerInstance.h"
#include "api/PostAPI.h"
#include "api/PostMultiPartAPI.h"
#include "api/PutAPI.h"
#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "shell/MainWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QVersionNumber>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_log.append(message);
    // Failures and QtTest's own lines still reach the output.
    const bool failure = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
    static const bool verbose = qEnvironmentVariableIsSet("TOVI_TEST_VERBOSE");
    if (verbose || (failure && !message.contains(QLatin1String("can't open upload file"))))
        g_previousHandler(type, context, message);
}

bool logContains(const QString& text)
{
    for (const QString& line : qAsConst(g_log)) {
        if (line.contains(text))
            return true;
    }
    return false;
}


QJsonObject parsed(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

// GET "<api>/<path>" with the paging items (when asked) and a search text added two ways:
// plainly through QUrlQuery and through BaseAPI::addQueryItem.
class ItemsAPI : public GetAPI
{
    Q_OBJECT
public:
    using GetAPI::GetAPI;

    void setParams(const QString& path, const QString& search = {})
    {
        m_path = path;
        m_search = search;
        ++paramsSet;
    }

    bool paging = true;
    bool untrusted = false;
    int paramsSet = 0;
    int parsedReplies = 0;
    QJsonObject body;
    QNetworkRequest prepared() { return prepareRequest(); }

protected:
    QNetworkRequest buildRequest() override
    {
        QUrl url(QStringLiteral("%1/").arg(apiUrl()) + m_path);
        QUrlQuery query;
        if (paging)
            addQuery(query);
        if (!m_search.isEmpty()) {
            query.addQueryItem(QStringLiteral("plain"), m_search);
            addQueryItem(query, QStringLiteral("exact"), m_search);
        }
        url.setQuery(query);
        QNetworkRequest request(url);
        if (untrusted) {
            // The system's authorities only: the local service's certificate is not among them.
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.setCaCertificates(QSslConfiguration::systemCaCertificates());
            request.setSslConfiguration(ssl);
        }
        return request;
    }
    void parseReply(const QByteArray& data) override
    {
        ++parsedReplies;
        body = parsed(data);
    }

private:
    QString m_path = QStringLiteral("test/items");
    QString m_search;
};

// POST, PUT and DELETE of a JSON body to "<api>/<path>".
template <typename Verb>
class JsonAPI : public Verb
{
public:
    using Verb::Verb;
    void setParams(const QString& path, const QJsonObject& data)
    {
        m_path = path;
        m_data = data;
    }

protected:
    QNetworkRequest buildRequest() override
    {
        QNetworkRequest request(QUrl(QStringLiteral("%1/").arg(apiUrl()) + m_path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return request;
    }
    QByteArray body() override { return QJsonDocument(m_data).toJson(QJsonDocument::Compact); }
    void parseReply(const QByteArray&) override {}

private:
    QString m_path;
    QJsonObject m_data;
};

// Uploads a file under "img" with an "is_shared" part, as the share uploads do.
class UploadAPI : public PostMultiPartAPI
{
    Q_OBJECT
public:
    using PostMultiPartAPI::PostMultiPartAPI;
    void setParams(const QString& filePath) { m_filePath = filePath; }

protected:
    QNetworkRequest buildRequest() override
    {
        return QNetworkRequest(QUrl(QStringLiteral("%1/test/upload").arg(apiUrl())));
    }
    QHttpMultiPart* body() override
    {
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        if (!addFilePart(multipart, QStringLiteral("img"), m_filePath, "image/png")) {
            delete multipart;
            return nullptr;
        }
        addTextPart(multipart, QStringLiteral("is_shared"), "1");
        return multipart;
    }
    void parseReply(const QByteArray&) override {}

private:
    QString m_filePath;
};

// Counts the outcome signals of one object and waits for the next one.
using Outcome = RequestOutcome;
using tovi::test::run;
using tovi::test::runFailing;

QString isoUtc(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+00:00");
}

} // namespace

class TestRequestFramework : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    MemoryKeychain m_keychain;
    QTemporaryDir m_files;

    Options* options() { return Globals::instance().options(); }

    QJsonObject lastRequest(const QString& path)
    {
        const QJsonArray seen = m_service.requests(path);
        return seen.isEmpty() ? QJsonObject() : seen.last().toObject();
    }

private slots:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(captureMessage);
        AccessToken::setKeychain(&m_keychain);
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        QVERIFY(LocalService::trustCa(m_service.caFile()));
        QVERIFY(m_files.isValid());
        BaseAPI::setDefaultTimeoutMs(5000);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        AccessToken::setKeychain(nullptr);
    }

    void init()
    {
        QVERIFY(m_service.reset());
        setApiUrl(m_service.apiUrl());
        options()->token()->setValue(LocalService::demoToken());
        options()->setCompanyUid(QString());
        g_log.clear();
    }

    // Every request carries the service's headers, and the token never reaches the log.
    void headers_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("companyUid");
        QTest::newRow("signed in, company chosen") << LocalService::demoToken() << "c-uid-1";
        QTest::newRow("no token, no company") << QString() << QString();
    }

    void headers()
    {
        QFETCH(QString, token);
        QFETCH(QString, companyUid);
        options()->token()->setValue(token);
        options()->setCompanyUid(companyUid);
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject{{"ok", true}}));

        ItemsAPI api;
        Outcome outcome(&api);
        QVERIFY(enqueueApiRequest(&api, QStringLiteral("test/items")));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), 1);

        const QJsonObject headers = lastRequest("/v2/test/items").value("headers").toObject();
        QCOMPARE(headers.value("client-device").toString(), "timetracker");
        QCOMPARE(headers.contains("client-company"), !companyUid.isEmpty());
        if (!companyUid.isEmpty())
            QCOMPARE(headers.value("client-company").toString(), companyUid);
        // HTTP drops the blank that ends "Bearer " on the way; the request itself keeps it.
        QCOMPARE(headers.value("authorization").toString(), ("Bearer " + token).trimmed());
        QCOMPARE(api.prepared().rawHeader("Authorization"), "Bearer " + token.toLatin1());
        QCOMPARE(headers.value("timetracker-app-ver").toString(), "1446");
        QCOMPARE(headers.value("timetracker-app-sem-ver").toString(), "0.1.446");
        QCOMPARE(headers.value("timetracker-os").toString(), "linux");
        // The network layer may add its own user agent; the program adds none.
        QVERIFY(!api.prepared().hasRawHeader("User-Agent"));

        QVERIFY(logContains("Client-Device timetracker"));
        QVERIFY(!logContains("Authorization"));
        if (!token.isEmpty())
            QVERIFY(!logContains(token));
    }

    // A POST's body goes out at once: the connections to the service run without Nagle's
    // algorithm, so the body never waits for the service's delayed acknowledgement of the
    // header (Qt writes the two apart).
    void connectionsSendWithoutDelay()
    {
        NetworkManagerInstance::renew(); // a connection of its own, made now
        QVERIFY(m_service.queueReply("POST", "/v2/test/nodelay", 200, QJsonObject{{"ok", true}}));
        JsonAPI<PostAPI> api;
        Outcome outcome(&api);
        QVERIFY(enqueueApiRequest(&api, QStringLiteral("test/nodelay"), QJsonObject{{"n", 1}}));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), 1);

        int connections = 0;
        for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System)) {
            const int fd = entry.fileName().toInt();
            sockaddr_storage peer{};
            socklen_t length = sizeof(peer);
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.ss_family != AF_INET)
                continue;
            if (ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) != m_service.port())
                continue;
            int on = 0;
            length = sizeof(on);
            QVERIFY(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0);
            QVERIFY2(on, qPrintable(QStringLiteral("descriptor %1").arg(fd)));
            ++connections;
        }
        QVERIFY(connections >= 1);
    }

    void appVersionHeaderValue_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("expected");
        QTest::newRow("program's") << "0.1.446" << "1446";
        QTest::newRow("exponent form") << "1.2.3" << "1.002e+06";
        QTest::newRow("missing segments") << "2" << "2e+06";
        QTest::newRow("two segments") << "0.7" << "7000";
        QTest::newRow("more than six digits") << "10.20.30" << "1.002e+07";
    }

    void appVersionHeaderValue()
    {
        QFETCH(QString, version);
        QFETCH(QString, expected);
        QCOMPARE(BaseAPI::appVersionHeaderValue(QVersionNumber::fromString(version)), expected);
    }

    // A real endpoint answers with the demo token: the token the client stores is the one sent.
    void realEndpointWithStoredToken()
    {
        struct InitAPI : GetAPI {
            QJsonObject body;
            QNetworkRequest buildRequest() override
            {
                return QNetworkRequest(QUrl(QStringLiteral("%1/auth/init").arg(apiUrl())));
            }
            void parseReply(const QByteArray& data) override { body = parsed(data); }
        } api;
        Outcome outcome(&api);
        enqueueApiRequest(&api);
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), 1);
        QCOMPARE(api.statusCode(), -1);
        QCOMPARE(api.body.value("user").toObject().value("email").toString(), LocalService::demoEmail());
        QVERIFY(logContains("GetAPI getRequest:"));
    }

    // Calls made while one is in flight wait and run in order, each after the previous reply
    // ended, whatever that reply was (an error, a 401, a success).
    void queueRunsCallsInOrder()
    {
        QVERIFY(m_service.queueReply("GET", "/v2/test/q1", 404, QJsonObject{{"name", "N"}, {"message", "M"}}, {}, 300));
        QVERIFY(m_service.queueReply("GET", "/v2/test/q2", 401, QJsonObject{{"message", "no"}}, {}, 100));
        QVERIFY(m_service.queueReply("GET", "/v2/test/q3", 200, QJsonObject{{"n", 3}}, {}, 100));

        ItemsAPI api;
        Outcome outcome(&api);
        QStringList events;
        connect(&api, &BaseAPI::started, &api, [&] { events << "started"; });
        connect(&api, &BaseAPI::finished, &api, [&] { events << "finished"; });
        connect(&api, &BaseAPI::error, &api, [&] { events << "error"; });
        connect(&api, &BaseAPI::authenticationError, &api, [&] { events << "401"; });

        QVERIFY(enqueueApiRequest(&api, QStringLiteral("test/q1")));
        QVERIFY(!enqueueApiRequest(&api, QStringLiteral("test/q2")));
        QVERIFY(!enqueueApiRequest(&api, QStringLiteral("test/q3")));
        QCOMPARE(api.paramsSet, 1);
        QCOMPARE(g_log.filter("ItemsAPI is busy, queueing api call...").size(), 2);

        QVERIFY(outcome.waitEnded(3));
        QTest::qWait(100);
        QCOMPARE(events, QStringList({"started", "error", "started", "401", "started", "finished"}));
        QCOMPARE(api.paramsSet, 3);
        QCOMPARE(outcome.error.count(), 1);
        QCOMPARE(api.body.value("n").toInt(), 3);
        QVERIFY(!api.isBusy());

        QStringList order;
        for (const QJsonValue& request : m_service.requests())
            order << request.toObject().value("path").toString();
        QCOMPARE(order, QStringList({"/v2/test/q1", "/v2/test/q2", "/v2/test/q3"}));
    }

    // Only a time without any progress cancels a request: the answer, due long after the time-out,
    // never arrives.
    void inactivityTimeOut()
    {
        QVERIFY(m_service.queueReply("GET", "/v2/test/slow", 200, QJsonObject{{"late", true}}, {}, 30000));
        QVERIFY(m_service.queueReply("GET", "/v2/test/after", 200, QJsonObject{{"n", 2}}));

        ItemsAPI api;
        api.setTimeoutMs(300);
        Outcome outcome(&api);
        // Read in the slot: the queued call starts right after it and resets the fields.
        int status = 0;
        bool connectionError = false;
        QString name = "unset";
        QString message;
        connect(&api, &BaseAPI::error, &api, [&] {
            status = api.statusCode();
            connectionError = api.isConnectionError();
            name = api.errorName();
            message = api.errorMessage();
        });
        enqueueApiRequest(&api, QStringLiteral("test/slow"));
        enqueueApiRequest(&api, QStringLiteral("test/after"));
        QVERIFY(outcome.waitEnded(1));
        QCOMPARE(outcome.error.count(), 1);
        QCOMPARE(status, -2);
        QCOMPARE(api.networkError(), int(QNetworkReply::OperationCanceledError));
        QVERIFY(connectionError);
        QVERIFY(name.isEmpty());
        QVERIFY(!message.isEmpty());
        QVERIFY(logContains("ItemsAPI sendRequest(): request timeout"));

        // The queued call starts after the time-out and succeeds.
        QVERIFY(outcome.waitEnded(2));
        QCOMPARE(outcome.finished.count(), 1);
        QCOMPARE(api.body.value("n").toInt(), 2);
    }

    void progressKeepsRequestAlive()
    {
        QJsonArray items;
        for (int i = 0; i < 200; ++i)
            items.append(QStringLiteral("item %1").arg(i));
        // Twelve pieces 300 ms apart: 3.3 s in all, never 3 s without progress however busy the
        // machine.
        QJsonObject order{{"method", "GET"}, {"path", "/v2/test/trickle"}, {"status", 200},
                          {"body", QJsonObject{{"items", items}}}, {"chunks", 12}, {"interval", 300}};
        bool ok = false;
        m_service.control("POST", "/reply", QJsonDocument(order), {}, &ok);
        QVERIFY(ok);

        ItemsAPI api;
        api.setTimeoutMs(3000);
        Outcome outcome(&api);
        QSignalSpy progress(&api, &BaseAPI::downloadProgress);
        QElapsedTimer clock;
        clock.start();
        enqueueApiRequest(&api, QStringLiteral("test/trickle"));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), 1);
        // Longer than the time-out in all: a busy machine only makes it longer.
        QVERIFY2(clock.elapsed() >= 3200, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(progress.count() >= 3);
        QCOMPARE(api.body.value("items").toArray().size(), 200);
    }

    void abortCancelsAndIdleAbortDoesNothing()
    {
        QVERIFY(m_service.queueReply("GET", "/v2/test/slow", 200, QJsonObject(), {}, 3000));
        ItemsAPI api;
        Outcome outcome(&api);
        api.abort();
        QCOMPARE(outcome.ended(), 0);

        enqueueApiRequest(&api, QStringLiteral("test/slow"));
        QVERIFY(tovi::test::waitFor([&] { return !m_service.requests("/v2/test/slow").isEmpty(); }));
        api.abort();
        QCOMPARE(outcome.error.count(), 1); // at once, inside abort
        QVERIFY(!api.isBusy());
        QCOMPARE(api.networkError(), int(QNetworkReply::OperationCanceledError));
        QCOMPARE(api.statusCode(), -2);
    }

    // Destroying a busy object drops its queued calls; nothing runs on the dead object.
    void destroyedWhileBusy()
    {
        QVERIFY(m_service.queueReply("GET", "/v2/test/slow", 200, QJsonObject(), {}, 300));
        auto api = std::make_unique<ItemsAPI>();
        enqueueApiRequest(api.get(), QStringLiteral("test/slow"));
        enqueueApiRequest(api.get(), QStringLiteral("test/never"));
        api.reset();
        // The reply goes on without its object; once it has been answered, nothing else comes.
        QVERIFY(tovi::test::waitFor([&] {
            const QJsonArray slow = m_service.requests("/v2/test/slow");
            return !slow.isEmpty() && !slow.first().toObject().value("status").isNull();
        }));
        QTest::qWait(200);
        QCOMPARE(m_service.requests("/v2/test/never").size(), 0);
    }

    void paging()
    {
        const QVariantMap page2{{"X-Pagination-Total-Count", "45"}, {"X-Pagination-Page-Count", "3"},
                                {"X-Pagination-Current-Page", "2"}, {"X-Pagination-Per-Page", "20"}};
        QVariantMap page3 = page2;
        page3["X-Pagination-Current-Page"] = "3";

        ItemsAPI api;
        api.setPaginated(true);
        QCOMPARE(api.perPage(), 20);
        QCOMPARE(api.currentPage(), 1);
        Outcome outcome(&api);
        auto query = [&] { return lastRequest("/v2/test/items").value("query").toObject(); };

        // First call: page 1, 20 a page.
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject(), page2));
        enqueueApiRequest(&api, QStringLiteral("test/items"));
        QVERIFY(outcome.waitEnded(1));
        QCOMPARE(query().value("page").toString(), "1");
        QCOMPARE(query().value("per-page").toString(), "20");
        QVERIFY(api.hasMore());
        QCOMPARE(api.pageCount(), 3);
        QCOMPARE(api.currentPage(), 2);
        QCOMPARE(api.totalCount(), 45);
        QCOMPARE(api.perPage(), 20);

        // nextPage asks for the page after the current one.
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject(), page3));
        api.nextPage();
        QVERIFY(outcome.waitEnded(2));
        QCOMPARE(query().value("page").toString(), "3");
        QVERIFY(!api.hasMore());
        QCOMPARE(api.currentPage(), 3);

        // No more pages: nextPage does nothing.
        api.nextPage();
        QVERIFY(!api.isBusy());

        // A reply without paging headers leaves the state; call asks for the current page again.
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject(),
                                     {{"X-Pagination-Current-Page", "1"}}));
        enqueueApiRequest(&api);
        QVERIFY(outcome.waitEnded(3));
        QCOMPARE(query().value("page").toString(), "3");
        QCOMPARE(api.currentPage(), 3);
        QCOMPARE(api.pageCount(), 3);
        QVERIFY(!api.hasMore());

        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject(), page2));
        api.previousPage();
        QVERIFY(outcome.waitEnded(4));
        QCOMPARE(query().value("page").toString(), "2");
        QVERIFY(api.hasMore());

        // Values that are not numbers read as 0.
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject(),
                                     {{"X-Pagination-Page-Count", "x"}, {"X-Pagination-Current-Page", "1"}}));
        api.firstPage();
        QVERIFY(outcome.waitEnded(5));
        QCOMPARE(query().value("page").toString(), "1");
        QCOMPARE(api.pageCount(), 0);
        QCOMPARE(api.currentPage(), 1);
        QVERIFY(!api.hasMore());
        QCOMPARE(outcome.finished.count(), 5);

        // Without addQuery no paging items are sent.
        api.paging = false;
        enqueueApiRequest(&api, QStringLiteral("test/items"));
        QVERIFY(outcome.waitEnded(6));
        QVERIFY(!query().contains("page"));
        QVERIFY(!query().contains("per-page"));
    }

    // A slot of finished that asks for the next page keeps its request; queued calls wait.
    void nextPageFromFinishedRunsBeforeQueue()
    {
        const QVariantMap page1{{"X-Pagination-Page-Count", "2"}, {"X-Pagination-Current-Page", "1"}};
        const QVariantMap page2{{"X-Pagination-Page-Count", "2"}, {"X-Pagination-Current-Page", "2"}};
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject(), page1, 200));
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject(), page2, 100));
        QVERIFY(m_service.queueReply("GET", "/v2/test/other", 200, QJsonObject()));

        ItemsAPI api;
        Outcome outcome(&api);
        connect(&api, &BaseAPI::finished, &api, [&] { api.nextPage(); });
        enqueueApiRequest(&api, QStringLiteral("test/items"));
        enqueueApiRequest(&api, QStringLiteral("test/other"));
        QVERIFY(outcome.waitEnded(3));
        QTest::qWait(100);
        QCOMPARE(outcome.finished.count(), 3);

        QStringList order;
        for (const QJsonValue& request : m_service.requests()) {
            const QJsonObject object = request.toObject();
            order << object.value("path").toString() + "?" + object.value("query").toObject().value("page").toString();
        }
        // The queued call asks for the current page again, which the second reply set.
        QCOMPARE(order, QStringList({"/v2/test/items?1", "/v2/test/items?2", "/v2/test/other?2"}));
    }

    void errorBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("connectionError");

        const QJsonObject full{{"name", "N"}, {"message", "M"}, {"code", 12}, {"status", 0}};
        for (int status : {400, 403, 404, 405, 410})
            QTest::addRow("%d name/message/code", status) << status << QJsonValue(full) << "N" << "M" << 12 << false;
        QTest::newRow("500 name/message/code") << 500 << QJsonValue(full) << "N" << "M" << 12 << true;
        QTest::newRow("404 without code") << 404 << QJsonValue(QJsonObject{{"name", "N"}, {"message", "M"}})
                                          << "N" << "M" << 0 << false;
        QTest::newRow("417 first field in sorted order")
            << 417 << QJsonValue(QJsonObject{{"first_errors", QJsonObject{{"password", "P"}, {"email", "E"}}}})
            << "email" << "E" << 0 << false;
        QTest::newRow("417 without first_errors") << 417 << QJsonValue(QJsonObject{{"message", "M"}}) << ""
                                                  << "" << 0 << false;
        QTest::newRow("417 empty first_errors")
            << 417 << QJsonValue(QJsonObject{{"first_errors", QJsonObject()}}) << "" << "" << 0 << false;
        QTest::newRow("502 not JSON") << 502 << QJsonValue("<html>bad gateway</html>")
                                      << "Can't parse error data JSON" << "<html>bad gateway</html>" << 0 << true;
        QTest::newRow("500 not JSON") << 500 << QJsonValue("<html>oops</html>") << "" << "" << 0 << true;
        QTest::newRow("404 not JSON") << 404 << QJsonValue("oops") << "" << "" << 0 << false;
        QTest::newRow("503 JSON") << 503 << QJsonValue(QJsonObject{{"name", "N"}, {"message", "down"}}) << ""
                                  << "" << 0 << true;
        // A gateway's time-out or a rate limit says nothing of the call either.
        for (int status : {408, 429, 504})
            QTest::addRow("%d JSON", status) << status << QJsonValue(QJsonObject{{"message", "later"}}) << "" << "" << 0 << true;
        QTest::newRow("418 text up to a zero byte")
            << 418 << QJsonValue(QString::fromUtf8("t\xc3\xa9xt") + QChar(0) + "hidden")
            << "Can't parse error data JSON" << QString::fromUtf8("t\xc3\xa9xt") << 0 << false;
    }

    void errorBodies()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(int, code);
        QFETCH(bool, connectionError);
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", status, body));

        ItemsAPI api;
        Outcome outcome(&api);
        enqueueApiRequest(&api, QStringLiteral("test/items"));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.error.count(), 1);
        QCOMPARE(outcome.error.first().first().value<BaseAPI*>(), static_cast<BaseAPI*>(&api));
        QCOMPARE(outcome.finished.count(), 0);
        QCOMPARE(api.statusCode(), status);
        QVERIFY(api.networkError() != 0);
        QCOMPARE(api.errorName(), name);
        QCOMPARE(api.errorMessage(), message);
        QCOMPARE(api.errorCode(), code);
        QCOMPARE(api.isConnectionError(), connectionError);
        QCOMPARE(api.parsedReplies, 0);
    }

    // A redirect (a sign-in portal or a proxy in the way) ends without a network error, but the
    // request never reached the service: it fails with its status and nothing is parsed, so a
    // queued upload is not dropped as delivered.
    void redirectIsNoSuccess_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("301") << 301;
        QTest::newRow("302") << 302;
        QTest::newRow("307") << 307;
    }

    void redirectIsNoSuccess()
    {
        QFETCH(int, status);
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", status, QJsonValue("<html>moved</html>"),
                                     {{"Location", "https://127.0.0.1:1/portal"}}));
        ItemsAPI api;
        Outcome outcome(&api);
        enqueueApiRequest(&api, QStringLiteral("test/items"));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), 0);
        QCOMPARE(outcome.error.count(), 1);
        QCOMPARE(api.statusCode(), status);
        QCOMPARE(api.parsedReplies, 0);
        QVERIFY(!api.errorMessage().isEmpty());
        QVERIFY(!api.isBusy());
    }

    // A 401 signs the user out through the main window and reports nothing else; an object
    // built before the main window has no sign-out connection.
    void unauthorizedSignsOut()
    {
        ItemsAPI beforeWindow;
        Outcome early(&beforeWindow);
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 401, QJsonObject{{"name", "Unauthorized"}}));
        enqueueApiRequest(&beforeWindow, QStringLiteral("test/items"));
        QVERIFY(early.waitEnded());
        QCOMPARE(early.authentication.count(), 1);
        QCOMPARE(options()->token()->value(), LocalService::demoToken());

        MainWindow window;
        ItemsAPI api;
        Outcome outcome(&api);
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 401, QJsonObject{{"name", "Unauthorized"}}));
        enqueueApiRequest(&api, QStringLiteral("test/items"));
        QVERIFY(outcome.waitEnded());
        QTest::qWait(50);
        QCOMPARE(outcome.authentication.count(), 1);
        QCOMPARE(outcome.error.count(), 0);
        QCOMPARE(outcome.finished.count(), 0);
        QCOMPARE(api.statusCode(), 401);
        QVERIFY(api.errorName().isEmpty());
        QVERIFY(api.errorMessage().isEmpty());
        QVERIFY(!api.isBusy());
        QVERIFY(logContains("BaseAPI: authetication error"));
        QVERIFY(options()->token()->value().isEmpty()); // MainWindow::onLogout ran
    }

    void connectionFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("networkError");
        QTest::newRow("refused") << "refused" << int(QNetworkReply::ConnectionRefusedError);
        QTest::newRow("closed without reply") << "dropped" << int(QNetworkReply::RemoteHostClosedError);
        QTest::newRow("host not found") << "unknown-host" << int(QNetworkReply::HostNotFoundError);
    }

    void connectionFailures()
    {
        QFETCH(QString, kind);
        QFETCH(int, networkError);
        if (kind == "refused") {
            const int port = tovi::test::closedPort();
            QVERIFY(port > 0);
            setApiUrl(QStringLiteral("https://127.0.0.1:%1/v2").arg(port));
        } else if (kind == "dropped") {
            QVERIFY(m_service.queueDrop("GET", "/v2/test/items", 0, -1));
        } else {
            setApiUrl(QStringLiteral("https://no-such-host.invalid/v2"));
        }

        ItemsAPI api;
        Outcome outcome(&api);
        enqueueApiRequest(&api, QStringLiteral("test/items"));
        QVERIFY(outcome.waitEnded(1, 20000));
        if (kind == "dropped")
            QVERIFY(m_service.clearReplies());
        QCOMPARE(outcome.error.count(), 1);
        QCOMPARE(api.networkError(), networkError);
        QCOMPARE(api.statusCode(), -2);
        QVERIFY(api.errorName().isEmpty());
        QVERIFY(!api.errorMessage().isEmpty());
        QVERIFY(api.isConnectionError());
    }

    // A POST whose connection closes before the answer: Qt may send it again by itself unless
    // the endpoint is sent once, which then fails as a connection error after one try. Its body
    // arrives whole either way, and a sent-once POST that is answered finishes as any other.
    // Whether Qt sends again depends on which of the socket's close and its error it reads
    // first: usually it does, but a busy machine can order them the other way.
    void sentOnce_data()
    {
        QTest::addColumn<bool>("once");
        QTest::addColumn<bool>("answered");
        QTest::newRow("sent once, answer lost") << true << false;
        QTest::newRow("sent again by Qt, answer lost") << false << false;
        QTest::newRow("sent once, answered") << true << true;
    }

    void sentOnce()
    {
        QFETCH(bool, once);
        QFETCH(bool, answered);
        if (answered)
            QVERIFY(m_service.queueReply("POST", "/v2/test/once", 200, QJsonObject{{"ok", true}}));
        else
            QVERIFY(m_service.queueDrop("POST", "/v2/test/once", 0, -1));
        JsonAPI<PostAPI> api;
        api.setSentOnce(once);
        Outcome outcome(&api);
        const QJsonObject body{{"text", QString(3000, QLatin1Char('x'))}, {"n", 7}};
        enqueueApiRequest(&api, QStringLiteral("test/once"), body);
        QVERIFY(outcome.waitEnded(1, 20000));
        QVERIFY(m_service.clearReplies());

        const QJsonArray requests = m_service.requests("/v2/test/once");
        QVERIFY(!requests.isEmpty());
        for (const QJsonValue& request : requests)
            QCOMPARE(request.toObject().value("json").toObject(), body);
        if (answered) {
            QCOMPARE(outcome.finished.count(), 1);
            QCOMPARE(requests.size(), 1);
            return;
        }
        QCOMPARE(outcome.error.count(), 1);
        QVERIFY(api.isConnectionError());
        if (once)
            QCOMPARE(requests.size(), 1);
        else
            qInfo() << "sent" << requests.size() << "times";
    }

    void untrustedCertificate()
    {
        // The manager keeps connections with the configuration of their first request: one
        // from earlier tests would skip the handshake, and this one would fail later tests.
        NetworkManagerInstance::instance()->clearConnectionCache();
        struct ClearAfter {
            ~ClearAfter() { NetworkManagerInstance::instance()->clearConnectionCache(); }
        } clearAfter;
        ItemsAPI api;
        api.untrusted = true;
        Outcome outcome(&api);
        QSignalSpy ssl(&api, &BaseAPI::sslError);
        enqueueApiRequest(&api, QStringLiteral("test/items"));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(ssl.count(), 1);
        QCOMPARE(outcome.error.count(), 1);
        QCOMPARE(api.networkError(), int(QNetworkReply::SslHandshakeFailedError));
        QCOMPARE(api.statusCode(), -2);
        QVERIFY(!api.isConnectionError());
        QVERIFY(logContains("BaseAPI::onSslErrors"));
        QCOMPARE(m_service.requests("/v2/test/items").size(), 0);
    }

    void serverTimeDifference_data()
    {
        QTest::addColumn<QVariant>("header"); // null: taken away
        QTest::addColumn<int>("expected");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QTest::newRow("an hour ahead") << QVariant(isoUtc(now.addSecs(3600))) << 3600;
        QTest::newRow("ten minutes behind, Z") << QVariant(now.addSecs(-600).toString(Qt::ISODate)) << -600;
        QTest::newRow("no zone: local time")
            << QVariant(QDateTime::currentDateTime().addSecs(120).toString("yyyy-MM-ddTHH:mm:ss")) << 120;
        QTest::newRow("missing") << QVariant() << 0;
        QTest::newRow("not a date") << QVariant("yesterday") << 0;
    }

    void serverTimeDifference()
    {
        QFETCH(QVariant, header);
        QFETCH(int, expected);
        options()->setServerTimeDifference(777);
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject(), {{"Company-Current-Date", header}}));
        ItemsAPI api;
        Outcome outcome(&api);
        enqueueApiRequest(&api, QStringLiteral("test/items"));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), 1);
        QVERIFY2(qAbs(options()->serverTimeDifference() - expected) <= 5,
                 qPrintable(QString::number(options()->serverTimeDifference())));
        QVERIFY(logContains(", serverTimeDifference ="));
    }

    void serverTimeDifferenceOfServiceClock()
    {
        options()->setServerTimeDifference(777);
        ItemsAPI api;
        Outcome outcome(&api);
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject()));
        enqueueApiRequest(&api, QStringLiteral("test/items"));
        QVERIFY(outcome.waitEnded());
        QVERIFY(qAbs(options()->serverTimeDifference()) <= 2);
    }

    // The service's own date header, in the company's time: the difference is the clocks', not
    // the zone's. Without a zone the text is taken as local time; without the header, 0.
    void serverTimeDifferenceInCompanyTime_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("expected");
        const int tokyo = 9 * 3600;
        QTest::newRow("with its offset") << "zone" << 0;
        QTest::newRow("Tokyo wall time without zone")
            << "local" << tokyo - QDateTime::currentDateTime().offsetFromUtc();
        QTest::newRow("missing") << "missing" << 0;
    }

    void serverTimeDifferenceInCompanyTime()
    {
        QFETCH(QString, form);
        QFETCH(int, expected);
        QVERIFY(m_service.setCurrentDateForm(form));
        options()->setCompanyUid(QStringLiteral("harbor-pine"));
        options()->setServerTimeDifference(777);
        ItemsAPI api;
        QVERIFY(run(&api, QStringLiteral("users/profile")));
        QVERIFY2(qAbs(options()->serverTimeDifference() - expected) <= 5,
                 qPrintable(QString::number(options()->serverTimeDifference())));
    }

    // A company changed on the service: the next reply about it says so, once.
    void companyUpdatedByService()
    {
        QSignalSpy updated(options(), &Options::companyHasToBeUpdated);
        ItemsAPI api;
        QVERIFY(run(&api, QStringLiteral("users/profile")));
        QCOMPARE(updated.count(), 0);
        const QJsonDocument change = m_service.control("PATCH", "/companies/tovi-demo",
                                                       QJsonDocument(QJsonObject{{"screens_interval", 300}}));
        QVERIFY(change.object().value("updated").toDouble() > 0);
        QVERIFY(run(&api, QStringLiteral("users/profile")));
        QVERIFY(run(&api, QStringLiteral("users/profile")));
        QCOMPARE(updated.count(), 1);
    }

    // The service's refusals arrive with their name, message and code.
    void serviceRefusals_data()
    {
        QTest::addColumn<QString>("companyUid");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::newRow("company not the user's") << "no-such-company" << "users/profile" << 403 << "Forbidden" << 7;
        QTest::newRow("wrong verb") << "tovi-demo" << "issues/status" << 405 << "Method Not Allowed" << 10;
        QTest::newRow("unknown path") << "tovi-demo" << "no/such/thing" << 404 << "Not Found" << 3;
    }

    void serviceRefusals()
    {
        QFETCH(QString, companyUid);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, name);
        QFETCH(int, code);
        options()->setCompanyUid(companyUid);
        ItemsAPI api;
        QVERIFY(runFailing(&api, path));
        QCOMPARE(api.statusCode(), status);
        QCOMPARE(api.errorName(), name);
        QVERIFY(!api.errorMessage().isEmpty());
        QCOMPARE(api.errorCode(), code);
        QVERIFY(!api.isConnectionError());
    }

    void companyUpdated()
    {
        QSignalSpy updated(options(), &Options::companyHasToBeUpdated);
        ItemsAPI api;
        Outcome outcome(&api);
        const QStringList stamps{"9000000005", "9000000005", "0", "abc", "9000000004", "9000000006"};
        for (const QString& stamp : stamps)
            QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject(), {{"Company-Updated", stamp}}));
        for (int i = 0; i < stamps.size(); ++i) {
            enqueueApiRequest(&api, QStringLiteral("test/items"));
            QVERIFY(outcome.waitEnded(i + 1));
        }
        QCOMPARE(outcome.finished.count(), stamps.size());
        QCOMPARE(updated.count(), 2); // the first stamp and the newer one at the end
    }

    // Query values arrive as given, also with characters that mean something in a URL.
    void queryValuesArriveIntact()
    {
        const QString value = QString::fromUtf8("a&b=c+d e#f%g/\xc3\xa9?%41");
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject()));
        ItemsAPI api;
        api.paging = false;
        Outcome outcome(&api);
        enqueueApiRequest(&api, QStringLiteral("test/items"), value);
        QVERIFY(outcome.waitEnded());
        const QJsonObject query = lastRequest("/v2/test/items").value("query").toObject();
        QCOMPARE(query.value("exact").toString(), value);
        // Plain QUrlQuery items arrive intact too ("+" would arrive as a blank without the
        // framework's encoding).
        QCOMPARE(query.value("plain").toString(), value);
        QCOMPARE(query.size(), 2);
        QCOMPARE(BaseAPI::encodeQueryValue(QStringLiteral("a+b c&d")), "a%2Bb%20c%26d");
    }

    void postPutDeleteBodies()
    {
        const QJsonObject data{{"name", QString::fromUtf8("n\xc3\xa9")}, {"token", "tok-secret"}, {"id", 4}};
        JsonAPI<PostAPI> post;
        JsonAPI<PutAPI> put;
        JsonAPI<DeleteWithBodyAPI> del;
        for (BaseAPI* api : std::initializer_list<BaseAPI*>{&post, &put, &del}) {
            const QByteArray method = api == &post ? "POST" : api == &put ? "PUT" : "DELETE";
            QVERIFY(m_service.queueReply(method, "/v2/test/body", 200, QJsonObject()));
            Outcome outcome(api);
            if (api == &post)
                enqueueApiRequest(&post, QStringLiteral("test/body?access_token=url-secret"), data);
            else if (api == &put)
                enqueueApiRequest(&put, QStringLiteral("test/body"), data);
            else
                enqueueApiRequest(&del, QStringLiteral("test/body"), data);
            QVERIFY(outcome.waitEnded());
            QCOMPARE(outcome.finished.count(), 1);
            const QJsonObject seen = lastRequest("/v2/test/body");
            QCOMPARE(seen.value("method").toString(), QString::fromLatin1(method));
            QCOMPARE(seen.value("json").toObject(), data);
            QCOMPARE(seen.value("headers").toObject().value("content-type").toString(), "application/json");
        }
        QVERIFY(logContains("data: "));
        QVERIFY(logContains("PutAPI url:"));
        QVERIFY(logContains("DeleteWithBodyAPI url:"));
        QVERIFY(logContains("access_token=***"));
        QVERIFY(!logContains("tok-secret"));
        QVERIFY(!logContains("url-secret"));
    }

    void passwordBodyIsNotLogged()
    {
        QVERIFY(m_service.queueReply("POST", "/v2/test/login", 200, QJsonObject()));
        JsonAPI<PostAPI> api;
        Outcome outcome(&api);
        enqueueApiRequest(&api, QStringLiteral("test/login"),
                          QJsonObject{{"email", "who@tovi.test"}, {"password", "pw-secret"}});
        QVERIFY(outcome.waitEnded());
        QVERIFY(logContains("/test/login"));
        QVERIFY(!logContains("data: "));
        QVERIFY(!logContains("who@tovi.test"));
        QVERIFY(!logContains("pw-secret"));
    }

    void multipartUpload()
    {
        QByteArray content("\x89PNG\r\n\x1a\n", 8);
        content += QByteArray("picture bytes ") + QByteArray(3000, 'x');
        const QString path = m_files.filePath("shot \"1\".png");
        QVERIFY(tovi::test::writeFile(path, content));
        QVERIFY(m_service.queueReply("POST", "/v2/test/upload", 200, QJsonObject{{"id", 1}}));

        UploadAPI api;
        Outcome outcome(&api);
        QSignalSpy progress(&api, &BaseAPI::uploadProgress);
        enqueueApiRequest(&api, path);
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), 1);
        QVERIFY(progress.count() >= 1);

        const QJsonObject seen = lastRequest("/v2/test/upload");
        QVERIFY(seen.value("headers").toObject().value("content-type").toString().startsWith("multipart/form-data; boundary="));
        const QString body = seen.value("body").toString();
        QVERIFY(body.contains("Content-Disposition: form-data; name=\"img\"; filename=\"shot %221%22.png\""));
        QVERIFY(body.contains("Content-Type: image/png"));
        QVERIFY(body.contains("picture bytes " + QString(3000, 'x')));
        QVERIFY(body.contains("Content-Disposition: form-data; name=\"is_shared\"\r\n\r\n1\r\n"));
        QVERIFY(seen.value("body_size").toInt() > content.size());
    }

    // A file that cannot be read fails the request without sending anything; the queue goes on.
    void unreadableUploadFails_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << "missing.png";
        QTest::newRow("a folder") << ".";
    }

    void unreadableUploadFails()
    {
        QFETCH(QString, path);
        const QString good = m_files.filePath("good.png");
        QVERIFY(tovi::test::writeFile(good, "good"));
        QVERIFY(m_service.queueReply("POST", "/v2/test/upload", 200, QJsonObject()));
        const QString bad = m_files.filePath(path);

        UploadAPI api;
        Outcome outcome(&api);
        QVERIFY(enqueueApiRequest(&api, bad));
        QVERIFY(api.isBusy());
        QVERIFY(!enqueueApiRequest(&api, good));
        QCOMPARE(outcome.error.count(), 0); // reported later, not inside the call

        QVERIFY(outcome.waitEnded(2));
        QCOMPARE(outcome.started.count(), 2);
        QCOMPARE(outcome.error.count(), 1);
        QCOMPARE(outcome.finished.count(), 1);
        QCOMPARE(outcome.error.first().first().value<BaseAPI*>(), static_cast<BaseAPI*>(&api));
        const QJsonArray seen = m_service.requests("/v2/test/upload");
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen.first().toObject().value("body").toString().contains("filename=\"good.png\""));

        // The error fields of the failed upload, kept until the next call.
        UploadAPI failing;
        Outcome failed(&failing);
        enqueueApiRequest(&failing, bad);
        QVERIFY(failed.waitEnded());
        QCOMPARE(failing.statusCode(), -2);
        QCOMPARE(failing.errorName(), "Can't open file");
        QVERIFY(failing.errorMessage().startsWith(bad + ": "));
        QVERIFY(!failing.isConnectionError());
        QVERIFY(!failing.isBusy());
    }

    // A manager that reports the network as not accessible is replaced after the failure; the
    // old one goes once its last request has ended.
    void managerRenewedWhenNetworkNotAccessible()
    {
        ItemsAPI api;
        Outcome outcome(&api);
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject()));
        enqueueApiRequest(&api, QStringLiteral("test/items"));
        QVERIFY(outcome.waitEnded(1));
        QPointer<QNetworkAccessManager> old = NetworkManagerInstance::instance().data();
        QVERIFY(old);

        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        old->setNetworkAccessible(QNetworkAccessManager::NotAccessible);
        QT_WARNING_POP
        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 503, QJsonObject()));
        enqueueApiRequest(&api, QStringLiteral("test/items"));
        QVERIFY(outcome.waitEnded(2));
        QCOMPARE(outcome.error.count(), 1);
        QVERIFY(logContains("ItemsAPI : renewing network manager"));
        QVERIFY(NetworkManagerInstance::instance().data() != old.data());
        QVERIFY(tovi::test::waitFor([&] { return old.isNull(); }));

        QVERIFY(m_service.queueReply("GET", "/v2/test/items", 200, QJsonObject()));
        enqueueApiRequest(&api, QStringLiteral("test/items"));
        QVERIFY(outcome.waitEnded(3));
        QCOMPARE(outcome.finished.count(), 2);
    }
};

TOVI_TEST_MAIN(TestRequestFramework)
#include "tst_requestframework.moc"
