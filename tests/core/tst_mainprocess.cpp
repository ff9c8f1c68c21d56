#include "ProgramLogTail.h"
#include "TestSupport.h"

#include "core/ProcessRoles.h"
#include "kits/SingleApplication.h"

#include <cstdio>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QSystemSemaphore>
#include <QTemporaryDir>

#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Runs the real program: the launcher, a primary instance and second instances talking to it.
class TestMainProcess : public QObject
{
    Q_OBJECT
private:
    // These runs have no keychain: uninstalling leaves only the mark that the keychain still owes
    // the removal of the token, so a keychain that comes back cannot sign the old user in.
    static QString keychainMark() { return QStringLiteral("Authentication/keychain_outdated"); }

    QString dataFolder() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
    QString logText() const { return QString::fromUtf8(tovi::test::readFile(dataFolder() + "/logs.txt")); }

    // Starts a primary instance and waits until its window exists.
    bool startPrimary(QProcess& primary)
    {
        primary.setProcessChannelMode(QProcess::ForwardedChannels);
        primary.start(tovi::test::programPath(), {"--main-process"});
        if (!primary.waitForStarted(10000))
            return false;
        // No maintenance tool sits beside a build, so the update check fails and the window is built
        // in the same turn of the event loop.
        return tovi::test::waitFor([this]() { return logText().contains("check maintenance version error"); }, 20000);
    }

    static QString umaskOf(qint64 pid)
    {
        const QString status = QString::fromUtf8(tovi::test::readFile(QStringLiteral("/proc/%1/status").arg(pid)));
        for (const QString& line : status.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("Umask:")))
                return line.mid(6).trimmed();
        }
        return QString();
    }

    // Held open by cleanup(): another user's lock file that its owner holds.
    int m_foreignHolder = -1;

    static void clearLock(const QString& path)
    {
        QFile::remove(path);
        QDir(path).removeRecursively();
        QFile::remove(path + ".elsewhere");
    }

    // The kinds of things leaveLock puts at a lock's path, and the words the log names each by.
    static QList<QPair<QString, QString>> leftoverKinds()
    {
        QList<QPair<QString, QString>> kinds{{"empty", "an empty file nobody holds"},
                                             {"garbled", "a file of 9 bytes nobody holds"},
                                             {"folder", "a folder"},
                                             {"dead holder", "nobody holds"},
                                             {"FIFO", "a FIFO"},
                                             {"socket", "a socket"},
                                             {"dangling link", "a link to nowhere"},
                                             {"link to a FIFO", "a link"}};
        // Making another user's file takes root.
        if (::geteuid() == 0)
            kinds.append(qMakePair(QStringLiteral("another user's file, held"), QStringLiteral("a file of 12 bytes of another user (uid 65534)")));
        return kinds;
    }

    // What a crash while writing a lock or a full disk leaves in the lock's place ("empty",
    // "garbled", "folder"), a lock whose holder died ("dead holder"), or what no lock is (a FIFO, a
    // socket, a link, another user's file its owner holds), instead of what was there.
    void leaveLock(const QString& path, const QString& kind)
    {
        clearLock(path);
        const QByteArray name = QFile::encodeName(path);
        const QByteArray elsewhere = QFile::encodeName(path + ".elsewhere");
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(path + "/inside"));
        } else if (kind == "dead holder") {
            QProcess holder;
            holder.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
            QVERIFY(holder.waitForStarted());
            QVERIFY(tovi::test::writeFile(path, QByteArray::number(holder.processId()) + "\ntovi\n\n"));
            holder.kill();
            QVERIFY(holder.waitForFinished());
        } else if (kind == "FIFO") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == "socket") {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            QVERIFY(size_t(name.size()) < sizeof(address.sun_path));
            std::strcpy(address.sun_path, name.constData());
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            ::close(fd);
        } else if (kind == "dangling link") {
            QCOMPARE(::symlink(elsewhere.constData(), name.constData()), 0);
        } else if (kind == "link to a FIFO") {
            QCOMPARE(::mkfifo(elsewhere.constData(), 0600), 0);
            QCOMPARE(::symlink(elsewhere.constData(), name.constData()), 0);
        } else if (kind == "another user's file, held") {
            // Names a live process, and is held the way a live lock is, by a process that is
            // not this user's program.
            QVERIFY(tovi::test::writeFile(path, QByteArray("1\ntovi\nhost\n")));
            QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
            m_foreignHolder = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(m_foreignHolder >= 0);
            QCOMPARE(::flock(m_foreignHolder, LOCK_EX | LOCK_NB), 0);
        } else {
            QVERIFY(tovi::test::writeFile(path, kind == "empty" ? QByteArray() : QByteArray("\xff\xfe\x01 7#\n\0\0", 9)));
            // Left by an earlier run, not being written right now.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
    }

    static bool stopPrimary(QProcess& primary)
    {
        if (primary.state() == QProcess::NotRunning)
            return true;
        primary.terminate();
        if (!primary.waitForFinished(5000)) {
            primary.kill();
            primary.waitForFinished(2000);
        }
        return true;
    }

