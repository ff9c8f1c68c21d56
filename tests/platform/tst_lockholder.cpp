#include "TestSupport.h"

#include "platform/LockHolder.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// A lock file is held exactly while a live process has it locked: what the file says, or that it
// is there at all, decides nothing, except for a lock that is being made this very moment.
class TestLockHolder : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_folder;
    QString lockPath() const { return m_folder.filePath(QStringLiteral("tovi-test.lock")); }

    static bool setAge(const QString& path, int seconds)
    {
        QFile file(path);
        return file.open(QIODevice::ReadWrite)
               && file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
    }

private slots:
    void init()
    {
        QVERIFY(m_folder.isValid());
        QFile::remove(lockPath());
        QDir(lockPath()).removeRecursively();
    }

    void leftovers_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("held");
        QTest::newRow("empty, from an earlier run") << QByteArray() << 3600 << false;
        // Its maker creates it empty and locks it right after: not taken from under it.
        QTest::newRow("empty, being made") << QByteArray() << 0 << true;
        QTest::newRow("garbled") << QByteArray("\xff\x01\0 ?", 5) << 0 << false;
        QTest::newRow("a holder that died") << QByteArray("999999999\ntovi\n\n") << 0 << false;
        // A number some live process has now (this one): the lock is still nobody's.
        QTest::newRow("a number another process took")
            << QByteArray::number(QCoreApplication::applicationPid()) + "\ntst_lockholder\n\n" << 0 << false;
    }
    void leftovers()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, ageSeconds);
        QFETCH(bool, held);
        QVERIFY(tovi::test::writeFile(lockPath(), contents));
        if (ageSeconds > 0)
            QVERIFY(setAge(lockPath(), ageSeconds));
        QString what;
        const LockHolder::Verdict verdict = LockHolder::clearUnheld(lockPath(), &what);
        QCOMPARE(verdict, held ? LockHolder::Verdict::Held : LockHolder::Verdict::Cleared);
        QCOMPARE(QFileInfo::exists(lockPath()), held);
        if (!held)
            QVERIFY(!what.isEmpty());
    }

    void folderInItsPlace()
    {
        QVERIFY(QDir().mkpath(lockPath() + "/inside"));
        QString what;
        QCOMPARE(LockHolder::clearUnheld(lockPath(), &what), LockHolder::Verdict::Cleared);
        QCOMPARE(what, QStringLiteral("a folder"));
        QVERIFY(!QFileInfo::exists(lockPath()));
        QLockFile lock(lockPath());
        QVERIFY(lock.tryLock(0));
    }

    // Held, however old the file and whatever it says: left alone.
    void heldByALiveHolder()
    {
        QLockFile lock(lockPath());
        QVERIFY(lock.tryLock(0));
        QVERIFY(tovi::test::writeFile(lockPath(), QByteArray("garbled")));
        QVERIFY(setAge(lockPath(), 3600));
        QString what;
        QCOMPARE(LockHolder::clearUnheld(lockPath(), &what), LockHolder::Verdict::Held);
        QVERIFY(QFileInfo::exists(lockPath()));
    }

    // A launch looking at a lock while another one makes it: the maker creates the file and
    // locks it right after. A look that locked the file in between left the maker without its
    // lock for good, and the next look took the lock for nobody's and removed it.
    void lookWhileMadeLeavesTheMakerItsLock()
    {
        // Each lock at a name of its own, so that only its making is looked at, not its end.
        const auto pathOf = [this](int made) { return m_folder.filePath(QStringLiteral("made-%1.lock").arg(made)); };
        std::atomic<int> made{0};
        std::atomic<int> lookedAt{-1};
        std::atomic<bool> done{false};
        QThread* looker = QThread::create([&] {
            QString what;
            while (!done) {
                const int at = made;
                LockHolder::clearUnheld(pathOf(at), &what);
                lookedAt = at;
            }
        });
        looker->start();
        const auto stop = qScopeGuard([&] {
            done = true;
            looker->wait();
            delete looker;
        });
        // Every lock made is held by its maker; as many as a few seconds allow.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            const QString path = pathOf(made);
            QLockFile lock(path);
            QVERIFY(lock.tryLock(0));
            const int probe = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY2(probe >= 0, qPrintable(QStringLiteral("lock %1 is gone").arg(made)));
            const bool free = ::flock(probe, LOCK_EX | LOCK_NB) == 0;
            ::close(probe);
            QVERIFY2(!free, qPrintable(QStringLiteral("lock %1 is held by nobody").arg(made)));
            // The looks move on before this lock ends: how a lock ends is not looked at here.
            ++made;
            while (lookedAt < made)
                QThread::yieldCurrentThread();
        }
        qInfo("%d locks made while looked at", int(made));
    }

    void nothingThere()
    {
        QString what;
        QCOMPARE(LockHolder::clearUnheld(lockPath(), &what), LockHolder::Verdict::Cleared);
    }
};

TOVI_TEST_MAIN(TestLockHolder)
#include "tst_lockholder.moc"
