#include "TestHttpServer.h"
#include "TestSupport.h"

#include "core/Scrambler.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "widgets/PixmapCache.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>

#include <time.h>
#include <memory>

using tovi::test::waitFor;

namespace {

QByteArray png(const QColor& color, const QSize& size = QSize(6, 4))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Every cached field of two tickets, as (name, value) pairs that QCOMPARE can show.
QVariantMap cachedFields(const Ticket& ticket)
{
    QVariantMap map = ticket.toVariant().toMap();
    map.insert("thumbPixamp", map.value("thumbPixamp").value<QPixmap>().toImage());
    return map;
}

// The full ticket of the service, every member set to a value unlike the defaults.
// Slashes of addresses in raw strings are written \/ (a JSON escape): moc takes "//" there
// for the start of a comment.
const char* const kFullTicket = R"({
    "id": 501, "id_company": 7, "id_project": 12, "name": "fix the login", "tag1": "urgent",
    "id_user": 3, "author_name": "Ann", "id_assigned_user": 4, "assignee_name": "Bob",
    "id_category": 9, "category_name": "Backend", "priority_weight": 24, "priority_name": 2,
    "is_bug": true, "is_block_due_on": true, "dta_due_on": "2024-05-01 00:00:00",
    "dta_create": "2023-03-05 14:07:09", "dta_last_event": "2023-12-31 23:59:59",
    "status": "in_progress", "is_open": true, "is_recently_resolved": true,
    "description": "<p>Steps</p>",
    "thumb": {"url": "", "sizes": {"w": 320, "h": 200}},
    "thumb_medium": {"url": "https:\/\/example.invalid/m.png", "sizes": {"w": 640, "h": 400}},
    "is_starred": true, "unread_events": 5, "spent_time": 3600, "spent_time_bugs": 60,
    "estimated_time": 7200, "percent_done": 42.5, "is_read": true, "number": 77,
    "device": "desktop", "watchersExclude": [{"id_user": 4}, {"id_user": 11}]
})";

} // namespace

class TestTicket : public QObject
{
    Q_OBJECT

private slots:
    void newAndCleared()
    {
        Ticket ticket;
        QCOMPARE(ticket.id(), -1);
        QCOMPARE(ticket.number(), -1);
        QCOMPARE(ticket.estimatedTime(), -1);
        QCOMPARE(ticket.priorityWeight(), -1);
        QCOMPARE(ticket.thumbSize(), QSize(-1, -1));
        QCOMPARE(ticket.thumbMediumSize(), QSize(-1, -1));
        QVERIFY(!ticket.dtaCreate().isValid());

        ticket.clear();
        QCOMPARE(ticket.number(), 0);
        QCOMPARE(ticket.estimatedTime(), 0);
        QCOMPARE(ticket.priorityWeight(), 0);
        QCOMPARE(ticket.priorityLevel(), -21);
        QCOMPARE(ticket.thumbSize(), QSize(-1, -1));
    }

