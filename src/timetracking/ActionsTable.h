#pragma once

#include "core/StorageFault.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>

class QSqlQuery;

// One row of the action queue's table.
struct ActionRow {
    qint64 id = -1;
    // For a START row its own id; for every other row the id of its interval's START row.
    qint64 idStartAction = -1;
    // The service's timer id of the interval, -1 while unknown.
    int idTimer = -1;
    int type = 0;
    // The payload, already unscrambled.
    QVariant data;
    // The company the action was recorded under; empty for rows of older files (they go under
    // the current company).
    QString companyUid;
};

// An interval whose START is written and whose STOP is not. Between the two, the work timer
// moves `lastTick` along, so a run that ends without its stop (a crash, a kill, a power cut)
// leaves what the next run needs to write that STOP.
struct OpenInterval {
    qint64 idStartAction = -1;
    // -1 until the service answered the START.
    int idTimer = -1;
    QString companyUid;
    // The START's payload.
    QVariant data;
    // The interval's last tracked moment that was written down; its start at first.
    QDateTime lastTick;
};

// A row the service kept refusing, set aside so the queue can go on. Kept for a later look.
struct FailedActionRow {
    ActionRow row;
    int status = 0;
    QString error;
    QDateTime time;
};

// The SQL of the action queue: table `actions` (and `failed_actions`, the rows set aside, and
// `open_intervals`, the intervals whose STOP is not written yet) in the signed-in user's cache
// database. Payloads are scrambled with the queue's own seed. Every
// statement reports whether it ran: a failed write is an error the caller handles, a failed read
// is not an empty table. No state besides the connection; GUI thread only, like the connection.
class ActionsTable
{
public:
    // Fixed: the type numbers are stored in users' files.
    enum ActionType {
        ACTION_START = 1,
        ACTION_STOP = 2,
        ACTION_SCREENSHOT = 3,
        ACTION_ACTIVITY = 4,
        ACTION_NOTE = 5,
        ACTION_BUG = 6,
    };

    enum TakeResult { Taken, Empty, Failed };

    // Uses the per-user cache's connection unless another is given; creates the tables.
    ActionsTable();
    explicit ActionsTable(const QSqlDatabase& database);
    ~ActionsTable();

    // Creates the tables when absent; false when the database cannot be used. The other calls
    // try again first while the tables are not known to exist.
    bool createTables();

    // Writes one row. For a START row idStartAction is ignored and the row's own id becomes its
    // id_start_action; the result is that id. Otherwise the result is idStartAction. -1 with
    // *ok false when the row could not be written.
    // A START opens its interval (its payload's "dtaStart" as the last tick), a STOP closes its
    // interval, in the same transaction as the row.
    // *rowId (when given) is the row's own id.
    qint64 insert(int idTimer, qint64 idStartAction, int type, const QVariant& data, bool* ok = nullptr,
                  const QString& companyUid = QString(), qint64* rowId = nullptr);
    // Opens the interval of a START that has no row here (the service took it while the
    // database refused it); its last tick is `lastTick`.
    bool openInterval(qint64 idStartAction, int idTimer, const QString& companyUid, const QVariant& startData,
                      const QDateTime& lastTick);
    // Hands the timer id to the rows of an interval that do not have one yet.
    bool setTimerId(int idTimer, qint64 idStartAction);

    // Moves the open interval's last tick; cheap enough for every tick of the work timer.
    bool checkpoint(qint64 idStartAction, const QDateTime& tick);
    QList<OpenInterval> openIntervals();
    // The interval's START will never reach the service (refused, set aside): nothing to stop.
    bool forgetOpenInterval(qint64 idStartAction);
    // Fills what is invalid of the interval's start and end from its waiting START and STOP rows
    // and its open interval.
    void intervalTimes(qint64 idStartAction, QDateTime* start, QDateTime* end);
    // The STOP rows of intervals (not those that close copies of a START), oldest first.
    QList<ActionRow> stopRows();
    // The oldest row, passing over those in `skip`.
    TakeResult takeFirst(ActionRow* row, const QSet<qint64>& skip = {});
    bool remove(qint64 id);
    // What the queue does when the service took a row: the row goes and the interval's other
    // rows get the timer id, both or neither (idTimer -1 skips the second part).
    bool finish(qint64 id, int idTimer, qint64 idStartAction);
    // Moves the row into `failed_actions` with the status and error of its last try; its payload
    // goes as stored, readable or not. A row that is not in the table (a negative id: it was only
    // ever held in memory) goes there with the payload it carries.
    bool setAside(const ActionRow& row, int status, const QString& error);

    // The database file (its connection's name for it).
    QString databaseName() const { return m_database.databaseName(); }
    // Why the last statement that failed did: for a failed write, what the disk said.
    StorageFault::Cause lastFault() const { return m_fault; }

    // For tests and benchmarks: -1 when the count cannot be read.
    int count();
    QList<FailedActionRow> failedRows();

private:
    bool ready();
    bool exec(class QSqlQuery& query, const char* what);
    bool setStartActionId(qint64 id);
    bool addCompanyColumn(const QString& table);

    QSqlDatabase m_database;
    quint32 m_seed = 0;
    bool m_tablesReady = false;
    StorageFault::Cause m_fault = StorageFault::None;
    // Kept prepared: the checkpoint runs every tick.
    std::unique_ptr<QSqlQuery> m_checkpoint;
};
