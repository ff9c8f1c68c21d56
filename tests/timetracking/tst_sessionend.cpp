#include "TestSupport.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "TimerChild.h"

#include <QJsonObject>

#include <csignal>

// Paid time survives the ways a tracking process ends without the user's stop: a kill leaves
// the interval open and the next start stops it where it was last seen ticking; a terminating
// session stops it the normal way before the process goes. Each case ends with exactly one
// timer on the service, started when tracking started and ended at the last tick.
namespace {

QString text(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

class TestSessionEnd : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    int m_run = 0;

    // A user database of its own for every case.
    QString nextEmail() { return QStringLiteral("session-%1@tovi.test").arg(++m_run); }

    // The one timer, its end at the last tick the child printed or the one after (a kill can
    // land between a tick's write and its line).
    void verifyOneTimerEndingAt(const QDateTime& lastTick)
    {
        const QJsonArray timers = TimerChild::serviceTimers(m_service);
        QCOMPARE(timers.size(), 1);
        const QString end = timers.at(0).toObject().value("dta_end").toString();
        QVERIFY2(end == text(lastTick) || end == text(lastTick.addSecs(1)),
                 qPrintable(QStringLiteral("end %1, last tick %2").arg(end, text(lastTick))));
        QVERIFY(timers.at(0).toObject().value("dta_start").toString() < end);
        QCOMPARE(m_service.requests("/v2/timers/change-dta-end").size(), 1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_signedIn.start(5000), qPrintable(m_signedIn.errorString()));
    }

    void cleanupTestCase() { m_signedIn.stop(); }

    void init() { QVERIFY(m_signedIn.reset()); }

    // SIGKILL while tracking: nothing of the process runs, the next start writes the STOP at
    // the last tick, whether or not the service had answered the START.
    void killedTrackingStopsAtItsLastTick_data()
    {
        QTest::addColumn<bool>("startAnswered");
        QTest::newRow("START answered") << true;
        QTest::newRow("START still in flight") << false;
    }

    void killedTrackingStopsAtItsLastTick()
    {
        QFETCH(bool, startAnswered);
        const QString email = nextEmail();
        if (!startAnswered)
            QVERIFY(m_service.queueReply("POST", "/v2/timers", 503, QJsonObject(), {}, 30000));

        TimerChild child(m_service, email);
        QVERIFY(child.start("track"));
        QVERIFY(tovi::test::waitFor([&] {
            return child.ticks() >= 3 && (!startAnswered || TimerChild::serviceTimers(m_service).size() == 1);
        }, 20000));
        if (!startAnswered)
            QCOMPARE(m_service.requests("/v2/timers").size(), 1);
        ::kill(pid_t(child.pid()), SIGKILL);
        QVERIFY(child.waitFinished(5000));
        QCOMPARE(child.process().exitStatus(), QProcess::CrashExit);
        const QDateTime lastTick = child.lastTick();
        QVERIFY(lastTick.isValid());
        QVERIFY(m_service.clearReplies());

        int closed = -1;
        QVERIFY(TimerChild::resume(m_service, email, &closed));
        QCOMPARE(closed, 1);
        verifyOneTimerEndingAt(lastTick);
    }

    // SIGTERM, SIGHUP or SIGINT while tracking: the process stops the interval and ends of its
    // own accord; the next start has nothing left to close.
    void endingSessionStopsTracking_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
        // The session manager's quit reaches the program as the application quitting.
        QTest::newRow("application quit") << 0;
    }

    void endingSessionStopsTracking()
    {
        QFETCH(int, signalNumber);
        const QString email = nextEmail();
        TimerChild child(m_service, email);
        QVERIFY(child.start("track"));
        QVERIFY(tovi::test::waitFor([&] {
            return child.ticks() >= 2 && TimerChild::serviceTimers(m_service).size() == 1;
        }, 20000));

        if (signalNumber != 0)
            ::kill(pid_t(child.pid()), signalNumber);
        else
            child.process().write("QUIT\n");
        QVERIFY(child.waitFinished(5000));
        QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process().exitCode(), 0);
        QVERIFY(child.hasLine("EXIT 0"));
        const QDateTime lastTick = child.lastTick();

        int closed = -1;
        QVERIFY(TimerChild::resume(m_service, email, &closed));
        QCOMPARE(closed, 0);
        verifyOneTimerEndingAt(lastTick);
    }
};

TOVI_TEST_MAIN(TestSessionEnd)
#include "tst_sessionend.moc"
