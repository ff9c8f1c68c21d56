#pragma once

#include "core/StorageFault.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/Clock.h"
#include "timetracking/CursorPosBuffer.h"

#include <QDateTime>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

class BaseAPI;
class Task;
class Timer;

// The work timer of the signed-in user: at most one tracked interval at a time for the current
// task. Once a second it checks for a suspended machine, the passing of midnight, input,
// due activity records, due screenshots, idle time and overwork. Everything the service must
// learn is written into its ActionQueue; the only request it sends itself is the fetch of the
// server time difference.
//
// The service's word stops the clock: a refused START (startRefused) and a timer ended on the
// service (trackingEndedOnService, at the service's end) stop tracking at once rather than count
// time nobody would pay. A refused upload of the running timer moves tracking onto a new timer
// and says so (trackingRestarted).
//
// Endings: the session's end (SessionEnd) stops the running interval the normal way. Each tick
// writes the interval's last tracked moment down (ActionQueue::checkpoint), and a new work
// timer first stops what a run that ended without its stop left open, at that moment.
//
// Clock corrections: an interval started now is dated by the service's clock, with the
// difference the service gives at that start; it is never refused on a difference kept from an
// earlier start (our clock or the service's may have been set since). A start that lands in the
// seconds before the last stop, or any time before it while the service cannot be asked, moves
// to a second after that stop.
//
// Time: wall time and stopwatches come from Clock, so tests drive a day in milliseconds.
// Tracked seconds run on the monotonic clock (it stops while the machine sleeps); the suspend
// check measures the tick interval on the boot-time clock (it keeps counting through a sleep)
// against the wall clock, so a sleep shows while a change of the system clock does not.
//
// GUI thread only.
class TimeManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Task* currentTask READ currentTask WRITE setCurrentTask NOTIFY currentTaskChanged)
public:
    explicit TimeManager(QObject* parent = nullptr);
    ~TimeManager() override;

    void saveStarted(int secondsShift);
    bool isRunning() const { return m_running; }
    QDateTime startTime() const { return m_startTime; }
    QDateTime stopTime() const { return m_stopTime; }
    int elapsedSeconds() const { return m_elapsedSeconds; }
    int bugSeconds() const { return m_bugSeconds; }
    Task* currentTask() const { return m_currentTask; }
    bool instantScreenshotInProgress() const { return m_instantInProgress; }
    int timeDifference() const { return m_timeDiff; }
    // The difference the running or last interval was dated with (onThisClock undoes it).
    int intervalShift() const { return m_intervalShift; }
    // While the service has not taken the STOP of the last interval this timer stopped: when,
    // on this computer's clock, that interval ended. Invalid once it has, and before any stop.
    QDateTime undeliveredStop() const;
    // A moment of tracked time (the service's clock, as starts and stops are) as this
    // computer's clock shows it, in local time; invalid for an invalid one.
    QDateTime onThisClock(const QDateTime& trackedTime) const;

    ActionQueue* actionQueue() { return &m_actionQueue; }
    // How many intervals earlier runs left open this timer stopped when it was built.
    int intervalsClosedOnStart() const { return m_closedOnStart; }

    // For tests: with manual ticks the one-second timer never runs and `tick` drives the work
    // timer instead, one call per second of the test's clock.
    void setManualTicks(bool manual);
    void tick() { onEverySecond(); }

public slots:
    bool startTimer(int secondsElapsedOnStart = 0, QDateTime startTime = QDateTime());
    void stopTimer(QDateTime stopTime = QDateTime());
    void updateServerTimeDifference();
    void takeScreenshot(QDateTime dateTime = QDateTime(), bool isInstant = false, int idOwner = -1);
    void takeInstantScreenshot(int idOwner);
    void sendKeyMouseActivity(QDateTime dateTime);
    void changeNote();
    void changeBug();
    void setCurrentTask(Task* task);

