#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tovi::test {

// A microphone the test plays into: a source on the current sound server (PULSE_SERVER) that
// gives exactly what the test writes into its pipe, and nothing at all while the test writes
// nothing, as the monitor of an idle output does. The test sets a level and from then on a 1 kHz
// tone of that level is written in real time, 10 ms at a time, from a thread of its own.
// Stereo signed 16-bit at 44100 Hz. Any thread.
class PipeSoundSource
{
public:
    static constexpr int kRate = 44100;
    static constexpr int kToneHz = 1000;

    ~PipeSoundSource() { stop(); }

    // Loads the source `name` with its pipe in `folder`; false with a reason.
    bool start(const QString& folder, const QString& name, QString* error);
    void stop();

    // From now on the tone at `level` (0..1 of full scale); a negative level writes nothing.
    // Returns when the first piece at the new level was written: the steady clock's ms
    // (ScreenshotEncoder::monotonicMs) just before it went in; for a negative level, now.
    qint64 setLevel(double level);

private:
    void run();

    int m_fd = -1;
    int m_module = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    double m_level = -1;
    bool m_ending = false;
    // Raised with each level change; the writer answers with the time of its first piece.
    quint64 m_generation = 0;
    quint64 m_writtenGeneration = 0;
    qint64 m_firstWrittenAt = -1;
};

} // namespace tovi::test
