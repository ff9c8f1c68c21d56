// A failing disk under a program under test, loaded into it with LD_PRELOAD: while the file that
// TOVI_FAILWRITES_SWITCH names exists, every write to a file whose path begins with
// TOVI_FAILWRITES_PREFIX (a database and its journals, say; several prefixes apart by ':') fails
// as a dying disk's does, below SQLite's own code: with EIO, or with the error that
// TOVI_FAILWRITES_ERRNO names (ENOSPC: a full disk, EROFS: one remounted read-only). Reads, and
// writes anywhere else, go through. With TOVI_FAILWRITES_GROWTH=1 only writes that would make a
// file longer fail, as on a full disk, where the blocks a file already has are still written.
// Without the two variables it does nothing. With TOVI_FAILWRITES_COUNT (prefixes apart by ':'),
// the bytes every write that went through put into files under them are counted, whatever the
// switch, and tovi_failwrites_counted() tells the sum so far: what a program wrote to a folder,
// measured below its own code. A file made
// without a name in a folder (O_TMPFILE, as QSaveFile makes its temporary one) has a path of the
// folder's ("folder/#123 (deleted)"): to fail those, give the folder.
// The variables are read once, as the library loads. A program that has it loaded changes them
// with tovi_failwrites_set(name, value) (a null value unsets one), never through its environment:
// writes come on every thread, and reading the environment while another thread changes it can
// crash. A write takes no lock, so a child fork()ed mid-write inherits none held.

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// One state of the variables, never changed once published and never freed (tests change them a
// few dozen times), so a write on any thread reads it without a lock.
struct Settings {
    std::vector<std::string> prefixes;
    std::string toggle;
    bool hasToggle = false;
    int error = EIO;
    bool growthOnly = false;
    std::vector<std::string> counted;
};

std::atomic<const Settings*> current{nullptr};
std::atomic<long long> countedBytes{0};

