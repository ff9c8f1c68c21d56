#pragma once

class QSqlDatabase;
class QSqlError;

// Why the disk did not take a write, as the system told it: what the user can do about it
// differs (make room, give the folder back its writes, look at the disk). SQLite reports a write
// that the file system refused as read-only (EROFS: a disk remounted read-only after errors) the
// way it reports a failing disk, as an I/O error; the system's own error of the failed call,
// which the connection keeps, tells them apart. Any thread, for a connection of its own.
class StorageFault
{
public:
    enum Cause {
        None,
        Full,      // no room left: SQLITE_FULL, ENOSPC, EDQUOT
        ReadOnly,  // the file, its folder or its file system takes no writes: SQLITE_READONLY, EROFS, EACCES, EPERM
        DiskError, // the disk failed the call: SQLite's other I/O errors, EIO
        Unknown,   // something else, or nothing was said (a locked database, a closed one)
    };

    // What `error`, which `database` reported for its last statement, says. Read before the
    // connection runs another statement (a rollback), which may replace the system's error.
    static Cause of(const QSqlDatabase& database, const QSqlError& error);
    // What the errno of a failed file call says.
    static Cause ofErrno(int error);
    // For the log.
    static const char* name(Cause cause);
};
