#pragma once

#include <QtGlobal>

// How long the calling thread has been ready to run but waiting for a core, as the kernel counts
// it. Tells a thread held up by a busy machine from one that waited for something else: a reply
// of another process, a lock, a timer. One object per thread, made and read in that thread.
class ThreadCoreWait
{
public:
    ThreadCoreWait();
    ~ThreadCoreWait();
    ThreadCoreWait(const ThreadCoreWait&) = delete;
    ThreadCoreWait& operator=(const ThreadCoreWait&) = delete;

    // Microseconds waited since the thread began; -1 where the kernel does not count them.
    qint64 waitedUs();

private:
    int m_fd = -1;
};
