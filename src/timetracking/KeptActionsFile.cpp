#include "timetracking/KeptActionsFile.h"

#include "core/Scrambler.h"
#include "core/WholeFile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Fixed: a run reads what an earlier one, maybe of another version, kept.
constexpr quint32 kMagic = 0x544f564b; // "TOVK"
constexpr quint32 kFormat = 1;
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;
// Far above any real backlog (a day of rows is a few thousand): a count past it is damage.
constexpr quint32 kMaxRows = 1000000;

QString runtimeFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

} // namespace

KeptActionsFile::KeptActionsFile(const QString& databaseName)
    : m_seed(scrambleSeed(ScrambleStore::ActionQueue))
{
    // One per database: users who share this account on the machine each have their own.
    const QByteArray key = QCryptographicHash::hash(databaseName.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    m_path = QStringLiteral("%1/tovi-kept-actions-%2").arg(runtimeFolder(), QString::fromLatin1(key));
}

bool KeptActionsFile::exists() const
{
    return QFileInfo::exists(m_path);
}

bool KeptActionsFile::save(const QList<ActionRow>& rows)
{
    if (rows.isEmpty())
        return remove();
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << "KeptActionsFile: cannot write" << m_path << "-" << file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDataStream out(&file);
    out.setVersion(kStreamVersion);
    out << kMagic << kFormat << quint32(rows.size());
    for (const ActionRow& row : rows) {
        out << row.id << row.idStartAction << qint32(row.idTimer) << qint32(row.type) << row.companyUid
            << scrambleVariant(row.data, m_seed).toByteArray();
    }
    QString error;
    if (out.status() != QDataStream::Ok || !WholeFile::commit(file, &error)) {
        qCritical().noquote() << "KeptActionsFile: cannot write" << m_path << "-"
                              << (error.isEmpty() ? file.errorString() : error);
        return false;
    }
    return true;
}

QList<ActionRow> KeptActionsFile::load()
{
    QList<ActionRow> rows;
    QFile file(m_path);
    if (!file.exists())
        return rows;
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "KeptActionsFile: cannot read" << m_path << "-" << file.errorString();
        return rows;
    }
    QDataStream in(&file);
    in.setVersion(kStreamVersion);
    quint32 magic = 0;
    quint32 format = 0;
    quint32 count = 0;
    in >> magic >> format >> count;
    bool readable = in.status() == QDataStream::Ok && magic == kMagic && format == kFormat && count <= kMaxRows;
    for (quint32 i = 0; readable && i < count; ++i) {
        ActionRow row;
        qint32 idTimer = -1;
        qint32 type = 0;
        QByteArray data;
        in >> row.id >> row.idStartAction >> idTimer >> type >> row.companyUid >> data;
        row.idTimer = idTimer;
        row.type = type;
        row.data = unscrambleVariant(data, m_seed);
        readable = in.status() == QDataStream::Ok && row.data.isValid();
        rows.append(row);
    }
    if (readable && in.atEnd())
        return rows;
    file.close();
    const QString aside = m_path + QStringLiteral(".damaged");
    QFile::remove(aside);
    const bool moved = QFile::rename(m_path, aside);
    qCritical().noquote() << "KeptActionsFile: the actions kept in" << m_path << "cannot be read;"
                          << (moved ? "moved aside to " + aside : QStringLiteral("left where it is"));
    return {};
}

QList<ActionRow> KeptActionsFile::writeInto(ActionsTable* table)
{
    QList<ActionRow> rows = load();
    if (rows.isEmpty())
        return rows;
    qInfo().noquote() << "KeptActionsFile:" << rows.size() << "actions an earlier run kept in" << m_path
                      << "are taken back";
    // A START gets its id in the table; the rows of its interval follow it.
    QHash<qint64, qint64> starts;
    while (!rows.isEmpty()) {
        ActionRow& row = rows.first();
        row.idStartAction = starts.value(row.idStartAction, row.idStartAction);
        bool ok = false;
        const qint64 id = table->insert(row.idTimer, row.idStartAction, row.type, row.data, &ok, row.companyUid);
        if (!ok) {
            for (ActionRow& later : rows)
                later.idStartAction = starts.value(later.idStartAction, later.idStartAction);
            return rows;
        }
        if (row.type == ActionsTable::ACTION_START)
            starts.insert(row.id, id);
        rows.removeFirst();
    }
    remove();
    return rows;
}

bool KeptActionsFile::remove()
{
    if (!QFile::exists(m_path) || QFile::remove(m_path))
        return true;
    qWarning().noquote() << "KeptActionsFile: cannot remove" << m_path;
    return false;
}
