#include "timetracking/ActionsTable.h"

#include "core/CacheStorage.h"
#include "core/Scrambler.h"
#include "core/StorageFault.h"
#include "timetracking/Clock.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Runs `work` inside one transaction: all of it is written or none. A failure of the
// transaction itself says its cause in `fault` (those of `work` say their own).
template <typename Work>
bool inTransaction(QSqlDatabase& database, const char* what, StorageFault::Cause* fault, Work work)
{
    if (!database.transaction()) {
        *fault = StorageFault::of(database, database.lastError());
        qWarning() << "ActionsTable:" << what << "could not begin a transaction:" << database.lastError().text();
        return false;
    }
    if (!work()) {
        database.rollback();
        return false;
    }
    if (!database.commit()) {
        // Before the rollback, which may replace the system's error.
        *fault = StorageFault::of(database, database.lastError());
        qWarning() << "ActionsTable:" << what << "commit failed:" << database.lastError().text();
        database.rollback();
        return false;
    }
    return true;
}

} // namespace

ActionsTable::ActionsTable()
    : ActionsTable(CacheStorage::instance().database)
{
}

ActionsTable::ActionsTable(const QSqlDatabase& database)
    : m_database(database)
    , m_seed(scrambleSeed(ScrambleStore::ActionQueue))
{
    createTables();
}

ActionsTable::~ActionsTable() = default;

bool ActionsTable::exec(QSqlQuery& query, const char* what)
{
    if (query.exec())
        return true;
    m_fault = StorageFault::of(m_database, query.lastError());
    qWarning() << "ActionsTable:" << what << "failed:" << query.lastError().text();
    return false;
}

bool ActionsTable::createTables()
{
    if (!m_database.isOpen()) {
        // Why the user's cache did not open, when that is the database.
        m_fault = m_database.connectionName() == CacheStorage::connectionName() ? CacheStorage::instance().openFault()
                                                                                : StorageFault::Unknown;
        qWarning() << "ActionsTable: the user's database is not open";
        return false;
    }
    QSqlQuery query(m_database);
    // Fixed: the columns are users' stored data.
    query.prepare(QStringLiteral("CREATE TABLE IF NOT EXISTS actions ("
                                 "id INTEGER PRIMARY KEY,"
                                 "id_start_action INTEGER NOT NULL,"
                                 "id_timer INTEGER NOT NULL,"
                                 "type INTEGER NOT NULL,"
                                 "data BLOB,"
                                 "company_uid TEXT)"));
    if (!exec(query, "create actions"))
        return false;
    query.prepare(QStringLiteral("CREATE TABLE IF NOT EXISTS failed_actions ("
                                 "id INTEGER PRIMARY KEY,"
                                 "id_start_action INTEGER NOT NULL,"
                                 "id_timer INTEGER NOT NULL,"
                                 "type INTEGER NOT NULL,"
                                 "data BLOB,"
                                 "status INTEGER NOT NULL,"
                                 "error TEXT,"
                                 "time TEXT,"
                                 "company_uid TEXT)"));
    if (!exec(query, "create failed_actions"))
        return false;
    // last_tick: seconds since the epoch, UTC.
    query.prepare(QStringLiteral("CREATE TABLE IF NOT EXISTS open_intervals ("
                                 "id_start_action INTEGER PRIMARY KEY,"
                                 "id_timer INTEGER NOT NULL,"
                                 "company_uid TEXT,"
                                 "data BLOB,"
                                 "last_tick INTEGER)"));
    if (!exec(query, "create open_intervals"))
        return false;
    // Files written before rows knew their company.
    if (!addCompanyColumn(QStringLiteral("actions")) || !addCompanyColumn(QStringLiteral("failed_actions")))
        return false;
    m_tablesReady = true;
    return true;
}

bool ActionsTable::addCompanyColumn(const QString& table)
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    if (!exec(query, "table_info"))
        return false;
    while (query.next()) {
        if (query.value(1).toString() == QLatin1String("company_uid"))
            return true;
    }
    query.prepare(QStringLiteral("ALTER TABLE %1 ADD COLUMN company_uid TEXT").arg(table));
    return exec(query, "add company_uid");
}

bool ActionsTable::ready()
{
    return m_tablesReady || createTables();
}

bool ActionsTable::setStartActionId(qint64 id)
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("UPDATE actions SET id_start_action = :id_start_action WHERE id = :id"));
    query.bindValue(QStringLiteral(":id_start_action"), id);
    query.bindValue(QStringLiteral(":id"), id);
    return exec(query, "setStartActionId");
}

