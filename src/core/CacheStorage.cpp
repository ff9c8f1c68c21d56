#include "core/CacheStorage.h"

#include "core/Globals.h"
#include "core/Options.h"
#include "core/Scrambler.h"
#include "entities/User.h"
#include "platform/FilePermissions.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Fixed: the connection name, where the last signed-in address is kept, and the schema version.
const QString kConnection = QStringLiteral("dbUserConnection");
const QString kWriterConnection = QStringLiteral("dbUserConnectionWriter");
const QString kAuthGroup = QStringLiteral("Authentication");
const QString kLastEmailKey = QStringLiteral("last_email");
constexpr int kSchemaVersion = 1;

// A longer name does not fit one directory entry on Linux file systems.
constexpr int kMaxFileNameBytes = 255;

// SQLite's primary result codes (the driver reports the extended code as text).
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

int primaryResultCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

// A null text binds as SQL NULL, which the key column refuses and no comparison matches; callers
// pass QString() for "no key".
QString storedKey(const QString& key)
{
    return key.isNull() ? QStringLiteral("") : key;
}

bool isPictureType(int type)
{
    return type == CacheStorage::LastScreenshotType || type == CacheStorage::ScreenshotsCacheType;
}

bool execLogged(QSqlQuery& query, const char* what)
{
    if (query.exec())
        return true;
    qWarning() << "CacheStorage:" << what << "failed:" << query.lastError().text();
    return false;
}

bool execLogged(QSqlQuery& query, const QString& statement, QSqlError* error = nullptr)
{
    if (query.exec(statement))
        return true;
    qWarning() << "CacheStorage:" << statement << "failed:" << query.lastError().text();
    if (error)
        *error = query.lastError();
    return false;
}

bool writeRecord(QSqlDatabase& database, int type, const QString& key, const QVariant& scrambled)
{
    // One transaction: a failed insert keeps the old value.
    const bool inTransaction = database.transaction();
    QSqlQuery query(database);
    query.prepare(QStringLiteral("DELETE FROM cache WHERE type = :type AND mykey = :mykey"));
    query.bindValue(QStringLiteral(":type"), type);
    query.bindValue(QStringLiteral(":mykey"), storedKey(key));
    bool ok = execLogged(query, "saveData delete");
    query.finish();
    if (ok) {
        query.prepare(QStringLiteral("INSERT INTO cache (type, data, mykey) VALUES (:type, :data, :mykey)"));
        query.bindValue(QStringLiteral(":type"), type);
        query.bindValue(QStringLiteral(":data"), scrambled);
        query.bindValue(QStringLiteral(":mykey"), storedKey(key));
        ok = execLogged(query, "saveData insert");
        query.finish();
    }
    if (inTransaction) {
        if (ok && !database.commit()) {
            qWarning() << "CacheStorage: saveData commit failed:" << database.lastError().text();
            ok = false;
        }
        if (!ok)
            database.rollback();
    }
    if (!ok) {
        qWarning() << "CacheStorage::saveData type" << type << "failed, the value is not stored";
        return false;
    }
    qInfo() << "CacheStorage::saveData type" << type << "finished";
    return true;
}

// True when the character has no place in a plain file name: separators, control and format
// characters (bidirectional overrides disguise names), blanks, and our own marker for encoded names.
bool unsafeInFileName(QChar c)
{
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.isSpace())
        return true;
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
        return true;
    default:
        return false;
    }
}

bool isOrdinaryAddress(const QString& email)
{
    if (email.isEmpty() || email.startsWith(QLatin1Char('.')) || email.startsWith(QLatin1Char('%'))
        || email.contains(QLatin1String("..")))
        return false;
    for (int i = 0; i < email.size(); ++i) {
        const QChar c = email.at(i);
        if (c.isHighSurrogate() && i + 1 < email.size() && email.at(i + 1).isLowSurrogate()) {
            if (unsafeInFileName(QChar(QChar::surrogateToUcs4(c, email.at(i + 1)))))
                return false;
            ++i;
            continue;
        }
        if (c.isSurrogate() || unsafeInFileName(c))
            return false;
    }
    return (email + QLatin1String(".db")).toUtf8().size() <= kMaxFileNameBytes;
}

} // namespace

QString CacheStorage::connectionName()
{
    return kConnection;
}

CacheStorage& CacheStorage::instance()
{
    static CacheStorage storage;
    return storage;
}

