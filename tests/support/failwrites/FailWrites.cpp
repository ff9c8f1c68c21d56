// A failing disk under a program under test, loaded into it with LD_PRELOAD: while the file that
// TOVI_FAILWRITES_SWITCH names exists, every write to a file whose path begins with
// TOVI_FAILWRITES_PREFIX (a database and its journals, say; several prefixes apart by ':') fails
// as a dying disk's does, below SQLite's own code: with EIO, or with the error that
// TOVI_FAILWRITES_ERRNO names (ENOSPC: a full disk, EROFS: one remounted read-only). Reads, and
// writes anywhere else, go through. With TOVI_FAILWRITES_GROWTH=1 only writes that would make a
// file longer fail, as on a full disk, where the blocks a file already has are still written.
// Without the two variables it does nothing. A file made
// without a name in a folder (O_TMPFILE, as QSaveFile makes its temporary one) has a path of the
// folder's ("folder/#123 (deleted)"): to fail those, give the folder.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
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

bool growthOnly()
{
    const char* growth = std::getenv("TOVI_FAILWRITES_GROWTH");
    return growth && std::strcmp(growth, "1") == 0;
}

// Whether a write of `count` bytes at `offset` (-1: where the file stands) fails.
bool refused(int fd, off64_t offset, size_t count)
{
    if (!failing(fd))
        return false;
    if (!growthOnly())
        return true;
    struct stat info;
    if (fstat(fd, &info) != 0)
        return true;
    if (offset < 0)
        offset = (fcntl(fd, F_GETFL) & O_APPEND) ? off64_t(info.st_size) : off64_t(lseek(fd, 0, SEEK_CUR));
    return offset < 0 || offset + off64_t(count) > off64_t(info.st_size);
}

// The call as it would go, or the disk's error.
template <typename Real, typename... Args>
auto passUnless(bool refuse, Real real, int fd, Args... args) -> decltype(real(fd, args...))
{
    if (refuse) {
        errno = failure();
        return -1;
    }
    return real(fd, args...);
}

size_t lengthOf(const struct iovec* vector, int count)
{
    size_t length = 0;
    for (int i = 0; i < count; ++i)
        length += vector[i].iov_len;
    return length;
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    return passUnless(refused(fd, -1, count), real, fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return passUnless(refused(fd, offset, count), real, fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return passUnless(refused(fd, offset, count), real, fd, buffer, count, offset);
}

ssize_t writev(int fd, const struct iovec* vector, int count)
{
    static const auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return passUnless(refused(fd, -1, lengthOf(vector, count)), real, fd, vector, count);
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    return passUnless(failing(fd) && !growthOnly(), real, fd);
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    return passUnless(failing(fd) && !growthOnly(), real, fd);
}

int ftruncate(int fd, off_t length)
{
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    return passUnless(refused(fd, length, 0), real, fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    static const auto real = next<int (*)(int, off64_t)>("ftruncate64");
    return passUnless(refused(fd, length, 0), real, fd, length);
}

} // extern "C"
