#pragma once

#include <QString>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A FIFO that tells when someone opens it to read. Reading a FIFO blocks until a writer comes,
// so code that reads what markup names would hang on it; the watch thread plays the writer
// (a non-blocking open for writing succeeds only while a reader waits), notes the read and lets
// the reader go on (end of file at once), so a test fails instead of hanging.
class FifoWatch
{
public:
    explicit FifoWatch(const QString& path)
        : m_path(path.toLocal8Bit())
    {
        m_created = ::mkfifo(m_path.constData(), 0600) == 0;
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_reads.fetch_add(1);
                    ::close(fd);
                }
                ::usleep(5000);
            }
        });
    }
    ~FifoWatch()
    {
        m_stop.store(true);
        m_thread.join();
        ::unlink(m_path.constData());
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool isCreated() const { return m_created; }
    // How many times a reader opened it.
    int reads() const { return m_reads.load(); }

private:
    QByteArray m_path;
    bool m_created = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reads{0};
    std::thread m_thread;
};
