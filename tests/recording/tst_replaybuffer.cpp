#include "TestSupport.h"

#include "recording/ReplayBuffer.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

qint64 g_now = 0;

// A packet of `size` bytes with times `pts`; key frames carry the key flag.
AVPacket* packet(qint64 pts, bool key, int size = 100)
{
    AVPacket* p = av_packet_alloc();
    av_new_packet(p, size);
    p->pts = pts;
    p->dts = pts;
    if (key)
        p->flags |= AV_PKT_FLAG_KEY;
    return p;
}

void append(ReplayBuffer& buffer, qint64 pts, bool key, int size = 100)
{
    AVPacket* p = packet(pts, key, size);
    buffer.append(p, std::numeric_limits<qint64>::max());
    av_packet_free(&p);
}

// `count` packets spread evenly over one window, then one just past its end.
void runWindow(ReplayBuffer& buffer, int count)
{
    const qint64 start = g_now;
    for (int i = 0; i < count; ++i) {
        g_now = start + i * 10000 / qMax(1, count);
        append(buffer, g_now, i % 30 == 0);
    }
    g_now = start + 10001;
    append(buffer, g_now, false);
}

} // namespace

class TestReplayBuffer : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_now = 1000;
        ReplayBuffer::setWindowClock([] { return g_now; });
        ReplayBuffer::resetWindow();
    }

    void capFollowsPacketRate_data()
    {
        QTest::addColumn<int>("perWindow");
        QTest::addColumn<int>("cap");
        QTest::newRow("30 per second") << 300 << 3900;
        QTest::newRow("60 per second") << 600 << 7800;
        QTest::newRow("8 in a window") << 7 << 100; // 7 + the closing packet
        QTest::newRow("7 in a window") << 6 << 100;
    }

    void capFollowsPacketRate()
    {
        QFETCH(int, perWindow);
        QFETCH(int, cap);
        ReplayBuffer buffer;
        QCOMPARE(ReplayBuffer::packetCap(), ReplayBuffer::kInitialPacketCap);
        runWindow(buffer, perWindow);
        QCOMPARE(ReplayBuffer::packetCap(), cap);

        // The next recording of the process starts where this one left off.
        ReplayBuffer next;
        append(next, 0, true);
        QCOMPARE(ReplayBuffer::packetCap(), cap);
    }

    // The rate counts only while a recording runs: a pause between two recordings does not
    // make the next one's cap too small for it.
    void pauseBetweenRecordingsIsNoRate()
    {
        ReplayBuffer buffer;
        buffer.reset();
        for (int i = 0; i < 20; ++i) {
            g_now += 100;
            append(buffer, g_now, i % 30 == 0);
        }
        g_now += 20000;
        buffer.reset();
        runWindow(buffer, 300); // 30 a second
        QCOMPARE(ReplayBuffer::packetCap(), 3900);
        QCOMPARE(buffer.size(), 301);
    }

    void trimsWholeGroupsOnlyPastTheCap()
    {
        ReplayBuffer buffer;
        runWindow(buffer, 7); // cap 100
        buffer.reset();
        for (int i = 0; i < 101; ++i)
            append(buffer, i, i % 10 == 0);
        QCOMPARE(buffer.size(), 101);
        // 101 packets are more than the cap: the oldest group goes before the next one is kept.
        append(buffer, 101, false);
        QCOMPARE(buffer.size(), 92);
        QList<AVPacket*> taken;
        QCOMPARE(buffer.take(&taken), ReplayBuffer::TakeResult::Taken);
        QVERIFY(taken.first()->flags & AV_PKT_FLAG_KEY);
        QCOMPARE(taken.first()->pts, 0);
        QCOMPARE(taken.last()->pts, 91);
        for (AVPacket* p : taken)
            av_packet_free(&p);
    }

    void byteCapKeepsCapPlusOneGroup()
    {
        ReplayBuffer buffer;
        const qint64 cap = 50'000;
        buffer.reset(cap);
        const int group = 10;
        for (int i = 0; i < 1000; ++i) {
            append(buffer, i, i % group == 0, 1000 + (i % 7) * 100);
            QVERIFY(buffer.bytes() <= cap + group * 1600);
        }
        QVERIFY(buffer.peakBytes() <= cap + group * 1600);
        QVERIFY(buffer.bytes() >= cap - group * 1600);
        QList<AVPacket*> taken;
        QCOMPARE(buffer.take(&taken), ReplayBuffer::TakeResult::Taken);
        QVERIFY(taken.first()->flags & AV_PKT_FLAG_KEY);
        for (AVPacket* p : taken)
            av_packet_free(&p);
    }

    void oneHugeGroupStaysWhole()
    {
        ReplayBuffer buffer;
        buffer.reset(10'000);
        for (int i = 0; i < 20; ++i)
            append(buffer, i, i == 0, 1000);
        // No later key frame: the only group is kept although it is over the cap.
        QCOMPARE(buffer.size(), 20);
        append(buffer, 20, true, 1000);
        QCOMPARE(buffer.size(), 1);
    }

    void takeNeedsTenPacketsFromTheFirstKeyFrame_data()
    {
        QTest::addColumn<int>("fromKey");
        QTest::addColumn<int>("result");
        QTest::newRow("9") << 9 << int(ReplayBuffer::TakeResult::TooFew);
        QTest::newRow("10") << 10 << int(ReplayBuffer::TakeResult::Taken);
    }

    void takeNeedsTenPacketsFromTheFirstKeyFrame()
    {
        QFETCH(int, fromKey);
        QFETCH(int, result);
        ReplayBuffer buffer;
        QList<AVPacket*> taken;
        QCOMPARE(buffer.take(&taken), ReplayBuffer::TakeResult::Empty);
        // Two packets before the first key frame (a trimmed-away group's tail).
        append(buffer, 500, false);
        append(buffer, 533, false);
        for (int i = 0; i < fromKey; ++i)
            append(buffer, 1000 + i * 33, i == 0);
        QCOMPARE(int(buffer.take(&taken)), result);
        if (result == int(ReplayBuffer::TakeResult::TooFew)) {
            QCOMPARE(buffer.size(), fromKey + 2);
            QVERIFY(!buffer.isClosed());
            append(buffer, 2000, false);
            QCOMPARE(buffer.size(), fromKey + 3);
            return;
        }
        QCOMPARE(taken.size(), fromKey);
        QCOMPARE(taken.first()->pts, 0);
        QCOMPARE(taken.first()->dts, 0);
        QCOMPARE(taken.last()->pts, (fromKey - 1) * 33);
        for (AVPacket* p : taken)
            av_packet_free(&p);
        // Nothing is kept after a save.
        append(buffer, 5000, true);
        QCOMPARE(buffer.size(), 0);
        QVERIFY(buffer.isClosed());
    }
};

TOVI_TEST_MAIN(TestReplayBuffer)
#include "tst_replaybuffer.moc"