std::vector<std::string> split(const char* value)
{
    std::vector<std::string> parts;
    const std::string all(value ? value : "");
    for (size_t begin = 0; begin <= all.size();) {
        size_t end = all.find(':', begin);
        if (end == std::string::npos)
            end = all.size();
        if (end > begin)
            parts.push_back(all.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// Whether the file open at `fd` lies under one of `prefixes`.
bool under(const std::vector<std::string>& prefixes, int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    for (const std::string& one : prefixes) {
        if (std::strncmp(path, one.c_str(), one.size()) == 0)
            return true;
    }
    return false;
}

int errorNamed(const char* name)
{
    if (name && std::strcmp(name, "ENOSPC") == 0)
        return ENOSPC;
    if (name && std::strcmp(name, "EROFS") == 0)
        return EROFS;
    return EIO;
}

// `settings` with the variable `name` set to `value` (null: unset); false for a name not ours.
bool apply(Settings& settings, const char* name, const char* value)
{
    if (std::strcmp(name, "TOVI_FAILWRITES_PREFIX") == 0) {
        settings.prefixes = split(value);
    } else if (std::strcmp(name, "TOVI_FAILWRITES_COUNT") == 0) {
        settings.counted = split(value);
    } else if (std::strcmp(name, "TOVI_FAILWRITES_SWITCH") == 0) {
        settings.hasToggle = value != nullptr;
        settings.toggle = value ? value : "";
    } else if (std::strcmp(name, "TOVI_FAILWRITES_ERRNO") == 0) {
        settings.error = errorNamed(value);
    } else if (std::strcmp(name, "TOVI_FAILWRITES_GROWTH") == 0) {
        settings.growthOnly = value && std::strcmp(value, "1") == 0;
    } else {
        return false;
    }
    return true;
}

bool failing(const Settings* settings, int fd)
{
    if (!settings || settings->prefixes.empty() || !settings->hasToggle)
        return false;
    struct stat info;
    if (stat(settings->toggle.c_str(), &info) != 0)
        return false;
    return under(settings->prefixes, fd);
}

// Whether a write of `count` bytes at `offset` (-1: where the file stands) fails.
bool refused(const Settings* settings, int fd, off64_t offset, size_t count)
{
    if (!failing(settings, fd))
        return false;
    if (!settings->growthOnly)
        return true;
    struct stat info;
    if (fstat(fd, &info) != 0)
        return true;
    if (offset < 0)
        offset = (fcntl(fd, F_GETFL) & O_APPEND) ? off64_t(info.st_size) : off64_t(lseek(fd, 0, SEEK_CUR));
    return offset < 0 || offset + off64_t(count) > off64_t(info.st_size);
}

bool syncRefused(const Settings* settings, int fd)
{
    return failing(settings, fd) && !settings->growthOnly;
}

// The call as it would go, or the disk's error.
template <typename Real, typename... Args>
auto passUnless(const Settings* settings, bool refuse, Real real, int fd, Args... args) -> decltype(real(fd, args...))
{
    if (refuse) {
        errno = settings->error;
        return -1;
    }
    return real(fd, args...);
}

// A write as it would go, or the disk's error; what went through is counted where asked.
template <typename Real, typename... Args>
ssize_t writeUnless(const Settings* settings, bool refuse, Real real, int fd, Args... args)
{
    const ssize_t written = passUnless(settings, refuse, real, fd, args...);
    if (written > 0 && settings && !settings->counted.empty()) {
        const int saved = errno;
        if (under(settings->counted, fd))
            countedBytes.fetch_add(written, std::memory_order_relaxed);
        errno = saved;
    }
    return written;
}

size_t lengthOf(const struct iovec* vector, int count)
{
    size_t length = 0;
    for (int i = 0; i < count; ++i)
        length += vector[i].iov_len;
    return length;
}

// The calls this library stands in front of, found as it loads: a function-local static would
// take a guard that a child fork()ed while another thread held it would find held for ever.
// A call before that (another library's constructor) finds its own.
std::atomic<ssize_t (*)(int, const void*, size_t)> realWrite{nullptr};
std::atomic<ssize_t (*)(int, const void*, size_t, off_t)> realPwrite{nullptr};
std::atomic<ssize_t (*)(int, const void*, size_t, off64_t)> realPwrite64{nullptr};
std::atomic<ssize_t (*)(int, const struct iovec*, int)> realWritev{nullptr};
std::atomic<int (*)(int)> realFsync{nullptr};
std::atomic<int (*)(int)> realFdatasync{nullptr};
std::atomic<int (*)(int, off_t)> realFtruncate{nullptr};
std::atomic<int (*)(int, off64_t)> realFtruncate64{nullptr};

template <typename Function>
Function next(std::atomic<Function>& slot, const char* name)
{
    Function function = slot.load(std::memory_order_relaxed);
    if (!function) {
        function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        slot.store(function, std::memory_order_relaxed);
    }
    return function;
}

const char* const kNames[] = {"TOVI_FAILWRITES_PREFIX", "TOVI_FAILWRITES_SWITCH", "TOVI_FAILWRITES_ERRNO",
                              "TOVI_FAILWRITES_GROWTH", "TOVI_FAILWRITES_COUNT"};

// Before main, and so before the program starts a thread that could change the environment.
__attribute__((constructor)) void load()
{
    next(realWrite, "write");
    next(realPwrite, "pwrite");
    next(realPwrite64, "pwrite64");
    next(realWritev, "writev");
    next(realFsync, "fsync");
    next(realFdatasync, "fdatasync");
    next(realFtruncate, "ftruncate");
    next(realFtruncate64, "ftruncate64");
    auto* settings = new Settings;
    for (const char* name : kNames)
        apply(*settings, name, std::getenv(name));
    current.store(settings);
}

} // namespace

extern "C" {

// Sets one of the variables above for this process from now on; 0, or -1 with EINVAL for a name
// not ours. Safe beside writes on any thread.
int tovi_failwrites_set(const char* name, const char* value)
{
    if (!name) {
        errno = EINVAL;
        return -1;
    }
    const Settings* before = current.load();
    for (;;) {
        auto* after = before ? new Settings(*before) : new Settings;
        if (!apply(*after, name, value)) {
            delete after;
            errno = EINVAL;
            return -1;
        }
        if (current.compare_exchange_strong(before, after))
            return 0;
        delete after;
    }
}

// The bytes written under TOVI_FAILWRITES_COUNT's prefixes since the library loaded.
long long tovi_failwrites_counted()
{
    return countedBytes.load();
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    const Settings* settings = current.load();
    return writeUnless(settings, refused(settings, fd, -1, count), next(realWrite, "write"), fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    const Settings* settings = current.load();
    return writeUnless(settings, refused(settings, fd, offset, count), next(realPwrite, "pwrite"), fd, buffer, count,
                      offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset)
{
    const Settings* settings = current.load();
    return writeUnless(settings, refused(settings, fd, offset, count), next(realPwrite64, "pwrite64"), fd, buffer,
                      count, offset);
}

ssize_t writev(int fd, const struct iovec* vector, int count)
{
    const Settings* settings = current.load();
    return writeUnless(settings, refused(settings, fd, -1, lengthOf(vector, count)), next(realWritev, "writev"), fd,
                      vector, count);
}

int fsync(int fd)
{
    const Settings* settings = current.load();
    return passUnless(settings, syncRefused(settings, fd), next(realFsync, "fsync"), fd);
}

int fdatasync(int fd)
{
    const Settings* settings = current.load();
    return passUnless(settings, syncRefused(settings, fd), next(realFdatasync, "fdatasync"), fd);
}

int ftruncate(int fd, off_t length)
{
    const Settings* settings = current.load();
    return passUnless(settings, refused(settings, fd, length, 0), next(realFtruncate, "ftruncate"), fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    const Settings* settings = current.load();
    return passUnless(settings, refused(settings, fd, length, 0), next(realFtruncate64, "ftruncate64"), fd, length);
}

} // extern "C"