qint64 ActionsTable::insert(int idTimer, qint64 idStartAction, int type, const QVariant& data, bool* ok,
                            const QString& companyUid, qint64* rowId)
{
    if (ok)
        *ok = false;
    if (!ready())
        return -1;
    const bool isStart = type == ACTION_START;
    qint64 id = -1;
    // A START row must never be left without its own id in id_start_action, or its interval's
    // rows could not find it; nor without its open interval, or a run that ends without the STOP
    // would leave the interval open on the service for good.
    const bool written = inTransaction(m_database, "insert", &m_fault, [&] {
        const QVariant scrambled = scrambleVariant(data, m_seed);
        QSqlQuery query(m_database);
        // SQLite gives a new row the largest id plus one, so the id of a START whose row is gone
        // comes round again once the table empties; an interval still open under that id (left
        // by an earlier run, not stopped yet) must keep it to itself.
        qint64 startId = 0;
        if (isStart) {
            query.prepare(QStringLiteral("SELECT MAX(IFNULL((SELECT MAX(id) FROM actions), 0), "
                                         "IFNULL((SELECT MAX(id_start_action) FROM open_intervals), 0)) + 1"));
            if (!exec(query, "next start id") || !query.next())
                return false;
            startId = query.value(0).toLongLong();
        }
        query.prepare(QStringLiteral("INSERT INTO actions (id, id_start_action, id_timer, type, data, company_uid) "
                                     "VALUES (:id, :id_start_action, :id_timer, :type, :data, :company_uid)"));
        query.bindValue(QStringLiteral(":id"), isStart ? QVariant(startId) : QVariant(QVariant::LongLong));
        query.bindValue(QStringLiteral(":id_start_action"), isStart ? qint64(-1) : idStartAction);
        query.bindValue(QStringLiteral(":id_timer"), idTimer);
        query.bindValue(QStringLiteral(":type"), type);
        query.bindValue(QStringLiteral(":data"), scrambled);
        query.bindValue(QStringLiteral(":company_uid"), companyUid.isEmpty() ? QVariant(QVariant::String) : companyUid);
        if (!exec(query, "insert"))
            return false;
        id = query.lastInsertId().toLongLong();
        if (isStart) {
            if (!setStartActionId(id))
                return false;
            const QDateTime start = data.toMap().value(QStringLiteral("dtaStart")).toDateTime();
            query.prepare(QStringLiteral("INSERT INTO open_intervals "
                                         "(id_start_action, id_timer, company_uid, data, last_tick) "
                                         "VALUES (:id, :id_timer, :company_uid, :data, :last_tick)"));
            query.bindValue(QStringLiteral(":id"), id);
            query.bindValue(QStringLiteral(":id_timer"), idTimer);
            query.bindValue(QStringLiteral(":company_uid"),
                            companyUid.isEmpty() ? QVariant(QVariant::String) : companyUid);
            query.bindValue(QStringLiteral(":data"), scrambled);
            query.bindValue(QStringLiteral(":last_tick"),
                            start.isValid() ? QVariant(start.toSecsSinceEpoch()) : QVariant(QVariant::LongLong));
            return exec(query, "open interval");
        }
        if (type == ACTION_STOP) {
            query.prepare(QStringLiteral("DELETE FROM open_intervals WHERE id_start_action = :id"));
            query.bindValue(QStringLiteral(":id"), idStartAction);
            return exec(query, "close interval");
        }
        return true;
    });
    if (!written)
        return -1;
    if (ok)
        *ok = true;
    if (rowId)
        *rowId = id;
    return isStart ? id : idStartAction;
}

bool ActionsTable::openInterval(qint64 idStartAction, int idTimer, const QString& companyUid,
                                const QVariant& startData, const QDateTime& lastTick)
{
    if (!ready())
        return false;
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO open_intervals "
                                 "(id_start_action, id_timer, company_uid, data, last_tick) "
                                 "VALUES (:id, :id_timer, :company_uid, :data, :last_tick)"));
    query.bindValue(QStringLiteral(":id"), idStartAction);
    query.bindValue(QStringLiteral(":id_timer"), idTimer);
    query.bindValue(QStringLiteral(":company_uid"), companyUid.isEmpty() ? QVariant(QVariant::String) : companyUid);
    query.bindValue(QStringLiteral(":data"), scrambleVariant(startData, m_seed));
    query.bindValue(QStringLiteral(":last_tick"),
                    lastTick.isValid() ? QVariant(lastTick.toSecsSinceEpoch()) : QVariant(QVariant::LongLong));
    return exec(query, "openInterval");
}

