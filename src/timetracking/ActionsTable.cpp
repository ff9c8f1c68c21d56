#include "timetracking/ActionsTable.h"

#include "core/CacheStorage.h"
#include "core/Scrambler.h"
#include "timetracking/Clock.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Runs `work` inside one transaction: all of it is written or none.
template <typename Work>
bool inTransaction(QSqlDatabase& database, const char* what, Work work)
{
    if (!database.transaction()) {
        qWarning() << "ActionsTable:" << what << "could not begin a transaction:" << database.lastError().text();
        return false;
    }
    if (!work()) {
        database.rollback();
        return false;
    }
    if (!database.commit()) {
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

bool ActionsTable::exec(QSqlQuery& query, const char* what)
{
    if (query.exec())
        return true;
    qWarning() << "ActionsTable:" << what << "failed:" << query.lastError().text();
    return false;
}

bool ActionsTable::createTables()
{
    if (!m_database.isOpen()) {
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
                                 "data BLOB)"));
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
                                 "time TEXT)"));
    if (!exec(query, "create failed_actions"))
        return false;
    m_tablesReady = true;
    return true;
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

qint64 ActionsTable::insert(int idTimer, qint64 idStartAction, int type, const QVariant& data, bool* ok)
{
    if (ok)
        *ok = false;
    if (!ready())
        return -1;
    const bool isStart = type == ACTION_START;
    qint64 id = -1;
    // A START row must never be left without its own id in id_start_action, or its interval's
    // rows could not find it.
    const bool written = inTransaction(m_database, "insert", [&] {
        QSqlQuery query(m_database);
        query.prepare(QStringLiteral("INSERT INTO actions (id_start_action, id_timer, type, data) "
                                     "VALUES (:id_start_action, :id_timer, :type, :data)"));
        query.bindValue(QStringLiteral(":id_start_action"), isStart ? qint64(-1) : idStartAction);
        query.bindValue(QStringLiteral(":id_timer"), idTimer);
        query.bindValue(QStringLiteral(":type"), type);
        query.bindValue(QStringLiteral(":data"), scrambleVariant(data, m_seed));
        if (!exec(query, "insert"))
            return false;
        id = query.lastInsertId().toLongLong();
        return !isStart || setStartActionId(id);
    });
    if (!written)
        return -1;
    if (ok)
        *ok = true;
    return isStart ? id : idStartAction;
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
    return exec(query, "setTimerId");
}

ActionsTable::TakeResult ActionsTable::takeFirst(ActionRow* row)
{
    *row = ActionRow();
    if (!ready())
        return Failed;
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id, id_start_action, id_timer, type, data FROM actions "
                                 "ORDER BY ROWID ASC LIMIT 1"));
    if (!exec(query, "takeFirst"))
        return Failed;
    if (!query.next()) {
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
    return inTransaction(m_database, "finish", [&] {
        if (!remove(id))
            return false;
        return idTimer == -1 || idStartAction == -1 || setTimerId(idTimer, idStartAction);
    });
}

bool ActionsTable::setAside(const ActionRow& row, int status, const QString& error)
{
    if (!ready())
        return false;
    return inTransaction(m_database, "setAside", [&] {
        QSqlQuery query(m_database);
        query.prepare(QStringLiteral("INSERT INTO failed_actions "
                                     "(id_start_action, id_timer, type, data, status, error, time) "
                                     "VALUES (:id_start_action, :id_timer, :type, "
                                     "(SELECT data FROM actions WHERE id = :id), :status, :error, :time)"));
        query.bindValue(QStringLiteral(":id_start_action"), row.idStartAction);
        query.bindValue(QStringLiteral(":id_timer"), row.idTimer);
        query.bindValue(QStringLiteral(":type"), row.type);
        // The stored bytes as they are: a payload that cannot be read is kept for a later look.
        query.bindValue(QStringLiteral(":id"), row.id);
        query.bindValue(QStringLiteral(":status"), status);
        query.bindValue(QStringLiteral(":error"), error);
        query.bindValue(QStringLiteral(":time"), Clock::instance()->nowUtc().toString(Qt::ISODate));
        return exec(query, "setAside insert") && remove(row.id);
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
