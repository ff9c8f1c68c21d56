#include "timetracking/KeptActionsFile.h"

#include "core/Scrambler.h"
#include "core/WholeFile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Fixed: a run reads what an earlier one, maybe of another version, kept.
constexpr quint32 kMagic = 0x544f564b; // "TOVK"
constexpr quint32 kFormat = 1;
constexpr quint32 kRunningMagic = 0x544f5652; // "TOVR"
constexpr quint32 kRunningFormat = 1;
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
    m_runningPath = QStringLiteral("%1/tovi-kept-running-%2").arg(runtimeFolder(), QString::fromLatin1(key));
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
    moveAside(m_path, "the actions kept in");
    return {};
}

void KeptActionsFile::moveAside(const QString& path, const char* what)
{
    const QString aside = path + QStringLiteral(".damaged");
    QFile::remove(aside);
    const bool moved = QFile::rename(path, aside);
    qCritical().noquote() << "KeptActionsFile:" << what << path << "cannot be read;"
                          << (moved ? "moved aside to " + aside : QStringLiteral("left where it is"));
}

bool KeptActionsFile::remove()
{
    if (!QFile::exists(m_path) || QFile::remove(m_path))
        return true;
    qWarning().noquote() << "KeptActionsFile: cannot remove" << m_path;
    return false;
}

bool KeptActionsFile::saveRunning(const OpenInterval& running)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << kRunningMagic << kRunningFormat << running.idStartAction << qint32(running.idTimer) << running.companyUid
        << scrambleVariant(running.data, m_seed).toByteArray() << running.lastTick.toMSecsSinceEpoch();
    QSaveFile file(m_runningPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    QString error;
    return WholeFile::commit(file, &error);
}

std::optional<OpenInterval> KeptActionsFile::loadRunning()
{
    QFile file(m_runningPath);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "KeptActionsFile: cannot read" << m_runningPath << "-" << file.errorString();
        return std::nullopt;
    }
    QDataStream in(&file);
    in.setVersion(kStreamVersion);
    quint32 magic = 0;
    quint32 format = 0;
    OpenInterval running;
    qint32 idTimer = -1;
    QByteArray data;
    qint64 tick = 0;
    in >> magic >> format >> running.idStartAction >> idTimer >> running.companyUid >> data >> tick;
    running.idTimer = idTimer;
    running.data = unscrambleVariant(data, m_seed);
    running.lastTick = QDateTime::fromMSecsSinceEpoch(tick, Qt::UTC);
    if (in.status() == QDataStream::Ok && in.atEnd() && magic == kRunningMagic && format == kRunningFormat
        && running.data.isValid() && running.idStartAction != -1)
        return running;
    file.close();
    moveAside(m_runningPath, "the running interval kept in");
    return std::nullopt;
}

bool KeptActionsFile::removeRunning()
{
    if (!QFile::exists(m_runningPath) || QFile::remove(m_runningPath))
        return true;
    qWarning().noquote() << "KeptActionsFile: cannot remove" << m_runningPath;
    return false;
}
