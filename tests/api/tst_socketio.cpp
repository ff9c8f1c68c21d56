#include "TestSupport.h"
#include "MemoryKeychain.h"

#include "LocalService.h"
#include "RequestOutcome.h"
#include "api/CommentCreateAPI.h"
#include "api/SocketIO.h"
#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

namespace {

// The service's keep-alive for these tests: the time-out is longer than the interval, so a
// time-out that restarted with every ping would never fire.
constexpr int pingIntervalMs = 300;
constexpr int pingTimeoutMs = 1500;
// Reconnect pauses of the suite: short, in the proportions of the real ones.
const ReconnectBackoff::Times kBackoff{300, 1000, 1200, 2000};

QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_log.append(message);
    static const bool verbose = qEnvironmentVariableIsSet("TOVI_TEST_VERBOSE");
    if (verbose || type == QtFatalMsg)
        g_previousHandler(type, context, message);
}

int logCount(const QString& text)
{
    int count = 0;
    for (const QString& line : qAsConst(g_log))
        count += line.contains(text) ? 1 : 0;
    return count;
}


// Every signal of the channel, written as "name(arg,arg)" in the order they came.
class SignalLog
{
public:
    explicit SignalLog(SocketIO* socket)
    {
        add("socketConnected", new QSignalSpy(socket, &SocketIO::socketConnected));
        add("socketClosed", new QSignalSpy(socket, &SocketIO::socketClosed));
        add("instantScreenRequested", new QSignalSpy(socket, &SocketIO::instantScreenRequested));
        add("dashboardEvent", new QSignalSpy(socket, &SocketIO::dashboardEvent));
        add("dashboardEventRead", new QSignalSpy(socket, &SocketIO::dashboardEventRead));
        add("newIssueCommentRequested", new QSignalSpy(socket, &SocketIO::newIssueCommentRequested));
        add("typingComment", new QSignalSpy(socket, &SocketIO::typingComment));
        add("projectChanged", new QSignalSpy(socket, &SocketIO::projectChanged));
        add("userActivated", new QSignalSpy(socket, &SocketIO::userActivated));
        add("userChangeOnline", new QSignalSpy(socket, &SocketIO::userChangeOnline));
    }

    int count(const QString& name) const
    {
        for (const auto& entry : m_spies) {
            if (entry.first == name)
                return entry.second->count();
        }
        return -1;
    }

    // The events (all but the connection signals), emptied afterwards.
    QStringList takeEvents()
    {
        QStringList events;
        for (auto& entry : m_spies) {
            if (entry.first == QLatin1String("socketConnected") || entry.first == QLatin1String("socketClosed"))
                continue;
            for (const QList<QVariant>& arguments : qAsConst(*entry.second)) {
                QStringList texts;
                for (const QVariant& argument : arguments)
                    texts << argument.toString();
                events << entry.first + '(' + texts.join(',') + ')';
            }
            entry.second->clear();
        }
        return events;
    }

private:
    void add(const char* name, QSignalSpy* spy) { m_spies.emplace_back(QString::fromLatin1(name), spy); }

    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> m_spies;
};

QJsonValue parsedValue(const QString& json)
{
    return QJsonDocument::fromJson(('[' + json + ']').toUtf8()).array().at(0);
}

} // namespace

class TestSocketIO : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    MemoryKeychain m_keychain;

    Options* options() { return Globals::instance().options(); }

    QJsonArray allSockets()
    {
        return m_service.control("GET", QStringLiteral("/sockets"), {}, QUrlQuery(QStringLiteral("all=1"))).array();
    }

    QString soleSocketId()
    {
        const QJsonArray open = m_service.sockets();
        return open.size() == 1 ? open.at(0).toObject().value("id").toString() : QString();
    }

    // Connects and waits for the service's open packet. The service lists the socket a moment
    // after it sent that packet.
    bool open(SocketIO& socket)
    {
        socket.connect();
        return tovi::test::waitFor([&] { return socket.isPinging() && m_service.sockets().size() == 1; });
    }

    // Events go out in order: once this one is back, every earlier one has been handled. Its
    // signal is taken out of the returned events, which are grouped by signal.
    // `before`: how many instantScreenRequested the log holds before the marker, where events
    // still on their way are of that kind themselves.
    bool takeEventsAfterFlush(SignalLog& signalLog, QStringList* events, int before = -1)
    {
        if (before < 0)
            before = signalLog.count("instantScreenRequested");
        if (m_service.emitEvent("instant_screen_request", QJsonObject()) != 1)
            return false;
        if (!tovi::test::waitFor([&] { return signalLog.count("instantScreenRequested") > before; }))
            return false;
        *events = signalLog.takeEvents();
        return events->removeOne(QStringLiteral("instantScreenRequested()"));
    }

    QString signIn()
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_service.apiUrl() + "/auth/login"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QJsonObject credentials{{"email", LocalService::demoEmail()}, {"password", LocalService::demoPassword()}};
        QNetworkReply* reply = network.post(request, QJsonDocument(credentials).toJson());
        tovi::test::waitFor([&] { return reply->isFinished(); });
        const QString token = QJsonDocument::fromJson(reply->readAll()).object().value("token").toString();
        delete reply;
        return token;
    }

