#include "TestSupport.h"
#include "MemoryKeychain.h"

#include "LocalService.h"
#include "Sio2Service.h"
#include "api/SocketIO.h"
#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTimer>

// Every way of losing the live channel brings it back, against a socket.io 2.5.1 server (which
// speaks Engine.IO 3 natively) and against the local service (socket.io 4 allowing Engine.IO 3).
// Both servers keep their default keep-alive of 25 s and 20 s, so a channel the client fails to
// notice as lost stays lost for 45 s. The pauses the channel takes are read from what it
// signals (`reconnectScheduled`); the times the servers saw attempts at are held only to lower
// bounds, which a busy machine can only lengthen.
namespace {

// Short pauses for the tests; the proportions of the real ones. A connection holds after 8 s: a
// test that means a connection to be up for a moment only gets it up and down well within that
// however busy the machine.
const ReconnectBackoff::Times kBackoff{200, 1000, 1600, 8000};

// Bounds that only catch a hang: a busy machine connects and answers in its own time.
constexpr int kWaitMs = 60000;
// Below the servers' keep-alive (45 s): a channel back within this was noticed lost by itself.
constexpr int kNoticedMs = 30000;

QString idOf(const QJsonValue& record) { return record.toObject().value("id").toString(); }

} // namespace

class TestSocketIOReconnect : public QObject
{
    Q_OBJECT
private:
    LocalService m_local;
    Sio2Service m_sio2;
    MemoryKeychain m_keychain;

    LocalService& server(const QString& name) { return name == QLatin1String("sio2") ? m_sio2 : m_local; }

    // Points the client at the server and opens a channel; true once the server lists it and
    // the client reports it connected.
    bool open(LocalService& service, SocketIO& socket)
    {
        setSocketUrl(service.socketUrl());
        socket.connect();
        return tovi::test::waitFor([&] { return socket.isConnected() && service.sockets().size() == 1; }, kWaitMs);
    }

    static QString soleId(LocalService& service)
    {
        const QJsonArray live = service.sockets();
        return live.size() == 1 ? idOf(live.at(0)) : QString();
    }

    // The channel is back on a new connection that carries events again.
    static bool backWithEvents(LocalService& service, SocketIO& socket, const QString& oldId, int timeoutMs = kWaitMs)
    {
        if (!tovi::test::waitFor([&] {
                const QString id = soleId(service);
                return socket.isConnected() && !id.isEmpty() && id != oldId;
            }, timeoutMs))
            return false;
        QSignalSpy events(&socket, &SocketIO::projectChanged);
        return service.emitEvent("project_changed", QJsonObject()) == 1
            && tovi::test::waitFor([&] { return events.count() == 1; }, kWaitMs);
    }

    static QList<qint64> gaps(const QList<qint64>& times)
    {
        QList<qint64> result;
        for (int i = 1; i < times.size(); ++i)
            result << times.at(i) - times.at(i - 1);
        return result;
    }

    static void addServers()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("socket.io 2.5.1") << "sio2";
        QTest::newRow("local service") << "local";
    }