private slots:
    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        if (m_foreignHolder >= 0)
            ::close(m_foreignHolder);
        m_foreignHolder = -1;
        QDir(dataFolder()).removeRecursively();
        QSettings().clear();
    }

    void secondInstanceSendsRaise()
    {
        QProcess primary;
        QVERIFY(startPrimary(primary));
        // The user's umask stays: saved screenshots, recordings and what child processes write
        // get the user's normal permissions; the program's own files are made private one by one.
        QVERIFY(!umaskOf(primary.processId()).isEmpty());
        QCOMPARE(umaskOf(primary.processId()), umaskOf(QCoreApplication::applicationPid()));
        const auto second = tovi::test::runProgram({"--main-process"});
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QVERIFY(tovi::test::waitFor([this]() { return logText().contains("Received 'raise' message from another instance"); }));
        QVERIFY(primary.state() == QProcess::Running);

        const auto quitter = tovi::test::runProgram({"--main-process", "--quit"});
        QCOMPARE(quitter.exitCode, 0);
        QVERIFY(primary.waitForFinished(10000));
        QCOMPARE(primary.exitCode(), 0);
        const QString log = logText();
        QCOMPARE(log.count("Received 'raise'"), 1);
        QCOMPARE(log.count("Received 'quit'"), 1);
        QVERIFY(log.contains("Finished Tovi"));
        // What the program writes is the user's alone.
        QCOMPARE(QFileInfo(dataFolder()).permissions() & 0x0077, QFile::Permissions());
        QCOMPARE(QFileInfo(dataFolder() + "/logs.txt").permissions() & 0x0077, QFile::Permissions());
        QCOMPARE(QFileInfo(dataFolder() + "/runtime.db").permissions() & 0x0077, QFile::Permissions());
        QCOMPARE(QFileInfo(QFileInfo(QSettings().fileName()).absolutePath()).permissions() & 0x0077,
                 QFile::Permissions());
        stopPrimary(primary);
    }

    void launcherReachesTheRunningInstance()
    {
        QProcess primary;
        QVERIFY(startPrimary(primary));
        // Without arguments the launcher starts a child with --main-process appended; that child is
        // a second instance here and asks the primary to quit.
        const auto launcher = tovi::test::runProgram({"--quit"});
        QVERIFY(launcher.finished);
        QCOMPARE(launcher.exitCode, 0);
        QVERIFY(primary.waitForFinished(10000));
        QVERIFY(logText().contains("Received 'quit' message from another instance"));
        QVERIFY(!logText().contains("Received 'raise'"));
        stopPrimary(primary);
    }

    void uninstallMessageRemovesData()
    {
        QProcess primary;
        QVERIFY(startPrimary(primary));
        QSettings().setValue("someKey", 5);
        QSettings().sync();
        const auto second = tovi::test::runProgram({"--main-process", "--uninstall", "--quit"});
        QCOMPARE(second.exitCode, 0);
        QVERIFY(primary.waitForFinished(10000));
        QCOMPARE(primary.exitCode(), 0);
        QVERIFY(!QFile::exists(dataFolder()));
        QSettings settings;
        settings.sync();
        QVERIFY2(settings.allKeys().isEmpty() || settings.allKeys() == QStringList{keychainMark()},
                 qPrintable(settings.allKeys().join(',')));
    }

    void uninstallWithoutRunningInstance()
    {
        QVERIFY(tovi::test::writeFile(dataFolder() + "/some-cache.db", "data"));
        {
            QSettings settings;
            settings.setValue("AppSettings/launchOnStartup", true);
            settings.setValue("forceHiddenStart", true);
        }
        const QString autostartEntry =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart/tovi.desktop";
        QVERIFY(tovi::test::writeFile(autostartEntry, "[Desktop Entry]\n"));
        const auto run = tovi::test::runProgram({"--main-process", "--uninstall"});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFile::exists(dataFolder()));
        // Launch on start-up is turned off: the autostart entry is gone.
        QVERIFY(!QFile::exists(autostartEntry));
        QSettings settings;
        settings.sync();
        QVERIFY2(settings.allKeys().isEmpty() || settings.allKeys() == QStringList{keychainMark()},
                 qPrintable(settings.allKeys().join(',')));
    }

    void quitWithoutRunningInstanceBuildsNoWindow()
    {
        const auto run = tovi::test::runProgram({"--main-process", "--quit"});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!logText().contains("Started"));
    }

    // What a program of another session sharing this temporary folder holds, or one whose
    // System V key collides with it: machine-wide, it must neither stop a start here nor be
    // taken from its holder (reset, or removed at the end).
    void startIgnoresAnotherSessionsSemaphore_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("restart") << "ToviRestartSemaphore";
        QTest::newRow("updater") << "ToviUpdaterSemaphore";
    }
    void startIgnoresAnotherSessionsSemaphore()
    {
        QFETCH(QString, key);
        QSystemSemaphore elsewhere(key, 1, QSystemSemaphore::Open);
        QVERIFY(elsewhere.acquire());
        const auto run = tovi::test::runProgram({"--main-process", "--quit"});
        QVERIFY2(elsewhere.release(), qPrintable(elsewhere.errorString()));
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
    }

    // The user's own locks: the restart lock around the restart flag, the updater lock for the
    // whole run.
    void userLocks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("restart") << "restart" << restartLockPath();
        QTest::newRow("updater") << "updater" << updaterLockPath();
    }

    void heldLockDelaysAStartOnlyAWhile_data() { userLocks_data(); }
    void heldLockDelaysAStartOnlyAWhile()
    {
        // A process of this session stuck while it holds the lock: the start goes on without it.
        QFETCH(QString, name);
        QFETCH(QString, path);
        QLockFile stuck(path);
        QVERIFY(stuck.tryLock(0));
        const auto run = tovi::test::runProgram({"--main-process", "--quit"}, 120000);
        stuck.unlock();
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains(QStringLiteral("can't acquire the %1 lock").arg(name).toUtf8()),
                 run.err.constData());
    }

    void lockOfAHolderThatDiedIsTakenOver_data() { userLocks_data(); }
    void lockOfAHolderThatDiedIsTakenOver()
    {
        // A lock its holder left when it died is taken over at once, and gone after the start.
        QFETCH(QString, path);
        QProcess holder;
        holder.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        QVERIFY(holder.waitForStarted());
        QVERIFY(tovi::test::writeFile(path, QByteArray::number(holder.processId()) + "\nTovi\n\n"));
        holder.kill();
        QVERIFY(holder.waitForFinished());
        const auto run = tovi::test::runProgram({"--main-process", "--quit"});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(!run.err.contains("can't acquire the"), run.err.constData());
        QVERIFY(!QFile::exists(path));
    }

    // What a crash while writing a lock or a full disk leaves in the lock's place, or a holder
    // that died: no live process holds it, so the start takes the lock at once (the code says
    // when it waits) and the leftover is gone after it.
    void leftoverLockCostsNoWait_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("what");
        const QList<QPair<QString, QString>> locks{{"restart", restartLockPath()}, {"updater", updaterLockPath()}};
        for (const auto& lock : locks) {
            for (const auto& kind : leftoverKinds())
                QTest::addRow("%s, %s", qPrintable(lock.first), qPrintable(kind.first))
                    << lock.first << lock.second << kind.first << kind.second;
        }
    }
    void leftoverLockCostsNoWait()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QFETCH(QString, what);
        const auto clearAfter = qScopeGuard([path] { clearLock(path); });
        leaveLock(path, kind);
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer started;
        started.start();
        // A start that waits for good is ended, and fails.
        const auto run = tovi::test::runProgram({"--main-process", "--quit"}, 120000);
        qInfo("a start past a leftover %s lock (%s) took %lld ms", qPrintable(name), qPrintable(kind), started.elapsed());
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(!run.err.contains("waiting for the") && !run.err.contains("can't acquire the"), run.err.constData());
        QVERIFY2(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink(), qPrintable(path));
        // It says what it removed.
        const QString said = QStringLiteral("removed what stood at the %1 lock %2, held by no process of this user: ")
                                 .arg(name, path);
        QVERIFY2(QString::fromUtf8(run.err).contains(said) && QString::fromUtf8(run.err).contains(what),
                 run.err.constData());
    }

    // The single-instance lock damaged the same ways: no live process holds it, so the program
    // starts (its window built) and is the primary later launches reach. How long the start took
    // is printed.
    void damagedInstanceLockKeepsNoStartBack_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("what");
        for (const auto& kind : leftoverKinds())
            QTest::newRow(qPrintable(kind.first)) << kind.first << kind.second;
    }
    void damagedInstanceLockKeepsNoStartBack()
    {
        QFETCH(QString, kind);
        QFETCH(QString, what);
        const QString path = SingleApplication::lockFilePath();
        const auto clearAfter = qScopeGuard([path] { clearLock(path); });
        leaveLock(path, kind);
        if (QTest::currentTestFailed())
            return;

        QElapsedTimer started;
        started.start();
        QProcess primary;
        // A start that waits for good is ended, and fails.
        const auto stop = qScopeGuard([&] { stopPrimary(primary); });
        primary.setProcessChannelMode(QProcess::ForwardedChannels);
        primary.start(tovi::test::programPath(), {"--main-process"});
        QVERIFY(primary.waitForStarted(10000));
        // The update check answered (the window is built right after), or it ended.
        tovi::test::waitFor([&] {
            return logText().contains("check maintenance version error") || primary.state() == QProcess::NotRunning;
        }, 20000);
        qInfo("a start past a damaged instance lock (%s) took %lld ms", qPrintable(kind), started.elapsed());
        QVERIFY2(primary.state() == QProcess::Running,
                 qPrintable(QStringLiteral("it ended with %1").arg(primary.exitCode())));
        QVERIFY(logText().contains("Started"));
        // The log says what was removed.
        const QString said = QStringLiteral("SingleApplication: removed what stood at the instance lock %1, held by no "
                                            "process of this user: ").arg(path);
        QVERIFY2(logText().contains(said) && logText().contains(what), qPrintable(logText()));
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        QLockFile lock(path);
        QVERIFY(!lock.tryLock(0));
        qint64 pid = 0;
        QString host, application;
        QVERIFY(lock.getLockInfo(&pid, &host, &application));
        QCOMPARE(pid, primary.processId());

        const auto second = tovi::test::runProgram({"--main-process"});
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QVERIFY(tovi::test::waitFor([this] { return logText().contains("Received 'raise' message from another instance"); }));
        QCOMPARE(primary.state(), QProcess::Running);
        QCOMPARE(tovi::test::runProgram({"--main-process", "--quit"}).exitCode, 0);
        QVERIFY(primary.waitForFinished(10000));
        QCOMPARE(primary.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(path));
        stopPrimary(primary);
    }

    // Whatever stands at the instance socket's path, the primary listens there: this user's
    // folder, FIFO, file or link goes, and so does another user's file; later launches reach it.
    // With a folder there it could not listen (on standard error only), and every later launch
    // lost its message: a second start raised nothing, --quit quit nothing.
    void blockedInstanceSocketIsCleared_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("what");
        QTest::newRow("folder") << "folder" << "a folder";
        QTest::newRow("FIFO") << "FIFO" << "a FIFO";
        QTest::newRow("empty file") << "empty" << "an empty file";
        QTest::newRow("dangling link") << "dangling link" << "a link to nowhere";
        if (::geteuid() == 0)
            QTest::newRow("another user's file") << "foreign" << "an empty file of another user (uid 65534)";
    }
    void blockedInstanceSocketIsCleared()
    {
        QFETCH(QString, kind);
        QFETCH(QString, what);
        QString socket = SingleApplication::lockFilePath();
        socket.replace(QRegularExpression(QStringLiteral("\\.lock$")), QStringLiteral(".sock"));
        const auto clearAfter = qScopeGuard([socket] { clearLock(socket); });
        clearLock(socket);
        const QByteArray name = QFile::encodeName(socket);
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(socket + "/inside"));
        } else if (kind == "FIFO") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == "dangling link") {
            QCOMPARE(::symlink(QFile::encodeName(socket + ".elsewhere").constData(), name.constData()), 0);
        } else {
            QVERIFY(tovi::test::writeFile(socket, QByteArray()));
            if (kind == "foreign")
                QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        }

        QProcess primary;
        const auto stop = qScopeGuard([&] { stopPrimary(primary); });
        QVERIFY(startPrimary(primary));
        const QString said = QStringLiteral("SingleApplication: removed %1 at the instance socket %2").arg(what, socket);
        QVERIFY2(logText().contains(said), qPrintable(logText()));
        QVERIFY(!logText().contains("cannot listen"));
        const auto quitter = tovi::test::runProgram({"--main-process", "--quit"});
        QVERIFY(quitter.finished);
        QCOMPARE(quitter.exitCode, 0);
        QVERIFY2(!quitter.err.contains("cannot reach the running instance"), quitter.err.constData());
        QVERIFY(primary.waitForFinished(10000));
        QCOMPARE(primary.exitCode(), 0);
        QVERIFY(logText().contains("Received 'quit' message from another instance"));
    }

    // A settings lock no live process holds (its writer killed in the middle of a write leaves
    // it empty or cut short) is removed at the start, which says so: every settings write of the
    // next start waited until the lock was 30 s old, Qt's rule for a lock it cannot read, and
    // the window came late. So did one left a moment before the start (a crash loop, a
    // supervisor's restart), which was taken for a lock in the making. A lock a live process
    // holds stays, and the start says it waits.
    void unheldSettingsLockIsRemoved_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<QString>("what");
        QTest::newRow("empty") << QByteArray() << 5 << "an empty file nobody holds";
        QTest::newRow("cut short") << QByteArray("4821") << 5 << "a file of 4 bytes nobody holds";
        QTest::newRow("empty, left a moment ago") << QByteArray() << 0 << "an empty file nobody holds";
        QTest::newRow("garbage, left a moment ago")
            << QByteArray("\x7f\x01?\n\xff", 5) << 0 << "a file of 5 bytes nobody holds";
    }
    void unheldSettingsLockIsRemoved()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, ageSeconds);
        QFETCH(QString, what);
        const QString lock = QSettings().fileName() + ".lock";
        const auto clearAfter = qScopeGuard([lock] { clearLock(lock); });
        QVERIFY(tovi::test::writeFile(lock, contents));
        // Left seconds ago, or just now, by a start just killed: Qt would wait for it most of 30 s
        // more.
        {
            QFile file(lock);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                     QFileDevice::FileModificationTime));
        }
        QProcess primary;
        const auto stop = qScopeGuard([&] { stopPrimary(primary); });
        // Its window within 20 s, where a start held by the lock takes 30 s or more.
        QVERIFY2(startPrimary(primary), qPrintable(logText()));
        const QString said = QStringLiteral("removed what stood at the settings lock %1, held by no process of this user: %2")
                                 .arg(lock, what);
        QVERIFY2(logText().contains(said), qPrintable(logText()));
        QVERIFY(!logText().contains("is held by a running process"));
        QCOMPARE(tovi::test::runProgram({"--main-process", "--quit"}).exitCode, 0);
        QVERIFY(primary.waitForFinished(20000));
        QCOMPARE(primary.exitCode(), 0);
    }

    void heldSettingsLockStays()
    {
        const QString lock = QSettings().fileName() + ".lock";
        QLockFile held(lock);
        QVERIFY(held.tryLock(0));
        struct stat before = {};
        QCOMPARE(::stat(QFile::encodeName(lock).constData(), &before), 0);

        QProcess primary;
        const auto stop = qScopeGuard([&] {
            held.unlock();
            stopPrimary(primary);
        });
        QByteArray err;
        QObject::connect(&primary, &QProcess::readyReadStandardError, [&] { err += primary.readAllStandardError(); });
        primary.start(tovi::test::programPath(), {"--main-process"});
        QVERIFY(primary.waitForStarted(10000));
        const QByteArray said = QStringLiteral("the settings lock %1 is held by a running process").arg(lock).toUtf8();
        QVERIFY2(tovi::test::waitFor([&] { return err.contains(said); }, 20000), err.constData());
        struct stat after = {};
        QCOMPARE(::stat(QFile::encodeName(lock).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QVERIFY(held.isLocked());

        held.unlock();
        QVERIFY(tovi::test::waitFor([this] { return logText().contains("check maintenance version error"); }, 20000));
        QVERIFY(logText().contains(QString::fromUtf8(said)));
        QCOMPARE(tovi::test::runProgram({"--main-process", "--quit"}).exitCode, 0);
        QVERIFY(primary.waitForFinished(20000));
        QCOMPARE(primary.exitCode(), 0);
    }

    // With no runtime folder of its own, the program keeps its locks in the shared temporary
    // folder, where what another user put at a lock's path cannot be removed: the lock moves to
    // its next place, which every launch of this user finds the same way, and the log says so.
    // Run as another user (nobody), with root's FIFOs, which anyone may open, at the instance,
    // restart and updater locks' paths; opening one waited for a writer for good.
    void whatCannotBeRemovedIsSteppedAround()
    {
        if (::geteuid() != 0)
            QSKIP("running the program as another user takes root");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("setpriv (util-linux) is missing");
        constexpr uint kUser = 65534;
        // Outside this suite's private folders, which the other user cannot enter.
        QTemporaryDir base(QStringLiteral("/tmp/tovi-foreign-XXXXXX"));
        QVERIFY(base.isValid());
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        // A temporary folder shared by all, as /tmp is, and runtime folders Qt refuses (root's):
        // the one named and the one Qt makes in the temporary folder instead, which another user
        // took first.
        const QString shared = base.filePath(QStringLiteral("shared"));
        const QString refused = base.filePath(QStringLiteral("runtime"));
        const QString home = base.filePath(QStringLiteral("home"));
        const passwd* user = ::getpwuid(kUser);
        QVERIFY(user);
        QVERIFY(QDir().mkpath(shared) && QDir().mkpath(refused)
                && QDir().mkpath(shared + "/runtime-" + QString::fromLocal8Bit(user->pw_name)));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        for (const char* folder : {"", "/data", "/config", "/cache"}) {
            QVERIFY(QDir().mkpath(home + folder));
            QCOMPARE(::chown(QFile::encodeName(home + folder).constData(), kUser, kUser), 0);
        }
        const QStringList blocked{
            shared + '/' + QFileInfo(SingleApplication::lockFilePath(SingleApplication::Options(
                                         SingleApplication::User | SingleApplication::ExcludeAppVersion
                                         | SingleApplication::ExcludeAppPath), QString(), kUser)).fileName(),
            QStringLiteral("%1/tovi-restart-%2.lock").arg(shared).arg(kUser),
            QStringLiteral("%1/tovi-updater-%2.lock").arg(shared).arg(kUser)};
        for (const QString& path : blocked) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + "/data");
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/config");
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + "/cache");
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), refused);
        environment.insert(QStringLiteral("TMPDIR"), shared);
        const auto start = [&](QProcess& process, const QStringList& arguments) {
            process.setProcessEnvironment(environment);
            process.start(setpriv, QStringList{QStringLiteral("--reuid=%1").arg(kUser), QStringLiteral("--regid=%1").arg(kUser),
                                               QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                               tovi::test::programPath()} + arguments);
        };
        const QString logFile = home + "/data/Kestrile/Tovi/logs.txt";
        const auto log = [&] { return QString::fromUtf8(tovi::test::readFile(logFile)); };

        QProcess primary;
        // A start that waits for good is ended, and fails.
        const auto stop = qScopeGuard([&] { stopPrimary(primary); });
        primary.setProcessChannelMode(QProcess::ForwardedChannels);
        start(primary, {"--main-process"});
        QVERIFY(primary.waitForStarted(10000));
        tovi::test::waitFor([&] {
            return log().contains("check maintenance version error") || primary.state() == QProcess::NotRunning;
        }, 20000);
        QVERIFY2(primary.state() == QProcess::Running && log().contains("Started"), qPrintable(log()));
        const QStringList says{QStringLiteral("SingleApplication: a FIFO of another user (uid 0) stands at %1 and "
                                              "cannot be removed; using %2 instead"),
                               QStringLiteral("a FIFO of another user (uid 0) stands at the restart lock %1 and cannot be "
                                              "removed; using %2 instead"),
                               QStringLiteral("a FIFO of another user (uid 0) stands at the updater lock %1 and cannot be "
                                              "removed; using %2 instead")};
        for (int lock = 0; lock < blocked.size(); ++lock) {
            const QString next = QString(blocked[lock]).replace(QLatin1String(".lock"), QLatin1String("-2.lock"));
            QVERIFY2(log().contains(says[lock].arg(blocked[lock], next)), qPrintable(log()));
            QVERIFY(QFileInfo(blocked[lock]).exists());
        }
        QLockFile instance(QString(blocked[0]).replace(QLatin1String(".lock"), QLatin1String("-2.lock")));
        qint64 pid = 0;
        QString host, application;
        QVERIFY(instance.getLockInfo(&pid, &host, &application));
        QCOMPARE(pid, primary.processId());

        // A later launch finds it at the same place.
        QProcess second;
        start(second, {"--main-process"});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(tovi::test::waitFor([&] { return log().contains("Received 'raise' message from another instance"); }),
                 qPrintable(log()));
        QCOMPARE(primary.state(), QProcess::Running);
        QProcess quitter;
        start(quitter, {"--main-process", "--quit"});
        QVERIFY(quitter.waitForFinished(20000));
        QVERIFY(primary.waitForFinished(30000));
        QCOMPARE(primary.exitCode(), 0);
    }

    // A launch while the running program still starts (its update check not answered, its window
    // not built) is taken up once the window is there. It was lost, while the launch ended with 0
    // as if it had arrived.
    void launchWhileStartingIsTakenUp_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("received");
        QTest::newRow("raise") << QStringList{"--main-process"} << "Received 'raise' message from another instance";
        QTest::newRow("quit") << QStringList{"--main-process", "--quit"} << "Received 'quit' message from another instance";
    }
    void launchWhileStartingIsTakenUp()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, received);
        // The program beside a maintenance tool that answers once the test lets it: until then the
        // program listens for launches but has no window.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString program = folder.filePath(QStringLiteral("tovi"));
        QVERIFY(QFile::copy(tovi::test::programPath(), program));
        const QString asked = folder.filePath(QStringLiteral("check asked"));
        const QString answer = folder.filePath(QStringLiteral("check may answer"));
        const QByteArray tool = "#!/bin/sh\n: > '" + asked.toUtf8() + "'\nwhile [ ! -e '" + answer.toUtf8()
                                + "' ] && kill -0 $PPID 2>/dev/null; do sleep 0.05; done\nexit 0\n";
        QVERIFY(tovi::test::writeFile(folder.filePath(QStringLiteral("maintenancetool")), tool,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QProcess primary;
        const auto stop = qScopeGuard([&] {
            tovi::test::writeFile(answer, QByteArray());
            stopPrimary(primary);
        });
        primary.setProcessChannelMode(QProcess::ForwardedChannels);
        primary.start(program, {"--main-process"});
        QVERIFY(primary.waitForStarted(10000));
        QVERIFY(tovi::test::waitFor([&] { return QFileInfo::exists(asked); }));
        const auto second = tovi::test::runProgram(arguments);
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QVERIFY(!logText().contains("Received '"));

        QVERIFY(tovi::test::writeFile(answer, QByteArray()));
        QVERIFY2(tovi::test::waitFor([&] { return logText().contains(received); }), qPrintable(logText()));
        if (arguments.contains("--quit")) {
            QVERIFY(primary.waitForFinished(30000));
            QCOMPARE(primary.exitCode(), 0);
        } else {
            QCOMPARE(primary.state(), QProcess::Running);
            QCOMPARE(tovi::test::runProgram({"--main-process", "--quit"}).exitCode, 0);
            QVERIFY(primary.waitForFinished(30000));
        }
        QCOMPARE(logText().count("Received '"), 1 + int(!arguments.contains("--quit")));
    }

    // A launch that finds the instance held but cannot reach its holder still ends, and says why
    // nothing happened.
    void launchThatCannotReachTheInstanceSaysSo()
    {
        QLockFile held(SingleApplication::lockFilePath());
        QVERIFY(held.tryLock(0));
        const auto second = tovi::test::runProgram({"--main-process"});
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.err.contains("cannot reach the running instance"), second.err.constData());
    }

    // The running program holds the updater lock, so a program that replaces it waits for its end.
    void runningProgramHoldsTheUpdaterLock()
    {
        QProcess program;
        QVERIFY(startPrimary(program));
        QLockFile lock(updaterLockPath());
        QVERIFY(!lock.tryLock(0));
        qint64 pid = 0;
        QString host, application;
        QVERIFY(lock.getLockInfo(&pid, &host, &application));
        QCOMPARE(pid, program.processId());
        QCOMPARE(tovi::test::runProgram({"--main-process", "--quit"}).exitCode, 0);
        QVERIFY(program.waitForFinished(30000));
        QVERIFY(lock.tryLock(0));
        stopPrimary(program);
    }

    // The program sets its environment only while it runs one thread: libraries loading on
    // another thread (the TLS library and GLib on the warm-up's) read it with a bare getenv, which
    // a setenv meanwhile can leave walking a freed table. Starts that only passed a message on
    // crashed so now and then on a busy machine.
    void environmentChangesWhileSingleThreaded_data()
    {
        QTest::addColumn<bool>("withPrimary");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("uninstall, no instance") << false << QStringList{"--main-process", "--uninstall"};
        QTest::newRow("launcher") << false << QStringList{"--quit"};
        QTest::newRow("primary and a second instance") << true << QStringList{"--main-process", "--quit"};
    }
    void environmentChangesWhileSingleThreaded()
    {
        QFETCH(bool, withPrimary);
        QFETCH(QStringList, arguments);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString log = folder.filePath(QStringLiteral("environment.log"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TOVI_ENVIRONMENT_WATCH));
        environment.insert(QStringLiteral("TOVI_ENVIRONMENT_WATCH_LOG"), log);

        QProcess primary;
        primary.setProcessEnvironment(environment);
        if (withPrimary)
            QVERIFY(startPrimary(primary));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(tovi::test::programPath(), arguments);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        if (withPrimary) {
            QVERIFY(primary.waitForFinished(10000));
            QCOMPARE(primary.exitStatus(), QProcess::NormalExit);
            QCOMPARE(primary.exitCode(), 0);
        }

        const QString changes = QString::fromUtf8(tovi::test::readFile(log));
        QVERIFY2(changes.contains(QLatin1String("setenv(QT_FONT_DPI)")), qPrintable(changes));
        static const QRegularExpression manyThreads(QStringLiteral("threads=([2-9]|\\d\\d)"));
        QVERIFY2(!changes.contains(manyThreads), qPrintable(changes));
    }

    void launcherFiltersAndEnds()
    {
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        const QString script = "printf 'kept line\\n'; sleep 0.3; printf 'x capi::version: 1.2.3 y\\n'; "
                               "sleep 0.2; printf 'to err\\n' >&2; exit 3";
        QCOMPARE(runLauncherChild("/bin/sh", {"-c", script}, out, err), 0);
        auto contents = [](FILE* f) {
            std::fflush(f);
            std::rewind(f);
            QByteArray bytes;
            char buffer[256];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                bytes.append(buffer, static_cast<int>(n));
            std::fclose(f);
            return bytes;
        };
        const QByteArray stdoutText = contents(out);
        QVERIFY2(stdoutText.contains("kept line"), stdoutText.constData());
        QVERIFY(!stdoutText.contains("capi::version"));
        QCOMPARE(contents(err), QByteArray("to err\n"));
    }

    void launcherEndsWhenChildCannotStart()
    {
        FILE* sink = std::tmpfile();
        QCOMPARE(runLauncherChild(QDir::tempPath() + "/no-such-program", {}, sink, sink), 1);
        std::fclose(sink);
    }
};

TOVI_TEST_MAIN(TestMainProcess)
#include "tst_mainprocess.moc"