bool ActionsTable::setTimerId(int idTimer, qint64 idStartAction)
{
    if (!ready())
        return false;
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("UPDATE actions SET id_timer = :id_timer "
                                 "WHERE id_start_action = :id_start_action AND id_timer = -1"));
    query.bindValue(QStringLiteral(":id_timer"), idTimer);
    query.bindValue(QStringLiteral(":id_start_action"), idStartAction);
    if (!exec(query, "setTimerId"))
        return false;
    // The STOP that a later run may have to write for the interval needs the id too, after the
    // START's row is gone.
    query.prepare(QStringLiteral("UPDATE open_intervals SET id_timer = :id_timer "
                                 "WHERE id_start_action = :id_start_action AND id_timer = -1"));
    query.bindValue(QStringLiteral(":id_timer"), idTimer);
    query.bindValue(QStringLiteral(":id_start_action"), idStartAction);
    return exec(query, "setTimerId of the open interval");
}

bool ActionsTable::checkpoint(qint64 idStartAction, const QDateTime& tick)
{
    if (!ready())
        return false;
    if (!m_checkpoint) {
        m_checkpoint = std::make_unique<QSqlQuery>(m_database);
        if (!m_checkpoint->prepare(QStringLiteral("UPDATE open_intervals SET last_tick = :tick "
                                                  "WHERE id_start_action = :id"))) {
            qWarning() << "ActionsTable: checkpoint could not be prepared:" << m_checkpoint->lastError().text();
            m_checkpoint.reset();
            return false;
        }
    }
    m_checkpoint->bindValue(QStringLiteral(":tick"), tick.toSecsSinceEpoch());
    m_checkpoint->bindValue(QStringLiteral(":id"), idStartAction);
    const bool ok = exec(*m_checkpoint, "checkpoint");
    m_checkpoint->finish();
    return ok;
}

bool ActionsTable::forgetOpenInterval(qint64 idStartAction)
{
    if (!ready())
        return false;
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("DELETE FROM open_intervals WHERE id_start_action = :id"));
    query.bindValue(QStringLiteral(":id"), idStartAction);
    return exec(query, "forgetOpenInterval");
}

QList<OpenInterval> ActionsTable::openIntervals()
{
    QList<OpenInterval> intervals;
    if (!ready())
        return intervals;
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id_start_action, id_timer, company_uid, data, last_tick "
                                 "FROM open_intervals ORDER BY id_start_action ASC"));
    if (!exec(query, "openIntervals"))
        return intervals;
    while (query.next()) {
        OpenInterval interval;
        interval.idStartAction = query.value(0).toLongLong();
        interval.idTimer = query.value(1).toInt();
        interval.companyUid = query.value(2).toString();
        interval.data = unscrambleVariant(query.value(3), m_seed);
        if (!query.value(4).isNull())
            interval.lastTick = QDateTime::fromSecsSinceEpoch(query.value(4).toLongLong(), Qt::UTC);
        intervals.append(interval);
    }
    return intervals;
}

void ActionsTable::intervalTimes(qint64 idStartAction, QDateTime* start, QDateTime* end)
{
    if (!ready())
        return;
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    // Not `failed_actions`: the ids of its rows may be handed out again once `actions` is empty.
    query.prepare(QStringLiteral("SELECT data FROM actions WHERE id_start_action = :a AND type IN (1, 2) "
                                 "UNION ALL SELECT data FROM open_intervals WHERE id_start_action = :b"));
    query.bindValue(QStringLiteral(":a"), idStartAction);
    query.bindValue(QStringLiteral(":b"), idStartAction);
    if (!exec(query, "intervalTimes"))
        return;
    while (query.next()) {
        // Fixed: the keys of a stored timer record.
        const QVariantMap timer = unscrambleVariant(query.value(0), m_seed).toMap();
        if (!start->isValid())
            *start = timer.value(QStringLiteral("dtaStart")).toDateTime();
        if (!end->isValid())
            *end = timer.value(QStringLiteral("dtaEnd")).toDateTime();
    }
}

QList<ActionRow> ActionsTable::stopRows()
{
    QList<ActionRow> rows;
    if (!ready())
        return rows;
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id, id_start_action, id_timer, data, company_uid FROM actions "
                                 "WHERE type = 2 AND id_start_action != -1 ORDER BY ROWID ASC"));
    if (!exec(query, "stopRows"))
        return rows;
    while (query.next()) {
        ActionRow row;
        row.id = query.value(0).toLongLong();
        row.idStartAction = query.value(1).toLongLong();
        row.idTimer = query.value(2).toInt();
        row.type = ACTION_STOP;
        row.data = unscrambleVariant(query.value(3), m_seed);
        row.companyUid = query.value(4).toString();
        rows.append(row);
    }
    return rows;
}

