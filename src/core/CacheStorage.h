#pragma once

#include "core/StorageFault.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QThread>
#include <QVariant>

// The signed-in user's cache between runs: one SQLite file per e-mail address in the
// application-data folder, a typed key/value table `cache` whose values are stored scrambled. The
// same file holds the action queue's table `actions`, which the queue keeps through copies of
// `database`.
//
// Threads: `instance` may be called from any thread; every other member, and `database`, belongs
// to the GUI thread. Pictures (types 9 and 16), and values saved with `saveLater`, are
// serialised, scrambled and written by the worker thread through a connection of its own, in
// posting order. The GUI thread waits for the worker
// only where order matters: a read, removal or immediate write of an entry still on its way,
// and closing the file (a sign-out, a user switch, the end of the program), so nothing posted
// is lost or read stale.
//
// One process per file: an open file is locked (flock) against other processes, while the two
// connections of this one share it through the write-ahead log.
class CacheStorage
{
public:
    // Fixed: the type numbers are stored in users' files. The two picture types are the large
    // values that are scrambled on the worker thread.
    static constexpr int LastScreenshotType = 9;
    static constexpr int ScreenshotsCacheType = 16;

    static CacheStorage& instance();
    ~CacheStorage();

    CacheStorage(const CacheStorage&) = delete;
    CacheStorage& operator=(const CacheStorage&) = delete;

    // Opens the file of the signed-in user (or of the last e-mail that signed in) and prepares it.
    // Pictures still on their way to a file that was open before are written to that file first.
    void init();
    // Writes pictures still on their way, then closes the connection.
    void close();

    // Replaces the value under (type, key). Pictures are written by the worker, unless
    // `syncWrites` is set.
    void save(int type, const QVariant& value, const QString& key = QString());
    // The same, written by the worker for any type (unless `syncWrites` is set): for values that
    // may be large and are saved often, such as a list that other people's texts fill.
    void saveLater(int type, const QVariant& value, const QString& key = QString());
    // The database write behind `save`; `scrambled` is already scrambled with this store's seed.
    void saveData(int type, const QString& key, const QVariant& scrambled);
    // The stored value, or an invalid QVariant. Waits for a picture of this entry on its way.
    QVariant getData(int type, const QString& key = QString());
    void removeData(int type, const QString& key = QString());

    // The file name (no folder) that holds the cache of `email`: "<email>.db" of the lower-cased
    // address for an ordinary one (one user, one file, however the address was typed); any
    // other becomes a stable name of its own that cannot leave the folder.
    static QString fileNameForEmail(const QString& email);

    // The connection's name ("dbUserConnection"), known without the store.
    static QString connectionName();
    // Why the last open of the user's file failed, as far as the system said: None while the
    // file is open.
    StorageFault::Cause openFault() const { return m_openFault; }

    // Pictures posted and not yet in the file. Never waits.
    int pendingWrites() const;
    // Waits until every picture posted so far is in the file (or failed, logged).
    void waitForWrites();

    // Set by the main window at sign-out so that the last saves land before the file closes;
    // cleared by every successful open.
    bool syncWrites = false;
    // The connection ("dbUserConnection"); the action queue keeps copies of this handle.
    QSqlDatabase database;

private:
    CacheStorage();
    void save(int type, const QVariant& value, const QString& key, bool onWorker);

    // A value handed to the worker; it stays listed until the worker has written it.
    struct PendingWrite {
        quint64 sequence = 0;
        QString file;
        quint32 seed = 0;
        int type = 0;
        QString key;
        QVariant value;
    };

    bool openFile(const QString& path);
    bool prepareSchema(QSqlError* error);
    // Keeps why the file could not be opened or prepared (`error`, just reported).
    void noteOpenFault(const QSqlError& error);
    void moveAsideDamagedFile(const QString& path);
    // Files named after the address as it was typed, from before names were lower-cased, move
    // to the lower-cased name when that has none yet: their unsent actions go on.
    static void adoptMixedCaseFile(const QString& folder, const QString& email);
    static QString fileNameForKey(const QString& key);
    bool lockFile(const QString& path);
    void unlockFile();
    void postPicture(int type, const QVariant& value, const QString& key);
    bool isPending(int type, const QString& key) const;
    // Worker thread: writes the oldest posted picture; closes the worker's connection.
    void writeNextPicture();
    void closeWriter();

    QThread m_thread;
    QObject m_workerContext;
    quint32 m_seed = 0;
    QString m_openFile;
    quint64 m_lastSequence = 0;
    int m_lockFd = -1;
    // The errno of the lock file's open, 0 when it opened.
    int m_lockErrno = 0;
    StorageFault::Cause m_openFault = StorageFault::None;
    mutable QMutex m_mutex;
    // Guarded by m_mutex; oldest first, the first one possibly being written.
    QList<PendingWrite> m_pending;
    // Worker thread only.
    QSqlDatabase m_writer;
};
