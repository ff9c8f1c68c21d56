#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovi::test {

// A sound server of the suite's own (a null sink; with `sine`, a sine source as the default
// microphone) that the suite can stop (SIGSTOP) without stalling any other suite's. A stall is
// ended after `kStallLimitMs` from a thread of its own whatever the suite's threads do, so a
// frozen GUI thread shows as a long wait instead of a suite that never ends. Killed after a while
// whatever happens to the suite: a stopped server left behind would stay stopped.
class StallableSoundServer
{
public:
    static constexpr int kStallLimitMs = 25000;

    ~StallableSoundServer() { stop(); }

    // Sets PULSE_SERVER for the process: call before anything in it speaks to a sound server.
    bool start(const QString& folder, bool sine)
    {
        const QString home = folder + QStringLiteral("/pulse");
        if (!QDir().mkpath(home))
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), home);
        environment.insert(QStringLiteral("PULSE_STATE_PATH"), home);
        environment.insert(QStringLiteral("HOME"), home);
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString socket = home + QStringLiteral("/native");
        m_socket = socket;
        QStringList arguments{"-s", "KILL", "900", "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                              "--use-pid-file=yes", "--disable-shm=yes",
                              "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                              "--load=module-null-sink sink_name=stall_null", "--load=module-always-sink"};
        if (sine)
            arguments << "--load=module-sine-source source_name=stall_sine frequency=440";
        m_server.start(QStringLiteral("timeout"), arguments);
        if (!m_server.waitForStarted(20000) || !waitFor([&] { return QFileInfo::exists(socket); }, 20000))
            return false;
        QFile pidFile(home + QStringLiteral("/pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        m_pid = pidFile.readAll().trimmed().toLongLong();
        if (m_pid <= 0)
            return false;
        qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
        if (sine) {
            QProcess pactl;
            pactl.start(QStringLiteral("pactl"), {"set-default-source", "stall_sine"});
            if (!pactl.waitForFinished(20000) || pactl.exitCode() != 0)
                return false;
        }
        m_limit = std::thread([this] { limitStalls(); });
        return true;
    }

    void stall(bool stalled)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!stalled)
            leaveQueue();
        if (m_pid <= 0 || stalled == m_stalled)
            return;
        ::kill(pid_t(m_pid), stalled ? SIGSTOP : SIGCONT);
        m_stalled = stalled;
        m_stalledAt = std::chrono::steady_clock::now();
        m_changed.notify_all();
    }

    // While stalled: other programs' clients fill the server's queue of connections it has not
    // taken yet, as a desktop's do while the server stands still; a further client is then
    // refused at once instead of kept waiting. They leave when the stall ends. How many joined.
    int fillQueue()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stalled)
            return 0;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_socket);
        if (path.size() >= int(sizeof(address.sun_path)))
            return 0;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        int joined = 0;
        for (int i = 0; i < 1000; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
                ::close(fd);
                break;
            }
            m_queued.push_back(fd);
            ++joined;
        }
        return joined;
    }

    bool isStalled() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stalled;
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
            m_changed.notify_all();
        }
        if (m_limit.joinable())
            m_limit.join();
        stall(false);
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGKILL);
        m_pid = 0;
        m_server.waitForFinished(10000);
    }

private:
    // With the mutex held.
    void leaveQueue()
    {
        for (int fd : m_queued)
            ::close(fd);
        m_queued.clear();
    }

    void limitStalls()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_ending) {
            if (!m_stalled) {
                m_changed.wait(lock);
                continue;
            }
            const auto until = m_stalledAt + std::chrono::milliseconds(kStallLimitMs);
            if (m_changed.wait_until(lock, until) == std::cv_status::timeout && m_stalled) {
                ::kill(pid_t(m_pid), SIGCONT);
                m_stalled = false;
                leaveQueue();
            }
        }
    }

    QProcess m_server;
    QString m_socket;
    std::vector<int> m_queued;
    qint64 m_pid = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stalled = false;
    bool m_ending = false;
    std::chrono::steady_clock::time_point m_stalledAt;
    std::thread m_limit;
};

} // namespace tovi::test