CacheStorage::CacheStorage()
{
    database = QSqlDatabase::contains(kConnection)
        ? QSqlDatabase::database(kConnection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    m_thread.setObjectName(QStringLiteral("CacheStorage"));
    // Work posted to the context before the thread's loop runs waits in its queue.
    m_workerContext.moveToThread(&m_thread);
    m_thread.start(QThread::InheritPriority);
}

CacheStorage::~CacheStorage()
{
    // Without an application object pictures can no longer be serialised: what close() did not
    // wait for is lost, and said so.
    m_thread.quit();
    m_thread.wait();
    if (!m_pending.isEmpty())
        qWarning() << "CacheStorage: exit with" << m_pending.size() << "pictures not written";
    if (m_writer.isValid()) {
        m_writer.close();
        m_writer = QSqlDatabase();
        QSqlDatabase::removeDatabase(kWriterConnection);
    }
    if (database.isOpen())
        database.close();
    unlockFile();
}

QString CacheStorage::fileNameForEmail(const QString& email)
{
    // Linux file systems tell case apart; addresses, in practice, do not.
    return fileNameForKey(email.toLower());
}

QString CacheStorage::fileNameForKey(const QString& key)
{
    if (isOrdinaryAddress(key))
        return key + QLatin1String(".db");
    // Fixed: files of such addresses are found again by this name. An ordinary name never starts
    // with "%", so the two kinds cannot meet.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QLatin1Char('%') + QString::fromLatin1(digest) + QLatin1String(".db");
}

void CacheStorage::adoptMixedCaseFile(const QString& folder, const QString& email)
{
    const QString path = QStringLiteral("%1/%2").arg(folder, fileNameForEmail(email));
    const QString typed = QStringLiteral("%1/%2").arg(folder, fileNameForKey(email));
    if (typed == path || QFile::exists(path) || !QFile::exists(typed))
        return;
    if (!QFile::rename(typed, path)) {
        qWarning() << "CacheStorage: could not move" << typed << "to" << path;
        return;
    }
    // The write-ahead log holds the newest rows: it goes along.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(typed + suffix) && !QFile::rename(typed + suffix, path + suffix))
            qWarning() << "CacheStorage: could not move" << typed + suffix;
    }
    qInfo() << "CacheStorage: the cache of" << typed << "now goes by" << path;
}

void CacheStorage::init()
{
    QString email = Globals::instance().options()->user()->email();
    if (email.isEmpty()) {
        QSettings settings;
        settings.beginGroup(kAuthGroup);
        email = settings.value(kLastEmailKey, QString()).toString();
        settings.endGroup();
        if (email.isEmpty()) {
            qInfo() << "CacheStorage: no known user email, can't init db";
            return;
        }
    }

    // A user switch: what the previous user's file still awaits goes there, not to the new one.
    if (database.isOpen())
        close();

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    makePrivateFolder(folder);
    adoptMixedCaseFile(folder, email);
    const QString path = QStringLiteral("%1/%2").arg(folder, fileNameForEmail(email));

    m_seed = scrambleSeed(ScrambleStore::UserCache);
    if (!openFile(path))
        return;
    m_openFile = path;
    syncWrites = false;
}

bool CacheStorage::lockFile(const QString& path)
{
    unlockFile();
    m_lockErrno = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // The database's own open reports why; the system's word is kept for the user.
        m_lockErrno = errno;
        qWarning() << "CacheStorage: could not lock" << path << ::strerror(m_lockErrno);
        // No folder to make the file in: the folder could not be made where one was to be.
        if (m_lockErrno == ENOENT) {
            QString folder = QFileInfo(path).absolutePath();
            while (!QFileInfo::exists(folder) && folder != QLatin1String("/"))
                folder = QFileInfo(folder).absolutePath();
            if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
                m_lockErrno = errno;
        }
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        qWarning() << "CacheStorage:" << path << "is in use by another process, the cache stays closed";
        return false;
    }
    m_lockFd = fd;
    return true;
}

