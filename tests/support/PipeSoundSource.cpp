#include "PipeSoundSource.h"

#include "recording/ScreenshotEncoder.h"

#include <QProcess>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tovi::test {

namespace {

// 10 ms: small enough that a piece's arrival says when its sound began.
constexpr int kPieceFrames = PipeSoundSource::kRate / 100;

QString pactl(const QStringList& arguments, bool* ok)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    *ok = process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()).trimmed();
}

} // namespace

bool PipeSoundSource::start(const QString& folder, const QString& name, QString* error)
{
    const QString pipe = folder + QStringLiteral("/") + name + QStringLiteral(".fifo");
    bool ok = false;
    const QString answer = pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                                  QStringLiteral("source_name=") + name, QStringLiteral("file=") + pipe,
                                  QStringLiteral("format=s16le"), QStringLiteral("rate=%1").arg(kRate),
                                  QStringLiteral("channels=2")},
                                 &ok);
    if (!ok) {
        *error = QStringLiteral("pactl load-module module-pipe-source: ") + answer;
        return false;
    }
    m_module = answer.toInt();
    // The source holds the pipe open for reading and writing: opening it never waits, and it
    // never sees its end. It reads the pipe only while a stream records from it; while none does,
    // what does not fit in the pipe is lost, as a microphone's sound is that no one takes, and
    // the writer never waits on a full pipe (a level set meanwhile would wait on it for good).
    m_fd = ::open(pipe.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        *error = QStringLiteral("can't open ") + pipe;
        stop();
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void PipeSoundSource::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_module >= 0) {
        bool ok = false;
        pactl({QStringLiteral("unload-module"), QString::number(m_module)}, &ok);
    }
    m_module = -1;
}

qint64 PipeSoundSource::setLevel(double level)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_level = level;
    const quint64 generation = ++m_generation;
    m_changed.notify_all();
    if (level < 0)
        return ScreenshotEncoder::monotonicMs();
    m_changed.wait(lock, [&] { return m_writtenGeneration == generation || m_ending; });
    return m_firstWrittenAt;
}

void PipeSoundSource::run()
{
    std::vector<qint16> piece(size_t(kPieceFrames) * 2);
    qint64 sample = 0;
    // The tone keeps its pace from the time it began: a late turn writes the pieces it owes.
    qint64 began = -1;
    qint64 piecesWritten = 0;
    quint64 generation = 0;
    for (;;) {
        double level = 0;
        bool changed = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Silent: the next tone keeps the pace from its own start.
            if (m_level < 0)
                began = -1;
            m_changed.wait(lock, [&] { return m_ending || m_level >= 0; });
            if (m_ending)
                return;
            level = m_level;
            changed = generation != m_generation;
            generation = m_generation;
        }
        const qint64 now = ScreenshotEncoder::monotonicMs();
        if (began < 0) {
            began = now;
            piecesWritten = 0;
        }
        const qint64 due = began + piecesWritten * 1000 * kPieceFrames / kRate;
        if (due > now && !changed) {
            QThread::usleep(1000);
            continue;
        }
        for (int i = 0; i < kPieceFrames; ++i, ++sample) {
            const auto value =
                qint16(std::lround(level * 32767.0 * std::sin(2.0 * M_PI * kToneHz * double(sample) / kRate)));
            piece[size_t(i) * 2] = value;
            piece[size_t(i) * 2 + 1] = value;
        }
        const qint64 writtenAt = ScreenshotEncoder::monotonicMs();
        // Smaller than PIPE_BUF: written whole, or not at all when the pipe is full.
        const auto bytes = ssize_t(piece.size() * sizeof(qint16));
        const ssize_t wrote = ::write(m_fd, piece.data(), size_t(bytes));
        if (wrote != bytes && !(wrote < 0 && errno == EAGAIN)) {
            std::fprintf(stderr, "PipeSoundSource: the pipe took no more (%s)\n", std::strerror(errno));
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
            m_changed.notify_all();
            return;
        }
        ++piecesWritten;
        if (changed) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_writtenGeneration = generation;
            m_firstWrittenAt = writtenAt;
            m_changed.notify_all();
        }
    }
}

} // namespace tovi::test