ActionsTable::TakeResult ActionsTable::takeFirst(ActionRow* row, const QSet<qint64>& skip)
{
    *row = ActionRow();
    if (!ready())
        return Failed;
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    // The rows to pass over are among the first ones: a few at most.
    query.prepare(QStringLiteral("SELECT id, id_start_action, id_timer, type, data, company_uid FROM actions "
                                 "ORDER BY ROWID ASC LIMIT :limit"));
    query.bindValue(QStringLiteral(":limit"), skip.size() + 1);
    if (!exec(query, "takeFirst"))
        return Failed;
    bool found = false;
    while (query.next()) {
        if (!skip.contains(query.value(0).toLongLong())) {
            found = true;
            break;
        }
    }
    if (!found) {
        if (query.lastError().isValid()) {
            qWarning() << "ActionsTable: takeFirst failed:" << query.lastError().text();
            return Failed;
        }
        return Empty;
    }
    row->id = query.value(0).toLongLong();
    row->idStartAction = query.value(1).toLongLong();
    row->idTimer = query.value(2).toInt();
    row->type = query.value(3).toInt();
    row->data = unscrambleVariant(query.value(4), m_seed);
    row->companyUid = query.value(5).toString();
    return Taken;
}

bool ActionsTable::remove(qint64 id)
{
    if (!ready())
        return false;
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("DELETE FROM actions WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    return exec(query, "remove");
}

bool ActionsTable::finish(qint64 id, int idTimer, qint64 idStartAction)
{
    if (!ready())
        return false;
    return inTransaction(m_database, "finish", &m_fault, [&] {
        if (!remove(id))
            return false;
        return idTimer == -1 || idStartAction == -1 || setTimerId(idTimer, idStartAction);
    });
}

bool ActionsTable::setAside(const ActionRow& row, int status, const QString& error)
{
    if (!ready())
        return false;
    return inTransaction(m_database, "setAside", &m_fault, [&] {
        QSqlQuery query(m_database);
        const bool stored = row.id >= 0;
        query.prepare(QStringLiteral("INSERT INTO failed_actions "
                                     "(id_start_action, id_timer, type, data, status, error, time, company_uid) "
                                     "VALUES (:id_start_action, :id_timer, :type, %1, :status, :error, :time, %2)")
                          .arg(stored ? QStringLiteral("(SELECT data FROM actions WHERE id = :id)") : QStringLiteral(":data"),
                               stored ? QStringLiteral("(SELECT company_uid FROM actions WHERE id = :id2)")
                                      : QStringLiteral(":company_uid")));
        query.bindValue(QStringLiteral(":id_start_action"), row.idStartAction);
        query.bindValue(QStringLiteral(":id_timer"), row.idTimer);
        query.bindValue(QStringLiteral(":type"), row.type);
        if (stored) {
            // The stored bytes as they are: a payload that cannot be read is kept for a later look.
            query.bindValue(QStringLiteral(":id"), row.id);
            query.bindValue(QStringLiteral(":id2"), row.id);
        } else {
            query.bindValue(QStringLiteral(":data"), scrambleVariant(row.data, m_seed));
            query.bindValue(QStringLiteral(":company_uid"),
                            row.companyUid.isEmpty() ? QVariant(QVariant::String) : row.companyUid);
        }
        query.bindValue(QStringLiteral(":status"), status);
        query.bindValue(QStringLiteral(":error"), error);
        query.bindValue(QStringLiteral(":time"), Clock::instance()->nowUtc().toString(Qt::ISODate));
        if (!exec(query, "setAside insert") || (stored && !remove(row.id)))
            return false;
        return row.type != ACTION_START || forgetOpenInterval(row.id);
    });
}

int ActionsTable::count()
{
    if (!ready())
        return -1;
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM actions"));
    if (!exec(query, "count") || !query.next())
        return -1;
    return query.value(0).toInt();
}

QList<FailedActionRow> ActionsTable::failedRows()
{
    QList<FailedActionRow> rows;
    if (!ready())
        return rows;
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id, id_start_action, id_timer, type, data, status, error, time "
                                 "FROM failed_actions ORDER BY id ASC"));
    if (!exec(query, "failedRows"))
        return rows;
    while (query.next()) {
        FailedActionRow failed;
        failed.row.id = query.value(0).toLongLong();
        failed.row.idStartAction = query.value(1).toLongLong();
        failed.row.idTimer = query.value(2).toInt();
        failed.row.type = query.value(3).toInt();
        failed.row.data = unscrambleVariant(query.value(4), m_seed);
        failed.status = query.value(5).toInt();
        failed.error = query.value(6).toString();
        failed.time = QDateTime::fromString(query.value(7).toString(), Qt::ISODate);
        rows.append(failed);
    }
    return rows;
}
