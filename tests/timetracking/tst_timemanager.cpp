#include "TestSupport.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/BaseAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "platform/PlatformHelpers.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/Clock.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/Task.h"
#include "timetracking/TimeManager.h"
#include "timetracking/TimeSpent.h"
#include "timetracking/TimerRestartNotice.h"
#include "widgets/InfoDialog.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <memory>

// Runs twice: under Xvfb, where screenshots are real grabs, and offscreen, where no window
// covers the desktop, every grab fails and nothing may be queued for it.

namespace {

// In a table of service differences: the service cannot be asked.
constexpr int kUnreachable = INT_MIN;

QDateTime at(int hour, int minute, int second = 0, int day = 5)
{
    return QDateTime(QDate(2026, 1, day), QTime(hour, minute, second), Qt::UTC);
}

QString text(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool grabsWork()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

} // namespace

class TestTimeManager : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    ManualClock m_clock;
    std::unique_ptr<Task> m_task;

    std::unique_ptr<TimeManager> make()
    {
        auto manager = std::make_unique<TimeManager>();
        manager->setManualTicks(true);
        manager->actionQueue()->setRetryDelayMs(100);
        manager->setCurrentTask(m_task.get());
        return manager;
    }

    // One second of the test's clock, then the tick.
    void second(TimeManager& manager, bool keys = false, bool mouse = false, qint64 ms = 1000)
    {
        m_clock.advance(ms);
        if (keys)
            KeyMouseEventsTracker::instance()->countKeyEvent();
        if (mouse)
            KeyMouseEventsTracker::instance()->countMouseEvent();
        manager.tick();
    }

    void seconds(TimeManager& manager, int count)
    {
        for (int i = 0; i < count; ++i)
            second(manager);
    }

    bool waitSent(TimeManager& manager)
    {
        QSignalSpy empty(manager.actionQueue(), &ActionQueue::queueEmpty);
        return tovi::test::waitFor([&] { return empty.count() > 0; });
    }

    // The timer requests the service received: "START <start>", "ACT <timer> <dta> <k>/<m>",
    // "SHOT <timer> <dta>", "STOP <timer> <end>", "NOTE <timer> <note>".
    QStringList sent()
    {
        static const QRegularExpression dta(QStringLiteral("name=\"dta\"\\r\\n\\r\\n([0-9: -]{19})"));
        QStringList out;
        for (const QJsonValue& value : m_service.requests()) {
            const QJsonObject request = value.toObject();
            const QString path = request.value("path").toString();
            const QJsonObject query = request.value("query").toObject();
            const QJsonObject json = request.value("json").toObject();
            if (path == "/v2/timers" && request.value("method").toString() == "POST")
                out << "START " + json.value("dta_start").toString();
            else if (path == "/v2/timers-activity-input/create")
                out << QStringLiteral("ACT %1 %2 %3/%4")
                           .arg(query.value("id_timer").toString(), json.value("dta").toString())
                           .arg(json.value("keyboard").toInt())
                           .arg(json.value("mouse").toInt());
            else if (path == "/v2/timers-screens/create")
                out << "SHOT " + query.value("id_timer").toString() + " "
                        + dta.match(request.value("body").toString()).captured(1);
            else if (path == "/v2/timers/change-dta-end")
                out << "STOP " + query.value("id").toString() + " " + json.value("dta_end").toString();
            else if (path.startsWith("/v2/timers/") && request.value("method").toString() == "PUT")
                out << "NOTE " + path.mid(11) + " " + json.value("note").toString();
        }
        return out;
    }

