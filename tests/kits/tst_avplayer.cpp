#include "../comments/FifoWatch.h"
#include "MediaClips.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "kits/AVPlayer.h"
#include "kits/WidgetRenderer.h"

#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using QtAV::AVPlayer;
using QtAV::WidgetRenderer;

namespace {

// A busy machine starts a pipeline and plays in its own time: waits follow the player's signals
// and state for up to a minute.
constexpr int kWaitMs = 60000;

// A FIFO whose writer comes but never writes: a reader's read blocks until the writer goes,
// at `release` or after `holdMs`, so a test that reaches it measures the wait instead of hanging.
class HeldFifo
{
public:
    HeldFifo(const QString& path, int holdMs)
        : m_path(path.toLocal8Bit())
    {
        m_created = ::mkfifo(m_path.constData(), 0600) == 0;
        m_thread = std::thread([this, holdMs] {
            // Non-blocking opens until a reader is there, so the thread can always end.
            int fd = -1;
            std::unique_lock<std::mutex> lock(m_mutex);
            while (fd < 0 && !m_released) {
                fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd < 0)
                    m_wake.wait_for(lock, std::chrono::milliseconds(5));
            }
            if (fd >= 0) {
                m_opened = true;
                m_wake.wait_for(lock, std::chrono::milliseconds(holdMs), [this] { return m_released; });
                ::close(fd);
            }
        });
    }
    ~HeldFifo()
    {
        release();
        m_thread.join();
        ::unlink(m_path.constData());
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }
    bool isCreated() const { return m_created; }
    bool wasOpened()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opened;
    }

private:
    QByteArray m_path;
    bool m_created = false;
    bool m_opened = false;
    bool m_released = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace

