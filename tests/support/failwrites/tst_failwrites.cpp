// The failing disk itself (tests/support/failwrites, loaded into this suite): a suite changes its
// variables while the code under test writes on threads of its own, and the disk has to keep
// failing exactly the writes under its prefix, with the error set, while its switch exists; in
// the suite and in the programs it starts.
#include "FailingDiskPreload.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

const bool kPreloaded = tovi::test::startAgainWithFailingDisk(TOVI_FAILWRITES, "tst_failwrites");

constexpr int kWriters = 4;
// Each round changes the disk six times and the environment once: thousands of changes, a few
// seconds on a busy machine.
constexpr int kRounds = 1000;

// What the writers need to know of a round. The main thread makes `round` odd while it changes
// what decides a write's outcome (the switch, the error) and even again after: a write that saw
// the same even value before and after ran wholly inside one round and is checked against it.
struct Disk {
    std::atomic<unsigned> round{0};
    std::atomic<int> error{0}; // 0: the switch is off and every write goes through
    std::atomic<bool> stop{false};
};

// What a writer saw once that it should not have. Only numbers: words for them (strerror and
// the locale) read the environment, which the main thread is changing.
struct Wrong {
    bool healthy = false; // the write outside the prefix
    unsigned round = 0;
    int expected = 0;
    ssize_t result = 0;
    int error = 0;

    QString text() const
    {
        const QString came = QStringLiteral("came to %1 (%2)").arg(result).arg(QString::fromLocal8Bit(std::strerror(error)));
        if (healthy)
            return QStringLiteral("a write outside the prefix ") + came;
        if (expected == 0)
            return QStringLiteral("round %1, switch off: a write under the prefix ").arg(round) + came;
        return QStringLiteral("round %1, switch on with %2: a write under the prefix ")
                   .arg(round)
                   .arg(QString::fromLocal8Bit(std::strerror(expected))) + came;
    }
};

// One writer's thread: appends a byte to a file under the failing prefix and one outside it,
// again and again, and checks what came of each.
struct Writer {
    int failingFd = -1;
    int healthyFd = -1;
    std::atomic<unsigned> lastChecked{0};
    int passed = 0;
    int refused = 0;
    bool wrong = false;
    Wrong firstWrong;

    void note(const Wrong& seen)
    {
        if (!wrong)
            firstWrong = seen;
        wrong = true;
    }

    void run(const Disk& disk)
    {
        while (!disk.stop.load()) {
            const unsigned before = disk.round.load();
            const int expected = disk.error.load();
            const ssize_t failingResult = ::write(failingFd, "f", 1);
            const int failingErrno = errno;
            const ssize_t healthyResult = ::write(healthyFd, "h", 1);
            const int healthyErrno = errno;
            if (healthyResult != 1)
                note(Wrong{true, before, 0, healthyResult, healthyErrno});
            if (before % 2 != 0 || disk.round.load() != before) {
                std::this_thread::yield();
                continue;
            }
            if (expected == 0 ? failingResult != 1 : failingResult != -1 || failingErrno != expected)
                note(Wrong{false, before, expected, failingResult, failingErrno});
            ++(expected == 0 ? passed : refused);
            lastChecked.store(before);
        }
    }
};

int openForAppend(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

} // namespace

