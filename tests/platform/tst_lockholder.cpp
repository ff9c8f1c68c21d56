#include "TestSupport.h"

#include "platform/LockHolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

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

    void nothingThere()
    {
        QString what;
        QCOMPARE(LockHolder::clearUnheld(lockPath(), &what), LockHolder::Verdict::Cleared);
    }
};

TOVI_TEST_MAIN(TestLockHolder)
#include "tst_lockholder.moc"
