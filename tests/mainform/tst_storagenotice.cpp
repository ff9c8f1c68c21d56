// The notice the window shows when this computer does not take tracked time: it names what the
// system said (a full disk, a read-only one, a disk that fails), also when the user's database
// could not be opened at all, and once writes go through again it says the time is saved. The
// disk is the LD_PRELOAD library of tests/support/failwrites, loaded into this suite, failing the
// writes of the signed-in user's database with the error each case names.
#include "FailingDiskPreload.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "entities/EntityCollection.h"
#include "mainform/MainForm.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/Clock.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/TimeManager.h"
#include "widgets/InfoDialog.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>

using tovi::test::waitFor;

namespace {

const bool kPreloaded = tovi::test::startAgainWithFailingDisk(TOVI_FAILWRITES, "tst_storagenotice");

// The signed-in user's database, and its journals beside it.
QString userDatabase()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/')
        + CacheStorage::fileNameForEmail(LocalService::demoEmail());
}

} // namespace

class TestStorageNotice : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    ManualClock m_clock;
    QTemporaryDir m_world;
    QString m_switch;
    // The case left the user's database closed: what the queue holds stays for a later run.
    bool m_databaseClosed = false;

    MainForm* form() { return m_harness.mainForm(); }
    TimeManager* timer() { return form()->timeManager(); }

    void failDisk(const QByteArray& error)
    {
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_PREFIX", QFile::encodeName(userDatabase())));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_ERRNO", error));
        QVERIFY(tovi::test::writeFile(m_switch, "on"));
    }
    void mendDisk() { QFile::remove(m_switch); }

    static QString textOf(InfoDialog* dialog)
    {
        QLabel* label = dialog ? dialog->findChild<QLabel*>() : nullptr;
        return label ? label->text() : QString();
    }
    // The window's notice about tracked time and this computer's disk, null while none is shown.
    static InfoDialog* notice()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<InfoDialog*>(widget);
            if (dialog && dialog->isVisible() && textOf(dialog).contains(QLatin1String("on this computer")))
                return dialog;
        }
        return nullptr;
    }
    static QString noticeText() { return textOf(notice()); }

    void startRunning()
    {
        QSettings().setValue(LocalService::demoEmail() + "/agreeToScreenshot", true);
        QVERIFY(waitFor([this] { return form()->currentProjectId() == 11 && Globals::instance().tickets()->count() > 0; }));
        form()->onEnterTicketComments(Globals::instance().tickets()->idAt(0));
        QVERIFY(form()->currentTaskBar()->currentTask());
        form()->startStopTimer();
        QVERIFY(timer()->isRunning());
    }

    void openWindow()
    {
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        timer()->setManualTicks(true);
        timer()->actionQueue()->setRetryDelayMs(50);
    }

    QJsonArray serviceTimers()
    {
        return m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(kPreloaded);
        QVERIFY(m_world.isValid());
        m_switch = m_world.filePath(QStringLiteral("disk-fails"));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_SWITCH", QFile::encodeName(m_switch)));
        QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString()));
        Clock::setInstance(&m_clock);
    }

    void init()
    {
        m_databaseClosed = false;
        QVERIFY(m_harness.reset(true));
    }

    void cleanup()
    {
        mendDisk();
        if (m_harness.mainForm()) {
            if (timer()->isRunning())
                form()->startStopTimer();
            ActionQueue* queue = timer()->actionQueue();
            if (!m_databaseClosed)
                QVERIFY2(waitFor([queue] { return queue->waitingCount() == 0 && !queue->isBusy(); }, 20000),
                         qPrintable(QStringLiteral("%1 actions still owed").arg(queue->waitingCount())));
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && qobject_cast<InfoDialog*>(widget))
                widget->close();
        }
        m_harness.close();
    }

    void cleanupTestCase()
    {
        m_harness.stop();
        Clock::setInstance(nullptr);
    }

    // Once the disk takes writes again, the notice still open says the time is saved: here all
    // the disk refused reached the service meanwhile, and the running interval's next tick is
    // the first write that goes through.
    void noticeSaysSavedOnceWritesWork_data()
    {
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("full disk") << QByteArray("ENOSPC");
        QTest::newRow("read-only disk") << QByteArray("EROFS");
        QTest::newRow("failing disk") << QByteArray("EIO");
    }

    void noticeSaysSavedOnceWritesWork()
    {
        QFETCH(QByteArray, error);
        openWindow();
        failDisk(error);
        startRunning();
        QVERIFY(waitFor([this] { return notice() != nullptr; }));
        const QString said = noticeText();
        ActionQueue* queue = timer()->actionQueue();
        QVERIFY(waitFor([&] { return serviceTimers().size() == 1 && queue->unwrittenCount() == 0 && !queue->isBusy(); }));
        QCOMPARE(noticeText(), said);

        mendDisk();
        m_clock.advance(1000);
        timer()->tick();
        QVERIFY2(waitFor([this] { return noticeText().startsWith("Tracked time is saved on this computer again."); }),
                 qPrintable(noticeText()));
        QVERIFY(WindowHarness::shot(notice(), "storagenotice-saved"));
    }

    // The disk refuses the interval's first rows: the notice names the system's cause. A
    // database that could not be opened at all (made anew on a disk that refuses its first
    // write, it stays closed) names its cause too. Last: a database that stays closed leaves
    // what it held for a later run.
    void noticeNamesCause_data()
    {
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<bool>("fromStart");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("picture");
        QTest::newRow("full disk") << QByteArray("ENOSPC") << false << "the disk is full" << "storagenotice-full";
        QTest::newRow("read-only disk") << QByteArray("EROFS") << false << "the disk or folder is read-only"
                                        << "storagenotice-readonly";
        QTest::newRow("failing disk") << QByteArray("EIO") << false << "the disk reported an error"
                                      << "storagenotice-diskerror";
        QTest::newRow("read-only from the start") << QByteArray("EROFS") << true << "the disk or folder is read-only"
                                                  << "storagenotice-closed-readonly";
        QTest::newRow("full from the start") << QByteArray("ENOSPC") << true << "the disk is full"
                                             << "storagenotice-closed-full";
    }

    void noticeNamesCause()
    {
        QFETCH(QByteArray, error);
        QFETCH(bool, fromStart);
        QFETCH(QString, cause);
        QFETCH(QString, picture);
        if (fromStart) {
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
                QFile::remove(userDatabase() + suffix);
            failDisk(error);
            m_databaseClosed = true;
        }
        openWindow();
        if (fromStart)
            QVERIFY(!CacheStorage::instance().database.isOpen());
        else
            failDisk(error);

        startRunning();
        // The START goes in once the service's clock difference is known.
        QVERIFY(waitFor([this] { return notice() != nullptr; }));
        const QString said = noticeText();
        QVERIFY2(said.startsWith("Tracked time could not be saved on this computer: " + cause + "."), qPrintable(said));
        QVERIFY(!said.contains("is the disk full?"));
        QVERIFY(WindowHarness::shot(notice(), picture));
    }
};

TOVI_TEST_MAIN(TestStorageNotice)
#include "tst_storagenotice.moc"