void CacheStorage::unlockFile()
{
    // Only once no connection of ours has the file open: closing any descriptor of a file drops
    // the process's SQLite locks on it.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

bool CacheStorage::openFile(const QString& path)
{
    // A file another process holds is no fault of the disk.
    m_openFault = StorageFault::Unknown;
    if (!lockFile(path))
        return false;
    database.setDatabaseName(path);
    if (!database.open()) {
        qInfo() << false << path;
        qInfo() << database.lastError();
        noteOpenFault(database.lastError());
        unlockFile();
        return false;
    }
    // Before the first statement: SQLite gives the write-ahead log the database's permissions.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QSqlError error;
    if (prepareSchema(&error)) {
        m_openFault = StorageFault::None;
        return true;
    }

    const int code = primaryResultCode(error);
    noteOpenFault(error);
    database.close();
    if (code == kSqliteBusy || code == kSqliteLocked) {
        qWarning() << "CacheStorage:" << path << "is in use by another process, the cache stays closed";
        unlockFile();
        return false;
    }
    if (code != kSqliteCorrupt && code != kSqliteNotADatabase) {
        qWarning() << "CacheStorage:" << path << "could not be prepared, the cache stays closed";
        unlockFile();
        return false;
    }

    // The user's unsent actions may still be in there: keep the file for a later rescue.
    moveAsideDamagedFile(path);
    // The lock went along with the damaged file.
    if (QFile::exists(path) || !lockFile(path)) {
        unlockFile();
        return false;
    }
    if (!database.open()) {
        qInfo() << false << path;
        qInfo() << database.lastError();
        noteOpenFault(database.lastError());
        unlockFile();
        return false;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    if (prepareSchema(&error)) {
        m_openFault = StorageFault::None;
        return true;
    }
    noteOpenFault(error);
    qWarning() << "CacheStorage:" << path << "could not be prepared, the cache stays closed";
    database.close();
    unlockFile();
    return false;
}

void CacheStorage::noteOpenFault(const QSqlError& error)
{
    // A failed open leaves no connection to ask for the system's error: the lock file's open,
    // made just before on the same file, tells it then.
    m_openFault = StorageFault::of(database, error);
    if (m_openFault == StorageFault::Unknown && m_lockErrno != 0)
        m_openFault = StorageFault::ofErrno(m_lockErrno);
    qWarning() << "CacheStorage: the user's file cannot be used:" << StorageFault::name(m_openFault);
}

bool CacheStorage::prepareSchema(QSqlError* error)
{
    QSqlQuery query(database);
    // The first statement that reads the file: a damaged or locked file shows up here.
    if (!execLogged(query,
                    QStringLiteral("CREATE TABLE IF NOT EXISTS cache ("
                                   "id INTEGER PRIMARY KEY,"
                                   "type INTEGER NOT NULL,"
                                   "data BLOB,"
                                   "mykey TEXT NOT NULL DEFAULT ''"
                                   ")"),
                    error))
        return false;
    // NORMAL with the write-ahead log: the action queue in this file must survive a power cut,
    // which OFF does not promise. Normal locking: the worker's connection writes pictures
    // beside this one (other processes are kept out by lockFile).
    for (const QString& pragma : {QStringLiteral("PRAGMA temp_store = MEMORY"),
                                  QStringLiteral("PRAGMA journal_mode = WAL"),
                                  QStringLiteral("PRAGMA synchronous = NORMAL")})
        execLogged(query, pragma);

    if (!execLogged(query, QStringLiteral("PRAGMA user_version;"), error))
        return false;
    const int version = query.next() ? query.value(0).toInt() : 0;
    query.finish();
    if (version >= kSchemaVersion)
        return true;

    // Files of version 0 predate the key column.
    bool hasKey = false;
    if (!execLogged(query, QStringLiteral("PRAGMA table_info(cache)"), error))
        return false;
    while (query.next())
        hasKey = hasKey || query.value(QStringLiteral("name")).toString() == QLatin1String("mykey");
    query.finish();
    if (!hasKey && !execLogged(query, QStringLiteral("ALTER TABLE cache ADD COLUMN mykey TEXT NOT NULL DEFAULT '';"))) {
        // Left at the old version, so the next open tries again.
        return true;
    }
    if (!execLogged(query, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)))
        return true;
    qInfo() << "CacheStorage: cache table altered to version" << kSchemaVersion;
    return true;
}

void CacheStorage::moveAsideDamagedFile(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // One pass of arg: encoded file names hold "%" followed by digits.
    QString aside = QStringLiteral("%1.damaged-%2").arg(path, stamp);
    for (int n = 2; QFile::exists(aside) || QFile::exists(aside + QLatin1String("-wal")); ++n)
        aside = QStringLiteral("%1.damaged-%2-%3").arg(path, stamp, QString::number(n));

    qCritical() << "CacheStorage:" << path << "is damaged (no readable database); moving it to" << aside
                << "and starting an empty cache";
    if (!QFile::rename(path, aside)) {
        qCritical() << "CacheStorage: could not move" << path << "aside; the cache stays closed";
        return;
    }
    // The log and the lock index belong to the damaged file.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(path + suffix) && !QFile::rename(path + suffix, aside + suffix))
            qWarning() << "CacheStorage: could not move" << path + suffix << "aside";
    }
}

void CacheStorage::close()
{
    const int pending = pendingWrites();
    if (pending > 0) {
        qInfo() << "CacheStorage: writing" << pending << "pictures before the file closes";
        waitForWrites();
    }
    // Before the last descriptor of ours closes, the worker's connection goes.
    QMetaObject::invokeMethod(&m_workerContext, [this] { closeWriter(); }, Qt::BlockingQueuedConnection);
    m_openFile.clear();
    database.close();
    unlockFile();
}

