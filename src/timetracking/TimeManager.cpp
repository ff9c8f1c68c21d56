#include "timetracking/TimeManager.h"

#include "api/SocketIO.h"
#include "api/UsersProfileAPI.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/Timer.h"
#include "platform/PlatformHelpers.h"
#include "platform/SessionEnd.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/Screenshot.h"
#include "timetracking/Task.h"

#include <QDebug>
#include <QSettings>

namespace {

// Fixed: the settings group and key of the last known server time difference.
const QString kSettingsGroup = QStringLiteral("TimeManager");
const QString kTimeDiffKey = QStringLiteral("timeDiff");

constexpr int kTickMs = 1000;
// A tick this late on the boot-time clock, while the wall clock moved this far, means the
// machine slept (or the process stood still) in between.
constexpr qint64 kSuspendTickMs = 3000;
constexpr qint64 kSuspendWallMs = 15000;
constexpr qint64 kIdleMs = 300000;
constexpr qint64 kOverworkMs = 8 * 3600 * 1000;
constexpr int kInstantDelayMs = 1000;
// A start this far before the last stop is moved after it; further back it is refused.
constexpr int kStartWindowSecs = 10;

int activityPercent(int seconds)
{
    return qBound(0, seconds * 100 / 60, 100);
}

} // namespace

TimeManager::TimeManager(QObject* parent)
    : QObject(parent)
{
    m_timer = new Timer(this);

    QSettings settings;
    settings.beginGroup(kSettingsGroup);
    m_timeDiff = settings.value(kTimeDiffKey, 0).toInt();
    settings.endGroup();
    m_intervalShift = m_timeDiff;

    m_tickTimer.setInterval(kTickMs);
    connect(&m_tickTimer, &QTimer::timeout, this, &TimeManager::onEverySecond);

    connect(&m_actionQueue, &ActionQueue::queueEmpty, this, [this] {
        if (!m_running)
            emit timersSentToServer();
    });
    connect(&m_actionQueue, &ActionQueue::instantScreenshotDone, this, &TimeManager::onInstantScreenshotDone);
    connect(&m_actionQueue, &ActionQueue::instantScreenshotDropped, this, [this] { m_instantInProgress = false; });
    connect(&m_actionQueue, &ActionQueue::timerCreated, this, &TimeManager::timerCreated);
    connect(&m_actionQueue, &ActionQueue::intervalDelivered, this, [this](const QDateTime& start, const QDateTime& end) {
        // The queue sends in order: a later interval's STOP taken means this one's was too.
        if (m_undeliveredStop.isValid() && end.toSecsSinceEpoch() >= m_undeliveredStop.toSecsSinceEpoch())
            m_undeliveredStop = QDateTime();
        emit intervalDelivered(start, end);
    });
    connect(&m_actionQueue, &ActionQueue::storageFailed, this,
            [this] { emit storageFailed(m_actionQueue.table()->lastFault()); });
    connect(&m_actionQueue, &ActionQueue::intervalLost, this, &TimeManager::intervalLost);
    // Counting on would track time nobody is told is lost: the clock stops at once.
    connect(&m_actionQueue, &ActionQueue::runningStartRefused, this, [this](int status, const QString& error) {
        if (!m_running)
            return;
        qWarning() << "TimeManager: the service refused the running interval's start; tracking stopped";
        const QDateTime start = m_startTime;
        stopTimer();
        emit intervalLost(start, m_stopTime);
        emit startRefused(status, error, true);
    });
    // Ended on the service (another device, a manager): the interval ends where the service
    // ended it, since nothing after that is paid.
    connect(&m_actionQueue, &ActionQueue::runningTimerEnded, this, [this](const QDateTime& end) {
        if (!m_running || m_startPending)
            return;
        const QDateTime now = trackedNow();
        const bool known = end.isValid() && end <= now;
        stopTimer(known ? end : now);
        qWarning() << "TimeManager: the running timer was ended on the service; tracking stopped at" << m_stopTime;
        emit trackingEndedOnService(onThisClock(m_stopTime), end.isValid());
    });
    connect(&m_actionQueue, &ActionQueue::restartTaskTimer, this, [this] {
        if (!m_running)
            return;
        const QDateTime refusedStart = m_startTime;
        stopTimer();
        const QDateTime refusedEnd = m_stopTime;
        if (!startTimer(0, QDateTime())) {
            nextIntervalRefused("the restart after a refused upload");
            return;
        }
        qWarning() << "TimeManager: the service refused the running timer; tracking goes on with a new one from"
                   << refusedEnd;
        emit trackingRestarted(refusedStart, refusedEnd);
    });

    // Whoever built this timer, an ending session stops its interval the normal way, so the
    // STOP is in the queue before the process goes.
    connect(SessionEnd::instance(), &SessionEnd::ending, this, [this](SessionEnd::Reason reason) {
        if (m_running) {
            qInfo() << "TimeManager: the session ends" << reason << "- stopping the running interval";
            stopTimer();
        }
        // The process may end without unwinding: what only memory holds is kept for the next run.
        m_actionQueue.keepUnwritten();
    });
    // The process ends now, maybe before the answer above ran: once the way out had its last try
    // to send, what only memory holds is kept.
    connect(SessionEnd::instance(), &SessionEnd::exiting, this, [this] { m_actionQueue.keepUnwritten(); });

    // Before anything new is queued: what a run that ended without its stop left open is
    // stopped where it was last seen ticking.
    m_closedOnStart = m_actionQueue.closeOpenIntervals();
    m_actionQueue.checkNextActionInQueue();
}