private slots:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(captureMessage);
        AccessToken::setKeychain(&m_keychain);
        SocketIO::setDefaultBackoff(kBackoff);
        QVERIFY2(m_service.start(15000, {"--ping-interval", QString::number(pingIntervalMs), "--ping-timeout",
                                         QString::number(pingTimeoutMs)}),
                 qPrintable(m_service.errorString()));
        QVERIFY(LocalService::trustCa(m_service.caFile()));
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        AccessToken::setKeychain(nullptr);
        SocketIO::setDefaultBackoff(ReconnectBackoff::Times());
    }

    void init()
    {
        // The previous test's channel is gone once the service has noticed.
        QVERIFY(tovi::test::waitFor([&] { return m_service.sockets().isEmpty(); }));
        QVERIFY(m_service.reset());
        setSocketUrl(m_service.socketUrl());
        setApiUrl(m_service.apiUrl());
        options()->token()->setValue(LocalService::demoToken());
        options()->setCompanyUid("tovi-demo");
        g_log.clear();
    }

    // The channel opens with the token and company as its only query items besides the
    // transport, and takes its keep-alive times from the service's open packet.
    void handshake()
    {
        SocketIO socket;
        SignalLog signalLog(&socket);
        QVERIFY(!socket.isConnected());
        QVERIFY(!socket.isPinging());

        QVERIFY(open(socket));
        QVERIFY(socket.isConnected());
        QCOMPARE(signalLog.count("socketConnected"), 1);
        QCOMPARE(socket.pingInterval(), pingIntervalMs);
        QCOMPARE(socket.pingTimeout(), pingTimeoutMs);
        QCOMPARE(logCount("web socket connected\n\n"), 1);

        const QJsonObject record = m_service.sockets().at(0).toObject();
        const QJsonObject query = record.value("query").toObject();
        QCOMPARE(query.keys(), QStringList({"token", "transport", "uid"}));
        QCOMPARE(query.value("token").toString(), LocalService::demoToken());
        QCOMPARE(query.value("uid").toString(), "tovi-demo");
        QCOMPARE(query.value("transport").toString(), "websocket");
        QCOMPARE(record.value("protocol").toInt(), 3);
        QVERIFY(!logContainsToken());

        // A later open packet sets the times again; its empty array is no event.
        QCOMPARE(m_service.sendRawFrame(R"(0{"sid":"s2","upgrades":[],"pingInterval":25000,"pingTimeout":5000})"), 1);
        QVERIFY(tovi::test::waitFor([&] { return socket.pingInterval() == 25000; }));
        QCOMPARE(socket.pingTimeout(), 5000);
        QVERIFY(socket.isPinging());
        QCOMPARE(signalLog.takeEvents(), QStringList());
    }

    void incomingEvents_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("payload"); // JSON; empty: no payload at all
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("change_online")
            << "change_online"
            << R"({"id_user":5,"is_online":1,"is_timer_online":0,"dta_activity":"2024-05-06 07:08:09"})"
            << QStringList{"userChangeOnline(5,true,false,2024-05-06 07:08:09)"} << "";
        QTest::newRow("change_online, timer on line, 64-bit id")
            << "change_online" << R"({"id_user":4294967296123,"is_online":0,"is_timer_online":2,"dta_activity":""})"
            << QStringList{"userChangeOnline(4294967296123,false,true,)"} << "";
        QTest::newRow("change_online, mistyped members")
            << "change_online" << R"({"id_user":"5","is_online":true,"is_timer_online":0.5,"dta_activity":7})"
            << QStringList{"userChangeOnline(0,false,false,)"} << "";
        QTest::newRow("change_online, empty payload")
            << "change_online" << "{}" << QStringList{"userChangeOnline(0,false,false,)"} << "";
        QTest::newRow("typing a comment")
            << "typing" << R"({"id_issue":7,"type":"comment","user":{"avatar_url":"a","id":3,"name":"Ann Lee"}})"
            << QStringList{"typingComment(7,Ann Lee)"} << "";
        QTest::newRow("typing without a user")
            << "typing" << R"({"id_issue":7,"type":"comment","user":"Ann"})" << QStringList{"typingComment(7,)"}
            << "";
        QTest::newRow("typing something else")
            << "typing" << R"({"id_issue":7,"type":"ticket","user":{"name":"Ann"}})" << QStringList() << "";
        QTest::newRow("typing, type spelled otherwise")
            << "typing" << R"({"id_issue":7,"type":"Comment","user":{"name":"Ann"}})" << QStringList() << "";
        QTest::newRow("instant_screen_request")
            << "instant_screen_request" << "{}" << QStringList{"instantScreenRequested()"} << "";
        QTest::newRow("new_issue_comment")
            << "new_issue_comment" << R"({"id_comment":11,"id_issue":7,"is_end_list":true})"
            << QStringList{"newIssueCommentRequested(11,7,true)"} << "SocketIO:onNewIssueComment";
        QTest::newRow("new_issue_comment, no end-of-list flag")
            << "new_issue_comment" << R"({"id_comment":11,"id_issue":7})"
            << QStringList{"newIssueCommentRequested(11,7,false)"} << "SocketIO:onNewIssueComment";
        QTest::newRow("new_issue_comment, mistyped members")
            << "new_issue_comment" << R"({"id_comment":11.5,"id_issue":"7","is_end_list":1})"
            << QStringList{"newIssueCommentRequested(0,0,false)"} << "SocketIO:onNewIssueComment";
        QTest::newRow("dashboard_event")
            << "dashboard_event" << "{}" << QStringList{"dashboardEvent()"} << "SocketIO:onDashboardEvent";
        QTest::newRow("dashboard_event_read") << "dashboard_event_read" << R"({"id":1})"
                                              << QStringList{"dashboardEventRead()"} << "SocketIO:onDashboardReadEvent";
        QTest::newRow("project_changed")
            << "project_changed" << "{}" << QStringList{"projectChanged()"} << "SocketIO:onProjectChanged";
        QTest::newRow("user_activated")
            << "user_activated" << "{}" << QStringList{"userActivated()"} << "SocketIO:onUserActivated";
        QTest::newRow("dashboard_event without payload") << "dashboard_event" << "" << QStringList() << "";
        QTest::newRow("unknown event") << "something_new" << "{}" << QStringList() << "";
    }

    void incomingEvents()
    {
        QFETCH(QString, event);
        QFETCH(QString, payload);
        QFETCH(QStringList, expected);
        QFETCH(QString, logLine);

        SocketIO socket;
        SignalLog signalLog(&socket);
        QVERIFY(open(socket));

        const QJsonValue data = payload.isEmpty() ? QJsonValue(QJsonValue::Undefined) : parsedValue(payload);
        const int markers = signalLog.count("instantScreenRequested")
                            + expected.filter(QStringLiteral("instantScreenRequested")).size();
        QCOMPARE(m_service.emitEvent(event, data), 1);
        QStringList events;
        QVERIFY(takeEventsAfterFlush(signalLog, &events, markers));
        QCOMPARE(events, expected);
        if (!logLine.isEmpty())
            QCOMPARE(logCount(logLine), 1);
        QCOMPARE(logCount("SocketIO: ignoring"), 0);
    }

    // What the service receives is the event and payload each sender promises.
    void outgoingEvents()
    {
        SocketIO socket;
        socket.sendActivity(true); // not connected yet: dropped
        QVERIFY(open(socket));

        socket.sendActivity(true);
        socket.sendActivity(false);
        socket.sendTyping(3, "Ann Lee", "https://files.test/a b.png", 7, "comment");
        socket.sendInstantScreenDone(42, 9);

        QJsonArray events;
        QVERIFY(tovi::test::waitFor([&] {
            events = m_service.sockets().at(0).toObject().value("events").toArray();
            return events.size() >= 4;
        }));
        const QJsonArray expected{
            parsedValue(R"({"event":"activity","args":[{"is_active":true}]})"),
            parsedValue(R"({"event":"activity","args":[{"is_active":false}]})"),
            // Built from parts: moc takes "//" inside a raw string for a comment.
            QJsonObject{{"event", "typing"},
                        {"args", QJsonArray{QJsonObject{
                                     {"id_issue", 7},
                                     {"type", "comment"},
                                     {"user", QJsonObject{{"avatar_url", "https://files.test/a b.png"},
                                                          {"id", 3},
                                                          {"name", "Ann Lee"}}},
                                 }}}},
            parsedValue(R"({"event":"instant_screen_done","args":[{"data":{"id_screen":42},"id_recipients":[9]}]})"),
        };
        QCOMPARE(events.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QJsonObject got = events.at(i).toObject();
            got.remove("time");
            QCOMPARE(got, expected.at(i).toObject());
        }
    }

    // The channel pings at the announced interval, the service's answers keep it on the same
    // connection.
    void pingsKeepTheChannel()
    {
        SocketIO socket;
        SignalLog signalLog(&socket);
        QVERIFY(open(socket));
        const QString id = soleSocketId();

        // Eight pings take longer than the time-out: unanswered, they would have reconnected.
        QVERIFY(tovi::test::waitFor([&] { return m_service.sockets().at(0).toObject().value("pings").toInt() >= 8; },
                                    8000));
        QCOMPARE(soleSocketId(), id);
        QCOMPARE(signalLog.count("socketConnected"), 1);
        QCOMPARE(logCount("reconnecting"), 0);
    }

    // A service that stops answering is left for a new connection once a ping has gone
    // unanswered for the time-out.
    void silentServiceIsReconnected()
    {
        SocketIO socket;
        SignalLog signalLog(&socket);
        QVERIFY(open(socket));
        const QString id = soleSocketId();

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(m_service.muteSockets(), 1);
        QVERIFY(tovi::test::waitFor([&] {
            const QString now = soleSocketId();
            return !now.isEmpty() && now != id;
        }));
        QVERIFY2(clock.elapsed() >= pingTimeoutMs - 100, qPrintable(QString::number(clock.elapsed())));
        // The service takes the connection before the client has read its answer.
        QVERIFY(tovi::test::waitFor([&] { return signalLog.count("socketConnected") == 2; }));
        QVERIFY(tovi::test::waitFor([&] { return socket.isPinging() && socket.isConnected(); }));
        QCOMPARE(logCount(QStringLiteral("SocketIO: no answer within %1 ms, reconnecting").arg(pingTimeoutMs)), 1);

        for (const QJsonValue& record : allSockets()) {
            if (record.toObject().value("id").toString() == id)
                QVERIFY(!record.toObject().value("connected").toBool());
        }
        // The new connection carries events again.
        QCOMPARE(m_service.emitEvent("project_changed", QJsonObject()), 1);
        QVERIFY(tovi::test::waitFor([&] { return signalLog.count("projectChanged") == 1; }));
    }

    // A connection that cannot be made (nothing listens) is logged and tried again after the
    // first pause, until it works.
    void reconnectsAfterAnError()
    {
        setSocketUrl("wss://127.0.0.1:" + QString::number(tovi::test::closedPort()));
        SocketIO socket;
        SignalLog signalLog(&socket);
        QSignalSpy refused(&socket, &SocketIO::refused);
        socket.connect();
        QVERIFY(tovi::test::waitFor([&] { return logCount("web socket error") >= 1; }));
        QElapsedTimer clock;
        clock.start();
        setSocketUrl(m_service.socketUrl());

        QVERIFY(tovi::test::waitFor([&] { return socket.isPinging(); }));
        QVERIFY2(clock.elapsed() >= kBackoff.firstMs - 100, qPrintable(QString::number(clock.elapsed())));
        // The engine's pings begin with its open packet; the channel's connect packet comes after
        // it, on a busy machine in an event of its own.
        QVERIFY(tovi::test::waitFor([&] { return signalLog.count("socketConnected") >= 1; }));
        QCOMPARE(signalLog.count("socketConnected"), 1);
        QVERIFY(tovi::test::waitFor([&] { return m_service.sockets().size() == 1; }));
        QCOMPARE(refused.count(), 0);
    }

    // A token the service does not take is refused at the upgrade: said, logged without the
    // token, and asked again after the refusal pause, until it works.
    void refusedTokenWaitsTheRefusalPause()
    {
        options()->token()->setValue("not-a-token");
        SocketIO socket;
        SignalLog signalLog(&socket);
        QSignalSpy refused(&socket, &SocketIO::refused);
        socket.connect();
        QVERIFY(refused.count() > 0 || refused.wait(10000));
        QElapsedTimer clock;
        clock.start();
        options()->token()->setValue(LocalService::demoToken());

        QVERIFY(tovi::test::waitFor([&] { return socket.isPinging(); }));
        QVERIFY2(clock.elapsed() >= kBackoff.afterRefusalMs - 100, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(tovi::test::waitFor([&] { return signalLog.count("socketConnected") >= 1; }));
        QCOMPARE(signalLog.count("socketConnected"), 1);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(logCount("SocketIO: the service refused the channel at the upgrade:"), 1);
        QVERIFY(!logContainsText("not-a-token"));
    }

    // Errors of a network that is away are logged once per outage, other errors every time;
    // both are retried until the channel is back.
    void errorsLoggedOncePerOutage_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("once");
        QTest::newRow("host not found") << "wss://nowhere.invalid:9" << true;
        QTest::newRow("connection refused") << "wss://127.0.0.1:" + QString::number(tovi::test::closedPort()) << false;
    }

    void errorsLoggedOncePerOutage()
    {
        QFETCH(QString, address);
        QFETCH(bool, once);

        SocketIO socket;
        SignalLog signalLog(&socket);
        QVERIFY(open(socket));

        for (int outage = 0; outage < 2; ++outage) {
            g_log.clear();
            setSocketUrl(address);
            // Closed by the service: the keep-alive notices and tries the now unreachable address.
            QCOMPARE(m_service.disconnectSockets(), 1);
            QVERIFY(tovi::test::waitFor([&] { return logCount("web socket error") >= 1; }));
            if (once)
                QTest::qWait(3 * 1000);
            else
                QVERIFY(tovi::test::waitFor([&] { return logCount("web socket error") >= 3; }));
            if (once)
                QCOMPARE(logCount("web socket error"), 1);

            setSocketUrl(m_service.socketUrl());
            QVERIFY(tovi::test::waitFor([&] { return signalLog.count("socketConnected") == outage + 2; }));
            QVERIFY(tovi::test::waitFor([&] { return m_service.sockets().size() == 1; }));
        }
        QCOMPARE(logCount("web socket disconnected\n\n"), 1);
    }

    // After disconnect nothing more reaches the service: no pings, no reconnects, whatever
    // the channel was doing.
    void disconnectStopsEverything_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("open channel") << "open";
        QTest::newRow("retry pending after an error") << "retrying";
        QTest::newRow("silent service, time-out running") << "silent";
    }

    void disconnectStopsEverything()
    {
        QFETCH(QString, state);

        SocketIO socket;
        SignalLog signalLog(&socket);
        if (state == "retrying") {
            setSocketUrl("wss://127.0.0.1:" + QString::number(tovi::test::closedPort()));
            socket.connect();
            QVERIFY(tovi::test::waitFor([&] { return logCount("web socket error") >= 1; }));
        } else {
            QVERIFY(open(socket));
            if (state == "silent") {
                QCOMPARE(m_service.muteSockets(), 1);
                QTest::qWait(pingIntervalMs + 50); // a ping has gone unanswered
            }
        }

        socket.disconnect();
        QVERIFY(!socket.isPinging());
        QVERIFY(tovi::test::waitFor([&] { return !socket.isConnected(); }));
        QVERIFY(tovi::test::waitFor([&] { return m_service.sockets().isEmpty(); }));
        if (state != "retrying")
            QVERIFY(tovi::test::waitFor([&] { return signalLog.count("socketClosed") == 1; }));

        const QJsonArray before = allSockets();
        const int errors = logCount("web socket error");
        // Longer than the retry delay and than interval and time-out together.
        QTest::qWait(pingIntervalMs + pingTimeoutMs + 700);
        QCOMPARE(allSockets(), before);
        QVERIFY(m_service.sockets().isEmpty());
        QCOMPARE(logCount("web socket error"), errors);
        QCOMPARE(logCount("reconnecting"), 0);
        QCOMPARE(signalLog.count("socketConnected"), state == "retrying" ? 0 : 1);
        QCOMPARE(m_service.emitEvent("dashboard_event", QJsonObject()), 0);
    }

    // Sign-out closes the channel; the next sign-in opens it for the new token and company, and
    // a company change while open replaces the connection.
    void newSignInUsesNewTokenAndCompany()
    {
        SocketIO socket;
        SignalLog signalLog(&socket);
        QVERIFY(open(socket));

        socket.disconnect();
        AccessToken::remove();
        QVERIFY(tovi::test::waitFor([&] { return m_service.sockets().isEmpty(); }));

        const QString token = signIn();
        QVERIFY(!token.isEmpty());
        QVERIFY(token != LocalService::demoToken());
        options()->token()->setValue(token);
        options()->setCompanyUid("acme-studio");
        socket.connect();
        QVERIFY(tovi::test::waitFor([&] {
            const QJsonArray live = m_service.sockets();
            return live.size() == 1
                && live.at(0).toObject().value("query").toObject().value("uid").toString() == "acme-studio";
        }));
        QCOMPARE(m_service.sockets().at(0).toObject().value("query").toObject().value("token").toString(), token);

        options()->setCompanyUid("northwind-labs");
        socket.connect();
        QVERIFY(tovi::test::waitFor([&] {
            const QJsonArray live = m_service.sockets();
            return live.size() == 1
                && live.at(0).toObject().value("query").toObject().value("uid").toString() == "northwind-labs";
        }));
        QVERIFY(tovi::test::waitFor([&] { return socket.isPinging(); }));

        QStringList tokens;
        for (const QJsonValue& record : allSockets())
            tokens << record.toObject().value("query").toObject().value("token").toString();
        QCOMPARE(tokens, QStringList({LocalService::demoToken(), token, token}));
        QCOMPARE(m_service.emitEvent("project_changed", QJsonObject(), "northwind-labs"), 1);
        QVERIFY(tovi::test::waitFor([&] { return signalLog.count("projectChanged") == 1; }));
        QVERIFY(!logContainsText(token));
    }

    // A company change reopens a wanted channel at once for the new company, without reporting
    // the old connection's end as a loss; a channel not wanted stays closed.
    void reopenFollowsTheCompany_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("open channel") << "open";
        QTest::newRow("retry pending") << "retrying";
        QTest::newRow("never connected") << "idle";
        QTest::newRow("disconnected") << "disconnected";
    }

    void reopenFollowsTheCompany()
    {
        QFETCH(QString, state);
        // Long pauses: a channel that opens at all opens because of the reopen.
        SocketIO::setDefaultBackoff(ReconnectBackoff::Times{20000, 20000, 20000, 60000});
        const auto restore = qScopeGuard([] { SocketIO::setDefaultBackoff(kBackoff); });
        SocketIO socket;
        SignalLog signalLog(&socket);
        QSignalSpy scheduled(&socket, &SocketIO::reconnectScheduled);
        if (state == "retrying") {
            setSocketUrl("wss://127.0.0.1:" + QString::number(tovi::test::closedPort()));
            socket.connect();
            QVERIFY(tovi::test::waitFor([&] { return socket.isReconnectPending(); }));
            setSocketUrl(m_service.socketUrl());
            scheduled.clear();
        } else if (state != "idle") {
            QVERIFY(open(socket));
            if (state == "disconnected") {
                socket.disconnect();
                QVERIFY(tovi::test::waitFor([&] { return m_service.sockets().isEmpty(); }));
            }
        }
        const int closedBefore = signalLog.count("socketClosed");
        const int connectedBefore = signalLog.count("socketConnected");

        options()->setCompanyUid("acme-studio");
        socket.reopen();
        if (state == "idle" || state == "disconnected") {
            QVERIFY(!tovi::test::waitFor([&] { return !m_service.sockets().isEmpty(); }, 1000));
            QVERIFY(!socket.isReconnectPending());
            return;
        }
        QVERIFY(tovi::test::waitFor([&] {
            const QJsonArray live = m_service.sockets();
            return socket.isConnected() && live.size() == 1
                   && live.at(0).toObject().value("query").toObject().value("uid").toString() == "acme-studio";
        }, 10000));
        QCOMPARE(signalLog.count("socketConnected"), connectedBefore + 1);
        QCOMPARE(signalLog.count("socketClosed"), closedBefore);
        QCOMPARE(scheduled.count(), 0);
        QVERIFY(!socket.isReconnectPending());
        QCOMPARE(m_service.emitEvent("project_changed", QJsonObject(), "acme-studio"), 1);
        QVERIFY(tovi::test::waitFor([&] { return signalLog.count("projectChanged") == 1; }));
        QCOMPARE(m_service.emitEvent("project_changed", QJsonObject(), "tovi-demo"), 0);
    }

    // Two signed-in clients see each other through the service's own events: the other coming
    // online, typing, writing a comment and going.
    void twoClients()
    {
        const QString miraToken = m_service.tokenFor(2);
        QVERIFY(!miraToken.isEmpty());
        SocketIO demo;
        SignalLog demoLog(&demo);
        QVERIFY(open(demo));

        options()->token()->setValue(miraToken);
        auto mira = std::make_unique<SocketIO>();
        SignalLog miraLog(mira.get());
        mira->connect();
        QVERIFY(tovi::test::waitFor([&] { return mira->isPinging() && m_service.sockets().size() == 2; }));

        QVERIFY(tovi::test::waitFor([&] { return demoLog.count("userChangeOnline") == 1; }));
        QStringList events = demoLog.takeEvents();
        QCOMPARE(events.size(), 1);
        QVERIFY2(QRegularExpression(R"(^userChangeOnline\(2,true,false,\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\)$)")
                     .match(events.first()).hasMatch(),
                 qPrintable(events.first()));

        // Her own notice names her as the service knows her, whatever she sends.
        mira->sendTyping(2, QStringLiteral("M."), QString(), 101, QStringLiteral("comment"));
        QVERIFY(tovi::test::waitFor([&] { return demoLog.count("typingComment") == 1; }));
        QCOMPARE(demoLog.takeEvents(), QStringList{"typingComment(101,Mira Kovacs)"});

        CommentCreateAPI create;
        QVERIFY(tovi::test::run(&create, 101, QStringLiteral("<div>On it.</div>")));
        QVERIFY(create.id() > 0);
        QVERIFY(tovi::test::waitFor([&] { return demoLog.count("dashboardEvent") == 1; }));
        events = demoLog.takeEvents();
        events.sort();
        QCOMPARE(events, (QStringList{"dashboardEvent()", QStringLiteral("newIssueCommentRequested(%1,101,true)").arg(create.id())}));

        // Nothing of it came back to her: a marker sent after it reaches both, and she has
        // nothing else.
        QCOMPARE(m_service.emitEvent("instant_screen_request", QJsonObject()), 2);
        QVERIFY(tovi::test::waitFor([&] { return miraLog.count("instantScreenRequested") == 1; }));
        QCOMPARE(miraLog.takeEvents(), QStringList{"instantScreenRequested()"});
        QVERIFY(tovi::test::waitFor([&] { return demoLog.count("instantScreenRequested") == 1; }));
        demoLog.takeEvents();

        mira.reset();
        QVERIFY(tovi::test::waitFor([&] { return demoLog.count("userChangeOnline") == 1; }));
        events = demoLog.takeEvents();
        QVERIFY2(events.first().startsWith("userChangeOnline(2,false,false,"), qPrintable(events.first()));
        options()->token()->setValue(LocalService::demoToken());
        demo.disconnect();
    }

    // Token and company uid reach the service exactly, whatever characters they hold.
    void queryValuesArePercentEncoded_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("uid");
        QTest::newRow("plus, ampersand, equals") << "a+b&uid=evil=c" << "odd&transport=polling";
        QTest::newRow("blank, percent, hash, question mark, slash") << "t %20#?/x" << "u %2B#?/";
        QTest::newRow("non-ASCII") << QString::fromUtf8("tök€n") << QString::fromUtf8("ünï-ø");
    }

    void queryValuesArePercentEncoded()
    {
        QFETCH(QString, token);
        QFETCH(QString, uid);

        // A service of its own whose data holds the odd token and a company of that uid.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QJsonObject company{
            {"id", 91}, {"id_user", 1}, {"uid", uid}, {"name", "Odd"}, {"timezone", "UTC"},
            {"timezone_offset", 0}, {"screens_interval", 600}, {"screens_quality", "hd"},
            {"members", QJsonArray{QJsonObject{{"id_user", 1}, {"role", "owner"}}}},
        };
        const QJsonObject data{{"tokens", QJsonObject{{token, 1}}}, {"companies", QJsonArray{company}}};
        const QString dataFile = folder.filePath("data.json");
        QVERIFY(tovi::test::writeFile(dataFile, QJsonDocument(data).toJson()));
        LocalService odd;
        QVERIFY2(odd.start(15000, {"--data-file", dataFile}), qPrintable(odd.errorString()));
        setSocketUrl(odd.socketUrl());
        options()->token()->setValue(token);
        options()->setCompanyUid(uid);

        SocketIO socket;
        socket.connect();
        QJsonArray live;
        QVERIFY(tovi::test::waitFor([&] {
            live = odd.sockets();
            return socket.isPinging() && live.size() == 1;
        }));
        const QJsonObject query = live.at(0).toObject().value("query").toObject();
        QCOMPARE(query.value("token").toString(), token);
        QCOMPARE(query.value("uid").toString(), uid);
        QCOMPARE(query.value("transport").toString(), "websocket");
        QCOMPARE(query.size(), 3);
    }

    // A typing notice repeated (a storm of one member's) tells the same each time; another
    // notice between and after tells its own.
    void repeatedTypingFrames()
    {
        SocketIO socket;
        SignalLog signalLog(&socket);
        QVERIFY(open(socket));
        const QString ann = QStringLiteral(R"(42["typing",{"id_issue":7,"type":"comment","user":{"id":3,"name":"Ann Lee"}}])");
        const QString bob = QStringLiteral(R"(42["typing",{"id_issue":8,"type":"comment","user":{"id":4,"name":"Bob"}}])");
        const QString ticket = QStringLiteral(R"(42["typing",{"id_issue":7,"type":"ticket","user":{"id":3,"name":"Ann Lee"}}])");
        for (const QString& frame : {ann, ann, bob, ann, ticket, ticket, ann})
            QCOMPARE(m_service.sendRawFrame(frame), 1);
        QStringList events;
        QVERIFY(takeEventsAfterFlush(signalLog, &events));
        QCOMPARE(events, QStringList({"typingComment(7,Ann Lee)", "typingComment(7,Ann Lee)", "typingComment(8,Bob)",
                                      "typingComment(7,Ann Lee)", "typingComment(7,Ann Lee)"}));
    }

    // A frame must fit what one turn of the event loop reads of the channel (512 KB): a notice
    // of a name of 60,000 characters, each sent as six, is taken; a longer frame closes the
    // channel, which says so and comes back.
    void framesOverTheLimitReopenTheChannel()
    {
        SocketIO socket;
        SignalLog signalLog(&socket);
        QVERIFY(open(socket));
        const QString name(60000, QChar(0x01));
        const QString frame = QStringLiteral(R"(42["typing",{"id_issue":7,"type":"comment","user":{"name":"%1"}}])");
        const QString escaped = QString("\\u0001").repeated(60000);
        QVERIFY(frame.arg(escaped).size() > 360000);
        QCOMPARE(m_service.sendRawFrame(frame.arg(escaped)), 1);
        QStringList events;
        QVERIFY(takeEventsAfterFlush(signalLog, &events));
        QCOMPARE(events, QStringList{"typingComment(7," + name + ')'});
        QCOMPARE(signalLog.count("socketClosed"), 0);

        QCOMPARE(m_service.sendRawFrame(frame.arg(QString("Eve ").repeated(140000))), 1);
        QVERIFY(tovi::test::waitFor([&] { return signalLog.count("socketClosed") == 1; }));
        QCOMPARE(logCount("SocketIO: the service sent a frame of more than 524288 bytes"), 1);
        QVERIFY(tovi::test::waitFor([&] { return signalLog.count("socketConnected") == 2 && socket.isConnected(); }));
        QCOMPARE(signalLog.takeEvents(), QStringList());
    }

    // Frames no well-behaved service sends are dropped with a log line; the channel goes on.
    void malformedFramesAreIgnored_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("logged");
        QTest::newRow("event with bad JSON") << R"(42["change_online",{"id_user":5,])" << true;
        QTest::newRow("event without array") << "42hello" << true;
        QTest::newRow("event array not closed") << R"(42["typing",{"type":"comment")" << true;
        QTest::newRow("empty event array") << "42[]" << true;
        QTest::newRow("event name not a text") << R"(42[5,{"id_user":5}])" << true;
        QTest::newRow("change_online payload an array") << R"(42["change_online",[5,1,0,"d"]])" << true;
        QTest::newRow("new_issue_comment payload a text") << R"(42["new_issue_comment","11"])" << true;
        QTest::newRow("typing payload a number") << R"(42["typing",7])" << true;
        QTest::newRow("unknown packet type") << R"(9["dashboard_event",{}])" << true;
        QTest::newRow("text that is no packet") << "garbage{" << true;
        QTest::newRow("empty frame") << "" << true;
        QTest::newRow("open packet with bad JSON") << R"(0{"pingInterval":)" << true;
        QTest::newRow("open packet with zero and negative times") << R"(0{"pingInterval":0,"pingTimeout":-5})"
                                                                   << true;
        QTest::newRow("open packet with mistyped times") << R"(0{"pingInterval":"fast","pingTimeout":null})"
                                                          << true;
        QTest::newRow("binary event") << R"(451-["dashboard_event",{"_placeholder":true,"num":0}])" << true;
        QTest::newRow("pong") << "3" << false;
        QTest::newRow("namespace joined again") << "40" << false;
        QTest::newRow("another namespace left") << "41/admin," << false;
    }

    void malformedFramesAreIgnored()
    {
        QFETCH(QString, frame);
        QFETCH(bool, logged);

        SocketIO socket;
        SignalLog signalLog(&socket);
        QVERIFY(open(socket));
        const QString id = soleSocketId();

        QCOMPARE(m_service.sendRawFrame(frame), 1);
        QStringList events;
        QVERIFY(takeEventsAfterFlush(signalLog, &events));
        QCOMPARE(events, QStringList());
        QCOMPARE(logCount("SocketIO: ignoring") + logCount("SocketIO: open packet without usable"), logged ? 1 : 0);
        QVERIFY(socket.isConnected());
        QCOMPARE(soleSocketId(), id);
        QCOMPARE(socket.pingInterval(), pingIntervalMs);
        QCOMPARE(socket.pingTimeout(), pingTimeoutMs);
        QVERIFY(socket.isPinging());
    }

private:
    bool logContainsToken() const { return logContainsText(LocalService::demoToken()); }

    static bool logContainsText(const QString& text) { return logCount(text) > 0; }
};

TOVI_TEST_MAIN(TestSocketIO)
#include "tst_socketio.moc"
