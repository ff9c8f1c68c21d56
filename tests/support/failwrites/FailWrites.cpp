// A failing disk under a program under test, loaded into it with LD_PRELOAD: while the file that
// TOVI_FAILWRITES_SWITCH names exists, every write to a file whose path begins with
// TOVI_FAILWRITES_PREFIX (a database and its journals, say; several prefixes apart by ':') fails
// as a dying disk's does, below SQLite's own code: with EIO, or with the error that
// TOVI_FAILWRITES_ERRNO names (ENOSPC: a full disk, EROFS: one remounted read-only). Reads, and
// writes anywhere else, go through. Without the two variables it does nothing. A file made
// without a name in a folder (O_TMPFILE, as QSaveFile makes its temporary one) has a path of the
// folder's ("folder/#123 (deleted)"): to fail those, give the folder.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool failing(int fd)
{
    const char* prefix = std::getenv("TOVI_FAILWRITES_PREFIX");
    const char* toggle = std::getenv("TOVI_FAILWRITES_SWITCH");
    if (!prefix || !toggle || !*prefix)
        return false;
    struct stat info;
    if (stat(toggle, &info) != 0)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    const std::string prefixes(prefix);
    for (size_t begin = 0; begin <= prefixes.size();) {
        size_t end = prefixes.find(':', begin);
        if (end == std::string::npos)
            end = prefixes.size();
        const std::string one = prefixes.substr(begin, end - begin);
        if (!one.empty() && std::strncmp(path, one.c_str(), one.size()) == 0)
            return true;
        begin = end + 1;
    }
    return false;
}

int failure()
{
    const char* name = std::getenv("TOVI_FAILWRITES_ERRNO");
    if (name && std::strcmp(name, "ENOSPC") == 0)
        return ENOSPC;
    if (name && std::strcmp(name, "EROFS") == 0)
        return EROFS;
    return EIO;
}

// The call as it would go, or the disk's error for a file of the failing disk.
template <typename Real, typename... Args>
auto pass(Real real, int fd, Args... args) -> decltype(real(fd, args...))
{
    if (failing(fd)) {
        errno = failure();
        return -1;
    }
    return real(fd, args...);
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    return pass(real, fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return pass(real, fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return pass(real, fd, buffer, count, offset);
}

ssize_t writev(int fd, const struct iovec* vector, int count)
{
    static const auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return pass(real, fd, vector, count);
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    return pass(real, fd);
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    return pass(real, fd);
}

int ftruncate(int fd, off_t length)
{
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    return pass(real, fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    static const auto real = next<int (*)(int, off64_t)>("ftruncate64");
    return pass(real, fd, length);
}

} // extern "C"
