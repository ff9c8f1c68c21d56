#pragma once

#include <QList>
#include <QMutex>
#include <QtGlobal>

#include <functional>

struct AVPacket;

// The packets of a continuous recording, kept in memory: about the last 130 seconds, always
// starting at a key frame, and never much more than a byte cap (a noisy screen gives packets of
// hundreds of kilobytes). The packet cap adapts to the packet rate every 10 seconds; it is
// process-wide, so the next recording starts with what the last one learned.
//
// Trimming drops whole groups of pictures from the front: the oldest packet and everything up to
// the next key frame. The byte cap never drops the newest group, so memory stays within the cap
// plus one group.
//
// Threads: every method is thread-safe; one mutex guards append, trim and take. Taking the
// packets for a save closes the buffer: nothing is appended after it.
class ReplayBuffer
{
public:
    enum class TakeResult { Empty, TooFew, Taken };

    // Fixed: the least packets from the first key frame worth saving.
    static constexpr int kMinSavePackets = 10;
    static constexpr int kInitialPacketCap = 2000;
    static constexpr qint64 kDefaultByteCap = 256LL * 1024 * 1024;

    ReplayBuffer() = default;
    ~ReplayBuffer();
    ReplayBuffer(const ReplayBuffer&) = delete;
    ReplayBuffer& operator=(const ReplayBuffer&) = delete;

    // Frees every packet and opens the buffer for a new recording.
    void reset(qint64 byteCap = kDefaultByteCap);

    // Keeps a reference to the packet (the caller keeps its own); false when the buffer is
    // closed and the packet was not kept. `restart` (may be null) is set when the packet's dts
    // passed `restartLimit` at a window's end.
    bool append(const AVPacket* packet, qint64 restartLimit, bool* restart = nullptr);

    // The packets from the first key frame on, their times moved back by `offset` (the first
    // packet's pts) so the first has pts 0; the caller owns them. Closes the buffer on success;
    // otherwise nothing changes.
    TakeResult take(QList<AVPacket*>* packets, qint64* offset = nullptr);
    // What `take` would answer now, changing nothing.
    TakeResult check() const;

    int size() const;
    // Presentation time from the first to the last packet, in the packets' time base.
    qint64 span() const;
    qint64 bytes() const;
    qint64 peakBytes() const;
    bool isClosed() const;

    static int packetCap();

    // Tests: the clock the rate window runs on (monotonic ms; null restores the system's), and
    // a fresh process-wide state.
    static void setWindowClock(std::function<qint64()> clock);
    static void resetWindow();

private:
    void dropFrontGroup(int end);
    int firstKeyIndex() const;
    void adaptCap(const AVPacket* packet, qint64 restartLimit, bool* restart);

    mutable QMutex m_mutex;
    QList<AVPacket*> m_packets;
    qint64 m_bytes = 0;
    qint64 m_peakBytes = 0;
    qint64 m_byteCap = kDefaultByteCap;
    bool m_closed = false;
};