signals:
    void screenshotGrabbed(QPixmap screenshot);
    void timerUpdated(int seconds);
    void timersSentToServer();
    void idleTimeout(QDateTime idleShowTime);
    void overworkTimeout();
    void suspendDetected(QDateTime suspendTime);
    void startTimeUpdated(QDateTime startTime);
    void incorrectStartTime(QDateTime startTime, QDateTime stopTime);
    void timerStarted(QDateTime time);
    void timerStopped(QDateTime time);
    void timerCreated(const Timer* timer);
    void currentTaskChanged();
    // The service took an interval's STOP (relayed from the queue).
    void intervalDelivered(QDateTime start, QDateTime end);
    // The database refused an action; it waits in memory until it can be written (relayed from
    // the queue, for a message to the user, with what the disk said).
    void storageFailed(StorageFault::Cause cause);
    // The service will never count this interval (relayed from the queue, and for an interval
    // whose start was refused while it ran).
    void intervalLost(QDateTime start, QDateTime end);
    // The running interval's start was refused: tracking has stopped (timerStopped came first).
    // By the service (`byService`: its status and words; the interval is lost), or here, when a
    // stop-and-start of the running interval (the restart after a refused upload, the midnight
    // split, a bug change) could not start the next interval (`error` says why in the user's
    // words, status 0; the stopped interval keeps its time).
    void startRefused(int status, QString error, bool byService);
    // The running interval's timer was ended on the service: tracking has stopped at that end
    // (timerStopped came first), given here on this computer's clock; `known` is false when the
    // service's end could not be read and tracking stopped when that was learned.
    void trackingEndedOnService(QDateTime localEnd, bool known);
    // The service refused an upload of the running interval's timer (deleted there, say):
    // tracking went on with a new interval, and so a new timer, from `refusedEnd`, where the
    // refused one ended (both tracked times). Whether the refused timer's time counts is its
    // STOP's to tell (intervalDelivered, or intervalLost when the timer is gone).
    void trackingRestarted(QDateTime refusedStart, QDateTime refusedEnd);

private slots:
    void onEverySecond();
    void onInstantScreenshotDone(int idScreen, int idOwner);

private:
    // True when the tick found a suspend (the tick ends there).
    bool checkSuspend(const QDateTime& now);
    // The running interval's present moment: what a stop without a time ends it at.
    QDateTime trackedNow() const;
    void splitAtMidnight(const QDateTime& now);
    bool isBugTask() const;
    // A stop-and-start of the running interval whose start was refused here: told as a refused
    // start, with m_startRefusal.
    void nextIntervalRefused(const char* which);
    // Writes the START with the last known server difference when it is still waiting for a
    // fresh one, so nothing of the interval is lost.
    void ensureStartWritten();
    // Writes the pending START at the start shifted by the server difference; `fresh`: the
    // service has just given that difference.
    void writeStart(int secondsShift, bool fresh);

    QDateTime m_startTime;
    QDateTime m_stopTime;
    QDateTime m_lastTickTime;
    ClockTimer m_tickClock{ClockTimer::Boottime};
    ClockTimer m_tickMonotonic{ClockTimer::Monotonic};
    ClockTimer m_elapsedClock;
    ClockTimer m_bugClock;
    ClockTimer m_idleClock;
    ClockTimer m_overworkClock;
    int m_elapsedSeconds = 0;
    int m_bugSeconds = 0;
    int m_secondsOnStart = 0;
    int m_bugSecondsOnStart = 0;
    int m_timeDiff = 0;
    // The difference the running or last interval was dated with: a later answer of the service
    // (its date is in whole seconds, so the difference flips between two values) changes
    // m_timeDiff for the next start, not how this interval's moments read on this clock.
    int m_intervalShift = 0;
    // The interval's start was given in tracked time (a midnight split): no difference placed it.
    bool m_startGiven = false;
    int m_nextActivityMinute = 0;
    int m_nextScreenshotSlot = 0;
    QTimer m_tickTimer;
    bool m_running = false;
    bool m_startPending = false;
    Timer* m_timer = nullptr;
    ActionQueue m_actionQueue;
    int m_keySeconds = 0;
    int m_mouseSeconds = 0;
    int m_screenshotInterval = -1;
    bool m_appNapHeld = false;
    QDateTime m_lastScreenshotTime;
    bool m_instantInProgress = false;
    Task* m_currentTask = nullptr;
    CursorPosBuffer m_cursorTrail;
    CursorPosBuffer m_instantCursorTrail;

    // The end of the last stopped interval while its STOP waits for the service.
    QDateTime m_undeliveredStop;

    // Why startTimer last refused, in the user's words.
    QString m_startRefusal;

    bool m_manualTicks = false;
    int m_closedOnStart = 0;
    QPointer<BaseAPI> m_profileApi;
};
