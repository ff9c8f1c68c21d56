#include "MediaClips.h"
#include "TestSupport.h"

#include "kits/PictureBackend.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

using QtAV::PictureBackend;

namespace {

constexpr int kWaitMs = 60000;

// The colour in the middle of a frame, as the player's renderer would show it.
QColor middleOf(const QVideoFrame& frame)
{
    QVideoFrame copy(frame);
    if (!copy.map(QAbstractVideoBuffer::ReadOnly))
        return {};
    const QImage image(copy.bits(), copy.width(), copy.height(), copy.bytesPerLine(),
                       QVideoFrame::imageFormatFromPixelFormat(copy.pixelFormat()));
    const QColor colour = image.pixelColor(image.width() / 2, image.height() / 2);
    copy.unmap();
    return colour;
}

bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

} // namespace

// The backend that plays a picture without its sound, on a thread of its own as the player runs
// it, driven through its queued commands: it keeps the clock (never ahead of the time that
// passed), pauses and seeks on the picture of the place asked, stops without an end, plays a
// file without a picture as a clock and says when a file cannot be played.
class TestPictureBackend : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_clip;
    QString m_twoColours;
    QString m_soundOnly;
    QThread m_thread;
    PictureBackend* m_backend = nullptr;
    quint64 m_serial = 0;
    // What the backend said, each signal's arguments, taken in on this thread (a spy would be
    // written from the backend's thread while the test reads it).
    QList<QVariantList> m_acknowledged;
    QList<QVariantList> m_positions;
    QList<QVariantList> m_ended;
    QList<QVariantList> m_failed;
    QList<QVariantList> m_durations;
    int m_withoutSound = 0;
    // Frames taken as the player takes them, once announced, until the backend is shut down.
    bool m_taking = false;
    int m_frameCount = 0;
    QVideoFrame m_lastFrame;

    // Queues a command as the player does and waits until the backend took it.
    template <typename Call>
    bool command(Call call)
    {
        const quint64 serial = ++m_serial;
        PictureBackend* backend = m_backend;
        QMetaObject::invokeMethod(backend, [backend, serial, call] { call(backend, serial); }, Qt::QueuedConnection);
        return tovi::test::waitFor([&] {
            for (const QVariantList& args : m_acknowledged) {
                if (args.first().toULongLong() == serial)
                    return true;
            }
            return false;
        }, kWaitMs);
    }
    bool load(const QString& path)
    {
        return command([path](PictureBackend* b, quint64 s) { b->load(1, s, QUrl::fromLocalFile(path), false); });
    }
    bool play() { return command([](PictureBackend* b, quint64 s) { b->play(1, s); }); }
    bool pause() { return command([](PictureBackend* b, quint64 s) { b->pause(1, s); }); }
    bool stop() { return command([](PictureBackend* b, quint64 s) { b->stop(1, s); }); }
    bool seek(qint64 ms) { return command([ms](PictureBackend* b, quint64 s) { b->seek(1, s, ms); }); }
    qint64 lastPosition() const
    {
        return m_positions.isEmpty() ? -1 : m_positions.last().at(1).toLongLong();
    }
    // The colour of the next frame presented after `since` were.
    QColor nextFrameColour(int since)
    {
        if (!tovi::test::waitFor([&] { return m_frameCount > since; }, kWaitMs))
            return {};
        return middleOf(m_lastFrame);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        m_clip = m_dir.filePath("clip.mp4");
        tovi::test::ClipSpec spec = tovi::test::clipOf(3.0, QSize(320, 240));
        spec.audio = true;
        QVERIFY2(tovi::test::makeClip(m_clip, spec, &error), qPrintable(error));
        m_twoColours = m_dir.filePath("two.mp4");
        QVERIFY2(tovi::test::makeTwoColourClip(m_twoColours, "red", "blue", 2.0, QSize(160, 120), &error),
                 qPrintable(error));
        m_soundOnly = m_dir.filePath("sound.mp4");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac",
                                m_soundOnly});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        m_thread.start();
    }
    void cleanupTestCase()
    {
        m_thread.quit();
        m_thread.wait();
    }
    void init()
    {
        m_serial = 0;
        m_backend = new PictureBackend;
        m_backend->moveToThread(&m_thread);
        m_acknowledged.clear();
        m_positions.clear();
        m_ended.clear();
        m_failed.clear();
        m_durations.clear();
        m_withoutSound = 0;
        connect(m_backend, &PictureBackend::acknowledged, this,
                [this](quint64 serial) { m_acknowledged << QVariantList{serial}; });
        connect(m_backend, &PictureBackend::positionChanged, this,
                [this](quint64 epoch, qint64 at) { m_positions << QVariantList{epoch, at}; });
        connect(m_backend, &PictureBackend::ended, this,
                [this](quint64 epoch, qint64 at, bool cleanly) { m_ended << QVariantList{epoch, at, cleanly}; });
        connect(m_backend, &PictureBackend::failed, this,
                [this](quint64 epoch, const QString& message) { m_failed << QVariantList{epoch, message}; });
        connect(m_backend, &PictureBackend::durationChanged, this,
                [this](quint64 epoch, qint64 length) { m_durations << QVariantList{epoch, length}; });
        connect(m_backend, &PictureBackend::loadedWithoutSound, this, [this] { ++m_withoutSound; });
        m_frameCount = 0;
        m_taking = true;
        connect(m_backend, &PictureBackend::framePresented, this, [this] {
            if (!m_taking)
                return;
            quint64 epoch = 0;
            m_lastFrame = m_backend->takeFrame(&epoch);
            ++m_frameCount;
        });
        QMetaObject::invokeMethod(m_backend, &PictureBackend::init, Qt::QueuedConnection);
        QVERIFY(command([](PictureBackend* b, quint64 s) { b->setNotifyInterval(s, 50); }));
        QVERIFY(command([](PictureBackend* b, quint64 s) { b->attachSurface(s); }));
    }
    void cleanup()
    {
        m_taking = false;
        // Deleted on its own thread, perhaps before a spy's wait would begin.
        std::atomic<bool> gone{false};
        connect(m_backend, &QObject::destroyed, m_backend, [&gone] { gone = true; }, Qt::DirectConnection);
        QMetaObject::invokeMethod(m_backend, &PictureBackend::shutdown, Qt::QueuedConnection);
        QVERIFY(tovi::test::waitFor([&] { return gone.load(); }, kWaitMs));
    }

    // Played to the end at the clock's pace: the end comes no sooner than the file's length of
    // time after the start, cleanly, at the file's length; pictures came all along.
    void playsAtItsPace()
    {
        QVERIFY(load(m_clip));
        QCOMPARE(m_withoutSound, 1);
        QCOMPARE(m_durations.size(), 1);
        const qint64 length = m_durations.first().at(1).toLongLong();
        QVERIFY2(qAbs(length - 3000) < 200, qPrintable(QString::number(length)));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(play());
        QVERIFY(tovi::test::waitFor([&] { return !m_ended.isEmpty(); }, kWaitMs));
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= length - 100, qPrintable(QString::number(took)));
        QCOMPARE(m_ended.first().at(1).toLongLong(), length);
        QVERIFY(m_ended.first().at(2).toBool());
        QVERIFY(m_failed.isEmpty());
        QVERIFY2(m_frameCount > 10, qPrintable(QString::number(m_frameCount)));
        // Every position reported was reached on the clock by then.
        for (const QVariantList& args : m_positions)
            QVERIFY(args.at(1).toLongLong() <= length);
    }

    // Paused, the position stays; a seek while paused shows the picture of its place; a seek
    // while stopped is where the next play starts.
    void pauseAndSeek()
    {
        QVERIFY(load(m_twoColours));
        int frames = m_frameCount;
        QVERIFY(pause());
        QVERIFY(near(nextFrameColour(frames), Qt::red));
        frames = m_frameCount;
        QVERIFY(seek(3000));
        QVERIFY(near(nextFrameColour(frames), Qt::blue));
        QCOMPARE(lastPosition(), 3000);
        frames = m_frameCount;
        QVERIFY(seek(500));
        QVERIFY(near(nextFrameColour(frames), Qt::red));

        QVERIFY(play());
        QVERIFY(tovi::test::waitFor([&] { return lastPosition() > 700; }, kWaitMs));
        QVERIFY(pause());
        const qint64 pausedAt = lastPosition();
        m_positions.clear();
        QTest::qWait(300);
        QVERIFY(m_positions.isEmpty());

        QVERIFY(stop());
        QTest::qWait(100);
        QVERIFY(m_ended.isEmpty());
        QVERIFY(seek(2500));
        frames = m_frameCount;
        QVERIFY(play());
        QVERIFY(near(nextFrameColour(frames), Qt::blue));
        QVERIFY(tovi::test::waitFor([&] { return lastPosition() >= 2500; }, kWaitMs));
        QVERIFY(pausedAt < 2500);
        QVERIFY(tovi::test::waitFor([&] { return !m_ended.isEmpty(); }, kWaitMs));
    }

    // A picture larger than a 4K screen is handed over scaled down to that many pixels, its shape
    // kept.
    void hugePicturesScaledDown()
    {
        const QString huge = m_dir.filePath("huge.mp4");
        QString error;
        QVERIFY2(tovi::test::makeClip(huge, tovi::test::clipOf(0.2, QSize(5120, 2880)), &error), qPrintable(error));
        QVERIFY(load(huge));
        const int frames = m_frameCount;
        QVERIFY(pause());
        QVERIFY(tovi::test::waitFor([&] { return m_frameCount > frames; }, kWaitMs));
        const QSize size = m_lastFrame.size();
        QVERIFY2(qint64(size.width()) * size.height() <= 3840LL * 2160
                     && qint64(size.width()) * size.height() > 3800LL * 2100,
                 qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        QVERIFY(qAbs(double(size.width()) / size.height() - 16.0 / 9.0) < 0.01);
    }

    // A file without a picture plays as a clock to its end; one that cannot be read fails when
    // played, and nothing ends cleanly.
    void noPictureAndUnreadable()
    {
        QVERIFY(load(m_soundOnly));
        QVERIFY(play());
        QVERIFY(tovi::test::waitFor([&] { return !m_ended.isEmpty(); }, kWaitMs));
        QVERIFY(m_ended.first().at(2).toBool());
        QCOMPARE(m_frameCount, 0);

        const QString broken = m_dir.filePath("broken.mp4");
        QVERIFY(tovi::test::writeFile(broken, QByteArray("not a video at all").repeated(100)));
        m_ended.clear();
        QVERIFY(load(broken));
        QVERIFY(play());
        QVERIFY(tovi::test::waitFor([&] { return !m_failed.isEmpty() || !m_ended.isEmpty(); }, kWaitMs));
        QTest::qWait(200);
        QVERIFY2(!m_failed.isEmpty(), "no failure said");
        for (const QVariantList& args : m_ended)
            QVERIFY(!args.at(2).toBool());
    }
};

TOVI_TEST_MAIN(TestPictureBackend)
#include "tst_picturebackend.moc"