TimeManager::~TimeManager()
{
    stopTimer();
    QSettings settings;
    settings.beginGroup(kSettingsGroup);
    settings.setValue(kTimeDiffKey, m_timeDiff);
    settings.endGroup();
    if (m_profileApi)
        m_profileApi->deleteLater();
}

void TimeManager::setManualTicks(bool manual)
{
    m_manualTicks = manual;
    if (manual)
        m_tickTimer.stop();
    else if (m_running)
        m_tickTimer.start();
}

bool TimeManager::isBugTask() const
{
    return m_currentTask && m_currentTask->isBug();
}

void TimeManager::setCurrentTask(Task* task)
{
    if (task == m_currentTask)
        return;
    m_currentTask = task;
    emit currentTaskChanged();
}

bool TimeManager::startTimer(int secondsElapsedOnStart, QDateTime startTime)
{
    if (checkPermission(AccessibilityPermission, true) != PermissionGranted) {
        openPrivacySettings("Accessibility");
        m_startRefusal = tr("Tovi is not allowed to read the keyboard and mouse activity that tracking needs.");
        return false;
    }
    if (checkPermission(ScreenCapturePermission, true) != PermissionGranted) {
        openPrivacySettings("ScreenCapture");
        m_startRefusal = tr("Tovi is not allowed to take the screenshots that tracking needs.");
        return false;
    }
    if (m_running) {
        emit timerStarted(m_startTime);
        return true;
    }
    if (!m_currentTask) {
        qWarning() << "TimeManager::startTimer: no current task, nothing to track";
        m_startRefusal = tr("No task is chosen to track.");
        return false;
    }

    m_startTime = startTime.isValid() ? startTime.toUTC() : Clock::instance()->nowUtc();

    // A given start is in tracked (service) time already. "Now" is placed against the last stop
    // once the service has given its present difference (writeStart): the one kept from an
    // earlier start may be stale, after our clock or the service's was set, and a start is never
    // refused on it.
    if (m_stopTime.isValid() && startTime.isValid()) {
        const qint64 d = m_stopTime.secsTo(m_startTime);
        if (d >= -kStartWindowSecs && d <= 0) {
            m_startTime = m_stopTime.addSecs(1);
            qInfo() << "TimeManager::startTimer - m_startTime was adjusted to" << (1 - d) << "seconds";
        } else if (d < -kStartWindowSecs) {
            qWarning() << "TimeManager::startTimer: can't start timer, too big time difference:" << d;
            m_startRefusal = tr("The new interval would begin before the last one ended.");
            emit incorrectStartTime(startTime, m_stopTime);
            return false;
        }
    }

    Globals::instance().setTimerStarted(true);

    m_running = true;
    if (!m_manualTicks)
        m_tickTimer.start();
    m_lastTickTime = Clock::instance()->nowUtc();
    m_tickClock.start();
    m_tickMonotonic.start();

    const bool bug = isBugTask();
    m_secondsOnStart = secondsElapsedOnStart;
    m_bugSecondsOnStart = bug ? secondsElapsedOnStart : 0;
    m_bugSeconds = 0;

    m_elapsedClock.start();
    if (bug)
        m_bugClock.start();
    else
        m_bugClock.invalidate();
    m_idleClock.start();
    m_overworkClock.start();

    m_nextActivityMinute = 1;
    m_nextScreenshotSlot = 1;

    m_elapsedSeconds = m_secondsOnStart + int(m_elapsedClock.elapsed() / 1000);
    if (bug)
        m_bugSeconds = m_bugSecondsOnStart + int(m_bugClock.elapsed() / 1000);

    m_keySeconds = 0;
    m_mouseSeconds = 0;
    KeyMouseEventsTracker::instance()->resetSecondCounters();

    m_timer->clear();
    setTimerFromTask(m_timer, m_currentTask);

    m_startPending = true;
    m_startGiven = startTime.isValid();
    if (startTime.isValid())
        saveStarted(0);
    else
        updateServerTimeDifference();

    if (!m_appNapHeld) {
        disableAppNap();
        m_appNapHeld = true;
    }

    qInfo() << "TimeManager::startTimer" << m_startTime;
    emit timerStarted(m_startTime);
    return true;
}

