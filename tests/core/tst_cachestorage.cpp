#include "TestSupport.h"

#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Scrambler.h"
#include "entities/User.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>

namespace {

// Set in the child runs of this executable.
const char* const kChildMode = "TOVI_CACHE_CHILD";

const QString kAlice = QStringLiteral("alice@example.org");
const QString kBob = QStringLiteral("bob@example.org");

QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

// The database's worker logs too.
QMutex g_messagesMutex;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker locker(&g_messagesMutex);
        g_messages << message;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

bool logged(const QString& part)
{
    QMutexLocker locker(&g_messagesMutex);
    for (const QString& message : qAsConst(g_messages)) {
        if (message.contains(part))
            return true;
    }
    return false;
}

CacheStorage& store() { return CacheStorage::instance(); }

void setEmail(const QString& email) { Globals::instance().options()->user()->setEmail(email); }

QString appData() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString dbPath(const QString& email) { return appData() + QLatin1Char('/') + CacheStorage::fileNameForEmail(email); }

void removeFiles(const QString& email)
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(dbPath(email) + suffix);
}

int mode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// A picture whose pixels survive the PNG round trip exactly; `shade` tells two apart.
QPixmap picture(int shade, const QSize& size = QSize(64, 48))
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba((x * 4 + shade) & 0xff, (y * 5) & 0xff, shade & 0xff, 255));
    }
    return QPixmap::fromImage(image);
}

QImage pixels(const QVariant& value) { return value.value<QPixmap>().toImage().convertToFormat(QImage::Format_ARGB32); }