    void fromJsonFull()
    {
        Ticket ticket;
        QSignalSpy updated(&ticket, &EntityBase::dataUpdated);
        ticket.fromJson(parse(kFullTicket));

        QCOMPARE(ticket.id(), 501);
        QCOMPARE(ticket.idCompany(), 7);
        QCOMPARE(ticket.idProject(), 12);
        QCOMPARE(ticket.name(), QString("Fix the login"));
        QCOMPARE(ticket.tag1(), QString("Urgent"));
        QCOMPARE(ticket.idUser(), 3);
        QCOMPARE(ticket.authorName(), QString("Ann"));
        QCOMPARE(ticket.idAssignedUser(), 4);
        QCOMPARE(ticket.assigneeName(), QString("Bob"));
        QCOMPARE(ticket.idCategory(), 9);
        QCOMPARE(ticket.categoryName(), QString("Backend"));
        QCOMPARE(ticket.priorityWeight(), 24);
        QCOMPARE(ticket.priorityLevel(), 3);
        QCOMPARE(ticket.priorityName(), 2);
        QVERIFY(ticket.isBug());
        QVERIFY(ticket.isBlockDueOn());
        QCOMPARE(ticket.dtaDueOn(), QString("2024-05-01 00:00:00"));
        QCOMPARE(ticket.dtaCreate(), utc(2023, 3, 5, 14, 7, 9));
        QCOMPARE(ticket.dtaCreate().timeSpec(), Qt::UTC);
        QCOMPARE(ticket.dtaLastEvent(), utc(2023, 12, 31, 23, 59, 59));
        QCOMPARE(ticket.status(), QString("in_progress"));
        QVERIFY(ticket.isOpen());
        QVERIFY(ticket.isRecentlyResolved());
        QCOMPARE(ticket.description(), QString("<p>Steps</p>"));
        QCOMPARE(ticket.thumbUrl(), QString());
        QCOMPARE(ticket.thumbSize(), QSize(320, 200));
        QCOMPARE(ticket.thumbMediumUrl(), QString("https://example.invalid/m.png"));
        QCOMPARE(ticket.thumbMediumSize(), QSize(640, 400));
        QVERIFY(ticket.isStarred());
        QCOMPARE(ticket.unreadEvents(), 5);
        QCOMPARE(ticket.spentTime(), 3600);
        QCOMPARE(ticket.spentTimeBugs(), 60);
        QCOMPARE(ticket.estimatedTime(), 7200);
        QCOMPARE(ticket.percentDone(), 42.5);
        QVERIFY(ticket.isRead());
        QCOMPARE(ticket.number(), 77);
        QCOMPARE(ticket.device(), QString("desktop"));
        QCOMPARE(ticket.watchersExclude(), (QList<int>{4, 11}));
        // The empty thumbnail URL is the only signal.
        QCOMPARE(updated.count(), 1);
        QVERIFY(ticket.thumbPixmap().isNull());
    }