void TimeManager::saveStarted(int secondsShift)
{
    writeStart(secondsShift, false);
}

void TimeManager::writeStart(int secondsShift, bool fresh)
{
    if (!m_startPending)
        return;
    m_startPending = false;
    qInfo() << "TimeManager::saveStarted" << secondsShift;
    m_startTime = m_startTime.addSecs(secondsShift);
    if (!m_startGiven)
        m_intervalShift = secondsShift;
    if (m_stopTime.isValid() && m_startTime <= m_stopTime) {
        const qint64 before = m_startTime.secsTo(m_stopTime);
        if (fresh && before > kStartWindowSecs) {
            // The service's own present lies well before the last stop: that stop was dated on a
            // difference the service no longer gives (its clock was set back since). Intervals
            // are dated by the service's clock, and ours is not wrong.
            qWarning() << "TimeManager::saveStarted: the last stop" << m_stopTime << "lies" << before
                       << "s after the service's present time; the interval starts at" << m_startTime;
        } else {
            // Within the seconds a difference rounds by, or without the service's word on its
            // clock: after the last stop, so intervals never overlap.
            qInfo() << "TimeManager::saveStarted: start time adjusted from" << m_startTime;
            m_startTime = m_stopTime.addSecs(1);
            qInfo() << "to " << m_startTime;
        }
    }
    m_timer->setDtaStart(m_startTime);
    m_actionQueue.queueStart(m_timer);
    // The first stored start made the statics its stop relies on (the queue's database and its
    // set of open intervals, the activity tracker): an exit() from now on stops the interval
    // before their destructors run.
    static bool exitHandlerRenewed = false;
    if (!exitHandlerRenewed) {
        exitHandlerRenewed = true;
        SessionEnd::instance()->renewExitHandler();
    }
    emit startTimeUpdated(m_startTime);
}

void TimeManager::ensureStartWritten()
{
    if (m_startPending)
        saveStarted(m_timeDiff);
}

void TimeManager::updateServerTimeDifference()
{
    auto* api = new UsersProfileAPI;
    m_profileApi = api;
    connect(api, &BaseAPI::finished, this, [this, api] {
        m_timeDiff = Globals::instance().options()->serverTimeDifference();
        writeStart(m_timeDiff, true);
        api->deleteLater();
    });
    connect(api, &BaseAPI::error, this, [this, api] {
        qInfo() << "UsersProfileAPI error " << api->statusCode() << api->errorMessage();
        saveStarted(m_timeDiff);
        api->deleteLater();
    });
    // Signed out meanwhile: the interval keeps the last known difference.
    connect(api, &BaseAPI::authenticationError, this, [this, api] {
        saveStarted(m_timeDiff);
        api->deleteLater();
    });
    enqueueApiRequest<BaseAPI>(api);
}

