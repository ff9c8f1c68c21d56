// What the action queue keeps in the runtime folder while the data folder fails: the writes there
// grow with what the queue adds, not with everything it holds, and the next run reads every
// change back, from files of earlier versions too, and past a change a kill cut short. The data
// folder fails below SQLite through the failing disk (tests/support/failwrites, loaded into this
// suite), which also counts the bytes that reach the runtime folder.
#include "FailingDiskPreload.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Scrambler.h"
#include "core/Utils.h"
#include "entities/Timer.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/KeptActionsFile.h"
#include "timetracking/Screenshot.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <numeric>

namespace {

const bool kPreloaded = tovi::test::startAgainWithFailingDisk(TOVI_FAILWRITES, "tst_keptactions");

constexpr int kProject = 11; // a project of the demo user
constexpr int kMinutes = 10;
// A screenshot of a full HD screen as the program encodes it.
constexpr int kShotBytes = 111 * 1000;

QDateTime at(int second)
{
    return QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).addSecs(second);
}

// As incompressible as a JPEG, so the scrambled payload keeps its size.
QByteArray jpegSizedBytes()
{
    QByteArray bytes(kShotBytes, Qt::Uninitialized);
    QRandomGenerator random(77);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    bytes.replace(0, 4, QByteArray::fromHex("ffd8ffe0"));
    return bytes;
}

} // namespace

