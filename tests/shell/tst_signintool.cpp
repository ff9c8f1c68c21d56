#include "LocalService.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

// The run command's sign-in step (tovi-signin) against the local service, with something left at
// the settings lock. What no live process holds costs it nothing: a lock a program killed while
// writing its settings left, a moment ago or long before, empty or garbage, held its writes (and
// the run command's start) for most of 30 s, Qt's rule for a lock it cannot read. A lock a live
// process holds is waited for.
class TestSigninTool : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;

    static QString lockPath() { return QSettings().fileName() + QStringLiteral(".lock"); }

    static QString storedEmail()
    {
        QSettings settings;
        settings.sync();
        return settings.value(QStringLiteral("Authentication/last_email")).toString();
    }

    static void startSignin(QProcess& signin, QByteArray& err)
    {
        QObject::connect(&signin, &QProcess::readyReadStandardError, &signin,
                         [&signin, &err] { err += signin.readAllStandardError(); });
        signin.start(QFileInfo(tovi::test::programPath()).absolutePath() + "/tovi-signin", {LocalService::demoEmail()});
        signin.write(LocalService::demoPassword().toUtf8() + "\n");
        signin.closeWriteChannel();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(dataFolder));
        const QByteArray config = QStringLiteral("[General]\napi_url=%1\nsocket_url=%2\nca_file=%3\n")
                                      .arg(m_service.apiUrl(), m_service.socketUrl(), m_service.caFile())
                                      .toUtf8();
        QVERIFY(tovi::test::writeFile(dataFolder + "/config.ini", config));
    }

    void cleanup()
    {
        QFile::remove(lockPath());
        QSettings().clear();
        QVERIFY(m_service.clearRequests());
    }

    void unheldSettingsLockCostsNothing_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<QString>("what");
        QTest::newRow("empty, left a moment ago") << QByteArray() << 0 << "an empty file nobody holds";
        QTest::newRow("garbage, left a moment ago")
            << QByteArray("\x7f\x01?\n\xff", 5) << 0 << "a file of 5 bytes nobody holds";
        QTest::newRow("empty, from an earlier run") << QByteArray() << 3600 << "an empty file nobody holds";
    }
    void unheldSettingsLockCostsNothing()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, ageSeconds);
        QFETCH(QString, what);
        QVERIFY(QDir().mkpath(QFileInfo(lockPath()).absolutePath()));
        QVERIFY(tovi::test::writeFile(lockPath(), contents));
        {
            QFile file(lockPath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                     QFileDevice::FileModificationTime));
        }

        QProcess signin;
        QByteArray err;
        startSignin(signin, err);
        // Signed in within 20 s, where one the lock holds back takes 30 s or more.
        QVERIFY2(signin.waitForFinished(20000), err.constData());
        QCOMPARE(signin.exitStatus(), QProcess::NormalExit);
        QVERIFY2(signin.exitCode() == 0, err.constData());
        const QString said = QStringLiteral("removed what stood at the settings lock %1, held by no process of this user: %2")
                                 .arg(lockPath(), what);
        QVERIFY2(QString::fromUtf8(err).contains(said), err.constData());
        QCOMPARE(storedEmail(), LocalService::demoEmail());
        QVERIFY(!QFileInfo::exists(lockPath()));
    }

    void heldSettingsLockIsWaitedFor()
    {
        QVERIFY(QDir().mkpath(QFileInfo(lockPath()).absolutePath()));
        QLockFile held(lockPath());
        QVERIFY(held.tryLock(0));
        const auto release = qScopeGuard([&] { held.unlock(); });
        struct stat before = {};
        QCOMPARE(::stat(QFile::encodeName(lockPath()).constData(), &before), 0);

        QProcess signin;
        QByteArray err;
        const auto stop = qScopeGuard([&] {
            signin.kill();
            signin.waitForFinished(5000);
        });
        startSignin(signin, err);
        const QByteArray said = QStringLiteral("the settings lock %1 is held by a running process").arg(lockPath()).toUtf8();
        QVERIFY2(tovi::test::waitFor([&] { return err.contains(said); }, 20000), err.constData());
        QVERIFY(tovi::test::waitFor([this] { return !m_service.requests("/v2/auth/login").isEmpty(); }, 20000));
        // Signed in at the service, it writes the token and the address once the lock is let go.
        QVERIFY2(!signin.waitForFinished(1500), err.constData());
        struct stat after = {};
        QCOMPARE(::stat(QFile::encodeName(lockPath()).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QVERIFY(held.isLocked());

        held.unlock();
        QVERIFY2(signin.waitForFinished(20000), err.constData());
        QVERIFY2(signin.exitCode() == 0, err.constData());
        QCOMPARE(storedEmail(), LocalService::demoEmail());
    }
};

TOVI_TEST_MAIN(TestSigninTool)
#include "tst_signintool.moc"
