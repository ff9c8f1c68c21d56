#include "platform/LockHolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Its maker creates it empty and writes it once locked. Only where /proc cannot say who has it
// open: a file this young may be in the making.
bool youngEnoughToBeMade(const struct stat& file)
{
    const qint64 age = msSince(file.st_mtim);
    return age > -LockHolder::kSettleMs && age < LockHolder::kSettleMs;
}

bool ours(const struct stat& entry)
{
    return entry.st_uid == ::geteuid();
}

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a process holds a lock on the file, as the kernel lists them: reading the list takes
// no lock. A lock in the making is mostly met once its maker holds its flock and has not written
// it yet, and this answers at once where looking through every process costs milliseconds.
bool lockedNow(const struct stat& file)
{
    FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return false;
    // As the kernel writes a lock's file: "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10953297 0 EOF".
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, " %02x:%02x:%lu ", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long>(file.st_ino));
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, locks))
        found = std::strstr(line, wanted) != nullptr;
    std::fclose(locks);
    return found;
}

enum class Openers { None, Some, Unknown };

// Whether a process has the file open through another descriptor than `ownFd` of this one: a
// QLockFile making a lock holds it open from its creation on, before it locks it. Processes of
// other users cannot be looked into; a lock of this user's is theirs to open only by mistake.
// About 1,300 descriptors of 220 processes take 10 to 35 ms on a busy machine, and only an
// empty lock is looked up so.
Openers openersOf(const struct stat& file, int ownFd)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return Openers::Unknown;
    const pid_t self = ::getpid();
    bool selfSeen = false;
    bool found = false;
    while (!found) {
        const dirent* process = ::readdir(proc);
        if (!process)
            break;
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        char path[48];
        std::snprintf(path, sizeof path, "/proc/%ld/fd", pid);
        const int fds = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0)
            continue;
        DIR* list = ::fdopendir(fds);
        if (!list) {
            ::close(fds);
            continue;
        }
        selfSeen = selfSeen || pid == self;
        while (const dirent* descriptor = ::readdir(list)) {
            if (descriptor->d_name[0] == '.' || (pid == self && std::atoi(descriptor->d_name) == ownFd))
                continue;
            struct stat target = {};
            if (::fstatat(fds, descriptor->d_name, &target, 0) == 0 && sameEntry(target, file)) {
                found = true;
                break;
            }
        }
        ::closedir(list);
    }
    ::closedir(proc);
    if (found)
        return Openers::Some;
    // Without this process among them, /proc shows no one's descriptors.
    return selfSeen ? Openers::None : Openers::Unknown;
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

// Removes the file looked at, unless a new lock made meanwhile stands in its place: that one is
// someone's.
LockHolder::Verdict removeLookedAt(const QByteArray& name, const struct stat& lookedAt)
{
    struct stat now = {};
    if (::lstat(name.constData(), &now) != 0 || !sameEntry(now, lookedAt))
        return LockHolder::Verdict::Cleared;
    return ::unlink(name.constData()) == 0 ? LockHolder::Verdict::Cleared : goneOr(LockHolder::Verdict::Failed);
}

// An empty file of this user's, as `seen`: a lock in the making, or what a writer killed between
// making it and writing it left. It is not locked to find out: a look that locked it in the
// moment between its making and its maker's flock made that flock fail, and the maker went on
// holding a lock nobody had locked, for the next look to remove. Whoever makes or holds it has
// it open; nobody having it open, nobody can any more (a maker makes a file anew), whatever its
// age. Looks open it only in turn, so that none takes another one's open for a maker's.
LockHolder::Verdict clearUnheldEmpty(const QString& path, const struct stat& seen, QString* what)
{
    const QByteArray name = QFile::encodeName(path);
    const FolderGuard guard(QFile::encodeName(QFileInfo(path).absolutePath()));
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return goneOr(LockHolder::Verdict::Failed);
    struct stat opened = {};
    // Something else stands there by now, or it was written or locked: a launch made its lock.
    bool held = ::fstat(fd, &opened) != 0 || !sameEntry(opened, seen) || opened.st_size != 0 || lockedNow(opened);
    if (!held) {
        switch (openersOf(opened, fd)) {
        case Openers::Some:
            held = true;
            break;
        case Openers::Unknown:
            held = youngEnoughToBeMade(opened);
            break;
        case Openers::None:
            break;
        }
    }
    LockHolder::Verdict verdict = LockHolder::Verdict::Held;
    if (!held) {
        *what = QStringLiteral("an empty file nobody holds");
        verdict = removeLookedAt(name, opened);
    }
    ::close(fd);
    return verdict;
}

// A file of this user's that QLockFile may have made.
LockHolder::Verdict clearUnheldFile(const QString& path, QString* what)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return goneOr(LockHolder::Verdict::Failed);
    struct stat opened = {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size == 0) {
        ::close(fd);
        return clearUnheldEmpty(path, opened, what);
    }
    LockHolder::Verdict verdict = LockHolder::Verdict::Held;
    // Written, so its maker locked it before: whoever holds it holds its flock.
    if (S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0) {
        *what = opened.st_size == 0 ? QStringLiteral("an empty file nobody holds")
                                    : QStringLiteral("a file of %1 bytes nobody holds").arg(opened.st_size);
        verdict = removeLookedAt(name, opened);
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
            return clearUnheldFile(path, what);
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