private slots:
    void initTestCase()
    {
        AccessToken::setKeychain(&m_keychain);
        SocketIO::setDefaultBackoff(kBackoff);
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        QVERIFY2(m_sio2.start(), qPrintable(m_sio2.errorString()));
        QVERIFY(LocalService::trustCa(m_local.caFile()));
        Globals::instance().options()->token()->setValue(LocalService::demoToken());
        Globals::instance().options()->setCompanyUid("tovi-demo");
    }

    void cleanupTestCase()
    {
        SocketIO::setDefaultBackoff(ReconnectBackoff::Times());
        AccessToken::setKeychain(nullptr);
    }

    void init()
    {
        for (LocalService* service : {static_cast<LocalService*>(&m_local), static_cast<LocalService*>(&m_sio2)}) {
            QVERIFY(tovi::test::waitFor([&] { return service->sockets().isEmpty(); }));
            QVERIFY(service->reset());
        }
    }

    // The service leaves the default namespace ("41") or closes the Engine.IO connection ("1"):
    // nothing will reach the client on that connection any more, although socket.io 2 keeps the
    // transport open after a leave and answers pings.
    void leftChannelIsReconnected_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("frame");
        QTest::newRow("socket.io 2.5.1 leaves") << "sio2" << QString();
        QTest::newRow("local service leaves") << "local" << "41";
        QTest::newRow("local service closes") << "local" << "1";
    }
    void leftChannelIsReconnected()
    {
        QFETCH(QString, name);
        QFETCH(QString, frame);
        LocalService& service = server(name);
        SocketIO socket;
        QSignalSpy closed(&socket, &SocketIO::socketClosed);
        QVERIFY(open(service, socket));
        const QString first = soleId(service);

        if (frame.isEmpty())
            QCOMPARE(m_sio2.leaveNamespace(), 1);
        else
            QCOMPARE(service.sendRawFrame(frame), 1);

        QVERIFY(tovi::test::waitFor([&] { return !socket.isConnected(); }, kNoticedMs));
        QVERIFY(backWithEvents(service, socket, first));
        QCOMPARE(closed.count(), 1);
    }

    // A refusal ("44") is no connection: the client says so (once per refusal, for the window to
    // tell the user) and asks again no sooner than the refusal pause.
    void refusalIsNotAConnection()
    {
        SocketIO socket;
        QSignalSpy connected(&socket, &SocketIO::socketConnected);
        QSignalSpy refused(&socket, &SocketIO::refused);
        QVERIFY(m_sio2.refuse());
        setSocketUrl(m_sio2.socketUrl());
        socket.connect();

        QVERIFY(tovi::test::waitFor([&] { return m_sio2.attempts().size() >= 2; }));
        QVERIFY(!socket.isConnected());
        QCOMPARE(connected.count(), 0);
        QVERIFY(refused.count() >= 1);
        QVERIFY(refused.count() <= m_sio2.attempts().size());
        const QList<qint64> pauses = gaps(m_sio2.attempts());
        QVERIFY2(pauses.first() >= kBackoff.afterRefusalMs - 50, qPrintable(QString::number(pauses.first())));

        QVERIFY(m_sio2.refuse(false));
        QVERIFY(tovi::test::waitFor([&] { return socket.isConnected() && m_sio2.sockets().size() == 1; }));
        QCOMPARE(connected.count(), 1);
    }

    // The service refusing the upgrade with an HTTP error is a refusal like "44": a revoked token
    // (socket.io's own answer, 400), a token check in front of the service (401, 403), a gateway
    // (503). The client says so and asks again no sooner than the refusal pause.
    void upgradeRefusalIsARefusal_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("token revoked (400)") << 0;
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
        QTest::newRow("503") << 503;
    }
    void upgradeRefusalIsARefusal()
    {
        QFETCH(int, status);
        SocketIO socket;
        QVERIFY(open(m_local, socket));
        QSignalSpy connected(&socket, &SocketIO::socketConnected);
        QSignalSpy refused(&socket, &SocketIO::refused);

        if (status == 0) {
            QCOMPARE(m_local.revokeToken(), 1);
        } else {
            QVERIFY(m_local.refuseSockets(status));
            QCOMPARE(m_local.disconnectSockets(), 1);
        }
        QVERIFY(refused.count() > 0 || refused.wait(kNoticedMs));
        QVERIFY(!socket.isConnected());
        QVERIFY(socket.isReconnectPending());
        QVERIFY2(socket.reconnectDelayMs() >= kBackoff.afterRefusalMs, qPrintable(QString::number(socket.reconnectDelayMs())));
        QCOMPARE(connected.count(), 0);

        // Let through again (the reset also brings the demo token back): the channel comes back.
        QVERIFY(m_local.reset());
        QVERIFY(tovi::test::waitFor([&] { return socket.isConnected() && m_local.sockets().size() == 1; }));
        QCOMPARE(connected.count(), 1);
    }

    // Nothing listening is no refusal: the channel keeps trying at the usual pauses.
    void nothingListeningIsNoRefusal()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        setSocketUrl(QStringLiteral("wss://127.0.0.1:%1").arg(port));
        SocketIO socket;
        QSignalSpy refused(&socket, &SocketIO::refused);
        QList<int> pauses;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (socket.isReconnectPending() && (pauses.isEmpty() || pauses.last() != socket.reconnectDelayMs()))
                pauses << socket.reconnectDelayMs();
        });
        watch.start(10);
        socket.connect();

        QVERIFY(tovi::test::waitFor([&] { return pauses.size() >= 3; }));
        QCOMPARE(refused.count(), 0);
        QCOMPARE(pauses.mid(0, 3), (QList<int>{kBackoff.firstMs, 2 * kBackoff.firstMs, 4 * kBackoff.firstMs}));
        QVERIFY(!socket.isConnected());
        socket.disconnect();
    }

    // A refusal on a channel that was up (the local service cannot refuse in its namespace, so
    // it sends the packet as socket.io 2 would).
    void refusalOfAnOpenChannelWaits()
    {
        SocketIO socket;
        QVERIFY(open(m_local, socket));
        const QString first = soleId(m_local);

        QSignalSpy refused(&socket, &SocketIO::refused);
        QSignalSpy scheduled(&socket, &SocketIO::reconnectScheduled);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(m_local.sendRawFrame(R"(44"token or uid not valid")"), 1);
        // The control request's own loop may deliver it already.
        QVERIFY(refused.count() == 1 || refused.wait(kNoticedMs));
        QVERIFY(tovi::test::waitFor([&] { return !socket.isConnected(); }, kNoticedMs));
        QVERIFY(backWithEvents(m_local, socket, first));
        QVERIFY(!scheduled.isEmpty());
        QCOMPARE(scheduled.first().at(0).toInt(), kBackoff.afterRefusalMs);
        QVERIFY2(clock.elapsed() >= kBackoff.afterRefusalMs - 50, qPrintable(QString::number(clock.elapsed())));
    }

    // A clean close after a working connection comes back after the first pause, not after the
    // keep-alive gave up.
    void cleanCloseIsReconnectedAtOnce_data() { addServers(); }
    void cleanCloseIsReconnectedAtOnce()
    {
        QFETCH(QString, name);
        LocalService& service = server(name);
        SocketIO socket;
        QVERIFY(open(service, socket));
        const QString first = soleId(service);
        QSignalSpy scheduled(&socket, &SocketIO::reconnectScheduled);

        QCOMPARE(service.disconnectSockets(), 1);
        QVERIFY(backWithEvents(service, socket, first, kNoticedMs));
        QCOMPARE(scheduled.size(), 1);
        QCOMPARE(scheduled.first().at(0).toInt(), kBackoff.firstMs);
        QCOMPARE(scheduled.first().at(1).toBool(), true);
    }

    // A web socket closed before the open packet is tried again.
    void closeBeforeOpenIsRetried()
    {
        SocketIO socket;
        QSignalSpy connected(&socket, &SocketIO::socketConnected);
        QVERIFY(m_sio2.closeBeforeOpen(1));
        setSocketUrl(m_sio2.socketUrl());
        socket.connect();

        QVERIFY(tovi::test::waitFor([&] { return socket.isConnected() && m_sio2.sockets().size() == 1; }));
        QCOMPARE(m_sio2.attempts().size(), 2);
        QCOMPARE(connected.count(), 1);
    }

    // Failed attempts double the pause up to the longest; a connection that held starts the
    // count afresh, one that did not goes on with it.
    void backoffGrowsAndStartsAfresh()
    {
        SocketIO socket;
        QSignalSpy scheduled(&socket, &SocketIO::reconnectScheduled);
        const auto delays = [&scheduled] {
            QList<int> result;
            for (const QList<QVariant>& arguments : scheduled)
                result << arguments.at(0).toInt();
            return result;
        };
        QVERIFY(m_sio2.closeBeforeOpen(4));
        setSocketUrl(m_sio2.socketUrl());
        socket.connect();
        QVERIFY(tovi::test::waitFor([&] { return socket.isConnected() && m_sio2.sockets().size() == 1; }, kWaitMs));

        QCOMPARE(delays(), (QList<int>{200, 400, 800, 1600}));
        const QList<qint64> pauses = gaps(m_sio2.attempts());
        QCOMPARE(pauses.size(), 4);
        // The retry timer is a coarse one, which Qt may fire up to 5 % early.
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(pauses.at(i) >= delays().at(i) * 95 / 100 - 50,
                     qPrintable(QStringLiteral("pause %1: %2 ms").arg(i).arg(pauses.at(i))));
        }

        // Up for a moment only: the pauses stay at their height.
        QVERIFY(m_sio2.reset());
        scheduled.clear();
        QCOMPARE(m_sio2.disconnectSockets(), 1);
        QVERIFY(tovi::test::waitFor([&] { return m_sio2.attempts().size() == 1 && socket.isConnected(); }, kWaitMs));
        QCOMPARE(delays(), QList<int>{kBackoff.longestMs});

        // Up for longer than "held": the next loss starts with the first pause again.
        QTest::qWait(kBackoff.heldMs + 100);
        QVERIFY(m_sio2.reset());
        scheduled.clear();
        QCOMPARE(m_sio2.disconnectSockets(), 1);
        QVERIFY(tovi::test::waitFor([&] { return m_sio2.attempts().size() == 1 && socket.isConnected(); }, kWaitMs));
        QCOMPARE(delays(), QList<int>{kBackoff.firstMs});
    }

    // The channel the owner disconnects stays down whatever is pending.
    void disconnectCallsOffTheReconnect()
    {
        SocketIO socket;
        QVERIFY(m_sio2.refuse());
        setSocketUrl(m_sio2.socketUrl());
        socket.connect();
        QVERIFY(tovi::test::waitFor([&] { return socket.isReconnectPending(); }));
        socket.disconnect();
        QVERIFY(!socket.isReconnectPending());
        const int attempts = m_sio2.attempts().size();
        QTest::qWait(kBackoff.afterRefusalMs + 300);
        QCOMPARE(m_sio2.attempts().size(), attempts);
    }
};

TOVI_TEST_MAIN(TestSocketIOReconnect)
#include "tst_socketio_reconnect.moc"
