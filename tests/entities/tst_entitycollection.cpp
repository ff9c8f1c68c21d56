#include "TestHttpServer.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "entities/EntityBase.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "widgets/PixmapCache.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QPointer>

using tovi::test::waitFor;

namespace {

// A minimal entity: id, name and a picture from "logo" (set through setPixmap when present).
class TestEntity : public EntityBase
{
    Q_OBJECT
public:
    using EntityBase::EntityBase;
    static EntityBase* makeNew(QObject* parent) { return new TestEntity(parent); }

    void fromJson(const QJsonObject& object) override
    {
        m_id = object.value("id").toInt(-1);
        name = object.value("name").toString();
        if (object.contains("logo"))
            setPixmap(object.value("logo").toString(), &logo);
    }
    void clear() override
    {
        m_id = -1;
        name.clear();
        logo = QPixmap();
    }
    QVariant toVariant() const override { return QVariantMap{{"id", m_id}, {"name", name}}; }
    void fromVariant(const QVariant& value) override
    {
        if (!value.isValid())
            return;
        const QVariantMap map = value.toMap();
        m_id = map.value("id", -1).toInt();
        name = map.value("name").toString();
        setPixmap(QString(), &logo); // emits dataUpdated while being filled
    }

    QString name;
    QPixmap logo;
};

TestEntity* entity(EntityBase* base) { return static_cast<TestEntity*>(base); }

QJsonArray items(std::initializer_list<int> ids)
{
    QJsonArray array;
    for (int id : ids)
        array.append(QJsonObject{{"id", id}, {"name", QStringLiteral("item %1").arg(id)}});
    return array;
}

// Every collection signal, in order, as text.
struct Recorder
{
    QStringList log;
    explicit Recorder(EntityCollection* c)
    {
        QObject::connect(c, &EntityCollection::beforeAllUpdated, [this] { log << "before"; });
        QObject::connect(c, &EntityCollection::allUpdated, [this] { log << "all"; });
        QObject::connect(c, &EntityCollection::appendNewDataBegin,
                         [this](int b, int e) { log << QStringLiteral("begin %1 %2").arg(b).arg(e); });
        QObject::connect(c, &EntityCollection::appendNewDataEnd, [this] { log << "end"; });
        QObject::connect(c, &EntityCollection::entityUpdated,
                         [this](int row) { log << QStringLiteral("updated %1").arg(row); });
    }
};

QByteArray png(const QColor& color)
{
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestEntityCollection : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase() { Globals::instance().shutdown(); }

    void signalSequences_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("countAfter");
        QTest::addColumn<QStringList>("signalsSeen");
        // Each starts from a plain collection holding ids 1 to 5.
        QTest::newRow("setAll") << "setAll 2" << 2 << QStringList{"before", "all"};
        QTest::newRow("setAll empty") << "setAll 0" << 0 << QStringList{"before", "all"};
        QTest::newRow("append array") << "append 3" << 8 << QStringList{"begin 5 7", "end"};
        QTest::newRow("append object") << "append object" << 6 << QStringList{"begin 5 5", "end"};
        QTest::newRow("append empty array") << "append 0" << 5 << QStringList{};
        QTest::newRow("append empty object") << "append empty object" << 5 << QStringList{};
        QTest::newRow("clearAll") << "clearAll" << 0 << QStringList{"before", "all"};
        QTest::newRow("clear") << "clear" << 0 << QStringList{};
        QTest::newRow("fromVariant") << "fromVariant" << 5 << QStringList{"before", "all"};
        QTest::newRow("fromVariant invalid") << "fromVariant invalid" << 5 << QStringList{};
    }
    void signalSequences()
    {
        QFETCH(QString, call);
        QFETCH(int, countAfter);
        QFETCH(QStringList, signalsSeen);
        EntityCollection collection(&TestEntity::makeNew);
        collection.setAll(items({1, 2, 3, 4, 5}));
        const QVariant form = collection.toVariant();
        Recorder recorder(&collection);

        if (call == "setAll 2")
            collection.setAll(items({8, 9}));
        else if (call == "setAll 0")
            collection.setAll(QJsonArray());
        else if (call == "append 3")
            collection.append(items({6, 7, 8}));
        else if (call == "append 0")
            collection.append(QJsonArray());
        else if (call == "append object")
            collection.append(QJsonObject{{"id", 6}});
        else if (call == "append empty object")
            collection.append(QJsonObject());
        else if (call == "clearAll")
            collection.clearAll();
        else if (call == "clear")
            collection.clear();
        else if (call == "fromVariant")
            collection.fromVariant(form);
        else if (call == "fromVariant invalid")
            collection.fromVariant(QVariant());
        QCOMPARE(recorder.log, signalsSeen);
        QCOMPARE(collection.count(), countAfter);

        // Later updates report the row an entity was appended at.
        if (countAfter > 0) {
            recorder.log.clear();
            emit collection.at(countAfter - 1)->dataUpdated();
            QCOMPARE(recorder.log, QStringList{QStringLiteral("updated %1").arg(countAfter - 1)});
        }
    }

