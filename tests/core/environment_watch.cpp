// Preloaded (LD_PRELOAD) into a program under test: writes one line for every change of the
// process environment, with how many threads the process had then, to the file named by
// TOVI_ENVIRONMENT_WATCH_LOG. A change while another thread runs is a crash waiting to happen:
// libraries read the environment with a bare getenv as they load (the TLS library, GLib), and
// setenv growing the table frees the one such a reader may be walking.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char g_log[4096];

// Before main, while the process has one thread.
__attribute__((constructor)) void readLogPath()
{
    if (const char* path = std::getenv("TOVI_ENVIRONMENT_WATCH_LOG"))
        std::snprintf(g_log, sizeof g_log, "%s", path);
}

int threadCount()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
}

// `name` may be a "NAME=value" pair (putenv): only the name is written.
void note(const char* call, const char* name)
{
    if (!g_log[0])
        return;
    const int nameLength = name ? int(std::strcspn(name, "=")) : 0;
    char line[512];
    const int length = std::snprintf(line, sizeof line, "%d %s(%.*s) threads=%d\n", int(getpid()), call,
                                     nameLength, name ? name : "", threadCount());
    const int fd = open(g_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = write(fd, line, size_t(length));
    close(fd);
}

template <typename Function>
Function next(const char* symbol)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

} // namespace

extern "C" {

int setenv(const char* name, const char* value, int overwrite)
{
    note("setenv", name);
    static const auto real = next<int (*)(const char*, const char*, int)>("setenv");
    return real(name, value, overwrite);
}

int unsetenv(const char* name)
{
    note("unsetenv", name);
    static const auto real = next<int (*)(const char*)>("unsetenv");
    return real(name);
}

int putenv(char* pair)
{
    note("putenv", pair);
    static const auto real = next<int (*)(char*)>("putenv");
    return real(pair);
}

int clearenv()
{
    note("clearenv", nullptr);
    static const auto real = next<int (*)()>("clearenv");
    return real();
}

} // extern "C"