void TimeManager::stopTimer(QDateTime stopTime)
{
    if (!m_running)
        return;
    m_running = false;
    m_tickTimer.stop();
    Globals::instance().setTimerStarted(false);
    m_cursorTrail.takeAll();
    m_instantCursorTrail.takeAll();

    // Stopped before the server difference came: the interval is kept with the last known one
    // rather than lost.
    if (m_startPending) {
        qInfo() << "TimeManager::stopTimer" << "timer started but not yet sent to API, writing it with the last known time difference";
        const QDateTime unshifted = m_startTime;
        saveStarted(m_timeDiff);
        // A given stop was taken on the start before it moved: it moves along, so the interval
        // keeps its length.
        if (stopTime.isValid())
            stopTime = stopTime.addMSecs(unshifted.msecsTo(m_startTime));
    }

    // Not the last tick's whole seconds: those lag the moment of stopping by up to two seconds
    // (a tick a little early still counts the second before).
    m_stopTime = stopTime.isValid() ? stopTime.toUTC() : trackedNow();
    // The service refuses an end before the start (a sleep reported within the first second).
    if (m_stopTime < m_startTime)
        m_stopTime = m_startTime;
    m_timer->setDtaEnd(m_stopTime);
    if (m_actionQueue.hasStart())
        m_undeliveredStop = m_stopTime;
    m_actionQueue.queueStop(m_timer);
    // The totals end with the interval as the service counts it: whole seconds, start to end.
    m_elapsedSeconds = int(m_stopTime.toSecsSinceEpoch() - m_startTime.toSecsSinceEpoch());
    emit timerUpdated(m_elapsedSeconds);
    emit timerStopped(m_stopTime);

    if (m_appNapHeld) {
        enableAppNap();
        m_appNapHeld = false;
    }
    qInfo() << "TimeManager::stopTimer" << m_stopTime;
}

QDateTime TimeManager::undeliveredStop() const
{
    return onThisClock(m_undeliveredStop);
}

QDateTime TimeManager::onThisClock(const QDateTime& trackedTime) const
{
    return trackedTime.isValid() ? trackedTime.addSecs(-m_intervalShift).toLocalTime() : QDateTime();
}

QDateTime TimeManager::trackedNow() const
{
    // On the interval's own clock: its start plus the tracked time, to the millisecond.
    return m_startTime.addMSecs(qint64(m_secondsOnStart) * 1000 + m_elapsedClock.elapsed());
}

bool TimeManager::checkSuspend(const QDateTime& now)
{
    const QDateTime wall = Clock::instance()->nowUtc();
    const qint64 w = m_lastTickTime.msecsTo(wall);
    m_lastTickTime = wall;
    const qint64 m = m_tickClock.restart();
    const qint64 tracked = m_tickMonotonic.restart();
    if (m > kSuspendTickMs && w > kSuspendWallMs) {
        qInfo() << "TimeManager: suspend or hibernate detected" << m << w;
        // Tracked time stood still while the machine slept: this is when it went to sleep.
        emit suspendDetected(now.addMSecs(-tracked));
        return true;
    }
    return false;
}

void TimeManager::splitAtMidnight(const QDateTime& now)
{
    const QDateTime start = m_timer->dtaStart();
    if (!start.isValid() || start.date() >= now.date())
        return;
    const QDateTime midnight(now.date(), QTime(0, 0), Qt::UTC);
    stopTimer(QDateTime(start.date(), QTime(23, 59, 59), Qt::UTC));
    if (!startTimer(int(midnight.secsTo(now)), midnight))
        nextIntervalRefused("the new interval after midnight");
}

void TimeManager::nextIntervalRefused(const char* which)
{
    qWarning().noquote() << "TimeManager:" << which << "was refused; tracking stopped:" << m_startRefusal;
    emit startRefused(0, m_startRefusal, false);
}

void TimeManager::onEverySecond()
{
    if (!m_running)
        return;

    m_elapsedSeconds = m_secondsOnStart + int(m_elapsedClock.elapsed() / 1000);
    if (isBugTask() && m_bugClock.isValid())
        m_bugSeconds = m_bugSecondsOnStart + int(m_bugClock.elapsed() / 1000);

    const QDateTime now = m_startTime.addSecs(m_elapsedSeconds);
    // Every tick: a run that ends without its stop loses at most a second of the interval.
    // One prepared UPDATE on the write-ahead log, no sync.
    if (!m_startPending)
        m_actionQueue.checkpoint(now);

    if (checkSuspend(now))
        return;

    splitAtMidnight(now);
    if (!m_running)
        return;

    KeyMouseEventsTracker* tracker = KeyMouseEventsTracker::instance();
    if (tracker->keyEventsThisSecond() > 0) {
        ++m_keySeconds;
        m_idleClock.start();
    }
    if (tracker->mouseEventsThisSecond() > 0) {
        ++m_mouseSeconds;
        m_idleClock.start();
    }
    tracker->resetSecondCounters();

    if (m_elapsedSeconds / 60 >= m_nextActivityMinute) {
        ++m_nextActivityMinute;
        sendKeyMouseActivity(now);
    }

    // Never divide by an interval of 0 or less: such a company takes no periodic screenshots.
    const int f = Globals::instance().options()->screensInterval();
    // Remembered while off too, so that turning them on again counts on from here instead of
    // making up the missed slots in a burst.
    if (f <= 0)
        m_screenshotInterval = f;
    if (f > 0) {
        if (f != m_screenshotInterval) {
            m_nextScreenshotSlot = m_elapsedSeconds / f + 1;
            m_screenshotInterval = f;
        }
        if ((m_elapsedSeconds + 1) / f >= m_nextScreenshotSlot)
            m_cursorTrail.start();
        if (m_elapsedSeconds / f >= m_nextScreenshotSlot) {
            ++m_nextScreenshotSlot;
            takeScreenshot(now, false, -1);
        }
    }

    const qint64 idle = m_idleClock.elapsed();
    if (idle > kIdleMs) {
        emit idleTimeout(now.addSecs(-(idle / 1000)));
        m_idleClock.start();
    }

    if (m_overworkClock.elapsed() > kOverworkMs)
        emit overworkTimeout();
    else
        emit timerUpdated(m_elapsedSeconds);
}

