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

#include <algorithm>

namespace {

// Fixed: a run reads what an earlier one, maybe of another version, kept.
constexpr quint32 kMagic = 0x544f564b; // "TOVK"
// Format 1: the count of rows, then each row (id, START id, timer id, type, company, scrambled
// payload). Format 2: changes to the end of the file, each a kind and its body as a byte array.
constexpr quint32 kRowsFormat = 1;
constexpr quint32 kChangesFormat = 2;
// Fixed: the kinds of change of format 2. Their bodies: a row as format 1 has it; the row's id;
// the START's stand-in and table id; the START id and the timer id.
constexpr quint32 kRowHeld = 1;
constexpr quint32 kRowGone = 2;
constexpr quint32 kStartWritten = 3;
constexpr quint32 kTimerLearnt = 4;
constexpr quint32 kRunningMagic = 0x544f5652; // "TOVR"
constexpr quint32 kRunningFormat = 1;
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;
// Far above any real backlog (a day of rows is a few thousand): a count past it is damage.
constexpr quint32 kMaxRows = 1000000;
// Magic and format.
constexpr qint64 kHeaderBytes = 8;
// What left is not worth a whole write below this: a few screenshots' worth in a memory file
// system. Past it, once it outweighs what is held, the whole write costs no more than what left.
constexpr qint64 kGoneBytesKept = 1024 * 1024;

QString runtimeFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

// Values one after the other as the stream writes them: a change's body, or a record (its kind and
// its body).
template <typename... Values>
QByteArray body(const Values&... values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    (out << ... << values);
    return bytes;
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

QByteArray KeptActionsFile::rowBody(const ActionRow& row) const
{
    return body(row.id, row.idStartAction, qint32(row.idTimer), qint32(row.type), row.companyUid,
                scrambleVariant(row.data, m_seed).toByteArray());
}

void KeptActionsFile::forgetLength()
{
    m_length = -1;
    m_rowBytes.clear();
    m_heldBytes = 0;
}

bool KeptActionsFile::save(const QList<ActionRow>& rows)
{
    if (rows.isEmpty())
        return remove();
    forgetLength();
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << "KeptActionsFile: cannot write" << m_path << "-" << file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QHash<qint64, qint64> rowBytes;
    qint64 length = kHeaderBytes;
    bool written = file.write(body(kMagic, kChangesFormat)) == kHeaderBytes;
    for (const ActionRow& row : rows) {
        const QByteArray bytes = body(kRowHeld, rowBody(row));
        written = written && file.write(bytes) == bytes.size();
        rowBytes.insert(row.id, bytes.size());
        length += bytes.size();
    }
    QString error;
    if (!written || !WholeFile::commit(file, &error)) {
        qCritical().noquote() << "KeptActionsFile: cannot write" << m_path << "-"
                              << (error.isEmpty() ? file.errorString() : error);
        return false;
    }
    m_length = length;
    m_rowBytes = rowBytes;
    m_heldBytes = length - kHeaderBytes;
    return true;
}

bool KeptActionsFile::append(quint32 kind, const QByteArray& change)
{
    if (m_length < 0)
        return false;
    const qint64 before = m_length;
    // Known again once the change is in.
    m_length = -1;
    const QByteArray bytes = body(kind, change);
    QFile file(m_path);
    if (!file.open(QIODevice::Append | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        qCritical().noquote() << "KeptActionsFile: cannot add to" << m_path << "-" << file.errorString();
        return false;
    }
    if (file.size() != before) {
        qWarning().noquote() << "KeptActionsFile:" << m_path << "was changed by another; written again whole";
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        qCritical().noquote() << "KeptActionsFile: cannot add to" << m_path << "-" << file.errorString();
        // No change may follow one cut short; the next run passes over it should this fail too.
        file.resize(before);
        return false;
    }
    m_length = before + bytes.size();
    if (kind == kRowHeld)
        m_heldBytes += bytes.size();
    return true;
}

bool KeptActionsFile::add(const ActionRow& row)
{
    const qint64 before = m_length;
    if (!append(kRowHeld, rowBody(row)))
        return false;
    m_rowBytes.insert(row.id, m_length - before);
    return true;
}

bool KeptActionsFile::drop(qint64 id, const QList<ActionRow>& held)
{
    if (held.isEmpty())
        return remove();
    if (m_length < 0)
        return false;
    const qint64 heldBytes = m_heldBytes - m_rowBytes.value(id, 0);
    const qint64 goneBytes = m_length - kHeaderBytes - heldBytes;
    if (goneBytes > heldBytes + kGoneBytesKept)
        return save(held);
    if (!append(kRowGone, body(id)))
        return false;
    m_heldBytes = heldBytes;
    m_rowBytes.remove(id);
    return true;
}

bool KeptActionsFile::renameStart(qint64 standIn, qint64 id)
{
    return append(kStartWritten, body(standIn, id));
}

bool KeptActionsFile::learnTimerId(qint64 idStartAction, int idTimer)
{
    return append(kTimerLearnt, body(idStartAction, qint32(idTimer)));
}

bool KeptActionsFile::readRow(QDataStream& in, ActionRow* row) const
{
    qint32 idTimer = -1;
    qint32 type = 0;
    QByteArray data;
    in >> row->id >> row->idStartAction >> idTimer >> type >> row->companyUid >> data;
    row->idTimer = idTimer;
    row->type = type;
    row->data = unscrambleVariant(data, m_seed);
    return in.status() == QDataStream::Ok && row->data.isValid();
}

bool KeptActionsFile::apply(quint32 kind, const QByteArray& change, QList<ActionRow>* rows) const
{
    QDataStream in(change);
    in.setVersion(kStreamVersion);
    switch (kind) {
    case kRowHeld: {
        ActionRow row;
        if (!readRow(in, &row) || !in.atEnd() || quint32(rows->size()) >= kMaxRows)
            return false;
        rows->append(row);
        return true;
    }
    case kRowGone: {
        qint64 id = -1;
        in >> id;
        if (in.status() != QDataStream::Ok || !in.atEnd())
            return false;
        rows->erase(std::remove_if(rows->begin(), rows->end(), [id](const ActionRow& row) { return row.id == id; }),
                    rows->end());
        return true;
    }
    case kStartWritten: {
        qint64 standIn = -1;
        qint64 id = -1;
        in >> standIn >> id;
        if (in.status() != QDataStream::Ok || !in.atEnd())
            return false;
        for (ActionRow& row : *rows) {
            if (row.idStartAction == standIn)
                row.idStartAction = id;
        }
        return true;
    }
    case kTimerLearnt: {
        qint64 idStartAction = -1;
        qint32 idTimer = -1;
        in >> idStartAction >> idTimer;
        if (in.status() != QDataStream::Ok || !in.atEnd())
            return false;
        for (ActionRow& row : *rows) {
            if (row.idStartAction == idStartAction && row.idTimer == -1)
                row.idTimer = idTimer;
        }
        return true;
    }
    default:
        return false;
    }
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
    in >> magic >> format;
    bool readable = in.status() == QDataStream::Ok && magic == kMagic;
    if (readable && format == kRowsFormat) {
        quint32 count = 0;
        in >> count;
        readable = in.status() == QDataStream::Ok && count <= kMaxRows;
        for (quint32 i = 0; readable && i < count; ++i) {
            ActionRow row;
            readable = readRow(in, &row);
            rows.append(row);
        }
        readable = readable && in.atEnd();
    } else if (readable && format == kChangesFormat) {
        while (readable && !in.atEnd()) {
            quint32 kind = 0;
            QByteArray change;
            in >> kind >> change;
            if (in.status() == QDataStream::ReadPastEnd) {
                qWarning().noquote() << "KeptActionsFile: the last change kept in" << m_path
                                     << "was cut short as it was written; the changes before it are taken";
                break;
            }
            readable = in.status() == QDataStream::Ok && apply(kind, change, &rows);
        }
    } else {
        readable = false;
    }
    if (readable)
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
    forgetLength();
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
