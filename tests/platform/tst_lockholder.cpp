#include "TestSupport.h"

#include "platform/LockHolder.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A lock file is held exactly while a live process has it locked: what the file says, how old it
// is, or that it is there at all, decides nothing, except for a lock its maker has open but has
// not locked yet.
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
        QTest::newRow("empty, from an earlier run") << QByteArray() << 3600;
        // A writer killed right after making it (a crash loop): nobody has it open.
        QTest::newRow("empty, left a moment ago") << QByteArray() << 0;
        QTest::newRow("garbled") << QByteArray("\xff\x01\0 ?", 5) << 0;
        QTest::newRow("a holder that died") << QByteArray("999999999\ntovi\n\n") << 0;
        // A number some live process has now (this one): the lock is still nobody's.
        QTest::newRow("a number another process took")
            << QByteArray::number(QCoreApplication::applicationPid()) + "\ntst_lockholder\n\n" << 0;
    }
    void leftovers()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, ageSeconds);
        QVERIFY(tovi::test::writeFile(lockPath(), contents));
        if (ageSeconds > 0)
            QVERIFY(setAge(lockPath(), ageSeconds));
        QString what;
        QCOMPARE(LockHolder::clearUnheld(lockPath(), &what), LockHolder::Verdict::Cleared);
        QVERIFY(!QFileInfo::exists(lockPath()));
        QVERIFY(!what.isEmpty());
    }

    // Its maker creates it empty, locks it and then writes it, with the file open all along:
    // while it has it open, the lock is not taken from under it, however long the maker takes (a
    // process stopped or busy elsewhere); once nobody has it open, it is nobody's.
    void emptyLockBeingMade_data()
    {
        QTest::addColumn<bool>("byAnotherProcess");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("locked");
        QTest::newRow("by this process, now") << false << 0 << false;
        QTest::newRow("by this process, for long") << false << 3600 << false;
        QTest::newRow("by another process, now") << true << 0 << false;
        QTest::newRow("by another process, for long") << true << 3600 << false;
        QTest::newRow("by this process, locked, not written yet") << false << 0 << true;
        QTest::newRow("by another process, locked long ago, not written") << true << 3600 << true;
    }
    void emptyLockBeingMade()
    {
        QFETCH(bool, byAnotherProcess);
        QFETCH(int, ageSeconds);
        QFETCH(bool, locked);
        QVERIFY(tovi::test::writeFile(lockPath(), QByteArray()));
        if (ageSeconds > 0)
            QVERIFY(setAge(lockPath(), ageSeconds));
        int opened = -1;
        QProcess maker;
        const auto release = qScopeGuard([&] {
            if (opened >= 0)
                ::close(opened);
            maker.kill();
            maker.waitForFinished();
        });
        if (byAnotherProcess) {
            const QString lock = locked ? QStringLiteral("flock -x 3; ") : QString();
            maker.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                               "exec 3<\"$0\"; " + lock + "echo open; exec sleep 600", lockPath()});
            QVERIFY(maker.waitForStarted());
            QVERIFY(maker.waitForReadyRead(20000));
        } else {
            opened = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(opened >= 0);
            if (locked)
                QCOMPARE(::flock(opened, LOCK_EX | LOCK_NB), 0);
        }
        QString what;
        QCOMPARE(LockHolder::clearUnheld(lockPath(), &what), LockHolder::Verdict::Held);
        QVERIFY(QFileInfo::exists(lockPath()));

        // The maker went without locking it.
        if (byAnotherProcess) {
            maker.kill();
            QVERIFY(maker.waitForFinished());
        } else {
            ::close(opened);
            opened = -1;
        }
        QCOMPARE(LockHolder::clearUnheld(lockPath(), &what), LockHolder::Verdict::Cleared);
        QCOMPARE(what, QStringLiteral("an empty file nobody holds"));
        QVERIFY(!QFileInfo::exists(lockPath()));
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

    // What QLockFile never makes stands at the path: it is no lock, whoever holds it, and goes at
    // once. QLockFile itself would read it: a FIFO, or a link to one, waited for a writer for good.
    void notALock_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("what");
        QTest::newRow("a FIFO") << "fifo" << "a FIFO";
        QTest::newRow("a socket") << "socket" << "a socket";
        QTest::newRow("a dangling link") << "dangling link" << "a link to nowhere";
        QTest::newRow("a link to a FIFO") << "link to a FIFO" << "a link";
        QTest::newRow("a link to a held lock") << "link to a held lock" << "a link";
        QTest::newRow("another user's file, held by its owner") << "foreign file" << "a file of 12 bytes of another user (uid 65534)";
        QTest::newRow("another user's folder") << "foreign folder" << "a folder of another user (uid 65534)";
    }
    void notALock()
    {
        QFETCH(QString, kind);
        QFETCH(QString, what);
        const QByteArray name = QFile::encodeName(lockPath());
        const QString elsewhere = m_folder.filePath(QStringLiteral("elsewhere"));
        const auto clearElsewhere = qScopeGuard([&] {
            QFile::remove(elsewhere);
            QDir(elsewhere).removeRecursively();
        });
        int held = -1;
        const auto release = qScopeGuard([&] {
            if (held >= 0)
                ::close(held);
        });
        QLockFile other(elsewhere);
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == "socket") {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            QVERIFY(size_t(name.size()) < sizeof(address.sun_path));
            ::strcpy(address.sun_path, name.constData());
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            ::close(fd);
        } else if (kind == "dangling link") {
            QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), name.constData()), 0);
        } else if (kind == "link to a FIFO") {
            QCOMPARE(::mkfifo(QFile::encodeName(elsewhere).constData(), 0600), 0);
            QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), name.constData()), 0);
        } else if (kind == "link to a held lock") {
            QVERIFY(other.tryLock(0));
            QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), name.constData()), 0);
        } else if (kind.startsWith("foreign")) {
            if (::geteuid() != 0)
                QSKIP("making another user's file takes root");
            if (kind == "foreign file") {
                QVERIFY(tovi::test::writeFile(lockPath(), QByteArray("1\ntovi\nhost\n")));
                // Held the way a live lock is, by a process that is not this user's program.
                held = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
                QVERIFY(held >= 0);
                QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
            } else {
                QVERIFY(QDir().mkpath(lockPath() + "/inside"));
            }
            QCOMPARE(::lchown(name.constData(), 65534, 65534), 0);
        }

        QString said;
        QCOMPARE(LockHolder::clearUnheld(lockPath(), &said), LockHolder::Verdict::Cleared);
        QCOMPARE(said, what);
        struct stat entry = {};
        QCOMPARE(::lstat(name.constData(), &entry), -1);
        // What a link led to is left alone.
        if (kind == "link to a held lock")
            QVERIFY(other.isLocked() && QFileInfo::exists(elsewhere));
        QLockFile lock(lockPath());
        QVERIFY(lock.tryLock(0));
    }

    // Two launches meet a FIFO at the lock's path, look and lock at once: the FIFO goes, and only
    // one of them ends up with the lock, which stays at its path. A look that removed the path
    // after the other launch had removed the FIFO and made its lock there took that lock away,
    // and both went on as holders.
    void twoLaunchesRemovingAFifoMakeOneHolder()
    {
        constexpr int kRounds = 2000;
        const auto pathOf = [this](int round) { return m_folder.filePath(QStringLiteral("fifo-%1.lock").arg(round)); };
        for (int round = 0; round < kRounds; ++round)
            QCOMPARE(::mkfifo(QFile::encodeName(pathOf(round)).constData(), 0600), 0);
        // Each launch's lock of each round, kept until both have looked at every round.
        std::vector<std::unique_ptr<QLockFile>> locks[2];
        std::atomic<int> ready[2] = {{-1}, {-1}};
        const auto launch = [&](int me) {
            for (int round = 0; round < kRounds; ++round) {
                // Side by side: both wait for the other at the round's start.
                ready[me] = round;
                while (ready[1 - me] < round)
                    QThread::yieldCurrentThread();
                auto lock = std::make_unique<QLockFile>(pathOf(round));
                lock->setStaleLockTime(0);
                QString what;
                if (LockHolder::clearUnheld(pathOf(round), &what) == LockHolder::Verdict::Cleared && lock->tryLock(0))
                    locks[me].push_back(std::move(lock));
                else
                    locks[me].push_back(nullptr);
            }
        };
        QThread* second = QThread::create(launch, 1);
        second->start();
        launch(0);
        second->wait();
        delete second;

        int bothHeld = 0;
        int noneHeld = 0;
        for (int round = 0; round < kRounds; ++round) {
            const bool first = locks[0][round] != nullptr;
            const bool other = locks[1][round] != nullptr;
            bothHeld += first && other;
            // A look that met the other's lock being made waits for it: then nobody took it here,
            // and the path must hold the other's lock, which it does not if nobody made one.
            if (!first && !other) {
                ++noneHeld;
                struct stat entry = {};
                QVERIFY2(::lstat(QFile::encodeName(pathOf(round)).constData(), &entry) != 0 || !S_ISFIFO(entry.st_mode),
                         qPrintable(QStringLiteral("round %1: the FIFO stayed").arg(round)));
            }
            if (first || other) {
                const int probe = ::open(QFile::encodeName(pathOf(round)).constData(), O_RDONLY | O_CLOEXEC);
                QVERIFY2(probe >= 0, qPrintable(QStringLiteral("round %1: the lock is gone from its path").arg(round)));
                const bool free = ::flock(probe, LOCK_EX | LOCK_NB) == 0;
                ::close(probe);
                QVERIFY2(!free, qPrintable(QStringLiteral("round %1: the lock at its path is held by nobody").arg(round)));
            }
        }
        qInfo("%d rounds: %d with both holding a lock, %d with neither", kRounds, bothHeld, noneHeld);
        QCOMPARE(bothHeld, 0);
    }

    void places()
    {
        QCOMPARE(LockHolder::place("/run/user/1/tovi-x.lock", 0), QStringLiteral("/run/user/1/tovi-x.lock"));
        QCOMPARE(LockHolder::place("/run/user/1/tovi-x.lock", 1), QStringLiteral("/run/user/1/tovi-x-2.lock"));
        QCOMPARE(LockHolder::place("/run/user/1/tovi-x.sock", 3), QStringLiteral("/run/user/1/tovi-x-4.sock"));
        QCOMPARE(LockHolder::place("/run/us.er/tovi", 1), QStringLiteral("/run/us.er/tovi-2"));
    }

    // Beside a lock, this user's programs make a socket: this user's own socket stays for its
    // listener, anything else goes (a folder there kept the program from listening, and every
    // later launch from reaching it), and so does whatever another user put there.
    void clearForSocket_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("what");
        QTest::newRow("this user's socket") << "socket" << "";
        QTest::newRow("a folder") << "folder" << "a folder";
        QTest::newRow("an empty file") << "file" << "an empty file";
        QTest::newRow("a FIFO") << "FIFO" << "a FIFO";
        QTest::newRow("a link to a socket") << "link" << "a link";
        if (::geteuid() == 0)
            QTest::newRow("another user's file") << "foreign file" << "an empty file of another user (uid 65534)";
    }
    void clearForSocket()
    {
        QFETCH(QString, kind);
        QFETCH(QString, what);
        const QString path = m_folder.filePath(QStringLiteral("tovi-test.sock"));
        const QString target = m_folder.filePath(QStringLiteral("elsewhere.sock"));
        const auto clearAfter = qScopeGuard([&] {
            QFile::remove(path);
            QDir(path).removeRecursively();
            QFile::remove(target);
        });
        const auto bindSocket = [](const QString& at) {
            const QByteArray name = QFile::encodeName(at);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
            const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            ::close(fd);
            return bound;
        };
        const QByteArray name = QFile::encodeName(path);
        if (kind == "socket") {
            QVERIFY(bindSocket(path));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path + "/inside"));
        } else if (kind == "FIFO") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == "link") {
            QVERIFY(bindSocket(target));
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), name.constData()), 0);
        } else {
            QVERIFY(tovi::test::writeFile(path, QByteArray()));
            if (kind == "foreign file")
                QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        }
        QString said;
        QVERIFY(LockHolder::clearForSocket(path, &said));
        QCOMPARE(said, what);
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), what.isEmpty());
    }

    void nothingThere()
    {
        QString what;
        QCOMPARE(LockHolder::clearUnheld(lockPath(), &what), LockHolder::Verdict::Cleared);
    }
};

TOVI_TEST_MAIN(TestLockHolder)
#include "tst_lockholder.moc"