// The player over Qt Multimedia (GStreamer) with real H.264 files: states and their signals,
// time ranges and repeats that the player enforces itself, the notify interval and renderers.
class TestAVPlayer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_clip;      // 3 s, test pattern, with sound
    QString m_short;     // 1 s, video only
    QString m_video;     // 3 s, video only: seeks without waiting for a sound device

    static QList<qint64> positions(const QSignalSpy& spy)
    {
        QList<qint64> list;
        for (const QList<QVariant>& args : spy)
            list << args.first().toLongLong();
        return list;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        tovi::test::ClipSpec clip;
        clip.seconds = 3;
        clip.audio = true;
        m_clip = m_dir.filePath("Tovi_0101_1200.mp4");
        QVERIFY2(tovi::test::makeClip(m_clip, clip, &error), qPrintable(error));
        tovi::test::ClipSpec shortClip;
        shortClip.seconds = 1;
        m_short = m_dir.filePath("contiuous_0101_1200_05.mp4");
        QVERIFY2(tovi::test::makeClip(m_short, shortClip, &error), qPrintable(error));
        tovi::test::ClipSpec video;
        video.seconds = 3;
        m_video = m_dir.filePath("Tovi_0101_1201.mp4");
        QVERIFY2(tovi::test::makeClip(m_video, video, &error), qPrintable(error));
    }

    void playPauseStop()
    {
        AVPlayer player;
        WidgetRenderer renderer;
        renderer.resize(320, 240);
        player.setRenderer(&renderer);
        QSignalSpy started(&player, &AVPlayer::started);
        QSignalSpy paused(&player, &AVPlayer::paused);
        QSignalSpy stoppedAt(&player, &AVPlayer::stoppedAt);
        QSignalSpy stopped(&player, &AVPlayer::stopped);
        QSignalSpy states(&player, &AVPlayer::stateChanged);
        QSignalSpy durations(&player, &AVPlayer::durationChanged);

        player.setFile(m_clip);
        QCOMPARE(player.file(), m_clip);
        QVERIFY(!player.isPlaying());
        player.pause(true); // nothing while stopped
        QCOMPARE(paused.count(), 0);

        player.play();
        QCOMPARE(player.state(), AVPlayer::PlayingState); // at once
        QVERIFY(started.count() == 1 || started.wait(kWaitMs));
        QCOMPARE(started.count(), 1);
        QVERIFY(durations.count() > 0 || durations.wait(kWaitMs));
        QVERIFY(qAbs(player.duration() - 3000) < 150);
        QVERIFY(tovi::test::waitFor([&] { return renderer.frameCount() > 3 && player.position() > 300; }));
        QVERIFY(!renderer.currentImage().isNull());

        player.togglePause();
        QCOMPARE(player.state(), AVPlayer::PausedState);
        QVERIFY(player.isPlaying());
        QVERIFY(player.isPaused());
        QCOMPARE(paused.count(), 1);
        QCOMPARE(paused.last().first().toBool(), true);
        const qint64 heldAt = player.position();
        QTest::qWait(300);
        QVERIFY(qAbs(player.position() - heldAt) < 60);

        player.play(); // resumes
        QCOMPARE(player.state(), AVPlayer::PlayingState);
        QCOMPARE(paused.last().first().toBool(), false);
        QCOMPARE(started.count(), 1);

        player.stop();
        QCOMPARE(player.state(), AVPlayer::StoppedState);
        QCOMPARE(stoppedAt.count(), 1);
        QCOMPARE(stopped.count(), 1);
        QVERIFY(stoppedAt.first().first().toLongLong() > 300);
        QList<int> seen;
        for (const auto& args : states)
            seen << args.first().value<AVPlayer::State>();
        QCOMPARE(seen, (QList<int>{AVPlayer::PlayingState, AVPlayer::PausedState, AVPlayer::PlayingState,
                                    AVPlayer::StoppedState}));
        player.stop(); // nothing more
        QCOMPARE(stopped.count(), 1);

        renderer.show();
        QTest::qWait(50);
        QVERIFY(renderer.grab().save(QStringLiteral(TOVI_BINARY_DIR "/widgetrenderer.png")));
    }

    // The trim slider's way to show one frame: play and pause at once. Both signals come, in
    // order, and the player holds a picture.
    void pauseRightAfterPlay()
    {
        AVPlayer player;
        WidgetRenderer renderer;
        player.setRenderer(&renderer);
        QStringList order;
        connect(&player, &AVPlayer::started, this, [&] { order << "started"; });
        connect(&player, &AVPlayer::paused, this, [&](bool p) { order << (p ? "paused" : "resumed"); });
        player.setFile(m_video);
        player.play();
        player.pause(true);
        QCOMPARE(order, (QStringList{"started", "paused"}));
        QCOMPARE(player.state(), AVPlayer::PausedState);
        QVERIFY(tovi::test::waitFor([&] { return renderer.frameCount() > 0; }));
        player.stop();
    }

    void playsToTheEndOnce()
    {
        AVPlayer player;
        QSignalSpy started(&player, &AVPlayer::started);
        QSignalSpy stoppedAt(&player, &AVPlayer::stoppedAt);
        QSignalSpy stopped(&player, &AVPlayer::stopped);
        player.setFile(m_short);
        player.play();
        QVERIFY(stopped.wait(kWaitMs));
        QCOMPARE(started.count(), 1);
        QCOMPARE(stoppedAt.count(), 1);
        QCOMPARE(player.state(), AVPlayer::StoppedState);
        QVERIFY(stoppedAt.first().first().toLongLong() >= 800);
    }

    // repeat n plays n + 1 times, then stops.
    void repeatCount()
    {
        AVPlayer player;
        player.setRepeat(1);
        QSignalSpy stopped(&player, &AVPlayer::stopped);
        QSignalSpy started(&player, &AVPlayer::started);
        QElapsedTimer clock;
        clock.start();
        player.setFile(m_short);
        player.play();
        QVERIFY(stopped.wait(kWaitMs));
        QCOMPARE(player.currentRepeat(), 1);
        QCOMPARE(started.count(), 1);
        QVERIFY2(clock.elapsed() >= 1700, qPrintable(QString::number(clock.elapsed())));
    }

    // The player cuts the range itself: it stops at the stop position, or loops it for ever.
    void timeRangeStops()
    {
        AVPlayer player;
        QSignalSpy stoppedAt(&player, &AVPlayer::stoppedAt);
        player.setFile(m_clip);
        player.setTimeRange(500, 1200);
        player.play();
        QVERIFY(stoppedAt.wait(kWaitMs));
        const qint64 at = stoppedAt.first().first().toLongLong();
        QCOMPARE(at, 1200);
        QCOMPARE(player.state(), AVPlayer::StoppedState);
    }

    void timeRangeLoops()
    {
        AVPlayer player;
        player.setNotifyInterval(50);
        QSignalSpy stopped(&player, &AVPlayer::stopped);
        player.setFile(m_video);
        player.setRepeat(-1);
        player.setTimeRange(400, 900);
        player.play();
        QSignalSpy moves(&player, &AVPlayer::positionChanged);
        QVERIFY2(tovi::test::waitFor([&] { return player.currentRepeat() >= 2 || stopped.count() > 0; }, kWaitMs),
                 qPrintable(QString::number(player.currentRepeat())));
        QCOMPARE(stopped.count(), 0);
        const QList<qint64> seen = positions(moves);
        QVERIFY(!seen.isEmpty());
        for (qint64 p : seen)
            QVERIFY2(p >= 350 && p <= 980, qPrintable(QString::number(p)));

        // Back to the whole file: it plays on to the end and stops.
        player.setRepeat(0);
        player.setTimeRange(0, AVPlayer::kEndOfMedia);
        QVERIFY(stopped.wait(kWaitMs));
    }

    // A range set while playing moves a position outside it to its start.
    void rangeSetWhilePlayingMovesIn()
    {
        AVPlayer player;
        player.setFile(m_clip);
        player.play();
        QVERIFY(tovi::test::waitFor([&] { return player.position() > 200; }));
        player.setTimeRange(1500, 2500);
        QVERIFY(tovi::test::waitFor([&] { return player.position() >= 1450; }, kWaitMs));
        QCOMPARE(player.startPosition(), 1500);
        QCOMPARE(player.stopPosition(), 2500);
        player.stop();
    }

    void notifyInterval()
    {
        AVPlayer player;
        player.setNotifyInterval(100);
        QCOMPARE(player.notifyInterval(), 100);
        player.setFile(m_clip);
        player.play();
        QVERIFY(tovi::test::waitFor([&] { return player.position() > 100; }));
        // Counted over a second of the file rather than of the clock: a busy machine plays late,
        // not faster. Reported again and again, and not with every frame (25 a second).
        const qint64 from = player.position();
        QSignalSpy moves(&player, &AVPlayer::positionChanged);
        QVERIFY(tovi::test::waitFor([&] { return player.position() >= from + 1000; }, kWaitMs));
        const QList<qint64> seen = positions(moves);
        QVERIFY2(seen.size() >= 2 && seen.size() <= 16, qPrintable(QString::number(seen.size())));
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        player.stop();
    }

    void seekWhilePaused()
    {
        AVPlayer player;
        WidgetRenderer renderer;
        player.setRenderer(&renderer);
        player.setFile(m_clip);
        player.play();
        QVERIFY(tovi::test::waitFor([&] { return renderer.frameCount() > 0; }));
        player.pause(true);
        QSignalSpy moves(&player, &AVPlayer::positionChanged);
        player.setPosition(2000);
        QCOMPARE(moves.count(), 1);
        QCOMPARE(moves.first().first().toLongLong(), 2000);
        QVERIFY(tovi::test::waitFor([&] { return qAbs(player.position() - 2000) < 100; }, kWaitMs));
        QCOMPARE(player.state(), AVPlayer::PausedState);
        player.stop();
    }

    // One player, surfaces handed over: a detached renderer gets nothing more.
    void switchingRenderers()
    {
        AVPlayer player;
        WidgetRenderer first;
        WidgetRenderer second;
        player.setRenderer(&first);
        player.setFile(m_video);
        player.play();
        QVERIFY(tovi::test::waitFor([&] { return first.frameCount() > 2; }));
        player.setRenderer(&second);
        QCOMPARE(player.renderer(), &second);
        QVERIFY(tovi::test::waitFor([&] { return second.frameCount() > 2; }));
        const int firstCount = first.frameCount();
        player.setRenderer(nullptr);
        QCOMPARE(player.renderer(), nullptr);
        const int secondCount = second.frameCount();
        QTest::qWait(300);
        QCOMPARE(first.frameCount(), firstCount);
        QCOMPARE(second.frameCount(), secondCount);
        QCOMPARE(player.state(), AVPlayer::PlayingState);

        // A renderer given to a paused player shows the paused picture at once.
        player.pause(true);
        WidgetRenderer third;
        player.setRenderer(&third);
        QCOMPARE(third.frameCount(), 1);
        QVERIFY(!third.currentImage().isNull());
        player.stop();
    }

    // A renderer deleted while attached is let go of, not drawn into.
    void rendererDeletedWhileAttached()
    {
        AVPlayer player;
        auto* renderer = new WidgetRenderer;
        player.setRenderer(renderer);
        player.setFile(m_clip);
        player.play();
        QVERIFY(tovi::test::waitFor([&] { return renderer->frameCount() > 0; }));
        delete renderer;
        QCOMPARE(player.renderer(), nullptr);
        QTest::qWait(300);
        QCOMPARE(player.state(), AVPlayer::PlayingState);
        player.stop();
    }

    // Only regular files on this machine that begin like a media container are played: a FIFO
    // (whose read would block the backend), a web address, a directory, a playlist are refused
    // with an error, and nothing they name is opened or fetched.
    void onlyLocalMediaFiles_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("web address") << "web";
        QTest::newRow("directory") << "directory";
        QTest::newRow("streaming playlist") << "hls";
        QTest::newRow("playlist of files") << "m3u";
    }
    void onlyLocalMediaFiles()
    {
        QFETCH(QString, what);
        TestHttpServer server;
        QVERIFY(server.listen());
        const QByteArray clip = tovi::test::readFile(m_video);
        QVERIFY(!clip.isEmpty());
        server.setRoute("/clip.mp4", 200, clip, TestHttpServer::Answer, "video/mp4");
        server.setRoute("/segment.ts", 200, clip, TestHttpServer::Answer, "video/mp2t");
        const QString fifoPath = m_dir.filePath(QStringLiteral("fifo-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        FifoWatch fifo(fifoPath);
        QVERIFY(fifo.isCreated());
        QString file;
        if (what == "fifo") {
            file = fifoPath;
        } else if (what == "web") {
            file = server.url("/clip.mp4");
        } else if (what == "directory") {
            file = m_dir.path();
        } else if (what == "hls") {
            file = m_dir.filePath("list.m3u8");
            QVERIFY(tovi::test::writeFile(file, QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n%1\n"
                                                               "#EXTINF:3,\n%2\n#EXT-X-ENDLIST\n")
                                                    .arg(server.url("/segment.ts"), fifoPath)
                                                    .toUtf8()));
        } else {
            file = m_dir.filePath("list.m3u");
            QVERIFY(tovi::test::writeFile(file, QStringLiteral("%1\n%2\n").arg(fifoPath, server.url("/clip.mp4")).toUtf8()));
        }
        AVPlayer player;
        WidgetRenderer renderer;
        player.setRenderer(&renderer);
        QSignalSpy errors(&player, &AVPlayer::error);
        player.setFile(file);
        player.play();
        QVERIFY(errors.count() > 0 || errors.wait(kWaitMs));
        QVERIFY(tovi::test::waitFor([&] { return player.state() == AVPlayer::StoppedState; }));
        // Whatever the backend would follow has had its time.
        QTest::qWait(1500);
        QCOMPARE(player.state(), AVPlayer::StoppedState);
        QCOMPARE(fifo.reads(), 0);
        QCOMPARE(server.requests(), QStringList());
        QCOMPARE(renderer.frameCount(), 0);
    }

    // The backend itself has no network sources and no streaming demuxers left once a player
    // exists: a plain player of the framework fetches nothing either.
    void backendFetchesNothing()
    {
        AVPlayer player;
        TestHttpServer server;
        QVERIFY(server.listen());
        const QByteArray clip = tovi::test::readFile(m_video);
        QVERIFY(!clip.isEmpty());
        server.setRoute("/clip.mp4", 200, clip, TestHttpServer::Answer, "video/mp4");
        QMediaPlayer plain;
        QSignalSpy errors(&plain, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
        plain.setMedia(QUrl(server.url("/clip.mp4")));
        plain.play();
        QVERIFY(errors.count() > 0 || errors.wait(kWaitMs));
        QTest::qWait(500);
        QCOMPARE(server.requests(), QStringList());
        plain.stop();
    }

    // Deleting a player never waits on a read that blocks: a FIFO that a writer holds open
    // without writing is never opened, and the player goes without waiting for the writer (held
    // for a minute, far longer than any busy machine takes to delete a player).
    void deletedAtOnceWhateverItWasGiven()
    {
        HeldFifo fifo(m_dir.filePath("held"), 60000);
        QVERIFY(fifo.isCreated());
        auto player = std::make_unique<AVPlayer>();
        WidgetRenderer renderer;
        player->setRenderer(&renderer);
        player->setFile(m_dir.filePath("held"));
        player->play();
        QTest::qWait(1500);
        player.reset();
        // Never opened, so nothing waited on its writer: the writer would have held a reader
        // for a minute, far past this suite's time.
        QVERIFY(!fifo.wasOpened());
    }

    void unplayableFile()
    {
        const QString bad = m_dir.filePath("bad.mp4");
        QVERIFY(tovi::test::writeFile(bad, QByteArray(2048, 'z')));
        AVPlayer player;
        QSignalSpy errors(&player, &AVPlayer::error);
        QSignalSpy stopped(&player, &AVPlayer::stopped);
        player.setFile(bad);
        player.play();
        QVERIFY(errors.count() > 0 || errors.wait(kWaitMs));
        QVERIFY(tovi::test::waitFor([&] { return player.state() == AVPlayer::StoppedState; }));
        QVERIFY(!player.errorString().isEmpty());
    }
};

TOVI_TEST_MAIN(TestAVPlayer)
#include "tst_avplayer.moc"