    // The timer id the service gave the n-th START it took.
    QString timerId(int n = 0)
    {
        const QStringList rows = sent();
        int starts = -1;
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).startsWith("START") && ++starts == n) {
                for (int j = i + 1; j < rows.size() && !rows.at(j).startsWith("START"); ++j)
                    return rows.at(j).section(' ', 1, 1);
            }
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        Clock::setInstance(&m_clock);
        // The tests read every request the service received: one answered after a short time-out
        // would be sent again and read twice. A busy machine can hold the service for seconds.
        QVERIFY2(m_signedIn.start(30000), qPrintable(m_signedIn.errorString()));
        Globals::instance().options()->user()->setEmail(QStringLiteral("timer@tovi.test"));
        CacheStorage::instance().init();
        QVERIFY(CacheStorage::instance().database.isOpen());
    }

    void cleanupTestCase()
    {
        Clock::setInstance(nullptr);
        CacheStorage::instance().close();
        m_signedIn.stop();
    }

    void init()
    {
        QVERIFY(m_signedIn.reset(QString()));
        Options* options = Globals::instance().options();
        options->setScreensInterval(120);
        options->setScreensQuality(240);
        QSettings().remove(QStringLiteral("TimeManager"));
        m_clock.setWall(at(9, 0));
        m_task = std::make_unique<Task>(11, -1, QStringLiteral("writing"), nullptr); // a demo project
        Globals::instance().actionQueueItems().clear();
        ActionsTable table;
        QSqlQuery query(CacheStorage::instance().database);
        QVERIFY(query.exec("DELETE FROM actions"));
        QVERIFY(query.exec("DELETE FROM failed_actions"));
        KeyMouseEventsTracker::instance()->resetSecondCounters();
    }

    void cleanup()
    {
        for (int kind : {AccessibilityPermission, ScreenCapturePermission})
            setPermissionAnswerForTesting(kind, -1);
        // A test may end with its timer's last requests still on their way.
        QVERIFY(tovi::test::waitRequestsEnded());
    }

    // Seven minutes of work with screenshots every 120 s: one activity record a minute, the
    // screenshots at 120, 240 and 360 s (or none when the grab fails), then the STOP, in this
    // order and all with the timer's id.
    void trackedMinutes()
    {
        auto manager = make();
        QSignalSpy grabbed(manager.get(), &TimeManager::screenshotGrabbed);
        QSignalSpy updated(manager.get(), &TimeManager::timerUpdated);
        QSignalSpy delivered(manager.get(), &TimeManager::intervalDelivered);
        QSignalSpy sentToServer(manager.get(), &TimeManager::timersSentToServer);
        QVERIFY(manager->startTimer(0, at(9, 0)));
        QVERIFY(Globals::instance().isTimerStarted());
        seconds(*manager, 420);
        QCOMPARE(manager->elapsedSeconds(), 420);
        QCOMPARE(updated.count(), 420);
        QCOMPARE(updated.last().at(0).toInt(), 420);
        manager->stopTimer();
        QVERIFY(!Globals::instance().isTimerStarted());
        QCOMPARE(manager->stopTime(), at(9, 7));
        QVERIFY(waitSent(*manager));
        QVERIFY(tovi::test::waitFor([&] { return sentToServer.count() > 0; }));

        const QString id = timerId();
        QVERIFY(!id.isEmpty());
        QStringList expected{"START 2026-01-05 09:00:00"};
        for (int minute = 1; minute <= 7; ++minute) {
            expected << QStringLiteral("ACT %1 %2 0/0").arg(id, text(at(9, minute)));
            if (minute % 2 == 0 && grabsWork())
                expected << QStringLiteral("SHOT %1 %2").arg(id, text(at(9, minute)));
        }
        expected << "STOP " + id + " 2026-01-05 09:07:00";
        QCOMPARE(sent().join('\n'), expected.join('\n'));
        QCOMPARE(grabbed.count(), grabsWork() ? 3 : 0);
        QCOMPARE(delivered.count(), 1);
        QCOMPARE(delivered.first().at(0).toDateTime(), at(9, 0));
        QCOMPARE(delivered.first().at(1).toDateTime(), at(9, 7));
    }

    // A stop without a time ends the interval at the moment of stopping, to the millisecond, not
    // at the last tick's whole seconds: ticks come a little early or late, and a stop falls
    // between them. The service gets that moment's second.
    void stopAtTheMoment_data()
    {
        QTest::addColumn<int>("tickMs");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("afterMs");
        QTest::newRow("between two ticks") << 1000 << 5 << 700;
        QTest::newRow("ticks a little early") << 990 << 5 << 985;
        QTest::newRow("before the first tick") << 1000 << 0 << 900;
    }

    void stopAtTheMoment()
    {
        QFETCH(int, tickMs);
        QFETCH(int, ticks);
        QFETCH(int, afterMs);
        Globals::instance().options()->setScreensInterval(0);
        auto manager = make();
        QSignalSpy stopped(manager.get(), &TimeManager::timerStopped);
        QVERIFY(manager->startTimer(0, at(9, 0)));
        for (int i = 0; i < ticks; ++i)
            second(*manager, false, false, tickMs);
        m_clock.advance(afterMs);
        const QDateTime moment = at(9, 0).addMSecs(qint64(tickMs) * ticks + afterMs);

        manager->stopTimer();
        QCOMPARE(manager->stopTime(), moment);
        QCOMPARE(stopped.first().at(0).toDateTime(), moment);
        QVERIFY(waitSent(*manager));
        QCOMPARE(sent().last(), "STOP " + timerId() + " " + text(moment));
    }

    // A new screenshot interval counts on from the current position; 0 or less takes none.
    void screenshotIntervals_data()
    {
        QTest::addColumn<int>("changeTo");
        QTest::addColumn<int>("backTo");
        QTest::addColumn<QStringList>("shots");
        QTest::newRow("60 then 120 at 130 s") << 120 << 120 << QStringList{"09:01:00", "09:02:00", "09:04:00"};
        QTest::newRow("0") << 0 << 0 << QStringList{"09:01:00", "09:02:00"};
        QTest::newRow("negative") << -5 << -5 << QStringList{"09:01:00", "09:02:00"};
        // The slots missed while screenshots were off are not made up in a burst.
        QTest::newRow("off at 130 s, 60 again at 260 s")
            << 0 << 60 << QStringList{"09:01:00", "09:02:00", "09:05:00", "09:06:00"};
    }

    void screenshotIntervals()
    {
        if (!grabsWork())
            QSKIP("needs real grabs");
        QFETCH(int, changeTo);
        QFETCH(int, backTo);
        QFETCH(QStringList, shots);
        Globals::instance().options()->setScreensInterval(60);
        auto manager = make();
        manager->startTimer(0, at(9, 0));
        seconds(*manager, 130);
        Globals::instance().options()->setScreensInterval(changeTo);
        seconds(*manager, 130);
        if (backTo != changeTo) {
            Globals::instance().options()->setScreensInterval(backTo);
            seconds(*manager, 130);
        }
        manager->stopTimer();
        QVERIFY(waitSent(*manager));
        QStringList taken;
        for (const QString& row : sent())
            if (row.startsWith("SHOT"))
                taken << row.section(' ', 3, 3);
        QCOMPARE(taken, shots);
    }

    // Five minutes without input: one idleTimeout carrying the time of the last input, the next
    // five minutes later.
    void idle()
    {
        Globals::instance().options()->setScreensInterval(0);
        auto manager = make();
        QSignalSpy idle(manager.get(), &TimeManager::idleTimeout);
        manager->startTimer(0, at(9, 0));
        seconds(*manager, 9);
        second(*manager, true); // last input at 09:00:10
        seconds(*manager, 300);
        QCOMPARE(idle.count(), 0);
        second(*manager);
        QCOMPARE(idle.count(), 1);
        QCOMPARE(idle.first().at(0).toDateTime(), at(9, 0, 10));
        seconds(*manager, 300);
        QCOMPARE(idle.count(), 1);
        second(*manager);
        QCOMPARE(idle.count(), 2);
    }

    // Eight hours in one interval: overworkTimeout on every tick from then on, instead of
    // timerUpdated.
    void overwork()
    {
        Globals::instance().options()->setScreensInterval(0);
        auto manager = make();
        QSignalSpy overwork(manager.get(), &TimeManager::overworkTimeout);
        QSignalSpy updated(manager.get(), &TimeManager::timerUpdated);
        manager->startTimer(0, at(9, 0));
        for (int i = 0; i < 8 * 3600; ++i)
            second(*manager, i % 7 == 0);
        QCOMPARE(overwork.count(), 0);
        QCOMPARE(updated.count(), 8 * 3600);
        second(*manager);
        second(*manager);
        QCOMPARE(overwork.count(), 2);
        QCOMPARE(updated.count(), 8 * 3600);
        QCOMPARE(manager->actionQueue()->table()->count(), 1 + 8 * 60);
    }

    // An interval running over midnight is stopped at 23:59:59 of its day and a new one starts
    // at 00:00:00 with the seconds since midnight.
    void midnightSplit()
    {
        Globals::instance().options()->setScreensInterval(0);
        m_clock.setWall(at(23, 59, 50));
        auto manager = make();
        QSignalSpy stopped(manager.get(), &TimeManager::timerStopped);
        QSignalSpy started(manager.get(), &TimeManager::timerStarted);
        manager->startTimer(0, at(23, 59, 50));
        seconds(*manager, 9);
        QCOMPARE(stopped.count(), 0);
        second(*manager); // tracked 00:00:00 of the next day
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(stopped.first().at(0).toDateTime(), at(23, 59, 59));
        QCOMPARE(started.count(), 2);
        QCOMPARE(started.last().at(0).toDateTime(), at(0, 0, 0, 6));
        QVERIFY(manager->isRunning());
        seconds(*manager, 70);
        QCOMPARE(manager->elapsedSeconds(), 70);
        manager->stopTimer();
        QVERIFY(waitSent(*manager));
        const QString first = timerId(0);
        const QString second = timerId(1);
        QCOMPARE(sent(), (QStringList{"START 2026-01-05 23:59:50", "STOP " + first + " 2026-01-05 23:59:59",
                                      "START 2026-01-06 00:00:00", "ACT " + second + " 2026-01-06 00:01:00 0/0",
                                      "STOP " + second + " 2026-01-06 00:01:10"}));
    }

    // A sleep moves wall and boot time while tracked time stands: detected, and the tick counts
    // nothing. A change of the system clock moves only wall time: not a suspend.
    void suspendOrWallJump_data()
    {
        QTest::addColumn<qint64>("sleepMs");
        QTest::addColumn<qint64>("jumpMs");
        QTest::addColumn<qint64>("tickMs");
        QTest::addColumn<bool>("suspend");
        QTest::newRow("sleep 15 s, tick 5 s later") << qint64(15000) << qint64(0) << qint64(5000) << true;
        QTest::newRow("sleep 2 h") << qint64(7200000) << qint64(0) << qint64(1000) << true;
        QTest::newRow("clock set 20 s on") << qint64(0) << qint64(20000) << qint64(1000) << false;
        QTest::newRow("clock set 17.5 s on, tick 2.5 s late") << qint64(0) << qint64(17500) << qint64(2500) << false;
        QTest::newRow("clock set back") << qint64(0) << qint64(-3600000) << qint64(1000) << false;
    }

    void suspendOrWallJump()
    {
        QFETCH(qint64, sleepMs);
        QFETCH(qint64, jumpMs);
        QFETCH(qint64, tickMs);
        QFETCH(bool, suspend);
        Globals::instance().options()->setScreensInterval(0);
        auto manager = make();
        QSignalSpy detected(manager.get(), &TimeManager::suspendDetected);
        QSignalSpy updated(manager.get(), &TimeManager::timerUpdated);
        manager->startTimer(0, at(9, 0));
        seconds(*manager, 30);
        m_clock.suspend(sleepMs);
        m_clock.jumpWall(jumpMs);
        second(*manager, false, false, tickMs);
        QCOMPARE(detected.count(), suspend ? 1 : 0);
        if (suspend) {
            // Tracked time went to sleep with the previous tick.
            QCOMPARE(detected.first().at(0).toDateTime(), at(9, 0, 30));
            QCOMPARE(updated.count(), 30);
        } else {
            QCOMPARE(updated.count(), 31);
        }
        QCOMPARE(manager->elapsedSeconds(), 30 + int(tickMs / 1000));
    }

    // Last stop 12:00:00: a start up to 10 s before it moves to 12:00:01, further back it is
    // refused and nothing claims a running timer.
    void startWindow_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QDateTime>("effective");
        QTest::newRow("5 s before") << at(11, 59, 55) << true << at(12, 0, 1);
        QTest::newRow("10 s before") << at(11, 59, 50) << true << at(12, 0, 1);
        QTest::newRow("at the stop") << at(12, 0, 0) << true << at(12, 0, 1);
        QTest::newRow("11 s before") << at(11, 59, 49) << false << QDateTime();
        QTest::newRow("after") << at(12, 0, 5) << true << at(12, 0, 5);
    }

    void startWindow()
    {
        QFETCH(QDateTime, start);
        QFETCH(bool, accepted);
        QFETCH(QDateTime, effective);
        Globals::instance().options()->setScreensInterval(0);
        auto manager = make();
        QSignalSpy incorrect(manager.get(), &TimeManager::incorrectStartTime);
        manager->startTimer(0, at(11, 0));
        seconds(*manager, 5);
        manager->stopTimer(at(12, 0));
        QCOMPARE(manager->startTimer(0, start), accepted);
        QCOMPARE(manager->isRunning(), accepted);
        QCOMPARE(Globals::instance().isTimerStarted(), accepted);
        if (accepted) {
            QCOMPARE(manager->startTime(), effective);
            QCOMPARE(incorrect.count(), 0);
        } else {
            QCOMPARE(incorrect.count(), 1);
            QCOMPARE(incorrect.first().at(0).toDateTime(), start);
            QCOMPARE(incorrect.first().at(1).toDateTime(), at(12, 0));
        }
    }

    // A start while running changes nothing and answers with the old start.
    void startWhileRunning()
    {
        auto manager = make();
        QSignalSpy started(manager.get(), &TimeManager::timerStarted);
        manager->startTimer(0, at(9, 0));
        seconds(*manager, 3);
        QVERIFY(manager->startTimer(0, at(10, 0)));
        QCOMPARE(started.count(), 2);
        QCOMPARE(started.last().at(0).toDateTime(), at(9, 0));
        QCOMPARE(manager->elapsedSeconds(), 3);
    }

    // The service's clock is 30 s ahead: the START is written with local start + 30 s. The
    // difference is remembered for the next run.
    void serverTimeDifference()
    {
        QVERIFY(m_service.setClockOffset(30));
        auto manager = make();
        QSignalSpy updated(manager.get(), &TimeManager::startTimeUpdated);
        QVERIFY(manager->startTimer());
        QCOMPARE(manager->startTime(), at(9, 0));
        QVERIFY(tovi::test::waitFor([&] { return updated.count() == 1; }));
        const int diff = manager->timeDifference();
        // The service's date is in whole seconds, and read a moment after it was written.
        QVERIFY2(diff >= 28 && diff <= 30, qPrintable(QString::number(diff)));
        QCOMPARE(updated.first().at(0).toDateTime(), at(9, 0).addSecs(diff));
        seconds(*manager, 2);
        manager->stopTimer();
        QVERIFY(waitSent(*manager));
        QCOMPARE(sent().first(), "START " + text(at(9, 0).addSecs(diff)));
        manager.reset();
        QCOMPARE(QSettings().value("TimeManager/timeDiff").toInt(), diff);
    }

    // The service's word on its clock that comes after the interval was dated (another request's
    // answer; its whole-second date makes the difference flip by a second) is for the next start:
    // the interval's start and stop still read on this computer's clock as they happened.
    void laterDifferenceLeavesTheIntervalsTimes()
    {
        QVERIFY(m_service.setClockOffset(30));
        auto manager = make();
        QSignalSpy updated(manager.get(), &TimeManager::startTimeUpdated);
        QVERIFY(manager->startTimer());
        QVERIFY(tovi::test::waitFor([&] { return updated.count() == 1; }));
        const int diff = manager->timeDifference();
        QVERIFY(m_service.setClockOffset(-60));
        manager->updateServerTimeDifference();
        QVERIFY(tovi::test::waitFor([&] { return manager->timeDifference() < 0; }));
        seconds(*manager, 5);
        manager->stopTimer();
        QCOMPARE(manager->stopTime(), at(9, 0, 5).addSecs(diff));
        QCOMPARE(manager->onThisClock(manager->startTime()), at(9, 0));
        QCOMPARE(manager->onThisClock(manager->stopTime()), at(9, 0, 5));
    }

    // With the service 30 s ahead, a start right after a stop is compared with the stop in the
    // service's time: not refused as 30 s before it, but moved a second after it.
    void restartWithServerAhead()
    {
        QVERIFY(m_service.setClockOffset(30));
        QSettings().setValue("TimeManager/timeDiff", 30);
        auto manager = make();
        QSignalSpy updated(manager.get(), &TimeManager::startTimeUpdated);
        QVERIFY(manager->startTimer());
        QVERIFY(tovi::test::waitFor([&] { return updated.count() == 1; }));
        const int diff = manager->timeDifference();
        seconds(*manager, 5);
        manager->stopTimer();
        QCOMPARE(manager->stopTime(), at(9, 0, 5).addSecs(diff));
        QVERIFY(manager->startTimer());
        QVERIFY(tovi::test::waitFor([&] { return updated.count() == 2; }));
        QCOMPARE(updated.last().at(0).toDateTime(), manager->stopTime().addSecs(1));
    }

    // Three intervals of 5 s, 5 s apart, while clocks are set: ours by `correction` seconds
    // after the first interval, and the service's difference (its clock minus ours, or none
    // when it cannot be asked) as given at each start. A start is placed by the difference the
    // service gives at that start, never refused on an older one, and a correct clock is never
    // called wrong.
    void clockCorrected_data()
    {
        QTest::addColumn<QList<int>>("differences");
        QTest::addColumn<int>("correction");
        QTest::addColumn<QList<QDateTime>>("starts");
        QTest::newRow("ours 300 s fast, then set right")
            << QList<int>{-300, 0, 0} << -300 << QList<QDateTime>{at(8, 55, 0), at(8, 55, 10), at(8, 55, 20)};
        QTest::newRow("ours 30 s fast, then set right")
            << QList<int>{-30, 0, 0} << -30 << QList<QDateTime>{at(8, 59, 30), at(8, 59, 40), at(8, 59, 50)};
        QTest::newRow("the service's 2 h ahead, then set right")
            << QList<int>{7200, 0, 0} << 0 << QList<QDateTime>{at(11, 0, 0), at(9, 0, 10), at(9, 0, 20)};
        // Without the service's word, after the last stop: no overlap, no refusal.
        QTest::newRow("ours set right while the service cannot be asked")
            << QList<int>{-300, kUnreachable, kUnreachable} << -300
            << QList<QDateTime>{at(8, 55, 0), at(8, 55, 6), at(8, 55, 12)};
    }

    void clockCorrected()
    {
        QFETCH(QList<int>, differences);
        QFETCH(int, correction);
        QFETCH(QList<QDateTime>, starts);
        Globals::instance().options()->setScreensInterval(0);
        auto manager = make();
        QSignalSpy incorrect(manager.get(), &TimeManager::incorrectStartTime);
        QSignalSpy updated(manager.get(), &TimeManager::startTimeUpdated);
        for (int i = 0; i < differences.size(); ++i) {
            if (differences.at(i) == kUnreachable)
                QVERIFY(m_service.queueReply("GET", "/v2/users/profile", 500, QJsonObject{{"message", "down"}}));
            else
                QVERIFY(m_service.setClockOffset(differences.at(i)));
            if (i == 1)
                m_clock.jumpWall(qint64(correction) * 1000);
            QVERIFY2(manager->startTimer(), qPrintable(QString::number(i)));
            QVERIFY(tovi::test::waitFor([&] { return updated.count() == i + 1; }));
            seconds(*manager, 5);
            manager->stopTimer();
            m_clock.advance(5000);
        }
        QVERIFY(waitSent(*manager));

        QCOMPARE(incorrect.count(), 0);
        QList<QDateTime> written;
        for (const QString& row : sent()) {
            if (row.startsWith("START ")) {
                QDateTime start = QDateTime::fromString(row.mid(6), "yyyy-MM-dd HH:mm:ss");
                start.setTimeSpec(Qt::UTC);
                written << start;
            }
        }
        QCOMPARE(written.size(), starts.size());
        for (int i = 0; i < starts.size(); ++i) {
            // The service's date is in whole seconds, and read a moment after it was written.
            const qint64 off = qAbs(written.at(i).secsTo(starts.at(i)));
            QVERIFY2(off <= 2, qPrintable(QStringLiteral("interval %1 started at %2, not %3")
                                              .arg(i + 1)
                                              .arg(text(written.at(i)), text(starts.at(i)))));
        }
    }

    // Stopped before the difference came: the interval is kept, written with the last known
    // difference; the late reply changes nothing.
    void stopBeforeDifference()
    {
        QSettings().setValue("TimeManager/timeDiff", 7);
        QVERIFY(m_service.queueReply("GET", "/v2/users/profile", 200, QJsonObject{}, {}, 1500));
        auto manager = make();
        QSignalSpy stopped(manager.get(), &TimeManager::timerStopped);
        QVERIFY(manager->startTimer());
        seconds(*manager, 5);
        manager->stopTimer();
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(stopped.first().at(0).toDateTime(), at(9, 0, 12));
        QVERIFY(waitSent(*manager));
        QTest::qWait(1800);
        const QString id = timerId();
        QCOMPARE(sent().join(QLatin1Char('\n')), QStringList({"START 2026-01-05 09:00:07", "STOP " + id + " 2026-01-05 09:00:12"}).join(QLatin1Char('\n')));
    }

    // The service refuses the running interval's start (a project the user may no longer track
    // on): the clock stops at once, before the user works on, the interval is told lost, and
    // nothing more of it is sent.
    void refusedStartStopsTheClock()
    {
        Globals::instance().options()->setScreensInterval(0);
        QVERIFY(m_service.queueReply("POST", "/v2/timers", 403,
                                     QJsonObject{{"name", "Forbidden"},
                                                 {"message", "You are not a member of this project."},
                                                 {"code", 5}}));
        auto manager = make();
        QSignalSpy refused(manager.get(), &TimeManager::startRefused);
        QSignalSpy stopped(manager.get(), &TimeManager::timerStopped);
        QSignalSpy lost(manager.get(), &TimeManager::intervalLost);
        manager->startTimer(0, at(9, 0));
        seconds(*manager, 2);
        QVERIFY(tovi::test::waitFor([&] { return refused.count() > 0; }));
        QVERIFY(!manager->isRunning());
        QVERIFY(!Globals::instance().isTimerStarted());
        QCOMPARE(refused.first().at(0).toInt(), 403);
        QCOMPARE(refused.first().at(1).toString(), "Forbidden: You are not a member of this project.");
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(lost.first().at(0).toDateTime(), at(9, 0));
        QCOMPARE(lost.first().at(1).toDateTime(), manager->stopTime());
        const int elapsed = manager->elapsedSeconds();
        seconds(*manager, 70);
        QCOMPARE(manager->elapsedSeconds(), elapsed);
        manager->stopTimer();
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(manager->actionQueue()->table()->count(), 0);
        QCOMPARE(sent(), QStringList{"START 2026-01-05 09:00:00"});
    }

    // Someone ends the running timer on the service 30 s in: at the next record the service
    // refuses, the clock stops at that end and the user hears so; the end stays the service's.
    void timerEndedOnService()
    {
        Globals::instance().options()->setScreensInterval(0);
        auto manager = make();
        QSignalSpy ended(manager.get(), &TimeManager::trackingEndedOnService);
        manager->startTimer(0, at(9, 0));
        seconds(*manager, 45);
        QJsonArray timers;
        QVERIFY(tovi::test::waitFor([&] {
            timers = m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
            return timers.size() == 1;
        }));
        const QString serviceId = QString::number(timers.at(0).toObject().value("id").toInt());
        QCOMPARE(m_service.apiCall("PUT", "/timers/change-dta-end?id=" + serviceId,
                                   QJsonDocument(QJsonObject{{"dta_end", "2026-01-05 09:00:30"}})),
                 200);
        // The minute's record is refused.
        seconds(*manager, 15);
        QVERIFY(tovi::test::waitFor([&] { return ended.count() > 0; }));
        QVERIFY(!manager->isRunning());
        QCOMPARE(manager->stopTime(), at(9, 0, 30));
        QCOMPARE(ended.first().at(1).toBool(), true);
        QCOMPARE(ended.first().at(0).toDateTime().toUTC(), at(9, 0, 30));
        // The STOP may have gone within the turn of the event loop that told the end: what is
        // waited for is an empty, idle queue, which stays.
        ActionQueue* queue = manager->actionQueue();
        QVERIFY(tovi::test::waitFor([queue] { return queue->table()->count() == 0 && !queue->isBusy(); }));
        QCOMPARE(ended.count(), 1);
        const QJsonObject after = m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray().at(0).toObject();
        QCOMPARE(after.value("dta_end").toString(), "2026-01-05 09:00:30");
    }

    // The running timer is deleted on the service (as its web pages do) 20 s in: the minute's
    // record is refused, tracking goes on with a new timer at once and the window says so; the
    // deleted timer's STOP is refused too, and its time leaves "Worked today", which then counts
    // only the new timer's, as the service does.
    void timerDeletedOnService()
    {
        Globals::instance().options()->setScreensInterval(0);
        auto manager = make();
        TimeSpent spent;
        for (const auto& link : {
                 connect(manager.get(), &TimeManager::timerStarted, &spent, &TimeSpent::onTimerStarted),
                 connect(manager.get(), &TimeManager::startTimeUpdated, &spent, &TimeSpent::onStartTimeUpdated),
                 connect(manager.get(), &TimeManager::timerStopped, &spent, &TimeSpent::onTimerStopped),
                 connect(manager.get(), &TimeManager::timerUpdated, &spent, &TimeSpent::updateElapsedTime),
                 connect(manager.get(), &TimeManager::intervalDelivered, &spent, &TimeSpent::onIntervalDelivered),
                 connect(manager.get(), &TimeManager::intervalLost, &spent, &TimeSpent::onIntervalLost)})
            QVERIFY(link);
        QWidget window;
        auto* notice = new TimerRestartNotice(manager.get(), &window);
        QSignalSpy restarted(manager.get(), &TimeManager::trackingRestarted);
        manager->startTimer(0, at(9, 0));
        seconds(*manager, 20);
        QJsonArray timers;
        QVERIFY(tovi::test::waitFor([&] {
            timers = m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
            return timers.size() == 1;
        }));
        const int deleted = timers.at(0).toObject().value("id").toInt();
        QCOMPARE(m_service.apiCall("DELETE", QStringLiteral("/timers/%1").arg(deleted)), 200);

        seconds(*manager, 40);
        QVERIFY(tovi::test::waitFor([&] { return restarted.count() == 1; }));
        QVERIFY(manager->isRunning());
        QCOMPARE(restarted.first().at(0).toDateTime(), at(9, 0));
        const QDateTime restartedAt = restarted.first().at(1).toDateTime();
        QVERIFY(restartedAt >= at(9, 1) && restartedAt < at(9, 1, 2));
        QVERIFY(notice->dialog() && notice->dialog()->isVisible());
        const QString at0901 = manager->onThisClock(at(9, 1)).toString("HH:mm");
        QVERIFY2(notice->text().contains("Tovi went on with a new timer at " + at0901), qPrintable(notice->text()));

        // The deleted timer's time leaves the totals once its STOP is refused.
        QVERIFY2(tovi::test::waitFor([&] { return spent.intervals().empty(); }),
                 qPrintable(QStringLiteral("%1 intervals, %2 s today").arg(spent.intervals().size()).arg(spent.spentToday())));
        seconds(*manager, 5);
        QCOMPARE(spent.spentToday(), manager->elapsedSeconds());
        QVERIFY2(notice->text().contains("is not counted"), qPrintable(notice->text()));
        // One refusal, one telling: the refused STOP is not told again on a line of its own.
        QCOMPARE(notice->text().count("is not counted"), 1);
        QVERIFY2(!notice->text().contains("refused your timer's stop"), qPrintable(notice->text()));
        QVERIFY(notice->dialog()->grab().save(TOVI_BINARY_DIR "/timer-restart-notice.png"));

        manager->stopTimer();
        QVERIFY(waitSent(*manager));
        timers = m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
        QCOMPARE(timers.size(), 1);
        QVERIFY(timers.at(0).toObject().value("id").toInt() != deleted);
        QCOMPARE(timers.at(0).toObject().value("spent_sec").toInt(), spent.spentToday());
    }

    // The running timer is deleted on the service before the interval sent anything but its
    // START, and the user stops 31 s in: the STOP is refused (the timer is gone), the interval's
    // time leaves the totals, and the window says so the way it does when an upload finds the
    // deletion during tracking.
    void timerDeletedBeforeAnyUpload()
    {
        Globals::instance().options()->setScreensInterval(0);
        auto manager = make();
        TimeSpent spent;
        for (const auto& link : {
                 connect(manager.get(), &TimeManager::timerStarted, &spent, &TimeSpent::onTimerStarted),
                 connect(manager.get(), &TimeManager::startTimeUpdated, &spent, &TimeSpent::onStartTimeUpdated),
                 connect(manager.get(), &TimeManager::timerStopped, &spent, &TimeSpent::onTimerStopped),
                 connect(manager.get(), &TimeManager::timerUpdated, &spent, &TimeSpent::updateElapsedTime),
                 connect(manager.get(), &TimeManager::intervalDelivered, &spent, &TimeSpent::onIntervalDelivered),
                 connect(manager.get(), &TimeManager::intervalLost, &spent, &TimeSpent::onIntervalLost)})
            QVERIFY(link);
        QWidget window;
        auto* notice = new TimerRestartNotice(manager.get(), &window);
        m_clock.setWall(at(9, 10, 19));
        manager->startTimer(0, at(9, 10, 19));
        const int before = spent.spentToday();
        seconds(*manager, 10);
        QJsonArray timers;
        QVERIFY(tovi::test::waitFor([&] {
            timers = m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
            return timers.size() == 1;
        }));
        QCOMPARE(m_service.apiCall("DELETE", QStringLiteral("/timers/%1").arg(timers.at(0).toObject().value("id").toInt())),
                 200);
        seconds(*manager, 21);
        QVERIFY(!notice->dialog());
        manager->stopTimer();
        QVERIFY(waitSent(*manager));

        // Earlier cases' intervals may be in the totals: this one leaves them.
        QVERIFY2(tovi::test::waitFor([&] { return spent.spentToday() == before; }),
                 qPrintable(QStringLiteral("%1 s today, %2 before").arg(spent.spentToday()).arg(before)));
        QVERIFY(std::none_of(spent.intervals().cbegin(), spent.intervals().cend(),
                             [](const TimeSpent::Interval& interval) { return interval.start == at(9, 10, 19); }));
        QVERIFY(notice->dialog() && notice->dialog()->isVisible());
        const QString seconds = QStringLiteral("HH:mm:ss");
        const QString expected =
            QStringLiteral("The refused timer's time, %1 to %2, is not counted: the service no longer has it.")
                .arg(manager->onThisClock(at(9, 10, 19)).toString(seconds), manager->onThisClock(at(9, 10, 50)).toString(seconds));
        QVERIFY2(notice->text().endsWith(expected), qPrintable(notice->text()));
        QVERIFY2(!notice->text().contains("new timer"), qPrintable(notice->text()));
        QVERIFY(notice->dialog()->grab().save(TOVI_BINARY_DIR "/timer-gone-notice.png"));
    }

    // The share of seconds with input in a record: 45 of 60 is 75; 61 (ticks falling early)
    // is capped at 100.
    void activityPercentages()
    {
        Globals::instance().options()->setScreensInterval(0);
        auto manager = make();
        manager->startTimer(0, at(9, 0));
        for (int i = 1; i <= 60; ++i)
            second(*manager, i <= 45, i <= 6);
        // 61 ticks until the next record, one of them early (no whole second passed).
        second(*manager, true, false, 0);
        for (int i = 1; i <= 60; ++i)
            second(*manager, true, false);
        manager->stopTimer();
        QVERIFY(waitSent(*manager));
        const QString id = timerId();
        QCOMPARE(sent().mid(1, 2), (QStringList{"ACT " + id + " 2026-01-05 09:01:00 75/10",
                                                "ACT " + id + " 2026-01-05 09:02:00 100/0"}));
    }

    // An instant screenshot that is not taken or not delivered does not block the next one.
    void instantScreenshotFlag()
    {
        Globals::instance().options()->setScreensInterval(0);
        auto manager = make();
        // No interval runs when the delay ends.
        manager->takeInstantScreenshot(5);
        QTest::qWait(1200);
        QVERIFY(!manager->instantScreenshotInProgress());

        manager->startTimer(0, at(9, 0));
        seconds(*manager, 3);
        if (!grabsWork()) {
            // The grab fails: nothing is queued and the flag clears.
            manager->takeInstantScreenshot(5);
            QTest::qWait(1200);
            QVERIFY(!manager->instantScreenshotInProgress());
            manager->stopTimer();
            QVERIFY(waitSent(*manager));
            QVERIFY(!sent().join('|').contains("SHOT"));
            return;
        }
        // Delivered: confirmed by the queue.
        QSignalSpy done(manager->actionQueue(), &ActionQueue::instantScreenshotDone);
        manager->takeInstantScreenshot(5);
        QVERIFY(tovi::test::waitFor([&] { return done.count() == 1; }));
        QVERIFY(!manager->instantScreenshotInProgress());
        // Refused by the service: dropped, the flag clears. The flag is up only while the
        // upload is on its way, which may begin and end within one turn of the event loop:
        // what is waited for is the drop, which stays counted.
        QVERIFY(m_service.queueReply("POST", "/v2/timers-screens/create", 410, QJsonObject{{"code", 1}}));
        QSignalSpy grabbed(manager.get(), &TimeManager::screenshotGrabbed);
        QSignalSpy dropped(manager->actionQueue(), &ActionQueue::instantScreenshotDropped);
        manager->takeInstantScreenshot(5);
        QVERIFY(tovi::test::waitFor([&] { return dropped.count() == 1; }));
        QCOMPARE(grabbed.count(), 1);
        QVERIFY(!manager->instantScreenshotInProgress());
        QCOMPARE(m_service.requests("/v2/timers-screens/create").size(), 2);
        // The next request is taken again.
        manager->takeInstantScreenshot(5);
        QVERIFY(tovi::test::waitFor([&] { return done.count() == 2; }));
        QVERIFY(!manager->instantScreenshotInProgress());
    }

    // A stop-and-start whose start is refused (a bug change, the midnight split, the queue's
    // restart), here (a permission taken back) or by the service: nothing claims a running
    // timer, the task keeps its bug flag, and the refusal is told once with its reason, as a
    // refused first start is. Refused here, the stopped interval keeps its time.
    void refusedRestart_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("byService");
        for (const bool byService : {false, true}) {
            const char* by = byService ? "by the service" : "here";
            QTest::addRow("bug change, %s", by) << "bug" << byService;
            QTest::addRow("midnight, %s", by) << "midnight" << byService;
            QTest::addRow("queue restart, %s", by) << "queue" << byService;
        }
    }

    void refusedRestart()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, byService);
        Globals::instance().options()->setScreensInterval(0);
        m_clock.setWall(at(23, 59, 0));
        auto manager = make();
        QSignalSpy stopped(manager.get(), &TimeManager::timerStopped);
        QSignalSpy refused(manager.get(), &TimeManager::startRefused);
        QSignalSpy lost(manager.get(), &TimeManager::intervalLost);
        manager->startTimer(0, at(23, 59, 0));
        // The first interval's start is taken.
        ActionQueue* queue = manager->actionQueue();
        QVERIFY(tovi::test::waitFor([&] { return queue->table()->count() == 0 && !queue->isBusy(); }));
        seconds(*manager, 30);
        if (byService)
            QVERIFY(m_service.queueReply("POST", "/v2/timers", 403,
                                         QJsonObject{{"name", "Forbidden"},
                                                     {"message", "You are not a member of this project."},
                                                     {"code", 5}}));
        else
            setPermissionAnswerForTesting(AccessibilityPermission, PermissionDenied);
        if (trigger == "bug")
            manager->changeBug();
        else if (trigger == "midnight")
            seconds(*manager, 31);
        else
            emit manager->actionQueue()->restartTaskTimer();
        QVERIFY(tovi::test::waitFor([&] { return refused.count() > 0; }));
        QVERIFY(!manager->isRunning());
        QVERIFY(!Globals::instance().isTimerStarted());
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.first().at(2).toBool(), byService);
        if (byService) {
            QCOMPARE(refused.first().at(0).toInt(), 403);
            QCOMPARE(refused.first().at(1).toString(), "Forbidden: You are not a member of this project.");
            QCOMPARE(stopped.count(), 2);
            // Only the refused interval is lost.
            QCOMPARE(lost.count(), 1);
            QVERIFY(lost.first().at(0).toDateTime() > at(23, 59, 29));
        } else {
            QCOMPARE(refused.first().at(0).toInt(), 0);
            QVERIFY2(refused.first().at(1).toString().contains("keyboard and mouse"),
                     qPrintable(refused.first().at(1).toString()));
            QCOMPARE(stopped.count(), 1);
            QCOMPARE(lost.count(), 0);
            QVERIFY(!m_task->isBug());
        }
        const int updates = manager->elapsedSeconds();
        seconds(*manager, 3);
        QCOMPARE(manager->elapsedSeconds(), updates);
        QCOMPARE(refused.count(), 1);
    }

    // A bug change or a sleep while the server difference is still on its way: the stop is
    // taken on the same clock as the written start, so the interval keeps its length and the
    // next one follows it.
    void splitBeforeDifference_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("bug change") << "bug";
        QTest::newRow("suspend") << "suspend";
    }

    void splitBeforeDifference()
    {
        QFETCH(QString, trigger);
        Globals::instance().options()->setScreensInterval(0);
        QSettings().setValue("TimeManager/timeDiff", 20);
        QVERIFY(m_service.queueReply("GET", "/v2/users/profile", 200, QJsonObject{}, {}, 1500));
        auto manager = make();
        QSignalSpy suspended(manager.get(), &TimeManager::suspendDetected);
        QVERIFY(manager->startTimer());
        seconds(*manager, 5);
        if (trigger == "bug") {
            manager->changeBug();
            QVERIFY(manager->isRunning());
            seconds(*manager, 3);
            manager->stopTimer();
        } else {
            m_clock.suspend(60000);
            second(*manager);
            QCOMPARE(suspended.count(), 1);
            manager->stopTimer(suspended.first().at(0).toDateTime());
        }
        QVERIFY(waitSent(*manager));
        QTest::qWait(1800);
        QStringList expected{"START 2026-01-05 09:00:20", "STOP " + timerId(0) + " 2026-01-05 09:00:25"};
        if (trigger == "bug")
            expected << "START 2026-01-05 09:00:26" << "STOP " + timerId(1) + " 2026-01-05 09:00:29";
        QCOMPARE(sent().join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    }

    // A sleep within the first second of an interval: the stop it reports is not written
    // before the start.
    void stopNotBeforeStart()
    {
        Globals::instance().options()->setScreensInterval(0);
        auto manager = make();
        QSignalSpy suspended(manager.get(), &TimeManager::suspendDetected);
        manager->startTimer(0, at(9, 0));
        m_clock.advance(500);
        m_clock.suspend(60000);
        m_clock.advance(400);
        manager->tick();
        QCOMPARE(suspended.count(), 1);
        manager->stopTimer(suspended.first().at(0).toDateTime());
        QVERIFY(manager->stopTime() >= manager->startTime());
        QVERIFY(waitSent(*manager));
        const QString id = timerId();
        QCOMPARE(sent(), (QStringList{"START 2026-01-05 09:00:00", "STOP " + id + " 2026-01-05 09:00:00"}));
    }

    // A bug change splits the interval: the new one starts a second later with the new flag.
    void bugChangeSplits()
    {
        Globals::instance().options()->setScreensInterval(0);
        auto manager = make();
        manager->startTimer(0, at(9, 0));
        seconds(*manager, 10);
        manager->changeBug();
        QVERIFY(m_task->isBug());
        QVERIFY(manager->isRunning());
        QCOMPARE(manager->startTime(), at(9, 0, 11));
        seconds(*manager, 4);
        QCOMPARE(manager->bugSeconds(), 4);
        manager->stopTimer();
        QVERIFY(waitSent(*manager));
        const QJsonArray starts = m_service.requests("/v2/timers");
        QCOMPARE(starts.size(), 2);
        QVERIFY(!starts.at(0).toObject().value("json").toObject().contains("is_bug"));
        QCOMPARE(starts.at(1).toObject().value("json").toObject().value("is_bug").toBool(), true);
    }
};

TOVI_TEST_MAIN(TestTimeManager)
#include "tst_timemanager.moc"