class TestFailWrites : public QObject
{
    Q_OBJECT

private slots:
    void settingsChangeBesideWritingThreads()
    {
        QVERIFY(kPreloaded);
        QTemporaryDir world;
        QVERIFY(world.isValid());
        // The disk compares the path the kernel gives for a descriptor, which has no links in it.
        const QString root = QFileInfo(world.path()).canonicalFilePath();
        QVERIFY(QDir(root).mkpath(QStringLiteral("failing")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("healthy")));
        const QString failing = root + QStringLiteral("/failing/");
        const QString toggle = root + QStringLiteral("/disk-fails");
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_PREFIX", QFile::encodeName(failing)));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_SWITCH", QFile::encodeName(toggle)));

        Disk disk;
        std::vector<Writer> writers(kWriters);
        for (int i = 0; i < kWriters; ++i) {
            writers[i].failingFd = openForAppend(failing + QString::number(i));
            writers[i].healthyFd = openForAppend(root + QStringLiteral("/healthy/") + QString::number(i));
            QVERIFY(writers[i].failingFd >= 0 && writers[i].healthyFd >= 0);
        }
        std::vector<std::thread> threads;
        for (Writer& writer : writers)
            threads.emplace_back([&writer, &disk] { writer.run(disk); });

        static const QByteArray kErrors[] = {"EIO", "ENOSPC", "EROFS"};
        static const int kErrnos[] = {EIO, ENOSPC, EROFS};
        bool allSet = true;
        for (int round = 0; round < kRounds && allSet; ++round) {
            disk.round.fetch_add(1);
            const int which = round % 3;
            const bool on = round % 4 != 3;
            allSet &= tovi::test::setFailingDisk("TOVI_FAILWRITES_ERRNO", kErrors[which]);
            if (on)
                allSet &= tovi::test::writeFile(toggle, "on");
            else
                QFile::remove(toggle);
            disk.error.store(on ? kErrnos[which] : 0);
            const unsigned current = disk.round.fetch_add(1) + 1;

            // Changes that decide no write of these, made while the writers write: another
            // prefix beside the failing one, the growth mode (every write here makes its file
            // longer) set and unset, the same switch again; and a variable of the suite's own,
            // as a suite (or a library in it) sets one now and then, which moves the environment.
            const QByteArray elsewhere = QFile::encodeName(root + QStringLiteral("/elsewhere-%1/").arg(round));
            allSet &= tovi::test::setFailingDisk("TOVI_FAILWRITES_PREFIX", QFile::encodeName(failing) + ':' + elsewhere);
            allSet &= tovi::test::setFailingDisk("TOVI_FAILWRITES_GROWTH", "1");
            allSet &= tovi::test::setFailingDisk("TOVI_FAILWRITES_SWITCH", QFile::encodeName(toggle));
            allSet &= tovi::test::setFailingDisk("TOVI_FAILWRITES_GROWTH", nullptr);
            qputenv("TST_FAILWRITES_ROUND_" + QByteArray::number(round), "1");

            // A write of this round is checked before the next.
            const auto checked = [&] {
                for (const Writer& writer : writers) {
                    if (writer.lastChecked.load() == current)
                        return true;
                }
                return false;
            };
            while (!checked())
                std::this_thread::yield();
        }
        disk.stop.store(true);
        for (std::thread& thread : threads)
            thread.join();
        QFile::remove(toggle);
        for (const Writer& writer : writers) {
            ::close(writer.failingFd);
            ::close(writer.healthyFd);
        }

        QVERIFY(allSet);
        int passed = 0;
        int refused = 0;
        for (const Writer& writer : writers) {
            QVERIFY2(!writer.wrong, qPrintable(writer.firstWrong.text()));
            passed += writer.passed;
            refused += writer.refused;
        }
        QVERIFY(passed > 0);
        QVERIFY(refused > 0);
    }

    // What went through to files under the counted folder is counted, by every kind of write;
    // writes elsewhere and writes the disk refused are not.
    void countsWhatWentThrough()
    {
        QVERIFY(kPreloaded);
        QTemporaryDir world;
        QVERIFY(world.isValid());
        const QString root = QFileInfo(world.path()).canonicalFilePath();
        QVERIFY(QDir(root).mkpath(QStringLiteral("counted")));
        const QString toggle = root + QStringLiteral("/disk-fails");
        const QByteArray counted = QFile::encodeName(root + QStringLiteral("/counted/"));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_COUNT", counted));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_PREFIX", counted + "refused"));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_SWITCH", QFile::encodeName(toggle)));
        QVERIFY(tovi::test::writeFile(toggle, "on"));
        const long long before = tovi::test::countedWrites();

        const int file = openForAppend(root + QStringLiteral("/counted/file"));
        const int refused = openForAppend(root + QStringLiteral("/counted/refused"));
        const int elsewhere = openForAppend(root + QStringLiteral("/elsewhere"));
        QVERIFY(file >= 0 && refused >= 0 && elsewhere >= 0);
        const char bytes[] = "0123456789";
        struct iovec two[] = {{const_cast<char*>(bytes), 3}, {const_cast<char*>(bytes), 4}};
        const bool written = ::write(file, bytes, 10) == 10 && ::pwrite(file, bytes, 5, 0) == 5
            && ::writev(file, two, 2) == 7 && ::write(refused, bytes, 10) == -1
            && ::write(elsewhere, bytes, 10) == 10;
        ::close(file);
        ::close(refused);
        ::close(elsewhere);
        // And what a program writes through Qt: one file put in place whole.
        QVERIFY(tovi::test::writeFile(root + QStringLiteral("/counted/whole"), QByteArray(1000, 'w')));
        const long long after = tovi::test::countedWrites();
        QFile::remove(toggle);
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_COUNT", nullptr));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_PREFIX", nullptr));

        QVERIFY(written);
        QCOMPARE(after - before, 10 + 5 + 7 + 1000);
    }

    // A program the suite starts after a change meets the disk as the suite does: ffmpeg
    // converting a recording writes where the recording is.
    void programStartedMeetsTheSameDisk_data()
    {
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("said");
        QTest::newRow("failing disk") << QByteArray("EIO") << true << "Input/output error";
        QTest::newRow("full disk") << QByteArray("ENOSPC") << true << "No space left on device";
        QTest::newRow("read-only disk") << QByteArray("EROFS") << true << "Read-only file system";
        QTest::newRow("switch off") << QByteArray("ENOSPC") << false << QString();
    }
    void programStartedMeetsTheSameDisk()
    {
        QFETCH(QByteArray, error);
        QFETCH(bool, on);
        QFETCH(QString, said);
        QVERIFY(kPreloaded);
        QTemporaryDir world;
        QVERIFY(world.isValid());
        const QString root = QFileInfo(world.path()).canonicalFilePath();
        QVERIFY(QDir(root).mkpath(QStringLiteral("failing")));
        const QString toggle = root + QStringLiteral("/disk-fails");
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_PREFIX", QFile::encodeName(root + QStringLiteral("/failing/"))));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_SWITCH", QFile::encodeName(toggle)));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_ERRNO", error));
        if (on)
            QVERIFY(tovi::test::writeFile(toggle, "on"));

        const QString target = root + QStringLiteral("/failing/copy");
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral("dd"), {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + target,
                                             QStringLiteral("bs=100"), QStringLiteral("count=1")});
        QVERIFY(program.waitForFinished(30000));
        const QString told = QString::fromLocal8Bit(program.readAllStandardError());
        QFile::remove(toggle);

        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        if (on) {
            QVERIFY2(program.exitCode() != 0 && told.contains(said), qPrintable(told));
            QCOMPARE(QFileInfo(target).size(), 0);
        } else {
            QVERIFY2(program.exitCode() == 0, qPrintable(told));
            QCOMPARE(QFileInfo(target).size(), 100);
        }
    }
};

QTEST_GUILESS_MAIN(TestFailWrites)
#include "tst_failwrites.moc"