class TestKeptActions : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    QTemporaryDir m_world;
    QString m_data;
    QString m_runtime;
    QString m_switch;
    // The queue's database, whose kept files the cases read and write.
    QString m_database;

    QStringList keptFiles() const { return QDir(m_runtime).entryList({"tovi-kept-*"}, QDir::Files); }

    // A row as memory holds it; `bytes` of payload besides its record.
    static ActionRow row(qint64 id, qint64 idStartAction, int type, int bytes = 0)
    {
        ActionRow one;
        one.id = id;
        one.idStartAction = idStartAction;
        one.type = type;
        one.companyUid = QStringLiteral("tovi-demo");
        Timer timer;
        timer.setIdProject(kProject);
        timer.setDtaStart(at(int(-id)));
        QVariantMap data = timer.toVariant().toMap();
        data.insert(QStringLiteral("bytes"), QByteArray(bytes, char('a' + (-id) % 26)));
        one.data = data;
        return one;
    }

    // What the next run reads of the rows: each row's ids, type, company and payload.
    static QStringList describe(const QList<ActionRow>& rows)
    {
        QStringList out;
        for (const ActionRow& one : rows) {
            QByteArray payload;
            QDataStream stream(&payload, QIODevice::WriteOnly);
            stream << one.data;
            const QByteArray data = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
            out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(one.id)
                       .arg(one.idStartAction)
                       .arg(one.idTimer)
                       .arg(one.type)
                       .arg(one.companyUid, QString::fromLatin1(data.toHex()));
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(kPreloaded);
        QVERIFY(m_world.isValid());
        // The disk compares the paths the kernel gives, which have no links in them.
        const QString root = QFileInfo(m_world.path()).canonicalFilePath();
        for (const char* name : {"XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = root + '/' + QString::fromLatin1(name);
            QVERIFY(QDir().mkpath(folder));
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(name, folder.toUtf8());
        }
        m_data = root + QStringLiteral("/XDG_DATA_HOME");
        m_runtime = root + QStringLiteral("/XDG_RUNTIME_DIR");
        m_switch = root + QStringLiteral("/disk-fails");
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_PREFIX", QFile::encodeName(m_data + '/')));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_SWITCH", QFile::encodeName(m_switch)));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_COUNT", QFile::encodeName(m_runtime + '/')));
        QVERIFY2(m_signedIn.start(1500), qPrintable(m_signedIn.errorString()));
        ActionQueue::setDefaultRetryDelayMs(150);
        Globals::instance().options()->user()->setEmail(QStringLiteral("kept@tovi.test"));
        CacheStorage::instance().init();
        QVERIFY(CacheStorage::instance().database.isOpen());
        // The queue's tables are there before the disk fails: the table can be read, not written.
        QVERIFY(ActionsTable().createTables());
        m_database = CacheStorage::instance().database.databaseName();
    }

    void cleanupTestCase()
    {
        QFile::remove(m_switch);
        CacheStorage::instance().close();
        m_signedIn.stop();
    }

    void init()
    {
        QFile::remove(m_switch);
        QVERIFY(m_signedIn.reset());
        for (const QString& file : keptFiles())
            QFile::remove(m_runtime + '/' + file);
    }

    // The data folder fails and the network is down for ten minutes of an interval, its last
    // tick written every second, an activity record and a screenshot of about 111 KB each
    // minute: each minute writes to the runtime folder what it adds, however much is held
    // already. Then the network comes back: what goes to the service leaves the runtime folder
    // without what is still held being written again.
    void writesGrowWithWhatIsAdded()
    {
        QVERIFY(tovi::test::writeFile(m_switch, "on"));
        ActionQueue queue;
        QCOMPARE(queue.closeOpenIntervals(), 0);
        setApiUrl(QStringLiteral("https://127.0.0.1:1/v2"));
        const QByteArray picture = jpegSizedBytes();
        Timer timer;
        timer.setIdProject(kProject);
        timer.setDtaStart(at(0));
        long long mark = tovi::test::countedWrites();
        QVERIFY(!queue.queueStart(&timer));
        QList<long long> perMinute;
        for (int second = 1; second <= kMinutes * 60; ++second) {
            queue.checkpoint(at(second));
            if (second % 60 == 30) {
                Screenshot screenshot;
                screenshot.setDateTime(at(second));
                screenshot.setScreenshot(picture);
                QVERIFY(!queue.queueScreenshot(screenshot));
            }
            if (second % 60 == 0) {
                QVERIFY(!queue.queueActivity(at(second), 50, 50, 10, 2, 30, 0, 4, 1));
                const long long now = tovi::test::countedWrites();
                perMinute << now - mark;
                mark = now;
            }
            QCoreApplication::processEvents();
        }
        const long long written = std::accumulate(perMinute.cbegin(), perMinute.cend(), 0LL);
        const QStringList figures = [&] {
            QStringList out;
            for (long long bytes : perMinute)
                out << QString::number(bytes);
            return out;
        }();
        qInfo().noquote() << "bytes written to the runtime folder per minute:" << figures.join(' ');
        QCOMPARE(queue.unwrittenCount(), 1 + 2 * kMinutes);
        // What was added: ten screenshots, and small rows and ticks besides.
        QVERIFY2(written < 2LL * kMinutes * kShotBytes, qPrintable(figures.join(' ')));
        QVERIFY2(perMinute.last() < perMinute.first() + kShotBytes / 2, qPrintable(figures.join(' ')));

        setApiUrl(m_service.apiUrl());
        queue.checkNextActionInQueue();
        QVERIFY(tovi::test::waitFor([&] { return queue.unwrittenCount() == 0; }));
        const long long drained = tovi::test::countedWrites() - mark;
        qInfo().noquote() << "bytes written to the runtime folder while the backlog went out:" << drained;
        QVERIFY2(drained < kShotBytes, qPrintable(QString::number(drained)));
        QCOMPARE(m_service.requests("/v2/timers-screens/create").size(), kMinutes);

        timer.setDtaEnd(at(kMinutes * 60 + 1));
        QVERIFY(!queue.queueStop(&timer));
        QVERIFY(tovi::test::waitFor([&] { return queue.unwrittenCount() == 0; }));
        QCOMPARE(keptFiles(), QStringList{});
    }

    // Every change read back by the next run as memory has it after the change: rows held, a
    // START written into the table (its rows follow its id), a timer id learnt, rows gone; the
    // last one gone takes the file with it. What leaves adds a few bytes, not the rows held.
    void changesReadBack()
    {
        KeptActionsFile kept(m_database);
        QList<ActionRow> memory;
        const auto readBack = [&] { return describe(KeptActionsFile(m_database).load()); };
        memory << row(-10, -10, ActionsTable::ACTION_START) << row(-11, -10, ActionsTable::ACTION_SCREENSHOT, 4000)
               << row(-12, -10, ActionsTable::ACTION_STOP);
        QVERIFY(kept.save(memory.mid(0, 1)));
        QVERIFY(kept.add(memory.at(1)));
        QVERIFY(kept.add(memory.at(2)));
        QCOMPARE(readBack(), describe(memory));

        const qint64 before = QFileInfo(kept.path()).size();
        memory.removeFirst();
        QVERIFY(kept.drop(-10, memory));
        for (ActionRow& one : memory)
            one.idStartAction = 42;
        QVERIFY(kept.renameStart(-10, 42));
        for (ActionRow& one : memory)
            one.idTimer = 555;
        QVERIFY(kept.learnTimerId(42, 555));
        QCOMPARE(readBack(), describe(memory));
        const qint64 added = QFileInfo(kept.path()).size() - before;
        QVERIFY2(added < 100, qPrintable(QString::number(added)));

        memory << row(-13, 42, ActionsTable::ACTION_NOTE);
        QVERIFY(kept.add(memory.last()));
        memory.removeAt(1);
        QVERIFY(kept.drop(-12, memory));
        QCOMPARE(readBack(), describe(memory));
        memory.clear();
        QVERIFY(kept.drop(-11, memory) && kept.drop(-13, memory));
        QVERIFY(!kept.exists());
        // Not the file it wrote any more: the next change wants a whole write.
        QVERIFY(!kept.add(row(-14, 42, ActionsTable::ACTION_NOTE)));
    }

    // A file of format 1, as earlier versions wrote it whole at every change, is read as it is,
    // and taken back by the next queue.
    void earlierFormatRead()
    {
        const QList<ActionRow> rows{row(-20, -20, ActionsTable::ACTION_START),
                                    row(-21, -20, ActionsTable::ACTION_STOP)};
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << quint32(0x544f564b) << quint32(1) << quint32(rows.size());
        for (const ActionRow& one : rows) {
            out << one.id << one.idStartAction << qint32(one.idTimer) << qint32(one.type) << one.companyUid
                << scrambleVariant(one.data, scrambleSeed(ScrambleStore::ActionQueue)).toByteArray();
        }
        KeptActionsFile kept(m_database);
        QVERIFY(tovi::test::writeFile(kept.path(), bytes));
        QCOMPARE(describe(kept.load()), describe(rows));

        {
            ActionQueue queue;
            QSqlQuery query(CacheStorage::instance().database);
            QVERIFY(query.exec("DELETE FROM actions"));
            QCOMPARE(queue.closeOpenIntervals(), 0);
            QCOMPARE(queue.unwrittenCount(), 0);
            QCOMPARE(queue.table()->count(), 2);
            QVERIFY(query.exec("DELETE FROM actions"));
        }
        QVERIFY(!kept.exists());
    }

    // A change cut short as it was added (the process killed in the middle of its write) is
    // passed over, with a log line, and the changes before it are taken; the file stays where
    // it is, not moved aside.
    void cutShortChangePassedOver()
    {
        KeptActionsFile kept(m_database);
        const QList<ActionRow> rows{row(-30, -30, ActionsTable::ACTION_START),
                                    row(-31, -30, ActionsTable::ACTION_SCREENSHOT, 300)};
        QVERIFY(kept.save(rows.mid(0, 1)));
        const QByteArray before = tovi::test::readFile(kept.path());
        QVERIFY(kept.add(rows.at(1)));
        const QByteArray after = tovi::test::readFile(kept.path());
        QVERIFY(after.startsWith(before));
        for (int cut = before.size() + 1; cut < after.size(); cut += 7) {
            QVERIFY(tovi::test::writeFile(kept.path(), after.left(cut)));
            tovi::test::LogCapture log;
            QCOMPARE(describe(KeptActionsFile(m_database).load()), describe(rows.mid(0, 1)));
            QVERIFY2(log.text().contains("was cut short"), qPrintable(log.text()));
            QVERIFY(kept.exists());
        }
        QVERIFY(kept.remove());
    }

    // The runtime folder refuses a change (full): the file stays as it was, whole, and the
    // change is said not kept; once the folder takes writes again, a whole write brings the
    // file in step with memory.
    void refusedChangeLeavesTheFileWhole()
    {
        KeptActionsFile kept(m_database);
        const QList<ActionRow> rows{row(-40, -40, ActionsTable::ACTION_START),
                                    row(-41, -40, ActionsTable::ACTION_SCREENSHOT, 5000)};
        QVERIFY(kept.save(rows.mid(0, 1)));
        const QByteArray before = tovi::test::readFile(kept.path());
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_PREFIX", QFile::encodeName(m_runtime + '/')));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_ERRNO", "ENOSPC"));
        QVERIFY(tovi::test::writeFile(m_switch, "on"));
        const bool added = kept.add(rows.at(1));
        QFile::remove(m_switch);
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_PREFIX", QFile::encodeName(m_data + '/')));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_ERRNO", "EIO"));
        QVERIFY(!added);
        QCOMPARE(tovi::test::readFile(kept.path()), before);
        QVERIFY(!kept.add(rows.at(1)));
        QVERIFY(kept.save(rows));
        QCOMPARE(describe(KeptActionsFile(m_database).load()), describe(rows));
        QVERIFY(kept.remove());
    }

    // What left is taken out of the file by a whole write once it outweighs what is held: the
    // file stays within twice what is held and a megabyte, however much went through it.
    void whatLeftLeavesTheFile()
    {
        constexpr int kHeld = 10;
        constexpr int kBytes = 100000;
        KeptActionsFile kept(m_database);
        QList<ActionRow> memory{row(-100, -100, ActionsTable::ACTION_START)};
        QVERIFY(kept.save(memory));
        qint64 largest = 0;
        for (int i = 1; i <= 10 * kHeld; ++i) {
            memory << row(-100 - i, -100, ActionsTable::ACTION_SCREENSHOT, kBytes);
            QVERIFY(kept.add(memory.last()));
            largest = qMax(largest, QFileInfo(kept.path()).size());
            if (memory.size() > 1 + kHeld) {
                const qint64 id = memory.takeAt(1).id;
                QVERIFY(kept.drop(id, memory));
                largest = qMax(largest, QFileInfo(kept.path()).size());
            }
        }
        // A screenshot's row is its bytes and less than 200 besides.
        QVERIFY2(largest < 2LL * (kHeld + 1) * (kBytes + 200) + 1024 * 1024, qPrintable(QString::number(largest)));
        QCOMPARE(describe(KeptActionsFile(m_database).load()), describe(memory));
        QVERIFY(kept.remove());
    }
};

TOVI_TEST_MAIN(TestKeptActions)
#include "tst_keptactions.moc"
