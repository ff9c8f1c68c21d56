#pragma once

#include "timetracking/ActionsTable.h"
#include "timetracking/StaleOpenRecords.h"
#include "timetracking/UnwrittenActions.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariant>

class BaseAPI;
class Screenshot;
class Timer;

// Everything the work timer must tell the service goes through here: each action is written as
// a row of the table `actions` first, then the rows are sent one at a time, oldest first, and a
// row goes only when the service has taken it or refused it for good. Rows outlive the network,
// the program and this object.
//
// The service's timer id reaches the rows of an interval from the reply to the interval's own
// START, never from another interval: a row whose START was refused or set aside, or whose
// timer id cannot be known any more, is set aside into `failed_actions` instead of being sent.
//
// Errors: connection errors, 5xx and unreadable answers wait `retryDelayMs` and try again
// without limit; 410, 404 and 403 with the service's own error body drop the row, except a STOP
// answered 410 with code 1 (its timer has an end on the service already), which counts as
// delivered; the same statuses with any other body (a proxy's or a filter's page: the service may
// never have seen the request) are waited out like connection errors. Any other refusal is tried
// `kMaxTries` times with a growing pause, then the row is set aside (`actionSetAside`, for the
// user to hear of) and the queue goes on.
//
// The database refusing writes (a full or failing disk): the rows wait in memory, in order, and
// are written as soon as it takes them again; meanwhile they are sent from there like stored
// ones, after every stored row, so the service hears of the time while the disk fails. While the
// table cannot be read at all (a data folder that failed from the start), the rows of intervals
// whose START never reached the table go without waiting for it. What memory holds, the running
// interval's last tick among it (its start, from the moment its START is held there), is kept
// in the runtime folder the moment memory holds it (UnwrittenActions), which a failing data
// folder does not reach, so even a kill loses no more than the time since the last tick; the
// next run writes it into the table before anything else (closeOpenIntervals). Only what cannot
// be kept there either is lost with the process (unstoredTime tells what time that is). A STOP
// that leaves from memory takes its interval's open record with it, later should the database
// refuse (StaleOpenRecords). A row the service took whose removal the database refuses is never
// sent again in this run; a later run may send it again, as after a kill.
//
// Delivery: a row is removed first thing in the handler that learns the service took it. A
// process killed between the service's reply and that write sends the row again in the next
// run: for a START the queue first looks for the timer on the service (same start second,
// project and ticket, every page of the timers around that start) and takes its id instead of
// creating a second one; any other row may then reach the service twice. The same check runs
// before a START is sent again after any answer that leaves its fate unknown (connection errors,
// time-outs, 408 and 5xx, an answer that cannot be read); a START goes out once per try, never
// again by the network layer itself (see TimerCreateAPI). Should the check find several timers
// of one START (a gateway that sent it again), the interval takes the first open one and the
// others are closed at their start, with no time in them: each by a STOP row of its own timer
// that belongs to no interval (id_start_action -1), sent like any row and delivering no time.
// A check the service refuses is asked again, `kMaxTries` times; then the START goes without
// it, and once answered keeps its row, with the id, until a check has found and closed what an
// earlier try left open (or has been refused `kMaxTries` times more).
//
// Unreadable answers (a 2xx or 3xx whose body is not what the endpoint sends: a maintenance
// page, a portal, a gateway's own JSON, an object without what the endpoint answers with) say
// nothing of what the service did: they are waited out like connection errors, never counted as
// refusals.
//
// One request at a time: a row is never sent twice at once, whoever asks the queue to go on
// while a request is in flight, and each answer finishes the row it was sent for.
//
// A refused upload (a screenshot or an activity record the service refuses with a code other
// than 1: its timer was deleted there, or it takes nothing more for it) of the running interval
// restarts tracking on a new timer once (`restartTaskTimer`). The refused timer's other rows, its
// STOP among them, still go, each dropped only on its own refusal; a STOP refused so (its timer
// is gone) loses its interval (`intervalLost`).
//
// The running interval: when its START is refused for good, the interval is forgotten
// (`runningStartRefused`, which tells the user of all of it: the rows it wrote before are set
// aside without `actionSetAside`); when the service answers one of its rows 410 with code 1 (its
// timer was ended there), the queue reads that end and tells it (`runningTimerEnded`). Intervals
// whose START or STOP is set aside are told by `intervalLost`: the service will not count them.
//
// Open intervals: a START opens its interval and its STOP closes it, each in the transaction of
// its row. Meanwhile `checkpoint` writes the interval's last tick. A run that ends without the
// STOP leaves the interval open; `closeOpenIntervals`, called before the next run queues
// anything, writes that STOP at the last tick. Such a STOP goes only to a timer the service
// still has open (LeftOpenCheck): one with an end there keeps it, since no STOP may move a
// delivered end back; it counts as delivered at that end.
//
// Company: every row goes out with the "Client-Company" of the interval it belongs to, as it was
// when the interval started, whatever company is current when it is sent.
//
// GUI thread only.
class ActionQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultRetryDelayMs = 5000;
    // Tries of a row that the service refuses with a status that is neither a connection error
    // nor 410/404/403.
    static constexpr int kMaxTries = 5;

    explicit ActionQueue(QObject* parent = nullptr);
    ~ActionQueue() override;

    // The writers. Each answers whether the action is in the table: false when it is kept in
    // memory until the database takes it (storageFailed tells), or, for everything but START,
    // when no interval has a START (nothing is written then).
    bool queueStart(Timer* timer);
    bool queueStop(Timer* timer);
    bool queueScreenshot(const Screenshot& screenshot);
    bool queueActivity(const QDateTime& dta, int keyActivity, int mouseActivity, int keyStrokes, int mouseClicks,
                       int cursorDistance, int wheelDistance, int cursorDistanceNorm, int wheelDistanceNorm);
    bool queueNote(const QString& note);
    bool queueBug(bool isBug);

    // Whether the running interval has its START written (or kept to be written).
    bool hasStart() const { return m_startActionId != -1; }

    // The running interval's last tracked moment, written down so that a run that ends without
    // its STOP loses at most the time since: in the table, else kept beside what memory holds.
    // True when the table took it.
    bool checkpoint(const QDateTime& tick);
    // Writes what an earlier run kept outside the data folder into the table (what the database
    // refuses waits in memory, as if just written), then the STOP of every interval an earlier
    // run left open, at its last tick; the intervals of live queues of this process are not
    // touched. Returns how many intervals were closed at their last tick.
    int closeOpenIntervals();
    bool isBusy() const { return m_busy; }
    // Actions waiting in memory because the database refused them.
    int unwrittenCount() const { return m_unwritten.size(); }
    // Actions still to send: the stored ones (none when the table cannot be read: they could not
    // be sent either) and those in memory.
    int waitingCount();
    // The tracked time only memory holds, which a process that ends now loses: per interval
    // whose START or STOP is in memory unsent, from its start (from the last tick stored, when
    // its START is stored: a later run ends it there) to its end (invalid while it runs), in
    // tracked (service) time. Nothing when memory holds neither.
    QList<QPair<QDateTime, QDateTime>> unstoredTime();
    // Whether a STOP only memory holds belongs to a timer the service may have running: its
    // START reached the service, or may have.
    bool leavesTimerRunning() const;
    // Whether a STOP only memory holds is on its way, or went without its answer ever coming (a
    // time-out, a connection closed on the way back): the service may have it all the same.
    bool unstoredStopMayHaveArrived() const;
    // Keeps what only memory holds in the runtime folder, should an earlier try have failed; true
    // when nothing is left that only memory holds (nothing waited there, or all of it is kept).
    bool keepUnwritten() { return m_unwritten.keep(); }
    // The request in flight (a row's, or a look-up for one); null while none is.
    BaseAPI* requestInFlight() const;
    ActionsTable* table() { return &m_table; }

    // The pause before a row is tried again after a connection error; later refusals wait a
    // multiple of it. New queues take the default.
    static void setDefaultRetryDelayMs(int ms);
    int retryDelayMs() const { return m_retryDelayMs; }
    void setRetryDelayMs(int ms);

    // Sends the row that waits for its retry pause now (the user quits: the queue's last
    // moment), after one more try to store what waits in memory. Nothing while a request is in
    // flight or nothing waits.
    void deliverNow();

