#include "platform/ThreadCoreWait.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

ThreadCoreWait::ThreadCoreWait()
    // The link resolves to the opening thread's own entry; the file stays that thread's.
    : m_fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC))
{
}

ThreadCoreWait::~ThreadCoreWait()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 ThreadCoreWait::waitedUs()
{
    if (m_fd < 0)
        return -1;
    // "<ns on a core> <ns waiting for one> <time slices>"; one read of about 30 bytes, ≈2 µs.
    char text[96];
    const ssize_t got = ::pread(m_fd, text, sizeof text - 1, 0);
    if (got <= 0)
        return -1;
    text[got] = '\0';
    char* end = nullptr;
    std::strtoull(text, &end, 10);
    if (end == text)
        return -1;
    char* waitEnd = nullptr;
    const unsigned long long waitedNs = std::strtoull(end, &waitEnd, 10);
    if (waitEnd == end)
        return -1;
    return qint64(waitedNs / 1000);
}
