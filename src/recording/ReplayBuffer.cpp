#include "recording/ReplayBuffer.h"

#include <chrono>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// The rate window, shared by every buffer of the process.
struct Window
{
    QMutex mutex;
    int cap = ReplayBuffer::kInitialPacketCap;
    int count = -1;
    qint64 start = 0;
    std::function<qint64()> clock;
};

Window& window()
{
    static Window w;
    return w;
}

qint64 windowNow(Window& w)
{
    if (w.clock)
        return w.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isKey(const AVPacket* packet) { return packet->flags & AV_PKT_FLAG_KEY; }

} // namespace

ReplayBuffer::~ReplayBuffer() { reset(); }

void ReplayBuffer::reset(qint64 byteCap)
{
    QMutexLocker lock(&m_mutex);
    for (AVPacket* packet : qAsConst(m_packets))
        av_packet_free(&packet);
    m_packets.clear();
    m_bytes = 0;
    m_peakBytes = 0;
    m_byteCap = byteCap;
    m_closed = false;
}

void ReplayBuffer::dropFrontGroup(int end)
{
    for (int i = 0; i < end; ++i) {
        AVPacket* packet = m_packets.takeFirst();
        m_bytes -= packet->size;
        av_packet_free(&packet);
    }
}

bool ReplayBuffer::append(const AVPacket* packet, qint64 restartLimit, bool* restartDue)
{
    QMutexLocker lock(&m_mutex);
    if (m_closed)
        return false;

    auto nextKeyAfterFront = [this]() {
        int k = 1;
        while (k < m_packets.size() && !isKey(m_packets.at(k)))
            ++k;
        return k;
    };
    if (m_packets.size() > packetCap())
        dropFrontGroup(nextKeyAfterFront());
    while (!m_packets.isEmpty() && m_bytes + packet->size > m_byteCap) {
        const int k = nextKeyAfterFront();
        // The newest group stays unless the new packet starts the next one.
        if (k >= m_packets.size() && !isKey(packet))
            break;
        dropFrontGroup(k);
    }

    bool restart = false;
    adaptCap(packet, restartLimit, &restart);
    if (restartDue)
        *restartDue = restart;

    AVPacket* copy = av_packet_clone(packet);
    if (!copy)
        return true;
    m_packets.append(copy);
    m_bytes += copy->size;
    m_peakBytes = qMax(m_peakBytes, m_bytes);
    return true;
}

void ReplayBuffer::adaptCap(const AVPacket* packet, qint64 restartLimit, bool* restart)
{
    Window& w = window();
    QMutexLocker lock(&w.mutex);
    if (w.count < 0) {
        w.count = 0;
        w.start = windowNow(w);
    }
    ++w.count;
    const qint64 now = windowNow(w);
    if (now - w.start <= 10000)
        return;
    w.start = now;
    if (w.count > 0) {
        // The packets 130 seconds give at the last window's rate, in whole hundreds.
        const int cap = int(w.count * 13 * 0.01) * 100;
        w.cap = cap <= 99 ? 100 : cap;
    }
    if (packet->dts > restartLimit)
        *restart = true;
    w.count = 0;
}

int ReplayBuffer::firstKeyIndex() const
{
    int k = 0;
    while (k < m_packets.size() && !isKey(m_packets.at(k)))
        ++k;
    return k;
}

ReplayBuffer::TakeResult ReplayBuffer::check() const
{
    QMutexLocker lock(&m_mutex);
    if (m_packets.isEmpty())
        return TakeResult::Empty;
    return m_packets.size() - firstKeyIndex() < kMinSavePackets ? TakeResult::TooFew : TakeResult::Taken;
}

ReplayBuffer::TakeResult ReplayBuffer::take(QList<AVPacket*>* packets, qint64* offsetOut)
{
    QMutexLocker lock(&m_mutex);
    if (m_packets.isEmpty())
        return TakeResult::Empty;
    const int k = firstKeyIndex();
    if (m_packets.size() - k < kMinSavePackets)
        return TakeResult::TooFew;
    dropFrontGroup(k);
    const qint64 offset = m_packets.first()->pts;
    if (offsetOut)
        *offsetOut = offset;
    for (AVPacket* packet : qAsConst(m_packets)) {
        packet->pts -= offset;
        packet->dts -= offset;
    }
    *packets = m_packets;
    m_packets.clear();
    m_bytes = 0;
    m_closed = true;
    return TakeResult::Taken;
}

int ReplayBuffer::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_packets.size();
}

qint64 ReplayBuffer::span() const
{
    QMutexLocker lock(&m_mutex);
    if (m_packets.size() < 2)
        return 0;
    qint64 first = m_packets.first()->pts;
    qint64 last = first;
    for (const AVPacket* packet : m_packets) {
        first = qMin<qint64>(first, packet->pts);
        last = qMax<qint64>(last, packet->pts);
    }
    return last - first;
}

qint64 ReplayBuffer::bytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

qint64 ReplayBuffer::peakBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_peakBytes;
}

bool ReplayBuffer::isClosed() const
{
    QMutexLocker lock(&m_mutex);
    return m_closed;
}

int ReplayBuffer::packetCap()
{
    Window& w = window();
    QMutexLocker lock(&w.mutex);
    return w.cap;
}

void ReplayBuffer::setWindowClock(std::function<qint64()> clock)
{
    Window& w = window();
    QMutexLocker lock(&w.mutex);
    w.clock = std::move(clock);
}

void ReplayBuffer::resetWindow()
{
    Window& w = window();
    QMutexLocker lock(&w.mutex);
    w.cap = kInitialPacketCap;
    w.count = -1;
    w.start = 0;
}