public slots:
    // Sends the next row, at once when one waits for its retry pause; nothing while a request
    // is in flight (its answer goes on with the next row).
    void checkNextActionInQueue();

signals:
    void dataToSend();
    void queueEmpty();
    void instantScreenshotDone(int idScreen, int idOwner);
    // An instant screenshot will not reach the service (refused, set aside, or its timer gone).
    void instantScreenshotDropped();
    void timerCreated(const Timer* timer);
    // The service refused an upload of the running interval's timer (not one ended there): the
    // work timer goes on with a new interval, and so a new timer. Once per timer.
    void restartTaskTimer();
    // The service took the STOP of an interval: start and end as the row stored them.
    void intervalDelivered(const QDateTime& start, const QDateTime& end);
    // A row was set aside into `failed_actions`: its type, the last refusal, and the interval it
    // belongs to as far as its rows tell (an invalid end: the end is not known).
    void actionSetAside(int type, int status, const QString& error, const QDateTime& intervalStart,
                        const QDateTime& intervalEnd);
    // The service will never have this interval's time: its START or STOP was set aside (an
    // invalid end: the end is not known).
    void intervalLost(const QDateTime& start, const QDateTime& end);
    // The service refused an interval's STOP for good: it no longer has the timer (deleted
    // there, say). intervalLost follows.
    void stopRefusedByService(const QDateTime& start, const QDateTime& end);
    // The running interval's START was refused for good (dropped, or set aside without
    // actionSetAside); nothing more is written for the interval, its STOP included, and what it
    // wrote before is set aside without actionSetAside: this signal tells the whole interval.
    void runningStartRefused(int status, const QString& error);
    // The service answered that the running interval's timer is closed: someone ended it there,
    // at `end` (invalid when the end could not be read).
    void runningTimerEnded(const QDateTime& end);
    // An action could not be written to the database and waits in memory.
    void storageFailed();
    // The database takes actions again and nothing waits in memory (all of it was written, or
    // sent while the database refused it).
    void storageRecovered();

