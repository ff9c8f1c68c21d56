#include "TestHttpServer.h"
#include "TestSupport.h"

#include "api/SocketIO.h"
#include "core/Globals.h"
#include "core/Utils.h"
#include "core/Scrambler.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Project.h"
#include "widgets/PixmapCache.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiPalette.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>
#include <QWebSocketServer>

using tovi::test::waitFor;

namespace {

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

QPixmap filled(const QColor& color, const QSize& size = QSize(9, 9))
{
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

// Slashes of addresses in raw strings are written \/ (a JSON escape): moc takes "//" there
// for the start of a comment.
const char* const kFullProject = R"({
    "id": 12, "name": "Website", "uid": "p-12", "logo_url": "https:\/\/example.invalid/l.png",
    "position": 3, "is_active": true, "is_owner_watcher": true, "id_channel": 40
})";

QByteArray png(const QColor& color)
{
    QImage image(10, 8, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A live channel registered in the registry for the test's scope: a real web socket to a plain
// server on loopback (the channel allows "ws" there). The channel's protocol is not needed: a
// project only asks whether it is connected.
class ConnectedChannel
{
public:
    ConnectedChannel() : m_server(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            return;
        // Answers as the service does: the open packet, then the default namespace joined.
        QObject::connect(&m_server, &QWebSocketServer::newConnection, &m_server, [this] {
            while (QWebSocket* client = m_server.nextPendingConnection()) {
                QObject::connect(client, &QWebSocket::disconnected, client, &QObject::deleteLater);
                client->sendTextMessage(QStringLiteral(R"(0{"sid":"t","upgrades":[],"pingInterval":25000,"pingTimeout":20000})"));
                client->sendTextMessage(QStringLiteral("40"));
            }
        });
        setSocketUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort()));
        Globals::instance().setSocket(&m_socket);
        m_socket.connect();
        waitFor([this] { return m_socket.isConnected(); });
    }
    ~ConnectedChannel()
    {
        m_socket.disconnect();
        Globals::instance().setSocket(nullptr);
    }
    bool isConnected() const { return m_socket.isConnected(); }

private:
    QWebSocketServer m_server;
    SocketIO m_socket;
};

} // namespace

