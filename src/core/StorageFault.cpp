#include "core/StorageFault.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <cerrno>

#include <sqlite3.h>

namespace {

// The driver's connection handle: the driver loads the same SQLite library this links.
sqlite3* handleOf(const QSqlDatabase& database)
{
    const QSqlDriver* driver = database.driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

} // namespace

StorageFault::Cause StorageFault::of(const QSqlDatabase& database, const QSqlError& error)
{
    sqlite3* handle = handleOf(database);
    bool ok = false;
    // The driver gives the extended result code as text; its low byte is the primary one. Its
    // failed COMMIT has no code: the connection still holds the statement's.
    int code = error.nativeErrorCode().toInt(&ok);
    if (!ok && handle && error.isValid()) {
        code = sqlite3_extended_errcode(handle);
        ok = true;
    }
    if (!ok)
        return Unknown;
    code &= 0xff;
    switch (code) {
    case SQLITE_FULL:
        return Full;
    case SQLITE_READONLY:
        return ReadOnly;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: {
        const Cause cause = handle ? ofErrno(sqlite3_system_errno(handle)) : Unknown;
        // A file that could not be opened (no folder, say) is no failing disk.
        return cause == Unknown && code == SQLITE_IOERR ? DiskError : cause;
    }
    default:
        return Unknown;
    }
}

StorageFault::Cause StorageFault::ofErrno(int error)
{
    switch (error) {
    case 0:
        return Unknown;
    case ENOSPC:
    case EDQUOT:
        return Full;
    case EROFS:
    case EACCES:
    case EPERM:
        return ReadOnly;
    case EIO:
        return DiskError;
    default:
        return Unknown;
    }
}

const char* StorageFault::name(Cause cause)
{
    switch (cause) {
    case None: return "none";
    case Full: return "the disk is full";
    case ReadOnly: return "read-only";
    case DiskError: return "a disk error";
    case Unknown: break;
    }
    return "unknown";
}
