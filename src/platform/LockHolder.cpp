#include "platform/LockHolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A removal takes microseconds; a holder stuck longer (stopped, or another user's program
// holding a shared folder) is not waited for: the removal checks what it removes by itself.
constexpr int kGuardWaitMs = LockHolder::kSettleMs;
// How often something at a path may change under a look before the look gives up for now.
constexpr int kLooks = 3;

enum class Removal { Removed, Changed, Failed };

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

bool ours(const struct stat& entry)
{
    return entry.st_uid == ::geteuid();
}

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString describe(const QByteArray& name, const struct stat& entry)
{
    QString kind;
    struct stat target = {};
    if (S_ISFIFO(entry.st_mode))
        kind = QStringLiteral("a FIFO");
    else if (S_ISSOCK(entry.st_mode))
        kind = QStringLiteral("a socket");
    else if (S_ISLNK(entry.st_mode))
        kind = ::stat(name.constData(), &target) == 0 ? QStringLiteral("a link") : QStringLiteral("a link to nowhere");
    else if (S_ISCHR(entry.st_mode) || S_ISBLK(entry.st_mode))
        kind = QStringLiteral("a device");
    else if (S_ISDIR(entry.st_mode))
        kind = QStringLiteral("a folder");
    else
        kind = entry.st_size == 0 ? QStringLiteral("an empty file") : QStringLiteral("a file of %1 bytes").arg(entry.st_size);
    if (!ours(entry))
        kind += QStringLiteral(" of another user (uid %1)").arg(entry.st_uid);
    return kind;
}

// Orders the removals of what QLockFile never makes among this user's programs: without it, a
// launch that saw a FIFO could remove the lock another launch made after removing that FIFO.
class FolderGuard
{
public:
    explicit FolderGuard(const QByteArray& folder)
        : m_fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        QElapsedTimer waiting;
        waiting.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK && waiting.elapsed() < kGuardWaitMs)
            QThread::usleep(500);
    }
    ~FolderGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

private:
    int m_fd;
};

// Removes what was seen at `path`, unless something else stands there by now.
Removal removeSeen(const QString& path, const struct stat& seen)
{
    const QByteArray name = QFile::encodeName(path);
    const FolderGuard guard(QFile::encodeName(QFileInfo(path).absolutePath()));
    struct stat now = {};
    if (::lstat(name.constData(), &now) != 0)
        return errno == ENOENT ? Removal::Removed : Removal::Failed;
    if (!sameEntry(now, seen) || (now.st_mode & S_IFMT) != (seen.st_mode & S_IFMT))
        return Removal::Changed;
    if (S_ISDIR(now.st_mode))
        return QDir(path).removeRecursively() ? Removal::Removed : Removal::Failed;
    return ::unlink(name.constData()) == 0 || errno == ENOENT ? Removal::Removed : Removal::Failed;
}

LockHolder::Verdict goneOr(LockHolder::Verdict otherwise)
{
    return errno == ENOENT ? LockHolder::Verdict::Cleared : otherwise;
}

// A file of this user's that QLockFile may have made.
LockHolder::Verdict clearUnheldFile(const QByteArray& name, QString* what)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return goneOr(LockHolder::Verdict::Failed);
    LockHolder::Verdict verdict = LockHolder::Verdict::Held;
    struct stat opened = {};
    // A lock being made is told by the file alone, never by locking it: a look that locked it
    // in the moment between its making and its maker's flock made that flock fail, and the maker
    // went on holding a lock nobody had locked, for the next look to remove.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && !beingMade(opened)
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0) {
        *what = opened.st_size == 0 ? QStringLiteral("an empty file nobody holds")
                                    : QStringLiteral("a file of %1 bytes nobody holds").arg(opened.st_size);
        // Still the file looked at: a new lock made meanwhile in its place is someone's.
        struct stat now = {};
        const bool same = ::lstat(name.constData(), &now) == 0 && sameEntry(now, opened);
        verdict = !same ? LockHolder::Verdict::Cleared
                        : ::unlink(name.constData()) == 0 ? LockHolder::Verdict::Cleared
                                                          : goneOr(LockHolder::Verdict::Failed);
    }
    // Closing gives the flock back: by then the name is gone, so nobody waits on it.
    ::close(fd);
    return verdict;
}

} // namespace

LockHolder::Verdict LockHolder::clearUnheld(const QString& path, QString* what)
{
    const QByteArray name = QFile::encodeName(path);
    for (int look = 0; look < kLooks; ++look) {
        struct stat entry = {};
        if (::lstat(name.constData(), &entry) != 0)
            return goneOr(Verdict::Failed);
        if (S_ISREG(entry.st_mode) && ours(entry))
            return clearUnheldFile(name, what);
        // QLockFile makes none of these, and reading one can wait for good (a FIFO, a link to
        // one) or never end (a link to /dev/zero): whoever holds it, it is no lock of this user.
        *what = describe(name, entry);
        switch (removeSeen(path, entry)) {
        case Removal::Removed:
            return Verdict::Cleared;
        case Removal::Failed:
            return Verdict::Failed;
        case Removal::Changed:
            break;
        }
    }
    // It keeps changing: another launch is at work on it.
    what->clear();
    return Verdict::Held;
}

bool LockHolder::clearForSocket(const QString& path, QString* what)
{
    const QByteArray name = QFile::encodeName(path);
    for (int look = 0; look < kLooks; ++look) {
        struct stat entry = {};
        if (::lstat(name.constData(), &entry) != 0)
            return errno == ENOENT;
        if (ours(entry) && S_ISSOCK(entry.st_mode))
            return true;
        *what = describe(name, entry);
        switch (removeSeen(path, entry)) {
        case Removal::Removed:
            return true;
        case Removal::Failed:
            return false;
        case Removal::Changed:
            break;
        }
    }
    what->clear();
    return true;
}

QString LockHolder::place(const QString& path, int n)
{
    if (n <= 0)
        return path;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash)
        dot = path.size();
    return path.left(dot) + QStringLiteral("-%1").arg(n + 1) + path.mid(dot);
}