// Logos are fetched once the main window's live channel is registered, whether it is connected
// or not; until a test registers one, no channel is there and logos are neither touched nor
// fetched.
class TestProject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(Globals::instance().socket() == nullptr); }

    void newProject()
    {
        Project project;
        QCOMPARE(project.id(), -1);
        QCOMPARE(project.position(), -1);
        QCOMPARE(project.idChannel(), -1);
        QCOMPARE(project.eventsCount(), 0);
        QVERIFY(!project.isActive());
        QVERIFY(project.logoPixmap().isNull());
    }

    void fromJsonFull()
    {
        Project project;
        project.setEventsCount(4);
        QSignalSpy updated(&project, &EntityBase::dataUpdated);
        project.fromJson(parse(kFullProject));
        QCOMPARE(project.id(), 12);
        QCOMPARE(project.name(), QString("Website"));
        QCOMPARE(project.uid(), QString("p-12"));
        QCOMPARE(project.logoUrl(), QString("https://example.invalid/l.png"));
        QCOMPARE(project.position(), 3);
        QVERIFY(project.isActive());
        QVERIFY(project.isOwnerWatcher());
        QCOMPARE(project.idChannel(), 40);
        QCOMPARE(project.eventsCount(), 4); // not part of the JSON
        // No channel registered: the logo is left alone and nothing is emitted.
        QVERIFY(project.logoPixmap().isNull());
        QCOMPARE(updated.count(), 0);
    }

    void fromJsonDefaults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray("{}");
        QTest::newRow("mistyped") << QByteArray(R"({
            "id": "12", "name": 5, "uid": null, "logo_url": {"url": "x"}, "position": 3.5,
            "is_active": 1, "is_owner_watcher": "true", "id_channel": 1e12
        })");
        QTest::newRow("wrong containers") << QByteArray(R"({
            "id": [12], "name": ["Website"], "uid": {}, "logo_url": [], "position": [],
            "is_active": [true], "is_owner_watcher": {}, "id_channel": null
        })");
    }
    void fromJsonDefaults()
    {
        QFETCH(QByteArray, json);
        Project project;
        project.fromJson(parse(kFullProject));
        project.fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(project.id(), -1);
        QCOMPARE(project.name(), QString());
        QCOMPARE(project.uid(), QString());
        QCOMPARE(project.logoUrl(), QString());
        QCOMPARE(project.position(), -1);
        QVERIFY(!project.isActive());
        QVERIFY(!project.isOwnerWatcher());
        QCOMPARE(project.idChannel(), -1);
    }

    void cacheForm()
    {
        Project project;
        project.fromJson(parse(kFullProject));
        project.setEventsCount(6);
        const QVariantMap form = project.toVariant().toMap();
        QStringList keys = form.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"events_count", "id", "idChannel", "isActive",
                                    "isOwnerWatcher", "logoPixamp", "logoUrl", "name",
                                    "position", "uid"}));

        // Through the per-user cache's serialised and scrambled form, logo included.
        QVariantMap withLogo = form;
        withLogo.insert("logoUrl", "https://example.invalid/roundtrip.png");
        withLogo.insert("logoPixamp", QVariant::fromValue(filled(Qt::darkGreen)));
        const quint32 seed = 777;
        Project restored;
        QSignalSpy updated(&restored, &EntityBase::dataUpdated);
        restored.fromVariant(unscrambleVariant(scrambleVariant(withLogo, seed), seed));
        QCOMPARE(restored.id(), 12);
        QCOMPARE(restored.name(), QString("Website"));
        QCOMPARE(restored.uid(), QString("p-12"));
        QCOMPARE(restored.logoUrl(), QString("https://example.invalid/roundtrip.png"));
        QCOMPARE(restored.position(), 3);
        QVERIFY(restored.isActive());
        QVERIFY(restored.isOwnerWatcher());
        QCOMPARE(restored.idChannel(), 40);
        QCOMPARE(restored.eventsCount(), 6);
        QCOMPARE(restored.logoPixmap().toImage(), filled(Qt::darkGreen).toImage());
        QCOMPARE(updated.count(), 0);

        // The restored logo went into the pixmap cache under its URL.
        QPixmap found;
        QVERIFY(PixmapCache::find("https://example.invalid/roundtrip.png", found));
        QCOMPARE(found.toImage(), filled(Qt::darkGreen).toImage());
    }

    void fromVariantEdges()
    {
        Project project;
        project.fromJson(parse(kFullProject));
        project.fromVariant(QVariantMap{{"logoPixamp", QVariant::fromValue(filled(Qt::red))}});
        project.fromJson(parse(kFullProject));
        const QVariantMap before = project.toVariant().toMap();

        QSignalSpy updated(&project, &EntityBase::dataUpdated);
        project.fromVariant(QVariant());
        QCOMPARE(project.toVariant().toMap().keys(), before.keys());
        QCOMPARE(project.name(), QString("Website"));
        QCOMPARE(project.position(), 3);
        QCOMPARE(project.logoPixmap().toImage(), filled(Qt::red).toImage());
        QCOMPARE(updated.count(), 0);

        // A form without "position" and "idChannel" gives 0, not -1; clear gives -1.
        project.fromVariant(QVariantMap{{"id", 12}, {"name", "Website"}});
        QCOMPARE(project.position(), 0);
        QCOMPARE(project.idChannel(), 0);
        QVERIFY(project.logoPixmap().isNull());
        project.clear();
        QCOMPARE(project.position(), -1);
        QCOMPARE(project.idChannel(), -1);

        // Wrong value types read as the conversions' defaults.
        project.fromVariant(QVariantMap{{"id", QVariantList{1}}, {"logoPixamp", "not a picture"},
                                        {"position", "x"}, {"isActive", QVariantMap{}}});
        QCOMPARE(project.id(), 0);
        QCOMPARE(project.position(), 0);
        QVERIFY(!project.isActive());
        QVERIFY(project.logoPixmap().isNull());
        // A valid value that is no map at all.
        project.fromVariant(QString("garbage"));
        QCOMPARE(project.id(), 0);
        QCOMPARE(project.name(), QString());
    }

    void clearKeepsLogo()
    {
        Project project;
        project.fromVariant(QVariantMap{{"id", 5}, {"logoUrl", "https://example.invalid/k.png"},
                                        {"logoPixamp", QVariant::fromValue(filled(Qt::blue))}});
        QSignalSpy updated(&project, &EntityBase::dataUpdated);
        project.setEventsCount(3);
        project.clear();
        QCOMPARE(updated.count(), 0);
        QCOMPARE(project.logoUrl(), QString());
        QCOMPARE(project.eventsCount(), 0);
        QCOMPARE(project.logoPixmap().toImage(), filled(Qt::blue).toImage());
    }

    void logo()
    {
        const QSize size(32, 32);
        Project project;
        project.fromJson(parse(kFullProject));
        const QPixmap initials =
            PixmapUtils::nameLogo("Website", UiPalette::initialsTextColor,
                                  UiPalette::initialsBackgroundColor, size, true, true, 0,
                                  "Sans Serif");
        QCOMPARE(project.logo(size, true).toImage(), initials.toImage());

        project.fromVariant(QVariantMap{{"name", "Website"},
                                        {"logoPixamp", QVariant::fromValue(filled(Qt::cyan))}});
        const QPixmap round = PixmapUtils::roundLogo(filled(Qt::cyan), size, false, true);
        QCOMPARE(project.logo(size, false).toImage(), round.toImage());
    }

    void logoWhileConnected()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/logo.png", 200, png(Qt::darkCyan), TestHttpServer::Hold, "image/png");
        server.setRoute("/down.png", 200, png(Qt::darkRed), TestHttpServer::Answer, "image/png");
        const QJsonObject json{{"id", 3}, {"name", "Shop"}, {"logo_url", server.url("/logo.png")}};

        // A channel registered but down: the logo comes all the same, over its own request.
        {
            SocketIO idle;
            Globals::instance().setSocket(&idle);
            QVERIFY(!idle.isConnected());
            Project project;
            QSignalSpy fetched(&project, &EntityBase::dataUpdated);
            project.fromJson(QJsonObject{{"id", 5}, {"name", "Desk"}, {"logo_url", server.url("/down.png")}});
            QVERIFY(waitFor([&] { return fetched.count() == 1; }));
            Globals::instance().setSocket(nullptr);
            QCOMPARE(server.requestCount("/down.png"), 1);
            QCOMPARE(project.logoPixmap().size(), QSize(10, 8));
        }

        ConnectedChannel channel;
        QVERIFY(channel.isConnected());
        Project project;
        QSignalSpy updated(&project, &EntityBase::dataUpdated);
        project.fromJson(json);
        QCOMPARE(updated.count(), 0);
        QVERIFY(waitFor([&] { return server.inFlight() == 1; }));
        server.releaseAll();
        QVERIFY(waitFor([&] { return updated.count() == 1; }));
        QCOMPARE(project.logoPixmap().size(), QSize(10, 8));
        const QSize size(24, 24);
        QCOMPARE(project.logo(size, false).toImage(),
                 PixmapUtils::roundLogo(project.logoPixmap(), size, false, true).toImage());

        // An empty URL empties the logo at once, with one signal.
        project.fromJson(QJsonObject{{"id", 3}, {"logo_url", ""}});
        QCOMPARE(updated.count(), 2);
        QVERIFY(project.logoPixmap().isNull());
    }

    // A logo restored from the cache serves a later fromJson with the same URL: no download.
    void cachedLogoWhileConnected()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/cached.png", 200, png(Qt::red), TestHttpServer::Answer, "image/png");
        server.setRoute("/fresh.png", 200, png(Qt::green), TestHttpServer::Answer, "image/png");
        ConnectedChannel channel;
        QVERIFY(channel.isConnected());

        Project restored;
        QSignalSpy restoredUpdated(&restored, &EntityBase::dataUpdated);
        restored.fromVariant(QVariantMap{{"id", 4}, {"logoUrl", server.url("/cached.png")},
                                         {"logoPixamp", QVariant::fromValue(filled(Qt::yellow))}});
        QCOMPARE(restoredUpdated.count(), 0);

        Project project;
        QSignalSpy updated(&project, &EntityBase::dataUpdated);
        project.fromJson(QJsonObject{{"id", 4}, {"logo_url", server.url("/cached.png")}});
        QCOMPARE(project.logoPixmap().toImage(), filled(Qt::yellow).toImage());
        QCOMPARE(updated.count(), 0);

        // A cache entry whose picture was never stored downloads it.
        Project fresh;
        QSignalSpy freshUpdated(&fresh, &EntityBase::dataUpdated);
        fresh.fromVariant(QVariantMap{{"id", 5}, {"logoUrl", server.url("/fresh.png")}});
        QVERIFY(waitFor([&] { return freshUpdated.count() == 1; }));
        QCOMPARE(fresh.logoPixmap().size(), QSize(10, 8));
        QCOMPARE(server.requestCount("/cached.png"), 0);
        QCOMPARE(server.requestCount("/fresh.png"), 1);
    }

    // The projects collection puts the entry for all projects first and caches the others.
    void inCollection()
    {
        EntityCollectionWithAll projects(&Project::makeNew);
        projects.setAll(QJsonArray{parse(kFullProject), QJsonObject{{"id", 13}, {"name", "B"}}});
        QCOMPARE(projects.count(), 3);
        QCOMPARE(projects.idAt(0), -1);
        const QVariantList list = projects.toVariant().toMap().value("list").toList();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toMap().value("name").toString(), QString("Website"));

        EntityCollectionWithAll restored(&Project::makeNew);
        restored.fromVariant(projects.toVariant());
        QCOMPARE(restored.count(), 3);
        QCOMPARE(static_cast<Project*>(restored.at(2))->name(), QString("B"));
    }
};

TOVI_TEST_MAIN(TestProject)
#include "tst_project.moc"
