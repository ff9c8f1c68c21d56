#include "TestSupport.h"
#include "ScreenshotCacheFixture.h"

#include "capture_frame/CacheManager.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Scrambler.h"
#include "entities/User.h"

#include <QDataStream>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

using namespace tovi::test;

// Set in the child runs of this executable.
const char* const kChildMode = "TOVI_CACHEMANAGER_CHILD";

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
CacheManager* cache() { return Globals::instance().cacheManager(); }

void signIn(const QString& email, int id)
{
    User* user = Globals::instance().options()->user();
    user->setEmail(email);
    user->setId(id);
    store().init();
}

// A picture whose pixels survive the PNG round trip; `shade` tells pictures apart.
QPixmap picture(int shade, const QSize& size = QSize(40, 30))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(qRgb(shade & 0xff, 255 - (shade & 0xff), (shade * 7) & 0xff));
    return QPixmap::fromImage(image);
}

int shadeOf(const QPixmap& pixmap) { return pixmap.isNull() ? -1 : qRed(pixmap.toImage().pixel(0, 0)); }

QList<int> shades()
{
    QList<int> list;
    for (int i = 0; i < cache()->count(); ++i)
        list << shadeOf(cache()->pixmap(i));
    return list;
}

QString userKey() { return QString::number(Globals::instance().options()->user()->id()); }

CachedImage listed(const QString& name, int shade)
{
    CachedImage entry;
    entry.name = name;
    entry.software = QStringLiteral("Tovi 1");
    entry.date = QDateTime(QDate(2024, 5, 6), QTime(7, 15));
    entry.pixmap = picture(shade);
    return entry;
}

JpgExif exif(const QString& software, const QDateTime& date) { return JpgExif{software, date}; }

} // namespace

class TestCacheManager : public QObject
{
    Q_OBJECT
    // Runs one case of this suite in a process of its own; true when it ran and passed.
    static bool runChild(const char* testCase, QByteArray* output)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildMode), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(testCase)});
        if (!child.waitForFinished(60000))
            return false;
        *output = child.readAll();
        return child.exitCode() == 0
               && output->contains(QByteArray("PASS   : TestCacheManager::") + testCase + "()");
    }

