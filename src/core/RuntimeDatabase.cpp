#include "core/Globals.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

namespace {
const QString kRuntimeConnection = QStringLiteral("dbRuntimeConnection");

QByteArray serialize(const QVariant& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

QVariant deserialize(const QByteArray& bytes)
{
    QDataStream in(bytes);
    QVariant value;
    in >> value;
    return value;
}
}

bool Globals::initializing()
{
    qDebug() << "Globals::initializing runtime db...";
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    m_runtimeDb = QSqlDatabase::contains(kRuntimeConnection)
        ? QSqlDatabase::database(kRuntimeConnection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kRuntimeConnection);
    m_runtimeDb.setDatabaseName(QStringLiteral("%1/runtime.db").arg(folder));
    if (!m_runtimeDb.open()) {
        qInfo() << false << m_runtimeDb.databaseName();
        qInfo() << m_runtimeDb.lastError();
        return false;
    }
    QSqlQuery query(m_runtimeDb);
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS settings (id INTEGER PRIMARY KEY, name VARCHAR NOT NULL, value BLOB)"));
    query.finish();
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
    if (!m_runtimeDb.isOpen())
        return;
    QSqlQuery query(m_runtimeDb);
    query.prepare(QStringLiteral("DELETE FROM settings WHERE name = :name"));
    query.bindValue(QStringLiteral(":name"), name);
    query.exec();
    query.finish();
    query.prepare(QStringLiteral("INSERT INTO settings (name, value) VALUES (:name, :value)"));
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":value"), serialize(value));
    query.exec();
}

QVariant Globals::runtimeValue(const QString& name)
{
    if (!m_runtimeDb.isOpen())
        return QVariant(false);
    QSqlQuery query(m_runtimeDb);
    query.prepare(QStringLiteral("SELECT * FROM settings WHERE name = :name LIMIT 1"));
    query.bindValue(QStringLiteral(":name"), name);
    if (query.exec() && query.next())
        return deserialize(query.value(QStringLiteral("value")).toByteArray());
    return QVariant(false);
}

void Globals::setRestart(bool on) { setRuntimeValue(QStringLiteral("isRestart"), on); }

bool Globals::isRestart() { return runtimeValue(QStringLiteral("isRestart")).toBool(); }