    // An entity inserted between others: one signal with its row, and every entity reports
    // its later updates under the row it is at now.
    void insertRewiresRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("first") << 0;
        QTest::newRow("middle") << 2;
        QTest::newRow("last") << 5;
    }
    void insertRewiresRows()
    {
        QFETCH(int, row);
        EntityCollection collection(&TestEntity::makeNew);
        collection.setAll(items({1, 2, 3, 4, 5}));
        QStringList inserted;
        QObject::connect(&collection, &EntityCollection::entityInserted,
                         [&inserted](int at) { inserted << QStringLiteral("inserted %1").arg(at); });
        Recorder recorder(&collection);

        collection.insert(row, QJsonObject{{"id", 9}, {"name", "new"}});
        QCOMPARE(inserted, QStringList{QStringLiteral("inserted %1").arg(row)});
        QCOMPARE(recorder.log, QStringList{});
        QCOMPARE(collection.count(), 6);
        QCOMPARE(collection.idAt(row), 9);
        QCOMPARE(entity(collection.at(row))->name, QString("new"));

        for (int i = 0; i < collection.count(); ++i) {
            recorder.log.clear();
            emit collection.at(i)->dataUpdated();
            QCOMPARE(recorder.log, QStringList{QStringLiteral("updated %1").arg(i)});
        }
        // An empty object makes no entity.
        collection.insert(0, QJsonObject());
        QCOMPARE(collection.count(), 6);
        QCOMPARE(inserted.size(), 1);
    }

    void emptyingCallsOnAnEmptyCollection()
    {
        EntityCollection plain(&TestEntity::makeNew);
        EntityCollectionWithAll withAll(&TestEntity::makeNew);
        Recorder a(&plain);
        Recorder b(&withAll);
        plain.clearAll();
        withAll.clearAll();
        QVERIFY(a.log.isEmpty());
        QVERIFY(b.log.isEmpty());
        QCOMPARE(withAll.count(), 0); // no id -1 entry before the first clear
    }

    void invalidVariantChangesNothing()
    {
        EntityCollectionWithAll collection(&TestEntity::makeNew);
        collection.setAll(items({4, 5}));
        collection.setCurrentId(5);
        collection.setCacheKey("projects");
        EntityBase* first = collection.at(1);
        Recorder recorder(&collection);
        collection.fromVariant(QVariant());
        QVERIFY(recorder.log.isEmpty());
        QCOMPARE(collection.count(), 3);
        QCOMPARE(collection.at(1), first);
        QCOMPARE(collection.currentId(), 5);
        QCOMPARE(collection.cacheKey(), QString("projects"));
    }

    void withAllKeepsItsEntryAndRows()
    {
        EntityCollectionWithAll collection(&TestEntity::makeNew);
        collection.setAll(QJsonArray());
        QCOMPARE(collection.count(), 1);
        QCOMPARE(collection.idAt(0), -1);

        collection.setAll(items({11, 12, 13}));
        QCOMPARE(collection.count(), 4);
        QCOMPARE(collection.idAt(0), -1);
        QCOMPARE(collection.idAt(1), 11);
        Recorder recorder(&collection);
        emit collection.at(1)->dataUpdated();
        emit collection.at(0)->dataUpdated(); // the id -1 entry is not wired
        QCOMPARE(recorder.log, QStringList{"updated 1"});

        collection.setCurrentId(12);
        collection.setCacheKey("key");
        const QVariantMap form = collection.toVariant().toMap();
        QCOMPARE(form.value("list").toList().size(), 3);
        QCOMPARE(form.value("currentId").toInt(), 12);
        QCOMPARE(form.value("cacheKey").toString(), QString("key"));
        QCOMPARE(form.value("list").toList().at(0).toMap().value("id").toInt(), 11);

        // Restored entities report their list position; the id -1 entry is row 0 again. The
        // dataUpdated an entity emits while being filled is not reported.
        EntityCollectionWithAll restored(&TestEntity::makeNew);
        Recorder restoredLog(&restored);
        restored.fromVariant(form);
        QCOMPARE(restoredLog.log, QStringList({"before", "all"}));
        QCOMPARE(restored.count(), 4);
        QCOMPARE(restored.idAt(0), -1);
        QCOMPARE(restored.idAt(3), 13);
        QCOMPARE(restored.currentId(), 12);
        QCOMPARE(restored.cacheKey(), QString("key"));
        QCOMPARE(entity(restored.current())->name, QString("item 12"));
        restoredLog.log.clear();
        emit restored.at(1)->dataUpdated();
        QCOMPARE(restoredLog.log, QStringList{"updated 1"});
    }

    void cacheFormDefaultsAndKey()
    {
        EntityCollection collection(&TestEntity::makeNew);
        collection.setCacheKey("tickets");
        collection.setCurrentId(3);
        collection.setAll(items({3}));
        QCOMPARE(collection.cacheKey(), QString()); // setAll forgets the key
        QCOMPARE(collection.currentId(), 3);        // but keeps the selection

        collection.fromVariant(QVariantMap{{"list", QVariantList{QVariantMap{{"id", 9}}}}});
        QCOMPARE(collection.currentId(), -1);
        QCOMPARE(collection.cacheKey(), QString());
        QCOMPARE(collection.idAt(0), 9);

        // An element that is not an object becomes an empty entity (id -1): not cached.
        collection.setAll(QJsonArray{QJsonObject{{"id", 1}}, 42, QJsonObject{{"name", "no id"}}});
        QCOMPARE(collection.count(), 3);
        QCOMPARE(collection.idAt(1), -1);
        QCOMPARE(collection.idAt(2), -1);
        QCOMPARE(collection.toVariant().toMap().value("list").toList().size(), 1);
    }

    void lookups()
    {
        EntityCollection collection(&TestEntity::makeNew);
        collection.setAll(items({1, 2, 7, 3, 4, 7}));
        QCOMPARE(collection.indexOf(7), 5);
        QCOMPARE(collection.byId(7), collection.at(5));
        QCOMPARE(collection.indexOf(99), -1);
        QCOMPARE(collection.byId(99), nullptr);
        QCOMPARE(collection.idAt(-1), -1);
        QCOMPARE(collection.current(), nullptr); // currentId -1, no such entity here
        collection.setCurrentId(3);
        QCOMPARE(collection.current(), collection.at(3));

        EntityCollectionWithAll withAll(&TestEntity::makeNew);
        withAll.setAll(items({5}));
        QCOMPARE(withAll.current(), withAll.at(0)); // currentId -1 finds the "all" entry
    }

    void ownershipAndDirectAppend()
    {
        EntityCollection collection(&TestEntity::makeNew);
        collection.setAll(items({1, 2}));
        QPointer<EntityBase> appended = collection.at(0);
        auto* handed = new TestEntity();
        handed->setId(77);
        QPointer<EntityBase> handedWatch = handed;
        collection.list().push_back(handed);
        QCOMPARE(collection.indexOf(77), 2);
        QVERIFY(!handed->parent());

        Recorder recorder(&collection);
        emit handed->dataUpdated(); // not wired
        QVERIFY(recorder.log.isEmpty());

        collection.clearAll();
        QVERIFY(appended.isNull()); // deleted at once, not deferred
        QVERIFY(handedWatch.isNull());

        collection.setAll(items({3}));
        QPointer<EntityBase> last = collection.at(0);
        {
            EntityCollection temporary(&TestEntity::makeNew);
            temporary.setAll(items({4}));
            last = temporary.at(0);
        }
        QVERIFY(last.isNull()); // the destructor deletes the entities
    }

    void setPixmap()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/logo.png", 200, png(Qt::cyan), TestHttpServer::Hold, "image/png");
        server.setRoute("/gone.png", 200, png(Qt::cyan), TestHttpServer::Hold, "image/png");

        // Empty URL: a null picture and dataUpdated at once.
        TestEntity entity;
        entity.logo = QPixmap(3, 3);
        QSignalSpy updated(&entity, &EntityBase::dataUpdated);
        entity.setPixmap(QString(), &entity.logo);
        QCOMPARE(updated.count(), 1);
        QVERIFY(entity.logo.isNull());

        // Cached URL: the picture at once, no signal.
        QPixmap cached(4, 4);
        cached.fill(Qt::red);
        PixmapCache::insert(server.url("/cached.png"), cached);
        entity.setPixmap(server.url("/cached.png"), &entity.logo);
        QCOMPARE(entity.logo.cacheKey(), cached.cacheKey());
        QCOMPARE(updated.count(), 1);

        // Downloaded: null until it arrives, then dataUpdated.
        entity.setPixmap(server.url("/logo.png"), &entity.logo);
        QVERIFY(entity.logo.isNull());
        QCOMPARE(updated.count(), 1);
        // An entity destroyed before its picture arrives is left alone.
        auto* doomed = new TestEntity();
        doomed->setPixmap(server.url("/gone.png"), &doomed->logo);
        QVERIFY(waitFor([&] { return server.inFlight() == 2; }));
        delete doomed;
        server.releaseAll();
        QVERIFY(waitFor([&] { return updated.count() == 2; }));
        QCOMPARE(entity.logo.size(), QSize(7, 5));

        // Inside a collection the update reaches the views as entityUpdated of its row.
        EntityCollection collection(&TestEntity::makeNew);
        server.setRoute("/row.png", 200, png(Qt::blue), TestHttpServer::Answer, "image/png");
        collection.setAll(QJsonArray{QJsonObject{{"id", 1}, {"logo", ""}},
                                     QJsonObject{{"id", 2}, {"logo", server.url("/row.png")}}});
        QSignalSpy rows(&collection, &EntityCollection::entityUpdated);
        QVERIFY(rows.wait());
        QCOMPARE(rows.count(), 1); // the empty logo's signal came before the wiring
        QCOMPARE(rows.at(0).at(0).toInt(), 1);
    }
};

TOVI_TEST_MAIN(TestEntityCollection)
#include "tst_entitycollection.moc"