private slots:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(captureMessage);
        signIn(QStringLiteral("ana@example.org"), 41);
    }

    void cleanupTestCase()
    {
        store().close();
        qInstallMessageHandler(g_previousHandler);
        Globals::instance().shutdown();
    }

    void init()
    {
        g_messages.clear();
        cache()->clear();
        cache()->save();
        QVERIFY(drainCacheWrites());
    }

    // Six pushes leave the five newest; names carry the capture time; the copy is the area.
    void pushKeepsFiveNewest()
    {
        const QDateTime before = QDateTime::currentDateTime();
        for (int shade = 1; shade <= 6; ++shade)
            QCOMPARE(shadeOf(cache()->push(picture(shade, QSize(100, 80)), QRect(10, 20, 30, 40))), shade);
        QCOMPARE(cache()->count(), 5);
        QCOMPARE(shades(), (QList<int>{6, 5, 4, 3, 2}));
        QCOMPARE(cache()->pixmap(0).size(), QSize(30, 40));
        QCOMPARE(shadeOf(cache()->newestPixmap()), 6);

        const QRegularExpression pattern(QStringLiteral("^tovi-screen-(\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d)\\.jpg$"));
        QString previous;
        for (const QString& name : cacheNames()) {
            const QRegularExpressionMatch match = pattern.match(name);
            QVERIFY2(match.hasMatch(), qPrintable(name));
            const QDateTime time = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
            QVERIFY(time >= before.addSecs(-1) && time <= QDateTime::currentDateTime());
            QVERIFY(previous.isEmpty() || name <= previous);
            previous = name;
        }
        // A fresh capture has no date yet, so it never passes for a listed one.
        QVERIFY(!cache()->containsAt(cache()->name(0), 0));
        QVERIFY(logged(QStringLiteral("CacheManager::push()")));
    }

    // A null picture, or an area outside the picture, adds and saves nothing.
    void pushRefusesNothing()
    {
        cache()->push(picture(1), QRect(0, 0, 10, 10));
        QVERIFY(drainCacheWrites());
        g_messages.clear();
        QVERIFY(cache()->push(QPixmap(), QRect(0, 0, 10, 10)).isNull());
        QVERIFY(cache()->push(picture(2), QRect(500, 500, 10, 10)).isNull());
        QCOMPARE(shades(), QList<int>{1});
        QVERIFY(logged(QStringLiteral("CacheManager::push not added! true")));
        QVERIFY(!logged(QStringLiteral("Saving cache...")));
    }

    void addPixmapToIndex_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("position");
        // Listed entries "10", "11", ... already in the cache; "99" written at index.
        QTest::newRow("beyond the end fills placeholders") << 1 << 3 << QStringList{"10", "", "", "99"} << 3;
        QTest::newRow("far beyond is dropped by the trim") << 2 << 7 << QStringList{"10", "11", "", "", ""} << -1;
        QTest::newRow("inside replaces every field") << 3 << 1 << QStringList{"10", "99", "12"} << 1;
        QTest::newRow("right after the end") << 2 << 2 << QStringList{"10", "11", "99"} << 2;
    }

    void addPixmapToIndex()
    {
        QFETCH(int, before);
        QFETCH(int, index);
        QFETCH(QStringList, expected);
        QFETCH(int, position);
        QList<CachedImage> entries;
        for (int i = 0; i < before; ++i)
            entries << listed(QString::number(10 + i), 10 + i);
        loadCacheEntries(entries);

        const QDateTime date(QDate(2023, 1, 2), QTime(3, 4, 5));
        QCOMPARE(cache()->addPixmapToIndex(picture(99), QStringLiteral("99"), index, exif(QStringLiteral("Cam"), date)), position);
        QCOMPARE(cacheNames(), expected);
        if (position >= 0) {
            const CachedImage entry = cache()->images().at(position);
            QCOMPARE(entry.software, QStringLiteral("Cam"));
            QCOMPARE(entry.date, date);
            QCOMPARE(shadeOf(entry.pixmap), 99);
            QVERIFY(cache()->containsAt(QStringLiteral("99"), index));
        }
        for (const CachedImage& entry : cache()->images()) {
            if (entry.name.isEmpty()) {
                QVERIFY(entry.pixmap.isNull());
                QVERIFY(entry.software.isEmpty());
                QVERIFY(entry.date.isNull());
            }
        }
        QCOMPARE(storedCacheRecord().size(), expected.size() * 2);
    }

    void addPixmapToIndexRefuses()
    {
        loadCacheEntries({listed(QStringLiteral("10"), 10)});
        QCOMPARE(cache()->addPixmapToIndex(QPixmap(), QStringLiteral("x"), 0, {}), -1);
        QCOMPARE(cache()->addPixmapToIndex(picture(1), QStringLiteral("x"), -1, {}), -1);
        QCOMPARE(cacheNames(), QStringList{"10"});
        QVERIFY(logged(QStringLiteral("CacheManager::addPixmapToIndex exif not added! true 0")));
        QVERIFY(logged(QStringLiteral("CacheManager::addPixmapToIndex exif not added! false -1")));
    }

    // The service's listing passes over captures that are not on the service yet: they are
    // neither overwritten nor trimmed away.
    void listingKeepsCaptures()
    {
        loadCacheEntries({listed(QStringLiteral("10"), 10), listed(QStringLiteral("11"), 11)});
        cache()->push(picture(50), QRect(0, 0, 40, 30));
        const QString capture = cache()->name(0);

        QCOMPARE(cache()->addPixmapToIndex(picture(20), QStringLiteral("20"), 0, exif(QStringLiteral("S"), QDateTime::currentDateTime())), 1);
        QCOMPARE(cacheNames(), (QStringList{capture, "20", "11"}));
        QVERIFY(cache()->containsAt(QStringLiteral("20"), 0));
        QVERIFY(cache()->containsAt(QStringLiteral("11"), 1));
        QCOMPARE(cache()->listedPosition(1), 2);
        QCOMPARE(cache()->listedPosition(4), 5);

        // A full listing of five: the trim drops listed entries, never the capture.
        for (int i = 0; i < 5; ++i)
            cache()->addPixmapToIndex(picture(30 + i), QString::number(30 + i), i, exif(QStringLiteral("S"), QDateTime::currentDateTime()));
        QCOMPARE(cacheNames(), (QStringList{capture, "30", "31", "32", "33"}));
        QCOMPARE(shadeOf(cache()->pixmap(0)), 50);
        QCOMPARE(cache()->captureCount(), 1);
    }

    // A listing that writes an entry's own picture again keeps its serial: a gallery tile or a
    // caller waiting for an upload still finds it. Another picture is another entry.
    void listingKeepsSerialOfSamePicture()
    {
        loadCacheEntries({listed(QStringLiteral("10"), 10), listed(QStringLiteral("11"), 11)});
        const quint64 first = cache()->serial(0);
        const quint64 second = cache()->serial(1);
        const QDateTime date(QDate(2023, 1, 2), QTime(3, 4, 5));
        QCOMPARE(cache()->addPixmapToIndex(picture(10), QStringLiteral("10"), 0, exif(QStringLiteral("S"), date)), 0);
        QCOMPARE(cache()->serial(0), first);
        QCOMPARE(cache()->indexOfSerial(first), 0);
        QCOMPARE(cache()->images().at(0).date, date);
        QCOMPARE(cache()->addPixmapToIndex(picture(12), QStringLiteral("12"), 1, exif(QStringLiteral("S"), date)), 1);
        QVERIFY(cache()->serial(1) != second);
        QCOMPARE(cache()->indexOfSerial(second), -1);
    }

    void removeScreenShot()
    {
        loadCacheEntries({listed(QStringLiteral("10"), 10), listed(QStringLiteral("11"), 11), listed(QStringLiteral("12"), 12)});
        cache()->removeScreenShot(0);
        QCOMPARE(cacheNames(), (QStringList{"11", "12"}));
        QVERIFY(drainCacheWrites());
        const QVariantList stored = storedCacheRecord();
        QCOMPARE(stored.size(), 4);
        QCOMPARE(stored.at(0).value<ImagesProp>().name, QStringLiteral("11"));

        g_messages.clear();
        cache()->removeScreenShot(2);
        cache()->removeScreenShot(-1);
        QCOMPARE(cache()->count(), 2);
        QVERIFY(logged(QStringLiteral("CacheManager::removeScreenShot")));
        QVERIFY(!logged(QStringLiteral("Saving cache...")));

        QVERIFY(cache()->pixmap(2).isNull());
        QVERIFY(cache()->pixmap(-1).isNull());
        QVERIFY(cache()->name(5).isEmpty());
        QVERIFY(!cache()->containsAt(QStringLiteral("11"), 7));
    }

    // The record is a list of (ImagesProp, pixmap) pairs in QDataStream's own encoding, under
    // type 16 and the user's id; it loads back entry for entry.
    void storedLayoutRoundTrip()
    {
        loadCacheEntries({listed(QStringLiteral("10"), 10)});
        cache()->push(picture(60), QRect(0, 0, 40, 30));
        QVERIFY(drainCacheWrites());

        QSqlQuery query(store().database);
        QVERIFY(query.exec(QStringLiteral("SELECT data FROM cache WHERE type = 16 AND mykey = '41'")));
        QVERIFY(query.next());
        const QVariant value = unscrambleVariant(query.value(0), scrambleSeed(ScrambleStore::UserCache));
        const QVariantList list = value.toList();
        QCOMPARE(list.size(), 4);
        QCOMPARE(QByteArray(list.at(0).typeName()), QByteArray("ImagesProp"));
        QCOMPARE(list.at(1).userType(), int(QMetaType::QPixmap));
        QCOMPARE(list.at(2).value<ImagesProp>().name, QStringLiteral("10"));
        QCOMPARE(list.at(2).value<ImagesProp>().software, QStringLiteral("Tovi 1"));

        // The element itself: name, software, date, nothing else.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << list.at(2).value<ImagesProp>();
        }
        QDataStream in(bytes);
        QString name, software;
        QDateTime date;
        in >> name >> software >> date;
        QCOMPARE(name, QStringLiteral("10"));
        QCOMPARE(date, QDateTime(QDate(2024, 5, 6), QTime(7, 15)));
        QVERIFY(in.atEnd());

        const QString capture = cache()->name(0);
        cache()->clear();
        QCOMPARE(cache()->count(), 0);
        cache()->load();
        QCOMPARE(cacheNames(), (QStringList{capture, "10"}));
        QCOMPARE(shades(), (QList<int>{60, 10}));
        QVERIFY(logged(QStringLiteral("Cache loaded")));
    }

    // Older records kept the name as plain text; an odd element at the end and an entry without a
    // readable picture are left out instead of read past the list.
    void loadsOlderAndDamagedRecords()
    {
        QByteArray broken = "\x89PNG not really";
        const QVariantList list{QStringLiteral("old-name.jpg"), picture(70),
                                QVariant::fromValue(ImagesProp{QStringLiteral("12"), QString(), QDateTime()}), QVariant(broken),
                                QVariant::fromValue(ImagesProp{QStringLiteral("13"), QString(), QDateTime()}), QPixmap(),
                                QVariant::fromValue(ImagesProp{QString(), QString(), QDateTime()}), QPixmap(),
                                QVariant::fromValue(ImagesProp{QStringLiteral("14"), QString(), QDateTime()})};
        store().syncWrites = true;
        store().save(CacheStorage::ScreenshotsCacheType, list, userKey());
        store().syncWrites = false;
        cache()->load();
        QCOMPARE(cacheNames(), (QStringList{"old-name.jpg", ""}));
        QCOMPARE(cache()->images().at(0).software, QString());
        QVERIFY(cache()->images().at(0).date.isNull());
        QCOMPARE(shadeOf(cache()->pixmap(0)), 70);
        QVERIFY(logged(QStringLiteral("CacheManager::load left out 3 unreadable elements")));
    }

    // Each user has their own list: a sign-out saves and empties it, another user's sign-in and a
    // later process show that user's own entries. The main window's own sign-in and sign-out,
    // which need the service, are checked by the session suite.
    void eachUserHasOwnList()
    {
        cache()->push(picture(80), QRect(0, 0, 40, 30));
        const QString anasCapture = cache()->name(0);
        // Sign-out as the main window does it.
        cache()->save();
        cache()->clear();
        store().syncWrites = true;
        store().close();

        signIn(QStringLiteral("ben@example.org"), 42);
        cache()->load();
        QCOMPARE(cache()->count(), 0);
        cache()->push(picture(90), QRect(0, 0, 40, 30));
        cache()->push(picture(91), QRect(0, 0, 40, 30));
        cache()->save();
        cache()->clear();
        store().syncWrites = true;
        store().close();

        signIn(QStringLiteral("ana@example.org"), 41);
        cache()->load();
        QCOMPARE(cacheNames(), QStringList{anasCapture});
        QCOMPARE(shades(), QList<int>{80});
        store().close();

        QByteArray output;
        QVERIFY2(runChild("childSeesOwnList", &output), output.constData());
        signIn(QStringLiteral("ana@example.org"), 41);
    }

    void childSeesOwnList()
    {
        if (!qEnvironmentVariableIsSet(kChildMode))
            QSKIP("runs only as a child of eachUserHasOwnList");
        signIn(QStringLiteral("ben@example.org"), 42);
        cache()->load();
        QCOMPARE(shades(), (QList<int>{91, 90}));
    }

    // A load right after a save, with the pictures still on their way, reads the saved list.
    void loadRightAfterSave()
    {
        cache()->push(picture(110), QRect(0, 0, 40, 30));
        cache()->push(picture(111, QSize(1920, 1080)), QRect(0, 0, 1920, 1080));
        const QStringList saved = cacheNames();
        cache()->load();
        QCOMPARE(cacheNames(), saved);
        QCOMPARE(shades(), (QList<int>{111, 110}));
    }

    // A sign-in at once after a sign-out whose save is still on its way: the same user gets the
    // list just saved; another user does not see it, and the first one keeps it.
    void signInRightAfterSignOut_data()
    {
        QTest::addColumn<QString>("nextEmail");
        QTest::addColumn<int>("nextId");
        QTest::newRow("same user") << QStringLiteral("ana@example.org") << 41;
        QTest::newRow("other user") << QStringLiteral("cid@example.org") << 43;
    }
    void signInRightAfterSignOut()
    {
        QFETCH(QString, nextEmail);
        QFETCH(int, nextId);
        cache()->push(picture(100), QRect(0, 0, 40, 30));
        cache()->push(picture(101, QSize(1920, 1080)), QRect(0, 0, 1920, 1080));
        const QStringList saved = cacheNames();
        // Sign-out as the main window does it; the file closes only with the next sign-in.
        cache()->save();
        cache()->clear();
        store().syncWrites = true;

        signIn(nextEmail, nextId);
        cache()->load();
        if (nextId != 41) {
            QCOMPARE(cache()->count(), 0);
            cache()->clear();
            signIn(QStringLiteral("ana@example.org"), 41);
            cache()->load();
        }
        QCOMPARE(cacheNames(), saved);
        QCOMPARE(shades(), (QList<int>{101, 100}));
    }

    // The program ends right after a save: closing the file, as the end of the program does,
    // waits for the pictures on their way, and the next process reads them.
    void saveAtQuitCompletes()
    {
        store().close();
        QByteArray output;
        QVERIFY2(runChild("childSavesAndQuits", &output), output.constData());
        QVERIFY2(!output.contains("not written"), output.constData());

        signIn(QStringLiteral("ana@example.org"), 41);
        cache()->load();
        QCOMPARE(shades(), (QList<int>{121, 120}));
    }

    void childSavesAndQuits()
    {
        if (!qEnvironmentVariableIsSet(kChildMode))
            QSKIP("runs only as a child of saveAtQuitCompletes");
        signIn(QStringLiteral("ana@example.org"), 41);
        cache()->load();
        cache()->clear();
        cache()->push(picture(120), QRect(0, 0, 40, 30));
        cache()->push(picture(121, QSize(1920, 1080)), QRect(0, 0, 1920, 1080));
        store().close();
    }
};

TOVI_TEST_MAIN(TestCacheManager)
#include "tst_cachemanager.moc"