void TimeManager::sendKeyMouseActivity(QDateTime dateTime)
{
    const int keyActivity = activityPercent(m_keySeconds);
    const int mouseActivity = activityPercent(m_mouseSeconds);
    m_keySeconds = 0;
    m_mouseSeconds = 0;
    ensureStartWritten();
    KeyMouseEventsTracker* tracker = KeyMouseEventsTracker::instance();
    m_actionQueue.queueActivity(dateTime, keyActivity, mouseActivity, tracker->keyStrokes(), tracker->mouseClicks(),
                                tracker->cursorDistance(), tracker->wheelDistance(), tracker->cursorDistanceNorm(),
                                tracker->wheelDistanceNorm());
    tracker->resetActivityCounters();
}

void TimeManager::takeScreenshot(QDateTime dateTime, bool isInstant, int idOwner)
{
    if (!m_running) {
        if (isInstant)
            m_instantInProgress = false;
        return;
    }
    QDateTime time = dateTime.isValid() ? dateTime : m_startTime.addSecs(m_elapsedSeconds);
    if (m_lastScreenshotTime.isValid() && time.toSecsSinceEpoch() == m_lastScreenshotTime.toSecsSinceEpoch())
        time = time.addSecs(1);
    m_lastScreenshotTime = time;

    ensureStartWritten();
    Screenshot screenshot(isInstant ? &m_instantCursorTrail : &m_cursorTrail);
    screenshot.setInstant(isInstant);
    screenshot.setIdOwner(idOwner);
    if (!screenshot.takeScreenShot(time)) {
        // An empty picture is worth nothing to the service.
        qWarning() << "TimeManager::takeScreenshot: no picture, nothing queued";
        if (isInstant)
            m_instantInProgress = false;
        return;
    }
    const bool stored = m_actionQueue.queueScreenshot(screenshot);
    if (!stored && !m_actionQueue.hasStart() && isInstant)
        m_instantInProgress = false;
    emit screenshotGrabbed(screenshot.pixmap());
}

void TimeManager::takeInstantScreenshot(int idOwner)
{
    if (m_instantInProgress)
        return;
    m_instantCursorTrail.start();
    QTimer::singleShot(kInstantDelayMs, this, [this, idOwner] {
        m_instantInProgress = true;
        const QDateTime t = m_startTime.addSecs(m_elapsedSeconds);
        takeScreenshot(t, true, idOwner);
        qInfo() << "instant screenshot, id_owner" << idOwner << t;
    });
}

void TimeManager::onInstantScreenshotDone(int idScreen, int idOwner)
{
    if (SocketIO* socket = Globals::instance().socket())
        socket->sendInstantScreenDone(idScreen, idOwner);
    m_instantInProgress = false;
}

void TimeManager::changeNote()
{
    if (!m_currentTask)
        return;
    ensureStartWritten();
    m_actionQueue.queueNote(m_currentTask->editedNote());
}

void TimeManager::changeBug()
{
    if (!m_currentTask)
        return;
    if (!m_running) {
        m_currentTask->toggleBug();
        return;
    }
    // The split point is taken on the start the service gets.
    ensureStartWritten();
    const QDateTime t = m_startTime.addSecs(m_elapsedSeconds);
    stopTimer(t);
    m_currentTask->toggleBug();
    if (!startTimer(0, t)) {
        // Nothing runs now: the task keeps the flag its last interval was tracked with.
        m_currentTask->toggleBug();
        nextIntervalRefused("the new interval of a bug change");
    }
}

#include "moc_TimeManager.cpp"
