#include "core/Globals.h"

#include "core/Scrambler.h"
#include "platform/FilePermissions.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

// The runtime database: name/value pairs that outlive a process, read by its successor (the
// restart flag). The successor starts while this process still holds its connection, so the file
// uses SQLite's normal locking: with an exclusive lock the successor could not read the flag.

namespace {

// Fixed: the connection name and the names of stored settings (the file name and the table are
// fixed as well).
const QString kRuntimeConnection = QStringLiteral("dbRuntimeConnection");
const QString kRestartName = QStringLiteral("isRestart");

bool execLogged(QSqlQuery& query, const char* what)
{
    if (query.exec())
        return true;
    qWarning() << "Globals:" << what << "failed:" << query.lastError().text();
    return false;
}

bool execLogged(QSqlQuery& query, const QString& statement)
{
    if (query.exec(statement))
        return true;
    qWarning() << "Globals:" << statement << "failed:" << query.lastError().text();
    return false;
}

} // namespace

bool Globals::initializing()
{
    qDebug() << "Globals::initializing runtime db...";
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    makePrivateFolder(folder);
    m_runtimeDb = QSqlDatabase::contains(kRuntimeConnection)
        ? QSqlDatabase::database(kRuntimeConnection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kRuntimeConnection);
    m_runtimeDb.setDatabaseName(QStringLiteral("%1/runtime.db").arg(folder));
    if (!m_runtimeDb.open()) {
        qInfo() << false << m_runtimeDb.databaseName();
        qInfo() << m_runtimeDb.lastError();
        return false;
    }

    // Before the first statement: SQLite gives the write-ahead log and its index the
    // database's permissions when it creates them.
    QFile::setPermissions(m_runtimeDb.databaseName(), QFile::ReadOwner | QFile::WriteOwner);

    QSqlQuery query(m_runtimeDb);
    // WAL lets the successor read while this process holds its connection; NORMAL keeps the file
    // sound if the machine stops (OFF could leave it damaged).
    for (const QString& pragma : {QStringLiteral("PRAGMA temp_store = MEMORY"),
                                  QStringLiteral("PRAGMA journal_mode = WAL"),
                                  QStringLiteral("PRAGMA synchronous = NORMAL")})
        execLogged(query, pragma);
    const bool created = execLogged(query, QStringLiteral("CREATE TABLE IF NOT EXISTS settings ("
                                                          "id INTEGER PRIMARY KEY,"
                                                          "name VARCHAR NOT NULL,"
                                                          "value BLOB"
                                                          ")"));
    query.finish();
    if (!created) {
        // SQLite opens lazily: a damaged file or one that is no database shows up only here. Leave
        // it as it is and go on without the database.
        qWarning() << "Globals::initializing runtime db unusable:" << m_runtimeDb.databaseName();
        m_runtimeDb.close();
        return false;
    }
    return true;
}

void Globals::closing()
{
    qDebug() << "Globals::closing runtime db...";
    if (m_runtimeDb.isOpen())
        m_runtimeDb.close();
}

void Globals::setRuntimeValue(const QString& name, const QVariant& value)
{
    if (!m_runtimeDb.isOpen()) {
        qDebug() << "Globals::setRuntimeValue runtime db not open," << name << "not stored";
        return;
    }
    // One transaction: a reader never sees the name without a row, and a failed insert keeps the
    // old value.
    const bool inTransaction = m_runtimeDb.transaction();
    QSqlQuery query(m_runtimeDb);
    query.prepare(QStringLiteral("DELETE FROM settings WHERE name = :name"));
    query.bindValue(QStringLiteral(":name"), name);
    bool ok = execLogged(query, "setRuntimeValue delete");
    query.finish();
    query.prepare(QStringLiteral("INSERT INTO settings (name, value) VALUES (:name, :value)"));
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":value"), scrambleVariant(value, scrambleSeed(ScrambleStore::RuntimeDatabase)));
    ok = execLogged(query, "setRuntimeValue insert") && ok;
    query.finish();
    if (!inTransaction)
        return;
    if (ok && m_runtimeDb.commit())
        return;
    if (ok)
        qWarning() << "Globals::setRuntimeValue commit failed:" << m_runtimeDb.lastError().text();
    m_runtimeDb.rollback();
}

QVariant Globals::runtimeValue(const QString& name)
{
    if (!m_runtimeDb.isOpen()) {
        qDebug() << "Globals::runtimeValue runtime db not open," << name << "reads false";
        return QVariant(false);
    }
    QSqlQuery query(m_runtimeDb);
    query.prepare(QStringLiteral("SELECT * FROM settings WHERE name = :name LIMIT 1"));
    query.bindValue(QStringLiteral(":name"), name);
    if (execLogged(query, "runtimeValue select") && query.next())
        return unscrambleVariant(query.value(QStringLiteral("value")),
                                 scrambleSeed(ScrambleStore::RuntimeDatabase));
    return QVariant(false);
}

void Globals::setRestart(bool on) { setRuntimeValue(kRestartName, on); }

bool Globals::isRestart() { return runtimeValue(kRestartName).toBool(); }