private slots:
    void sendToApi();
    void onError(BaseAPI* api);

private:
    bool write(int type, const QVariant& data);
    // Writes `row` (its id aside), or holds it in memory while the database refuses it: the
    // table's answer to the insert, or the stand-in id (below -1) it has in memory.
    qint64 store(ActionRow row, bool* stored);
    // A START was written under this id: what was known of an earlier START with it is void.
    void forgetStart(qint64 id);
    // Writes what waits in memory, in order; true when nothing is left.
    bool flushUnwritten();
    // A write went through with nothing left in memory: storageRecovered, once per failure.
    void storageWorks();
    // A START once held in memory is written under `id`: what is known of it goes along.
    void renameStart(qint64 standIn, qint64 id);
    bool takeUnwritten(qint64 id);
    // Removes the rows the service took whose removal the database refused; those it still
    // refuses are passed over.
    void dropDoneRows();
    // While the table cannot be read: the oldest row memory holds, when its interval's START
    // never reached the table (held in memory, or taken by the service from there): the rows of
    // such an interval are held in memory too, unless the disk took writes in between. The
    // stored rows could not go either, and what memory holds would otherwise wait for as long as
    // the disk fails.
    bool takeFromMemoryAlone(ActionRow* row);
    // The running interval's START, which the service took from memory, gets its open interval
    // once the database takes writes again.
    bool openDeliveredStart(const QDateTime& tick);
    // A row held only in memory has left the queue (taken by the service, or refused for good).
    void leftMemory(const ActionRow& row);
    // The STOP of an interval an earlier run left open goes once the service says its timer is
    // still open there.
    void sendLeftOpenStop(const ActionRow& row);
    void onLeftOpenChecked(int outcome, const QDateTime& end, BaseAPI* failed);
    // The request `api` goes for the row in flight.
    void track(BaseAPI* api);
    // The STOP of the row in flight was refused for good: the service will not count its interval.
    void stopRefused(const ActionRow& row);
    void retryLater(int delayMs);
    // Done with the row in flight: the next one goes.
    void sendNext();
    // After the service took the row in flight (or refused it for good).
    void finishRow(int idTimer);
    // Takes the row in flight (or `row`) out of the queue into `failed_actions`; false when the
    // database refused (the row is then tried again later).
    bool setAside(const ActionRow& row, int status, const QString& error);
    void forgetRow(const ActionRow& row);
    void handleRefusal(BaseAPI* api, int status, const QString& error);
    // The service's words for a refusal: its error name and message, else the status.
    static QString refusalText(const BaseAPI* api);
    // The running interval's START is refused for good: the interval is forgotten.
    void dropRunningInterval(int status, const QString& error);
    // Reads the end the service gave the running interval's timer, then goes on.
    void lookUpEnd(int idTimer);

    void sendStart(const ActionRow& row);
    // Looks for the row's timer on the service before a START whose fate is unknown is sent
    // again, so a timer is never created twice.
    void sendStartCheck(const ActionRow& row);
    // True when the page settled the check (found, or nothing more to read).
    bool onStartCheckPage(class EntityCollection* timers, bool morePages);
    // Writes the STOP that closes a copy of the START in flight at its start.
    void closeStartCopy(const Timer& copy);
    void onStartCheckError(BaseAPI* api);
    void acceptStart(const Timer* created);
    void markStartUncertain();
    void sendStop(const ActionRow& row);
    void sendScreenshot(const ActionRow& row);
    void sendActivity(const ActionRow& row);
    void sendNote(const ActionRow& row);
    void sendBug(const ActionRow& row);
    template <typename Api>
    void connectApi(Api* api, void (ActionQueue::*onFinished)(Api*));
    // Sends with the row's company.
    void prepareApi(BaseAPI* api);
    // Whether a START answered this way may be on the service all the same.
    static bool startMayExist(const BaseAPI* api);
    // An answer came but cannot be read: what the service did is unknown.
    static bool answerUnreadable(const BaseAPI* api);
    // No answer came to a request that went out: what the service did is unknown.
    static bool answerLost(const BaseAPI* api);
    int refusalPauseMs(int tries) const;
    // The START's timer, answered with this id, is the interval's: its later rows go.
    void acceptAnsweredStart(int id);
    void registerOpen(qint64 idStartAction);
    void unregisterOpen();
    void onStartFinished(class TimerCreateAPI* api);
    void onStopFinished(class TimerChangeEndAPI* api);
    void onScreenshotFinished(class ScreenshotCreateAPI* api);
    void onActivityFinished(class ActivityInputAPI* api);
    void onChangeFinished(class TimerChangeAPI* api);

    ActionsTable m_table;
    qint64 m_startActionId = -1;
    int m_timerId = -1;
    // The company the running interval was started under.
    QString m_companyUid;
    // The START id this queue registered as its open interval, -1 for none.
    qint64 m_openStartId = -1;
    qint64 m_sendingRowId = -1;
    qint64 m_sendingStartActionId = -1;
    int m_sendingTimerId = -1;
    bool m_busy = false;
    // An action went to memory and the database has not taken one since.
    bool m_storageFailing = false;
    // The last row went from memory because the table could not be read.
    bool m_tableUnreadable = false;
    // Counts requests sent: an answer to another than the last one is not the row's.
    quint64 m_sendSerial = 0;
    // The running interval's START record.
    QVariant m_startData;

    ActionRow m_sendingRow;
    // Service ids of the STARTs answered during this run, by START row id.
    QHash<qint64, int> m_answeredStarts;
    // STARTs refused or set aside, with their start: their intervals never get a timer id.
    QHash<qint64, QDateTime> m_deadStarts;
    // Running intervals' STARTs refused for good (runningStartRefused): their other rows are
    // set aside without a word of their own.
    QSet<qint64> m_toldStarts;
    // STARTs this queue wrote and has not sent with an unknown outcome: sent without a check.
    QSet<qint64> m_writtenStarts;
    // STARTs of unknown fate that were looked for on the service and not found.
    QSet<qint64> m_checkedStarts;
    // STARTs sent again without a look at the service (it refused the look): an earlier try
    // may have left a timer open there, looked for once the START is answered.
    QSet<qint64> m_unsweptStarts;
    // Refused looks per START row.
    QHash<qint64, int> m_checkRefusals;
    // Rows the service took (or refused for good) whose removal the database refused: never
    // sent again, removed when the database lets us.
    QSet<qint64> m_doneRows;
    // Failed tries per row id (refusals other than connection errors).
    QHash<qint64, int> m_tries;
    // Rows a try of which went without an answer, until they leave the queue.
    QSet<qint64> m_unanswered;
    UnwrittenActions m_unwritten{&m_table};
    StaleOpenRecords m_staleOpen{&m_table};
    // STOPs of intervals left open by an earlier run whose timer the service has open.
    QSet<qint64> m_leftOpenChecked;
    QPointer<BaseAPI> m_inFlight;
    QTimer m_retryTimer;
    QTimer m_flushTimer;
    int m_retryDelayMs;
};