    // Missing and mistyped members read as the defaults; a filled ticket forgets its old values.
    void fromJsonDefaults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray("{}");
        QTest::newRow("mistyped") << QByteArray(R"({
            "id": "501", "id_company": true, "id_project": 12.5, "name": 5, "tag1": ["x"],
            "id_user": null, "author_name": {}, "id_assigned_user": "4", "assignee_name": 1,
            "id_category": [9], "category_name": false, "priority_weight": "24",
            "priority_name": "high", "is_bug": 1, "is_block_due_on": "true", "dta_due_on": 20240501,
            "dta_create": 1678025229, "dta_last_event": {"date": "2023-01-01 00:00:00"},
            "status": null, "is_open": "yes", "is_recently_resolved": 1, "description": [],
            "thumb": "t.png", "thumb_medium": [{"url": "x"}],
            "is_starred": 1, "unread_events": 1e300, "spent_time": -9007199254740993,
            "spent_time_bugs": 2147483648, "estimated_time": "7200", "percent_done": "42",
            "is_read": null, "number": 7.000001, "device": 3, "watchersExclude": {"id_user": 4}
        })");
        QTest::newRow("nested garbage") << QByteArray(R"({
            "thumb": {"url": 12, "sizes": {"w": "320", "h": null}},
            "thumb_medium": {"url": null, "sizes": [640, 400]},
            "watchersExclude": [4, "9", null, [], {"id_user": "4"}, {"id_user": -1}]
        })");
    }
    void fromJsonDefaults()
    {
        QFETCH(QByteArray, json);
        Ticket ticket;
        ticket.fromJson(parse(kFullTicket));
        ticket.fromJson(QJsonDocument::fromJson(json).object());

        QCOMPARE(ticket.id(), -1);
        QCOMPARE(ticket.idCompany(), -1);
        QCOMPARE(ticket.idProject(), -1);
        QCOMPARE(ticket.idUser(), -1);
        QCOMPARE(ticket.idAssignedUser(), -1);
        QCOMPARE(ticket.idCategory(), -1);
        for (int value : {ticket.priorityWeight(), ticket.priorityName(), ticket.spentTime(),
                          ticket.spentTimeBugs(), ticket.estimatedTime(), ticket.number(),
                          ticket.unreadEvents()})
            QCOMPARE(value, 0);
        QCOMPARE(ticket.percentDone(), 0.0);
        for (bool flag : {ticket.isBug(), ticket.isBlockDueOn(), ticket.isOpen(),
                          ticket.isRecentlyResolved(), ticket.isStarred(), ticket.isRead()})
            QCOMPARE(flag, false);
        QVERIFY(!ticket.dtaCreate().isValid());
        QVERIFY(!ticket.dtaLastEvent().isValid());
        for (const QString& text : {ticket.dtaDueOn(), ticket.name(), ticket.tag1(),
                                    ticket.authorName(), ticket.assigneeName(),
                                    ticket.categoryName(), ticket.status(), ticket.description(),
                                    ticket.thumbUrl(), ticket.thumbMediumUrl(), ticket.device()})
            QCOMPARE(text, QString());
        QCOMPARE(ticket.thumbSize(), QSize(0, 0));
        QCOMPARE(ticket.thumbMediumSize(), QSize(0, 0));
        QVERIFY(ticket.watchersExclude().isEmpty());
        QVERIFY(ticket.thumbPixmap().isNull());
    }

    void capitalized_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::newRow("lower") << "fix the login" << "Fix the login";
        QTest::newRow("upper rest kept") << "iOS build" << "IOS build";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("digit") << "2 bugs" << "2 bugs";
        QTest::newRow("accented") << QString::fromUtf8("ésta") << QString::fromUtf8("Ésta");
    }
    void capitalized()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        Ticket ticket;
        ticket.fromJson(QJsonObject{{"name", given}, {"tag1", given}});
        QCOMPARE(ticket.name(), stored);
        QCOMPARE(ticket.tag1(), stored);

        // Cache forms written by older versions get the same treatment.
        QVariantMap form = ticket.toVariant().toMap();
        form.insert("name", given);
        form.insert("tag1", given);
        Ticket restored;
        restored.fromVariant(form);
        QCOMPARE(restored.name(), stored);
        QCOMPARE(restored.tag1(), stored);
    }

    void priorityNameAndWatchers()
    {
        Ticket ticket;
        ticket.fromJson(parse(R"({"priority_name": "3"})"));
        QCOMPARE(ticket.priorityName(), 0);
        ticket.fromJson(parse(R"({"priority_name": 3})"));
        QCOMPARE(ticket.priorityName(), 3);

        ticket.fromJson(parse(R"({"watchersExclude": [{"id_user": 4}, {}, {"id_user": 9}]})"));
        QCOMPARE(ticket.watchersExclude(), (QList<int>{4, 9}));
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("blank") << "2023-03-05 14:07:09" << utc(2023, 3, 5, 14, 7, 9);
        QTest::newRow("midnight") << "2024-02-29 00:00:00" << utc(2024, 2, 29, 0, 0, 0);
        QTest::newRow("letter T") << "2023-03-05T14:07:09" << QDateTime();
        QTest::newRow("no day") << "2023-02-30 10:00:00" << QDateTime();
        QTest::newRow("short fields") << "2023-3-5 4:07:09" << QDateTime();
        QTest::newRow("trailing zone") << "2023-03-05 14:07:09Z" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        Ticket ticket;
        ticket.fromJson(QJsonObject{{"dta_create", text}, {"dta_last_event", text}});
        QCOMPARE(ticket.dtaCreate().isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(ticket.dtaCreate(), expected);
            QCOMPARE(ticket.dtaCreate().timeSpec(), Qt::UTC);
            QCOMPARE(ticket.dtaCreate().toString("yyyy-MM-dd HH:mm:ss"), text);
            QCOMPARE(ticket.dtaLastEvent(), expected);
        }
    }

    // The service's times are UTC: a time that does not exist on the user's local clock (the
    // hour skipped when summer time starts) is still read.
    void dateInLocalGap()
    {
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        Ticket ticket;
        ticket.fromJson(parse(R"({"dta_create": "2023-03-26 02:30:00"})"));
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
        QCOMPARE(ticket.dtaCreate(), utc(2023, 3, 26, 2, 30, 0));
    }

    // Outside such gaps the reading is the plain format parse marked as UTC, on random texts
    // built from the format's own characters.
    void datesMatchFormatParse()
    {
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "UTC");
        tzset();
        QRandomGenerator random(20230305);
        const QString alphabet = QStringLiteral("0123456789-: T9");
        const QString base = QStringLiteral("2023-03-05 14:07:09");
        int valid = 0;
        for (int i = 0; i < 20000; ++i) {
            QString text = base;
            const int edits = int(random.bounded(4));
            for (int e = 0; e < edits; ++e) {
                const int at = int(random.bounded(text.size() + 1));
                const QChar c = alphabet.at(int(random.bounded(alphabet.size())));
                switch (random.bounded(3)) {
                case 0: if (at < text.size()) text[at] = c; break;
                case 1: text.insert(at, c); break;
                default: if (at < text.size()) text.remove(at, 1); break;
                }
            }
            QDateTime reference = QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss");
            reference.setTimeSpec(Qt::UTC);
            Ticket ticket;
            ticket.fromJson(QJsonObject{{"dta_create", text}});
            QVERIFY2(ticket.dtaCreate() == reference
                         && ticket.dtaCreate().isValid() == reference.isValid(),
                     qPrintable(text));
            valid += reference.isValid() ? 1 : 0;
        }
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
        QVERIFY(valid > 1000); // the table had valid texts, not only broken ones
    }

    void cacheFormAndCopy()
    {
        Ticket a;
        a.fromJson(parse(kFullTicket));
        QPixmap thumb(5, 3);
        thumb.fill(Qt::magenta);
        QVariantMap form = a.toVariant().toMap();
        form.insert("thumbPixamp", QVariant::fromValue(thumb));
        a.fromVariant(form); // gives a a thumbnail to copy

        const QStringList keys = a.toVariant().toMap().keys();
        QCOMPARE(keys.size(), 34);
        for (const char* key : {"id", "idCompany", "idProject", "name", "tag1", "idUser",
                                "authorName", "idAssignedUser", "assigneeName", "idCategory",
                                "categoryName", "priorityWeight", "priorityName", "isBug",
                                "dtaCreate", "dtaLastEvent", "status", "isOpen",
                                "isRecentlyResolved", "description", "thumbUrl", "thumbSize",
                                "thumbMediumUrl", "thumbMediumSize", "isStarred", "unreadEvents",
                                "spentTime", "spentTimeBugs", "estimatedTime", "percentDone",
                                "isRead", "number", "device", "thumbPixamp"})
            QVERIFY2(keys.contains(key), key);

        Ticket b;
        b.fromJson(parse(R"({"is_block_due_on": true, "dta_due_on": "2025-01-01 00:00:00",
                             "watchersExclude": [{"id_user": 2}]})"));
        QSignalSpy updated(&b, &EntityBase::dataUpdated);
        b.fromVariant(a.toVariant());
        QCOMPARE(updated.count(), 0);
        QCOMPARE(cachedFields(b), cachedFields(a));
        QCOMPARE(b.thumbPixmap().toImage(), thumb.toImage());
        QCOMPARE(b.dtaCreate().timeSpec(), Qt::UTC);
        QVERIFY(b.isBlockDueOn());
        QCOMPARE(b.dtaDueOn(), QString("2025-01-01 00:00:00"));
        QVERIFY(b.watchersExclude().isEmpty());

        // The per-user cache stores the form serialised and scrambled.
        const quint32 seed = 12345;
        Ticket c;
        c.fromVariant(unscrambleVariant(scrambleVariant(a.toVariant(), seed), seed));
        QCOMPARE(cachedFields(c), cachedFields(a));
        QCOMPARE(c.dtaLastEvent(), utc(2023, 12, 31, 23, 59, 59));
    }

    void fromVariantEdges()
    {
        Ticket ticket;
        ticket.fromJson(parse(kFullTicket));
        const QVariantMap before = cachedFields(ticket);
        QSignalSpy updated(&ticket, &EntityBase::dataUpdated);
        ticket.fromVariant(QVariant());
        QCOMPARE(cachedFields(ticket), before);
        QCOMPARE(ticket.watchersExclude(), (QList<int>{4, 11}));
        QCOMPARE(updated.count(), 0);

        // An empty form: the QVariant conversions of nothing.
        ticket.fromVariant(QVariantMap());
        QCOMPARE(ticket.id(), 0);
        QCOMPARE(ticket.idProject(), 0);
        QCOMPARE(ticket.number(), 0);
        QCOMPARE(ticket.thumbSize(), QSize(-1, -1));
        QVERIFY(!ticket.dtaCreate().isValid());
        QVERIFY(ticket.thumbPixmap().isNull());
        QVERIFY(ticket.isBlockDueOn()); // not cached, kept
    }

    void thumbnail()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/t.png", 200, png(Qt::green), TestHttpServer::Hold, "image/png");
        server.setRoute("/gone.png", 200, png(Qt::green), TestHttpServer::Hold, "image/png");
        const QJsonObject json{{"id", 1}, {"thumb", QJsonObject{{"url", server.url("/t.png")}}}};

        // Downloaded whatever the socket's state; the picture arrives with one signal.
        Ticket ticket;
        QSignalSpy updated(&ticket, &EntityBase::dataUpdated);
        ticket.fromJson(json);
        QCOMPARE(updated.count(), 0);
        QVERIFY(ticket.thumbPixmap().isNull());
        QVERIFY(waitFor([&] { return server.inFlight() == 1; }));

        auto* doomed = new Ticket();
        doomed->fromJson(QJsonObject{{"thumb", QJsonObject{{"url", server.url("/gone.png")}}}});
        QVERIFY(waitFor([&] { return server.inFlight() == 2; }));
        delete doomed;

        server.releaseAll();
        QVERIFY(waitFor([&] { return updated.count() == 1; }));
        QCOMPARE(ticket.thumbPixmap().size(), QSize(6, 4));

        // A cached thumbnail is restored into the pixmap cache: no download, and a later
        // fromJson with that URL has it at once.
        QPixmap stored(8, 8);
        stored.fill(Qt::darkRed);
        QVariantMap form = ticket.toVariant().toMap();
        form.insert("thumbUrl", server.url("/cached.png"));
        form.insert("thumbPixamp", QVariant::fromValue(stored));
        Ticket restored;
        restored.fromVariant(form);
        QPixmap found;
        QVERIFY(PixmapCache::find(server.url("/cached.png"), found));
        QCOMPARE(found.toImage(), stored.toImage());

        Ticket again;
        QSignalSpy againUpdated(&again, &EntityBase::dataUpdated);
        again.fromJson(QJsonObject{{"thumb", QJsonObject{{"url", server.url("/cached.png")}}}});
        QCOMPARE(again.thumbPixmap().toImage(), stored.toImage());
        QCOMPARE(againUpdated.count(), 0);
        QTest::qWait(50);
        QCOMPARE(server.requestCount("/cached.png"), 0);
    }

    void countsAndSignals()
    {
        Ticket ticket;
        QSignalSpy updated(&ticket, &EntityBase::dataUpdated);
        ticket.decrementUnreadEvents();
        QCOMPARE(updated.count(), 0);
        QCOMPARE(ticket.unreadEvents(), 0);

        ticket.setUnreadEvents(2);
        QCOMPARE(updated.count(), 1);
        ticket.decrementUnreadEvents();
        QCOMPARE(ticket.unreadEvents(), 1);
        QCOMPARE(updated.count(), 2);

        ticket.setUnreadEvents(1); // unchanged, still announced
        ticket.setSpentTime(ticket.spentTime());
        ticket.setSpentTimeBugs(30);
        QCOMPARE(updated.count(), 5);
        QCOMPARE(ticket.spentTimeBugs(), 30);
    }

    // In the shared tickets collection the cache form holds every ticket with an id.
    void inCollection()
    {
        EntityCollection tickets(&Ticket::makeNew);
        tickets.setAll(QJsonArray{parse(kFullTicket), QJsonObject{{"id", 2}}, QJsonObject{}});
        QCOMPARE(tickets.count(), 3);
        EntityCollection restored(&Ticket::makeNew);
        restored.fromVariant(tickets.toVariant());
        QCOMPARE(restored.count(), 2);
        QCOMPARE(static_cast<Ticket*>(restored.byId(501))->name(), QString("Fix the login"));
    }
};

TOVI_TEST_MAIN(TestTicket)
#include "tst_ticket.moc"
