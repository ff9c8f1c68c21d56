#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

class ActionQueue;
class TimeManager;

// The action queue's last moment before the program or a signed-in session ends: what the queue
// holds is sent at once (not after its retry pause), and the end waits for it `kDeliveryMs` at
// most, so that the service and the colleagues do not see the user at work until the next run.
// A request still on its way then (the STOP held up by a slow front, say), or answered just
// then, is waited for until its answer, within its own time-out, and so is the timer's STOP when
// that answer lets it go at once (a START answered late on a busy machine): what reaches the
// service is never told as not sent.
// It says once how the wait ended, and each time the STOP of the timer's last interval gets
// through (also after the end). It holds nothing back: what is not sent stays queued. GUI thread
// only.
class DeliveryWait : public QObject
{
    Q_OBJECT
public:
    // A STOP is one request, well under a second on a working connection; this also covers a
    // connection still being made (TLS) and a row that waited for its retry.
    static constexpr int kDeliveryMs = 3000;

    enum End {
        Sent,       // the queue holds nothing any more
        QueueGone,  // its session was deleted meanwhile: nothing more to send here
        TimeUp,
    };
    Q_ENUM(End)

    // Actions the queue has still to send (ActionQueue::waitingCount); 0 without a timer.
    static int waitingActions(TimeManager* timer);
    // The tracked time only the queue's memory holds (ActionQueue::unstoredTime), on this
    // computer's clock; nothing without a timer.
    QList<QPair<QDateTime, QDateTime>> unstoredTime() const;
    // Keeps what only the queue's memory holds outside the data folder for the next run
    // (ActionQueue::keepUnwritten): true when nothing is left that memory alone holds.
    bool keepUnwritten();
    // A STOP memory alone holds leaves a timer the service may show as running.
    bool leavesTimerRunning() const;
    // That STOP went and its answer never came (ActionQueue::unstoredStopMayHaveArrived).
    bool stopMayHaveArrived() const;

    // Starts at once.
    explicit DeliveryWait(TimeManager* timer, QObject* parent = nullptr);

    bool isOver() const { return m_over; }
    End end() const { return m_end; }
    int left() const;
    // When, on this computer's clock, the timer's last interval stopped while its STOP has not
    // reached the service; invalid once it has (or when the timer is gone).
    QDateTime undeliveredStop() const;
    TimeManager* timer() const;
    // Runs an event loop without user input until the wait ends, for a way out that cannot go
    // back to the event loop first; without it once the display is lost (SessionEnd).
    End waitHere();
    // Waits without the event loop, for a display that is lost (the loop would end the process)
    // or a process that is already ending: events posted to this thread (the queue's answers) are
    // delivered, and the bound is kept by its clock, as no timer fires. Also from inside
    // waitHere's loop, should the process end in the middle of it.
    End waitWithoutEventLoop();

signals:
    void ended(DeliveryWait::End end);
    void stopDelivered();

private:
    void finish(End end);
    // `kDeliveryMs` are over: the end, or the answer of a request still on its way.
    void onBound();
    // Waits for the queue's request on its way, if any, else ends; after the bound's first
    // request only for the STOP that its answer let go.
    void awaitRequestOnItsWay();

    QPointer<TimeManager> m_timer;
    QPointer<ActionQueue> m_queue;
    QTimer m_bound;
    // Requests waited for past kDeliveryMs.
    int m_answersAwaited = 0;
    bool m_over = false;
    End m_end = TimeUp;
};
