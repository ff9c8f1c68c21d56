#include "platform/LockHolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 msSince(const timespec& then)
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec - then.tv_sec) * 1000 + (now.tv_nsec - then.tv_nsec) / 1000000;
}

// Its maker creates it empty and writes it once locked.
bool beingMade(const struct stat& file)
{
    const qint64 age = msSince(file.st_mtim);
    return file.st_size == 0 && age > -LockHolder::kSettleMs && age < LockHolder::kSettleMs;
}

LockHolder::Verdict goneOr(LockHolder::Verdict otherwise)
{
    return errno == ENOENT ? LockHolder::Verdict::Cleared : otherwise;
}

} // namespace

LockHolder::Verdict LockHolder::clearUnheld(const QString& path, QString* what)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat entry = {};
    if (::lstat(name.constData(), &entry) != 0)
        return goneOr(Verdict::Failed);
    if (S_ISDIR(entry.st_mode)) {
        *what = QStringLiteral("a folder");
        return QDir(path).removeRecursively() ? Verdict::Cleared : Verdict::Failed;
    }
    if (!S_ISREG(entry.st_mode)) {
        // A link (followed nowhere) or a special file: QLockFile never makes one.
        *what = QStringLiteral("not a file");
        return ::unlink(name.constData()) == 0 ? Verdict::Cleared : goneOr(Verdict::Failed);
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return goneOr(Verdict::Failed);
    Verdict verdict = Verdict::Held;
    struct stat opened = {};
    // A lock being made is told by the file alone, never by locking it: a look that locked it
    // in the moment between its making and its maker's flock made that flock fail, and the maker
    // went on holding a lock nobody had locked, for the next look to remove.
    if (::fstat(fd, &opened) == 0 && !beingMade(opened) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::fstat(fd, &opened) == 0) {
        *what = opened.st_size == 0 ? QStringLiteral("an empty file")
                                    : QStringLiteral("a file of %1 bytes nobody holds").arg(opened.st_size);
        // Still the file looked at: a new lock made meanwhile in its place is someone's.
        struct stat now = {};
        const bool same = ::lstat(name.constData(), &now) == 0 && now.st_ino == opened.st_ino
                          && now.st_dev == opened.st_dev;
        verdict = !same ? Verdict::Cleared
                        : ::unlink(name.constData()) == 0 ? Verdict::Cleared : goneOr(Verdict::Failed);
    }
    // Closing gives the flock back: by then the name is gone, so nobody waits on it.
    ::close(fd);
    return verdict;
}
