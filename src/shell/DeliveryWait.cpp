#include "shell/DeliveryWait.h"

#include "api/BaseAPI.h"
#include "api/TimerChangeEndAPI.h"
#include "platform/SessionEnd.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/TimeManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QThread>

namespace {

// How often a wait without the event loop looks for what other threads posted: nothing wakes it
// (waking is the event loop's), and a STOP's answer that waits 10 ms more costs nothing.
constexpr int kPostedPollMs = 10;

} // namespace

int DeliveryWait::waitingActions(TimeManager* timer)
{
    ActionQueue* queue = timer ? timer->actionQueue() : nullptr;
    return queue ? queue->waitingCount() : 0;
}

DeliveryWait::DeliveryWait(TimeManager* timer, QObject* parent)
    : QObject(parent)
    , m_timer(timer)
    , m_queue(timer ? timer->actionQueue() : nullptr)
{
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, &DeliveryWait::onBound);
    if (!m_queue || waitingActions(timer) <= 0) {
        m_over = true;
        m_end = m_queue ? Sent : QueueGone;
        return;
    }
    connect(m_queue, &ActionQueue::queueEmpty, this, [this] { finish(Sent); });
    // A queue that goes away (its session ended meanwhile) has nothing more to send here.
    connect(m_queue, &QObject::destroyed, this, [this] { finish(QueueGone); });
    connect(timer, &TimeManager::intervalDelivered, this, [this] {
        if (m_timer && !m_timer->undeliveredStop().isValid())
            emit stopDelivered();
    });
    m_bound.start(kDeliveryMs);
    m_queue->deliverNow();
}

int DeliveryWait::left() const
{
    return waitingActions(m_timer);
}

QList<QPair<QDateTime, QDateTime>> DeliveryWait::unstoredTime() const
{
    QList<QPair<QDateTime, QDateTime>> spans;
    if (!m_timer)
        return spans;
    for (const auto& span : m_timer->actionQueue()->unstoredTime())
        spans.append({m_timer->onThisClock(span.first), m_timer->onThisClock(span.second)});
    return spans;
}

bool DeliveryWait::keepUnwritten()
{
    return !m_queue || m_queue->keepUnwritten();
}

bool DeliveryWait::leavesTimerRunning() const
{
    return m_queue && m_queue->leavesTimerRunning();
}

bool DeliveryWait::stopMayHaveArrived() const
{
    return m_queue && m_queue->unstoredStopMayHaveArrived();
}

void DeliveryWait::onBound()
{
    // A request waited for did not go within its own bound.
    if (m_answersAwaited > 0) {
        finish(TimeUp);
        return;
    }
    // An answer taken in just before (a busy thread takes it in with the bound's end) has its
    // queue's next row on the way only once the queue had its turn, which it takes through a
    // queued call: looked at after that.
    QMetaObject::invokeMethod(this, &DeliveryWait::awaitRequestOnItsWay, Qt::QueuedConnection);
}

void DeliveryWait::awaitRequestOnItsWay()
{
    if (m_over)
        return;
    BaseAPI* request = m_queue ? m_queue->requestInFlight() : nullptr;
    // The answer of the row before the STOP sends the STOP at once: the queue has it on its way
    // before the answered request's object goes.
    const bool stop = qobject_cast<TimerChangeEndAPI*>(request) && undeliveredStop().isValid();
    if (!request || (m_answersAwaited > 0 && !(m_answersAwaited == 1 && stop))) {
        finish(TimeUp);
        return;
    }
    // Whatever it answers, the queue has taken the answer in when its request object goes.
    connect(request, &QObject::destroyed, this, &DeliveryWait::awaitRequestOnItsWay, Qt::QueuedConnection);
    // The request ends by its own time-out at the latest; a second more covers its answer.
    const int bound = request->timeoutMs() + 1000;
    if (m_answersAwaited++ == 0)
        qInfo() << "DeliveryWait: a request is on its way - waiting for its answer, within" << bound << "ms";
    else
        qInfo() << "DeliveryWait: that answer let the stop go - waiting for its answer too, within" << bound << "ms";
    m_bound.start(bound);
}

TimeManager* DeliveryWait::timer() const
{
    return m_timer;
}

QDateTime DeliveryWait::undeliveredStop() const
{
    return m_timer ? m_timer->undeliveredStop() : QDateTime();
}

DeliveryWait::End DeliveryWait::waitHere()
{
    if (m_over)
        return m_end;
    if (SessionEnd::instance()->displayLost())
        return waitWithoutEventLoop();
    QEventLoop loop;
    connect(this, &DeliveryWait::ended, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return m_end;
}

DeliveryWait::End DeliveryWait::waitWithoutEventLoop()
{
    if (m_over)
        return m_end;
    qInfo() << "DeliveryWait: waiting without the event loop, within" << m_bound.remainingTime() << "ms";
    while (!m_over) {
        QCoreApplication::sendPostedEvents();
        // Overdue, the bound's timer says 0.
        if (!m_over && m_bound.remainingTime() == 0)
            onBound();
        if (!m_over)
            QThread::msleep(kPostedPollMs);
    }
    return m_end;
}

void DeliveryWait::finish(End end)
{
    if (m_over)
        return;
    m_over = true;
    m_end = end;
    m_bound.stop();
    emit ended(end);
}

#include "moc_DeliveryWait.cpp"