void CacheStorage::save(int type, const QVariant& value, const QString& key)
{
    save(type, value, key, isPictureType(type));
}

void CacheStorage::saveLater(int type, const QVariant& value, const QString& key)
{
    save(type, value, key, true);
}

void CacheStorage::save(int type, const QVariant& value, const QString& key, bool onWorker)
{
    if (!database.isOpen()) {
        qDebug() << "CacheStorage::saveData database not open";
        return;
    }
    if (syncWrites || !onWorker) {
        // A picture of this entry still on its way must not land over this value.
        if (isPending(type, key))
            waitForWrites();
        saveData(type, key, scrambleVariant(value, m_seed));
        return;
    }
    postPicture(type, value, key);
}

void CacheStorage::postPicture(int type, const QVariant& value, const QString& key)
{
    {
        QMutexLocker locker(&m_mutex);
        m_pending.append({++m_lastSequence, m_openFile, m_seed, type, key, value});
    }
    QMetaObject::invokeMethod(&m_workerContext, [this] { writeNextPicture(); }, Qt::QueuedConnection);
}

void CacheStorage::writeNextPicture()
{
    PendingWrite write;
    {
        QMutexLocker locker(&m_mutex);
        if (m_pending.isEmpty())
            return;
        write = m_pending.first();
    }
    const QVariant scrambled = scrambleVariant(write.value, write.seed);
    write.value = QVariant();
    if (m_writer.isValid() && m_writer.databaseName() != write.file)
        closeWriter();
    if (!m_writer.isValid()) {
        m_writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kWriterConnection);
        m_writer.setDatabaseName(write.file);
        if (m_writer.open()) {
            QSqlQuery query(m_writer);
            for (const QString& pragma : {QStringLiteral("PRAGMA temp_store = MEMORY"),
                                          QStringLiteral("PRAGMA synchronous = NORMAL")})
                execLogged(query, pragma);
        }
    }
    if (m_writer.isOpen()) {
        writeRecord(m_writer, write.type, write.key, scrambled);
    } else {
        qWarning() << "CacheStorage: could not open" << write.file << "for a picture of type" << write.type << ":"
                   << m_writer.lastError().text() << "- the value is not stored";
        closeWriter();
    }
    QMutexLocker locker(&m_mutex);
    m_pending.removeFirst();
}

void CacheStorage::closeWriter()
{
    if (!m_writer.isValid())
        return;
    m_writer.close();
    m_writer = QSqlDatabase();
    QSqlDatabase::removeDatabase(kWriterConnection);
}

int CacheStorage::pendingWrites() const
{
    QMutexLocker locker(&m_mutex);
    return m_pending.size();
}

bool CacheStorage::isPending(int type, const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    for (const PendingWrite& write : m_pending) {
        if (write.file == m_openFile && write.type == type && write.key == key)
            return true;
    }
    return false;
}

void CacheStorage::waitForWrites()
{
    // Runs after every picture posted before it.
    if (pendingWrites() > 0)
        QMetaObject::invokeMethod(&m_workerContext, [] {}, Qt::BlockingQueuedConnection);
}

void CacheStorage::saveData(int type, const QString& key, const QVariant& scrambled)
{
    if (!database.isOpen()) {
        qDebug() << "CacheStorage::saveData database not open";
        return;
    }
    writeRecord(database, type, key, scrambled);
}

QVariant CacheStorage::getData(int type, const QString& key)
{
    if (!database.isOpen()) {
        qDebug() << "CacheStorage::getData database not open";
        return QVariant();
    }
    if (isPending(type, key))
        waitForWrites();
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT * FROM cache WHERE type = :type AND mykey = :mykey LIMIT 1"));
    query.bindValue(QStringLiteral(":type"), type);
    query.bindValue(QStringLiteral(":mykey"), storedKey(key));
    if (execLogged(query, "getData select") && query.next()) {
        const QVariant value = unscrambleVariant(query.value(QStringLiteral("data")), m_seed);
        qInfo() << "CacheStorage::getData type" << type << "finished";
        return value;
    }
    qInfo() << "CacheStorage::getData type" << type << "failed";
    return QVariant();
}

void CacheStorage::removeData(int type, const QString& key)
{
    if (!database.isOpen())
        return;
    // A picture still on its way must not bring the entry back.
    if (isPending(type, key))
        waitForWrites();
    QSqlQuery query(database);
    query.prepare(QStringLiteral("DELETE FROM cache WHERE type = :type AND mykey = :mykey"));
    query.bindValue(QStringLiteral(":type"), type);
    query.bindValue(QStringLiteral(":mykey"), storedKey(key));
    const bool ok = execLogged(query, "removeData delete");
    query.finish();
    if (ok)
        qInfo() << "CacheStorage::removeData type" << type << " key " << key << "finished";
}
