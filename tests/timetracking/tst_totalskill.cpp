#include "TestSupport.h"

#include "LocalService.h"
#include "TimerChild.h"

#include "core/CacheStorage.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>

#include <csignal>

// The totals the window's title shows ("Worked today", "Month") across runs of the program that
// end at the worst moments, against the local service: each run of totals_child is the work
// timer and its totals, wired as the main form wires them, ended by a quit or a SIGKILL. Whatever
// the moment, an interval counts once: what the title shows is the service's count plus what the
// queue still holds for it.
class TestTotalsKill : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    const QString m_email = QStringLiteral("totals-kill@tovi.test");

    struct Totals {
        int today = -1;
        int month = -1;
        int serviceToday = -1;
        int serviceMonth = -1;
    };

    static QProcessEnvironment offscreen()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    // A run that reads the totals ("read" at once, "settle" once the queue sent what it holds).
    Totals readTotals(const QString& mode)
    {
        Totals totals;
        TimerChild child(m_service, m_email);
        if (!child.start(mode, offscreen()) || !child.waitFinished(60000))
            return totals;
        for (const QString& line : child.lines()) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() == 3 && parts.at(0) == QLatin1String("TOTAL")) {
                totals.today = parts.at(1).toInt();
                totals.month = parts.at(2).toInt();
            } else if (parts.size() == 3 && parts.at(0) == QLatin1String("SERVICE")) {
                totals.serviceToday = parts.at(1).toInt();
                totals.serviceMonth = parts.at(2).toInt();
            }
        }
        qInfo("%s: title %d s today, %d s this month; the service's part %d s, %d s", qPrintable(mode), totals.today,
              totals.month, totals.serviceToday, totals.serviceMonth);
        return totals;
    }

    // The seconds tracked that the child's last tick named; -1 before its first.
    static int secondsTracked(TimerChild& child)
    {
        const QStringList lines = child.lines();
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (line->startsWith(QLatin1String("TICK ")))
                return line->mid(5).toInt();
        }
        return -1;
    }

    // Tracks a few seconds in a run of its own, with the service not taking the STOP. Waits for
    // a tick that names 3 seconds, not for 3 ticks: a coarse timer fires up to 5 % early, and
    // the first tick then names 0 seconds.
    void trackWithStopBlocked(TimerChild& child)
    {
        QVERIFY(m_service.queueReply("PUT", "/v2/timers/change-dta-end", 503, QJsonObject{{"message", "busy"}}, {}, 0,
                                     -1));
        QVERIFY(child.start(QStringLiteral("track"), offscreen()));
        QVERIFY(tovi::test::waitFor([&] { return secondsTracked(child) >= 3; }, 30000));
        QVERIFY(tovi::test::waitFor([this] { return TimerChild::serviceTimers(m_service).size() == 1; }, 20000));
    }

    int serviceSeconds()
    {
        const QJsonArray timers = TimerChild::serviceTimers(m_service);
        return timers.size() == 1 ? timers.at(0).toObject().value("spent_sec").toInt() : -1;
    }

private slots:
    void initTestCase() { QVERIFY2(m_service.start(), qPrintable(m_service.errorString())); }
    void cleanupTestCase() { m_service.stop(); }

    void init()
    {
        QVERIFY(m_service.reset());
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QFile::remove(folder + QLatin1Char('/') + CacheStorage::fileNameForEmail(m_email));
    }

    // The STOP the service did not take is delivered by the next run, which is killed before it
    // stores its totals: the run after it counts the interval once, and so does one after a
    // clean end.
    void stopDeliveredThenKilled()
    {
        {
            TimerChild track(m_service, m_email);
            trackWithStopBlocked(track);
            if (QTest::currentTestFailed())
                return;
            track.process().write("QUIT\n");
            QVERIFY(track.waitFinished(30000));
            QCOMPARE(track.process().exitCode(), 0);
        }
        QCOMPARE(serviceSeconds(), 0);
        QVERIFY(m_service.clearReplies());

        TimerChild deliver(m_service, m_email);
        QVERIFY(deliver.start(QStringLiteral("deliver"), offscreen()));
        QVERIFY(tovi::test::waitFor([&] { return deliver.hasLine(QStringLiteral("DELIVERED")); }, 30000));
        QCOMPARE(::kill(pid_t(deliver.pid()), SIGKILL), 0);
        QVERIFY(deliver.waitFinished(10000));
        const int tracked = serviceSeconds();
        QVERIFY2(tracked >= 3, qPrintable(QString::number(tracked)));

        for (int run = 0; run < 2; ++run) {
            const Totals totals = readTotals(QStringLiteral("read"));
            QVERIFY(totals.serviceToday >= tracked);
            QCOMPARE(totals.today, totals.serviceToday);
            QCOMPARE(totals.month, totals.serviceMonth);
        }
    }

    // Killed while tracking: the next run closes the interval at its last tick and counts it
    // while the service does not take its STOP, as much as the service counts once it has it.
    void killedWhileTracking()
    {
        {
            TimerChild track(m_service, m_email);
            trackWithStopBlocked(track);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(::kill(pid_t(track.pid()), SIGKILL), 0);
            QVERIFY(track.waitFinished(10000));
        }
        const Totals waiting = readTotals(QStringLiteral("read"));
        QCOMPARE(serviceSeconds(), 0);
        QVERIFY(waiting.serviceToday >= 0);
        QVERIFY2(waiting.today >= waiting.serviceToday + 2, "the interval the queue holds is not counted");

        QVERIFY(m_service.clearReplies());
        const Totals settled = readTotals(QStringLiteral("settle"));
        QVERIFY(serviceSeconds() >= 2);
        QCOMPARE(settled.today, settled.serviceToday);
        QCOMPARE(settled.month, settled.serviceMonth);
        QCOMPARE(waiting.today, settled.serviceToday);
        QCOMPARE(waiting.month, settled.serviceMonth);
    }
};

TOVI_TEST_MAIN(TestTotalsKill)
#include "tst_totalskill.moc"