// QVariant cannot compare pixmaps: compare their pixels, and lists element by element.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.userType() != b.userType())
        return false;
    if (a.userType() == QMetaType::QPixmap)
        return pixels(a) == pixels(b);
    if (a.userType() == QMetaType::QVariantList) {
        const QVariantList left = a.toList();
        const QVariantList right = b.toList();
        if (left.size() != right.size())
            return false;
        for (int i = 0; i < left.size(); ++i) {
            if (!sameValue(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    return a == b;
}

QVariant screenshotsList(int shade)
{
    return QVariantList{QStringLiteral("shot-%1.png").arg(shade), picture(shade),
                        QStringLiteral("shot-%1b.png").arg(shade), picture(shade + 1, QSize(20, 10))};
}

// Saves an asynchronous marker under its own key and waits until it is in the file: pictures
// posted before it have come back from the worker by then.
bool drainPictures()
{
    static int round = 0;
    const QString key = QStringLiteral("marker-%1").arg(++round);
    store().save(CacheStorage::ScreenshotsCacheType, round, key);
    return tovi::test::waitFor([&key] { return store().getData(CacheStorage::ScreenshotsCacheType, key).isValid(); });
}

QByteArray plainSerialisation(const QVariant& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

// A second connection to a file the store has closed, as a later reader would have.
class Inspector
{
public:
    explicit Inspector(const QString& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(path);
        db.open();
    }
    ~Inspector() { QSqlDatabase::removeDatabase(name()); }

    QSqlDatabase db() const { return QSqlDatabase::database(name()); }

    QVariant one(const QString& statement) const
    {
        QSqlQuery query(db());
        return query.exec(statement) && query.next() ? query.value(0) : QVariant();
    }

    QStringList columns(const QString& table) const
    {
        QStringList names;
        QSqlQuery query(db());
        query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (query.next())
            names << query.value(QStringLiteral("name")).toString();
        return names;
    }

    QList<QByteArray> blobs(int type, const QString& key) const
    {
        QList<QByteArray> values;
        QSqlQuery query(db());
        query.prepare(QStringLiteral("SELECT data FROM cache WHERE type = :type AND mykey = :mykey"));
        query.bindValue(QStringLiteral(":type"), type);
        query.bindValue(QStringLiteral(":mykey"), key);
        if (query.exec()) {
            while (query.next())
                values << query.value(0).toByteArray();
        }
        return values;
    }

private:
    static QString name() { return QStringLiteral("inspector"); }
};

QStringList listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestCacheStorage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { g_previousHandler = qInstallMessageHandler(captureMessage); }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void init()
    {
        store().close();
        store().syncWrites = false;
        setEmail(kAlice);
        g_messages.clear();
    }
    void cleanup() { store().close(); }

    void withoutKnownEmailStaysClosed()
    {
        setEmail(QString());
        QSettings().remove(QStringLiteral("Authentication/last_email"));
        store().init();
        QVERIFY(logged(QStringLiteral("CacheStorage: no known user email, can't init db")));
        QVERIFY(!store().database.isOpen());

        store().save(2, QStringLiteral("lost"), QStringLiteral("key"));
        QVERIFY(logged(QStringLiteral("CacheStorage::saveData database not open")));
        store().save(CacheStorage::LastScreenshotType, picture(1), QStringLiteral("1"));
        QVERIFY(!store().getData(2, QStringLiteral("key")).isValid());
        QVERIFY(logged(QStringLiteral("CacheStorage::getData database not open")));
        store().removeData(2, QStringLiteral("key"));
        QVERIFY(listing(appData()).filter(QStringLiteral(".db")).isEmpty());

        // The e-mail of the last sign-in stands in for the signed-in user's.
        QSettings().setValue(QStringLiteral("Authentication/last_email"), kBob);
        store().init();
        QVERIFY(store().database.isOpen());
        QCOMPARE(store().database.databaseName(), appData() + QStringLiteral("/bob@example.org.db"));
        QSettings().remove(QStringLiteral("Authentication/last_email"));
    }

    void freshFile()
    {
        removeFiles(kAlice);
        store().syncWrites = true;
        store().init();
        QVERIFY(store().database.isOpen());
        QCOMPARE(store().database.databaseName(), appData() + QStringLiteral("/alice@example.org.db"));
        QCOMPARE(store().syncWrites, false);
        QVERIFY(logged(QStringLiteral("CacheStorage: cache table altered to version 1")));

        QSqlQuery query(store().database);
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("wal"));
        QVERIFY(query.exec(QStringLiteral("PRAGMA synchronous")) && query.next());
        QCOMPARE(query.value(0).toInt(), 1); // NORMAL
        query.finish();

        // The action queue keeps its own table in the same file through a copy of the handle.
        QSqlDatabase copy = store().database;
        QSqlQuery actions(copy);
        QVERIFY2(actions.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS actions (id INTEGER PRIMARY KEY, data BLOB)")),
                 qPrintable(actions.lastError().text()));
        QVERIFY(actions.exec(QStringLiteral("INSERT INTO actions (data) VALUES (x'01')")));
        actions.finish();
        store().save(2, QStringLiteral("user"), QStringLiteral("uid"));

        QCOMPARE(mode(appData()), 0700);
        QCOMPARE(mode(dbPath(kAlice)), 0600);
        QCOMPARE(mode(dbPath(kAlice) + QStringLiteral("-wal")), 0600);

        store().close();
        Inspector inspector(dbPath(kAlice));
        QCOMPARE(inspector.one(QStringLiteral("PRAGMA user_version")).toInt(), 1);
        QCOMPARE(inspector.columns(QStringLiteral("cache")),
                 (QStringList{QStringLiteral("id"), QStringLiteral("type"), QStringLiteral("data"), QStringLiteral("mykey")}));
        QCOMPARE(inspector.one(QStringLiteral("SELECT count(*) FROM actions")).toInt(), 1);
    }

    void roundTrip_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        const QVariantMap collection{{"currentId", 12},
                                     {"cacheKey", "c0ffee"},
                                     {"list", QVariantList{QVariantMap{{"id", 12}, {"name", "Grüße & <b>"}}}}};
        QTest::newRow("2 user") << 2 << "c0ffee" << QVariant(QVariantMap{{"id", 7}, {"email", kAlice}});
        QTest::newRow("4 companies") << 4 << "" << QVariant(collection);
        QTest::newRow("5 projects") << 5 << "12" << QVariant(collection);
        QTest::newRow("6 tickets") << 6 << "12|-1|1|0" << QVariant(collection);
        QTest::newRow("7 time spent") << 7 << "" << QVariant(QVariantMap{{"today", 3600}, {"dta", QDateTime(QDate(2024, 2, 29), QTime(23, 59), Qt::UTC)}});
        QTest::newRow("8 time spent") << 8 << "" << QVariant(QVariantList{1, 2, 3});
        QTest::newRow("9 last screenshot") << 9 << "12" << QVariant(picture(40));
        QTest::newRow("10 company uid") << 10 << "" << QVariant(QStringLiteral("uid-12"));
        QTest::newRow("11 task cache") << 11 << "" << QVariant(QVariantMap{{"tasks", QVariantList{}}, {"queues", QVariantList{5}}});
        QTest::newRow("12 time-zone offset") << 12 << "" << QVariant(-90);
        QTest::newRow("14 ticket filter") << 14 << "12" << QVariant(1);
        QTest::newRow("15 assignee filter") << 15 << "12" << QVariant(0);
        QTest::newRow("16 screenshots") << 16 << "7" << screenshotsList(80);
        QTest::newRow("17 help discussion") << 17 << "hash" << QVariant(QVariantList{QVariantMap{{"html", "<p>hi</p>"}}});
        QTest::newRow("empty text") << 10 << "empty" << QVariant(QString(""));
    }
    void roundTrip()
    {
        QFETCH(int, type);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        store().init();
        store().save(type, value, key);
        if (type == 9 || type == 16) {
            // Written by the worker; a read waits for it.
            QVERIFY(tovi::test::waitFor([&] { return store().pendingWrites() == 0; }));
        }
        QVERIFY(sameValue(store().getData(type, key), value));
        QVERIFY(logged(QStringLiteral("CacheStorage::saveData type %1 finished").arg(type)));
        QVERIFY(logged(QStringLiteral("CacheStorage::getData type %1 finished").arg(type)));

        // The stored bytes are scrambled with the store's seed.
        store().close();
        {
            const QList<QByteArray> blobs = Inspector(dbPath(kAlice)).blobs(type, key);
            QCOMPARE(blobs.size(), 1);
            QVERIFY(blobs.first() != plainSerialisation(value));
            QVERIFY(sameValue(unscrambleVariant(blobs.first(), scrambleSeed(ScrambleStore::UserCache)), value));
        }
        // And read back after the file was closed and opened again.
        store().init();
        QVERIFY(sameValue(store().getData(type, key), value));
    }

    void entriesByTypeAndKey()
    {
        store().init();
        store().save(5, QStringLiteral("first"), QStringLiteral("1"));
        store().save(5, QStringLiteral("second"), QStringLiteral("1"));
        store().save(6, QStringLiteral("other type"), QStringLiteral("1"));
        QCOMPARE(store().getData(5, QStringLiteral("1")), QVariant(QStringLiteral("second")));
        QCOMPARE(store().getData(6, QStringLiteral("1")), QVariant(QStringLiteral("other type")));
        QVERIFY(!store().getData(5, QStringLiteral("2")).isValid());

        g_messages.clear();
        QVERIFY(!store().getData(8, QStringLiteral("never")).isValid());
        QVERIFY(logged(QStringLiteral("CacheStorage::getData type 8 failed")));

        store().removeData(5, QStringLiteral("1"));
        QVERIFY(logged(QStringLiteral("CacheStorage::removeData type 5")));
        QVERIFY(!store().getData(5, QStringLiteral("1")).isValid());
        QCOMPARE(store().getData(6, QStringLiteral("1")), QVariant(QStringLiteral("other type")));

        store().close();
        Inspector inspector(dbPath(kAlice));
        QCOMPARE(inspector.blobs(5, QStringLiteral("1")).size(), 0);
        QCOMPARE(inspector.blobs(6, QStringLiteral("1")).size(), 1);
    }

    void migratesVersionZeroFile()
    {
        removeFiles(kAlice);
        const quint32 seed = scrambleSeed(ScrambleStore::UserCache);
        {
            Inspector old(dbPath(kAlice));
            QSqlQuery query(old.db());
            QVERIFY(query.exec(QStringLiteral("CREATE TABLE cache (id INTEGER PRIMARY KEY, type INTEGER NOT NULL, data BLOB)")));
            query.prepare(QStringLiteral("INSERT INTO cache (type, data) VALUES (2, :data)"));
            query.bindValue(QStringLiteral(":data"), scrambleVariant(QStringLiteral("old user"), seed));
            QVERIFY(query.exec());
        }

        store().init();
        QVERIFY(logged(QStringLiteral("CacheStorage: cache table altered to version 1")));
        QCOMPARE(store().getData(2, QString()), QVariant(QStringLiteral("old user")));
        store().close();
        {
            Inspector migrated(dbPath(kAlice));
            QCOMPARE(migrated.one(QStringLiteral("PRAGMA user_version")).toInt(), 1);
            QVERIFY(migrated.columns(QStringLiteral("cache")).contains(QStringLiteral("mykey")));
        }

        // A current file is left as it is.
        g_messages.clear();
        store().init();
        QVERIFY(!logged(QStringLiteral("altered")));
        QCOMPARE(store().getData(2, QString()), QVariant(QStringLiteral("old user")));
    }

    void picturesLandInPostingOrder()
    {
        store().init();
        store().save(CacheStorage::LastScreenshotType, picture(1), QStringLiteral("12"));
        store().save(CacheStorage::LastScreenshotType, picture(2), QStringLiteral("12"));
        store().save(CacheStorage::ScreenshotsCacheType, screenshotsList(3), QStringLiteral("7"));
        // A read waits for the picture on its way.
        QVERIFY(sameValue(store().getData(CacheStorage::ScreenshotsCacheType, QStringLiteral("7")), screenshotsList(3)));
        QVERIFY(drainPictures());
        QCOMPARE(pixels(store().getData(CacheStorage::LastScreenshotType, QStringLiteral("12"))), pixels(picture(2)));
        QVERIFY(sameValue(store().getData(CacheStorage::ScreenshotsCacheType, QStringLiteral("7")), screenshotsList(3)));
    }

    // A picture still on its way must not overwrite a later write of the same entry, nor bring
    // back a removed one.
    void laterWriteWinsOverPictureOnItsWay()
    {
        store().init();
        store().save(CacheStorage::LastScreenshotType, picture(1), QStringLiteral("12"));
        store().syncWrites = true;
        store().save(CacheStorage::LastScreenshotType, picture(2), QStringLiteral("12"));
        store().syncWrites = false;
        store().save(CacheStorage::LastScreenshotType, picture(3), QStringLiteral("13"));
        store().removeData(CacheStorage::LastScreenshotType, QStringLiteral("13"));
        QVERIFY(drainPictures());
        QCOMPARE(pixels(store().getData(CacheStorage::LastScreenshotType, QStringLiteral("12"))), pixels(picture(2)));
        QVERIFY(!store().getData(CacheStorage::LastScreenshotType, QStringLiteral("13")).isValid());
    }

    void synchronousWritesAtSignOut()
    {
        store().init();
        store().syncWrites = true;
        store().save(CacheStorage::LastScreenshotType, picture(5), QStringLiteral("12"));
        store().save(CacheStorage::ScreenshotsCacheType, screenshotsList(6), QStringLiteral("7"));
        // In the file when save returns, without a turn of the event loop.
        QCOMPARE(pixels(store().getData(CacheStorage::LastScreenshotType, QStringLiteral("12"))), pixels(picture(5)));
        QVERIFY(sameValue(store().getData(CacheStorage::ScreenshotsCacheType, QStringLiteral("7")), screenshotsList(6)));
        store().close();

        store().init();
        QCOMPARE(store().syncWrites, false);
        // Posted to the worker again; a read waits for it.
        store().save(CacheStorage::LastScreenshotType, picture(7), QStringLiteral("12"));
        QCOMPARE(pixels(store().getData(CacheStorage::LastScreenshotType, QStringLiteral("12"))), pixels(picture(7)));
        QVERIFY(drainPictures());
        QCOMPARE(pixels(store().getData(CacheStorage::LastScreenshotType, QStringLiteral("12"))), pixels(picture(7)));
    }

    // Sign-out saves the screenshot list just before it closes the file: it must not be lost.
    void picturesOnTheirWayAreWrittenAtClose()
    {
        store().init();
        store().save(CacheStorage::ScreenshotsCacheType, screenshotsList(9), QStringLiteral("7"));
        store().close();
        QVERIFY(logged(QStringLiteral("CacheStorage: writing 1 pictures before the file closes")));

        store().init();
        QVERIFY(sameValue(store().getData(CacheStorage::ScreenshotsCacheType, QStringLiteral("7")), screenshotsList(9)));
        // The worker's own copy, when it comes back, is not written a second time.
        g_messages.clear();
        QVERIFY(drainPictures());
        QCOMPARE(g_messages.filter(QStringLiteral("CacheStorage::saveData type 16 finished")).size(), 1); // the marker
        store().close();
        QCOMPARE(Inspector(dbPath(kAlice)).blobs(CacheStorage::ScreenshotsCacheType, QStringLiteral("7")).size(), 1);
    }

    void picturesStayWithTheirUser()
    {
        removeFiles(kAlice);
        removeFiles(kBob);
        store().init();
        store().save(CacheStorage::LastScreenshotType, picture(11), QStringLiteral("12"));
        store().save(CacheStorage::ScreenshotsCacheType, screenshotsList(12), QStringLiteral("7"));

        // The next user signs in before the worker has handed the pictures back.
        setEmail(kBob);
        store().init();
        QCOMPARE(store().database.databaseName(), dbPath(kBob));
        QVERIFY(drainPictures());
        QVERIFY(!store().getData(CacheStorage::LastScreenshotType, QStringLiteral("12")).isValid());
        QVERIFY(!store().getData(CacheStorage::ScreenshotsCacheType, QStringLiteral("7")).isValid());

        setEmail(kAlice);
        store().init();
        QCOMPARE(pixels(store().getData(CacheStorage::LastScreenshotType, QStringLiteral("12"))), pixels(picture(11)));
        QVERIFY(sameValue(store().getData(CacheStorage::ScreenshotsCacheType, QStringLiteral("7")), screenshotsList(12)));
    }

    // What the GUI thread does right after posting a picture sees that picture's outcome: a read
    // gets it, a removal or an immediate write of the same entry is not undone by it.
    void orderAfterPictureOnItsWay_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("read") << "read";
        QTest::newRow("remove") << "remove";
        QTest::newRow("immediate write") << "immediate write";
    }
    void orderAfterPictureOnItsWay()
    {
        QFETCH(QString, next);
        store().init();
        store().save(CacheStorage::ScreenshotsCacheType, screenshotsList(30), QStringLiteral("7"));
        QVariant expected = screenshotsList(30);
        if (next == QLatin1String("read")) {
            QVERIFY(sameValue(store().getData(CacheStorage::ScreenshotsCacheType, QStringLiteral("7")), expected));
        } else if (next == QLatin1String("remove")) {
            store().removeData(CacheStorage::ScreenshotsCacheType, QStringLiteral("7"));
            expected = QVariant();
        } else {
            store().syncWrites = true;
            store().save(CacheStorage::ScreenshotsCacheType, screenshotsList(31), QStringLiteral("7"));
            store().syncWrites = false;
            expected = screenshotsList(31);
        }
        QVERIFY(drainPictures());
        QCOMPARE(store().pendingWrites(), 0);
        const QVariant stored = store().getData(CacheStorage::ScreenshotsCacheType, QStringLiteral("7"));
        QVERIFY(expected.isValid() ? sameValue(stored, expected) : !stored.isValid());
    }

    // The worker writes through its own connection: the record lands while the GUI thread
    // handles no event at all, and another connection reads it with the file still open.
    void picturesLandWithoutTheGuiThread()
    {
        store().init();
        store().save(CacheStorage::ScreenshotsCacheType, screenshotsList(40), QStringLiteral("8"));
        QElapsedTimer timer;
        timer.start();
        while (store().pendingWrites() > 0 && timer.elapsed() < 10000)
            QThread::msleep(5);
        QCOMPARE(store().pendingWrites(), 0);
        const QList<QByteArray> blobs = Inspector(dbPath(kAlice)).blobs(CacheStorage::ScreenshotsCacheType, QStringLiteral("8"));
        QCOMPARE(blobs.size(), 1);
        QVERIFY(sameValue(unscrambleVariant(blobs.first(), scrambleSeed(ScrambleStore::UserCache)), screenshotsList(40)));
    }

    // Any value saved with saveLater goes the pictures' way: the worker writes it while the GUI
    // thread handles no event, a read meanwhile gets it, and the last of several saves wins.
    void valuesSavedLaterLandWithoutTheGuiThread()
    {
        store().init();
        const QVariantMap older{{"name", QString(100000, QChar('a'))}};
        const QVariantMap newer{{"name", QString(100000, QChar('b'))}};
        store().saveLater(6, older, QStringLiteral("list"));
        store().saveLater(6, newer, QStringLiteral("list"));
        QVERIFY(store().pendingWrites() > 0);
        QElapsedTimer timer;
        timer.start();
        while (store().pendingWrites() > 0 && timer.elapsed() < 10000)
            QThread::msleep(5);
        QCOMPARE(store().pendingWrites(), 0);
        const QList<QByteArray> blobs = Inspector(dbPath(kAlice)).blobs(6, QStringLiteral("list"));
        QCOMPARE(blobs.size(), 1);
        QCOMPARE(unscrambleVariant(blobs.first(), scrambleSeed(ScrambleStore::UserCache)), QVariant(newer));
        store().saveLater(6, older, QStringLiteral("list"));
        QCOMPARE(store().getData(6, QStringLiteral("list")), QVariant(older));
    }

    // A write the file refuses on the worker's side is logged and keeps the stored record.
    void failedPictureWriteKeepsOldRecord()
    {
        store().init();
        store().syncWrites = true;
        store().save(CacheStorage::ScreenshotsCacheType, screenshotsList(50), QStringLiteral("9"));
        store().syncWrites = false;
        QSqlQuery query(store().database);
        // In the file, not TEMP: the worker's connection must see it.
        QVERIFY(query.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON cache WHEN NEW.mykey = '9' "
                                          "BEGIN SELECT RAISE(ABORT, 'disk is full'); END")));
        query.finish();

        g_messages.clear();
        store().save(CacheStorage::ScreenshotsCacheType, screenshotsList(51), QStringLiteral("9"));
        QVERIFY(sameValue(store().getData(CacheStorage::ScreenshotsCacheType, QStringLiteral("9")), screenshotsList(50)));
        QVERIFY(logged(QStringLiteral("disk is full")));
        QVERIFY(logged(QStringLiteral("CacheStorage::saveData type 16 failed")));
        QVERIFY(query.exec(QStringLiteral("DROP TRIGGER refuse")));
    }

    void ordinaryAddressKeepsItsName_data()
    {
        QTest::addColumn<QString>("email");
        QTest::newRow("plain") << kAlice;
        QTest::newRow("tag and apostrophe") << QStringLiteral("o'brien+tag@example.co.uk");
        QTest::newRow("non-ASCII") << QStringLiteral("jörg.müller@例え.jp");
        QTest::newRow("lower-cased") << QStringLiteral("Alice.Smith@Example.ORG");
    }
    void ordinaryAddressKeepsItsName()
    {
        QFETCH(QString, email);
        QCOMPARE(CacheStorage::fileNameForEmail(email), email.toLower() + QStringLiteral(".db"));
    }

    // However the user typed the address, one user has one cache (and one action queue); a
    // file an earlier version named after the typed address is taken over with its rows.
    void addressCaseMakesNoSecondFile_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("ordinary") << QStringLiteral("John.Case@Example.COM");
        QTest::newRow("hashed") << QStringLiteral("John Case@Example.COM");
    }
    void addressCaseMakesNoSecondFile()
    {
        QFETCH(QString, typed);
        const QString lower = typed.toLower();
        store().close();
        removeFiles(typed);
        QCOMPARE(dbPath(typed), dbPath(lower));

        setEmail(typed);
        store().init();
        store().save(2, QStringLiteral("from the typed address"), QStringLiteral("case"));
        store().close();
        setEmail(lower);
        store().init();
        QCOMPARE(store().getData(2, QStringLiteral("case")).toString(), QStringLiteral("from the typed address"));
        store().close();

        // The same file under the name an earlier version gave it.
        const QString earlier = appData() + QLatin1Char('/')
            + (typed.contains(QLatin1Char(' '))
                   ? QLatin1Char('%') + QString::fromLatin1(QCryptographicHash::hash(typed.toUtf8(),
                                                                                   QCryptographicHash::Sha256).toHex())
                         + QStringLiteral(".db")
                   : typed + QStringLiteral(".db"));
        QVERIFY(QFile::rename(dbPath(lower), earlier));
        setEmail(typed);
        store().init();
        QCOMPARE(store().database.databaseName(), dbPath(lower));
        QCOMPARE(store().getData(2, QStringLiteral("case")).toString(), QStringLiteral("from the typed address"));
        QVERIFY(!QFile::exists(earlier));
        store().close();
        removeFiles(typed);
    }

    void hostileAddressStaysInFolder_data()
    {
        QTest::addColumn<QString>("email");
        QTest::newRow("parent folders") << QStringLiteral("../../escape@example.org");
        QTest::newRow("slash") << QStringLiteral("a/b@example.org");
        QTest::newRow("absolute") << QStringLiteral("/tmp/abs@example.org");
        QTest::newRow("leading dot") << QStringLiteral(".hidden@example.org");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("our marker") << QStringLiteral("%2e%2e@example.org");
        QTest::newRow("line break") << QStringLiteral("line\nbreak@example.org");
        QTest::newRow("backslash") << QStringLiteral("back\\slash@example.org");
        QTest::newRow("right-to-left override") << QStringLiteral("\u202Egro.elpmaxe@evil");
        QTest::newRow("too long") << QString(300, QLatin1Char('a')) + QStringLiteral("@example.org");
    }
    void hostileAddressStaysInFolder()
    {
        QFETCH(QString, email);
        const QString folder = appData();
        QDir().mkpath(folder);
        QDir up(folder);
        up.cdUp();
        QDir upUp = up;
        upUp.cdUp();
        const QStringList upBefore = listing(up.path());
        const QStringList upUpBefore = listing(upUp.path());
        const QStringList before = listing(folder);

        setEmail(email);
        store().init();
        QVERIFY(store().database.isOpen());
        store().save(2, QStringLiteral("hostile"), QString());
        store().close();

        const QString name = CacheStorage::fileNameForEmail(email);
        QCOMPARE(CacheStorage::fileNameForEmail(email), name);
        QVERIFY(name.startsWith(QLatin1Char('%')));
        QVERIFY(!name.contains(QLatin1Char('/')));
        QVERIFY(name.toUtf8().size() <= 255);
        QCOMPARE(store().database.databaseName(), folder + QLatin1Char('/') + name);
        QCOMPARE(listing(up.path()), upBefore);
        QCOMPARE(listing(upUp.path()), upUpBefore);
        QStringList after = listing(folder);
        for (const QString& old : before)
            after.removeAll(old);
        QVERIFY(after.isEmpty() || after == QStringList{name});
        QVERIFY(QFile::exists(folder + QLatin1Char('/') + name));

        // Two hostile addresses never share a file.
        QVERIFY(CacheStorage::fileNameForEmail(email + QLatin1Char('x')) != name);
    }

    void damagedFileIsKept()
    {
        store().close();
        removeFiles(kAlice);
        const QByteArray junk(8192, 'x');
        QVERIFY(tovi::test::writeFile(dbPath(kAlice), junk));

        store().init();
        QVERIFY(logged(QStringLiteral("is damaged")));
        QVERIFY(store().database.isOpen());
        store().save(2, QStringLiteral("fresh"), QString());
        QCOMPARE(store().getData(2, QString()), QVariant(QStringLiteral("fresh")));

        const QStringList aside = QDir(appData()).entryList({CacheStorage::fileNameForEmail(kAlice) + QStringLiteral(".damaged-*")});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(tovi::test::readFile(appData() + QLatin1Char('/') + aside.first()), junk);
        QFile::remove(appData() + QLatin1Char('/') + aside.first());
    }

    // A full disk or a locked table: the failure is logged and the old value stays.
    void failedWriteIsLoggedAndKeepsOldValue()
    {
        store().init();
        store().save(2, QStringLiteral("old"), QString());
        QSqlQuery query(store().database);
        QVERIFY(query.exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON cache BEGIN SELECT RAISE(ABORT, 'disk is full'); END")));
        query.finish();

        g_messages.clear();
        store().save(2, QStringLiteral("new"), QString());
        QVERIFY(logged(QStringLiteral("disk is full")));
        QVERIFY(logged(QStringLiteral("CacheStorage::saveData type 2 failed")));
        QVERIFY(!logged(QStringLiteral("CacheStorage::saveData type 2 finished")));
        QCOMPARE(store().getData(2, QString()), QVariant(QStringLiteral("old")));
        QVERIFY(query.exec(QStringLiteral("DROP TRIGGER refuse")));
    }

    // A second process cannot use the file while this one has it open, and that is no reason to
    // call it damaged; once it is closed, the next process reads what this one wrote.
    void secondProcess()
    {
        removeFiles(kAlice);
        store().init();
        store().save(2, QStringLiteral("shared"), QStringLiteral("uid"));
        store().syncWrites = true;
        store().save(CacheStorage::LastScreenshotType, picture(21), QStringLiteral("12"));

        const auto runChild = [](const QString& function) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(kChildMode), QStringLiteral("1"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {function});
            if (!child.waitForFinished(60000))
                return QByteArray("child did not finish");
            const QByteArray output = child.readAll();
            const QByteArray pass = "PASS   : TestCacheStorage::" + function.toLatin1() + "()";
            return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && output.contains(pass)
                ? QByteArray()
                : output;
        };

        QByteArray failure = runChild(QStringLiteral("childFindsFileInUse"));
        QVERIFY2(failure.isEmpty(), failure.constData());
        QCOMPARE(store().getData(2, QStringLiteral("uid")), QVariant(QStringLiteral("shared")));

        store().close();
        failure = runChild(QStringLiteral("childReadsClosedFile"));
        QVERIFY2(failure.isEmpty(), failure.constData());

        store().init();
        QCOMPARE(store().getData(2, QStringLiteral("uid")), QVariant(QStringLiteral("from child")));
    }

    void childFindsFileInUse()
    {
        if (!qEnvironmentVariableIsSet(kChildMode))
            QSKIP("runs only as a child of secondProcess");
        store().init();
        QVERIFY(!store().database.isOpen());
        QVERIFY(logged(QStringLiteral("is in use by another process")));
        QVERIFY(!logged(QStringLiteral("is damaged")));
        QVERIFY(QDir(appData()).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
    }

    void childReadsClosedFile()
    {
        if (!qEnvironmentVariableIsSet(kChildMode))
            QSKIP("runs only as a child of secondProcess");
        store().init();
        QVERIFY(store().database.isOpen());
        QCOMPARE(store().getData(2, QStringLiteral("uid")), QVariant(QStringLiteral("shared")));
        QCOMPARE(pixels(store().getData(CacheStorage::LastScreenshotType, QStringLiteral("12"))), pixels(picture(21)));
        store().save(2, QStringLiteral("from child"), QStringLiteral("uid"));
    }
};

TOVI_TEST_MAIN(TestCacheStorage)
#include "tst_cachestorage.moc"
