#include "TestSupport.h"

#include "MediaProbe.h"
#include "RecordingTestSupport.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "recording/ContinuosRecorder.h"
#include "recording/ScreenshotEncoder.h"
#include "timetracking/KeyMouseEventsTracker.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

extern "C" {
#include <libavformat/avformat.h>
}

// Runs under Xvfb (1920 x 1080): the continuous recorder on a grey pattern window.

namespace {

const QColor kGrey(128, 128, 128);
const QRect kArea(200, 200, 320, 240);

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
}

qint64 statusValue(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// One recorder's life: start, save when asked, stop; it deletes itself.
struct Run
{
    ContinuosRecorder* recorder = nullptr;
    std::atomic<bool> gone{false};
    int failed = 0;
    int finished = 0;
    qint64 startedAt = -1;

    Run()
    {
        recorder = new ContinuosRecorder();
        QObject::connect(recorder, &QObject::destroyed, [this] { gone = true; });
        QObject::connect(recorder, &ContinuosRecorder::recordStarted, qApp,
                         [this] { startedAt = ScreenshotEncoder::monotonicMs(); });
        QObject::connect(recorder, &ScreenRecorderBase::recordingFailed, qApp, [this] { ++failed; });
        QObject::connect(recorder, &ScreenRecorderBase::recordingFinished, qApp, [this] { ++finished; });
    }

    bool waitGone(int ms = 20000)
    {
        const bool ok = tovi::test::waitFor([this] { return gone.load(); }, ms);
        settle(100);
        return ok;
    }
};

} // namespace

class TestContinuosRecorder : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    PatternWindow* m_pattern = nullptr;
    int m_count = 0;

    Settings* settings() { return Globals::instance().settings(); }
    QString nextPath() { return m_dir.filePath(QStringLiteral("continuous%1.mp4").arg(++m_count)); }

    // Records `ms`, saves and stops; the saved file's path, or empty.
    QString recordAndSave(int ms, const std::function<void(ContinuosRecorder*)>& during = {})
    {
        Run run;
        const QString path = nextPath();
        int error = 0;
        if (!run.recorder->start(path, &error, kArea, 1.0))
            return {};
        settle(300);
        if (during)
            during(run.recorder);
        settle(ms);
        // A starved machine captures fewer frames: the buffer is saveable once it holds enough.
        const bool saved = tovi::test::waitFor([&] { return run.recorder->saveBuffer(); }, 15000);
        run.recorder->stop();
        if (!run.waitGone() || !saved || run.finished != 1)
            return {};
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_pattern = new PatternWindow(QRect(100, 100, 800, 600), kGrey);
        m_pattern->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pattern));
        settings()->setScreenCaptureMethod(1);
        settings()->setVideorecMaxFPS(30);
        settings()->setEffectOnVideo(3);
        // Sound is for manual recordings only, whatever the setting.
        settings()->setUseAudioDevice(true);
    }

    void cleanupTestCase() { delete m_pattern; }

    void keyBoxShowsTheLastCombination_data()
    {
        QTest::addColumn<bool>("show");
        QTest::newRow("shown") << true;
        QTest::newRow("setting off") << false;
    }

    void keyBoxShowsTheLastCombination()
    {
        QFETCH(bool, show);
        settings()->setShowWhatItypeOnVideo(show);
        const QString path = recordAndSave(1200, [](ContinuosRecorder* recorder) {
            // Frames without the box come first, also where a starved machine starts late.
            QVERIFY(tovi::test::waitFor([&] { return recorder->keptFrames() >= 5; }, 15000));
            settle(200);
            emit KeyMouseEventsTracker::instance()->keyPressed(QStringLiteral("CTRL+K"));
        });
        QVERIFY(!path.isEmpty());
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY(info.video());
        QVERIFY(!info.audio());
        QCOMPARE(info.video()->width, 320);
        QCOMPARE(MediaProbe::decodeErrors(path), QString());
        QVERIFY(MediaProbe::indexFirst(path));
        const QVector<QImage> frames = MediaProbe::decodeFrames(path);
        const QVector<MediaProbe::Frame> times = MediaProbe::videoFrames(path);
        QCOMPARE(frames.size(), times.size());
        const QColor boxColour(53, 53, 53);
        double first = -1;
        double last = -1;
        // The frames without the box right before and after it: a loaded machine drops frames,
        // so the box's start lies between `before` and `first`, its end between `last` and `gone`.
        double before = -1;
        double gone = -1;
        for (int i = 0; i < frames.size(); ++i) {
            const int dark = countPixels(frames.at(i), [&](QRgb p) { return nearColour(p, boxColour, 20); },
                                         QRect(60, 140, 200, 80));
            if (dark > 400) {
                if (first < 0)
                    first = times.at(i).time;
                last = times.at(i).time;
                gone = -1;
            } else if (first < 0) {
                before = times.at(i).time;
            } else if (gone < 0) {
                gone = times.at(i).time;
            }
        }
        if (!show) {
            QCOMPARE(first, -1.0);
            return;
        }
        QVERIFY(first >= 0);
        QVERIFY2(before >= 0, "the box was there from the start");
        QVERIFY2(gone > 0, "the box stayed to the end");
        // Shown 0.4 s; frame times sit on the 30 fps grid, each up to half a slot off.
        const QString spans = QStringLiteral("%1 to %2 s").arg(last - first).arg(gone - before);
        QVERIFY2(last - first < 0.45 && gone - before > 0.36, qPrintable(spans));
    }

    void longTextShrinksToFit()
    {
        QImage narrow(200, 100, QImage::Format_RGB32);
        narrow.fill(kGrey);
        const QRect box = ContinuosRecorder::paintKeyOverlay(narrow, QStringLiteral("CTRL+SHIFT+ALT+META+F12"));
        QVERIFY(box.width() <= 200 * 1.02);
        QCOMPARE(box.bottom() + 1, 100 - 20);
        QImage wide(1200, 300, QImage::Format_RGB32);
        const QRect big = ContinuosRecorder::paintKeyOverlay(wide, QStringLiteral("CTRL+SHIFT+ALT+META+F12"));
        QVERIFY(big.height() > box.height());
        QVERIFY(qAbs(big.center().x() - 600) <= 2);
        // A picture too narrow for any text still ends the loop.
        QImage sliver(1, 50, QImage::Format_RGB32);
        ContinuosRecorder::paintKeyOverlay(sliver, QStringLiteral("CTRL+K"));
    }

    void earlySaveIsRefusedAndChangesNothing()
    {
        Run run;
        const QString path = nextPath();
        int error = 0;
        QVERIFY(run.recorder->start(path, &error, kArea, 1.0));
        QVERIFY(!run.recorder->saveBuffer());
        // Saveable once the buffer holds enough, later on a starved machine.
        QVERIFY(tovi::test::waitFor([&] { return run.recorder->saveBuffer(); }, 15000));
        run.recorder->stop();
        QVERIFY(run.waitGone());
        QCOMPARE(run.finished, 1);
        QCOMPARE(run.failed, 0);
        QString reason;
        QVERIFY2(MediaProbe::playsToEnd(path, &reason), qPrintable(reason));
    }

    void inputEndingByItselfKeepsTheBufferSaveable()
    {
        Run run;
        // The input ends once enough frames were kept to save: a starved machine drops some of
        // those it reads.
        ContinuosRecorder* recorder = run.recorder;
        run.recorder->setPacketReader([recorder](AVFormatContext* input, AVPacket* packet) {
            return recorder->keptFrames() >= 36 ? AVERROR(EIO) : av_read_frame(input, packet);
        });
        int interrupted = 0;
        connect(run.recorder, &ScreenRecorderBase::recordingInterrupted, this, [&] { ++interrupted; });
        const QString path = nextPath();
        int error = 0;
        QVERIFY(run.recorder->start(path, &error, kArea, 1.0));
        QVERIFY(tovi::test::waitFor([&] { return interrupted == 1; }, 15000));
        QVERIFY(run.recorder->saveBuffer());
        run.recorder->stop();
        QVERIFY(run.waitGone());
        QCOMPARE(run.finished, 1);
        QCOMPARE(interrupted, 1);
        QCOMPARE(MediaProbe::decodeErrors(path), QString());
    }

    void stopWithoutSaveFails()
    {
        Run run;
        int error = 0;
        QVERIFY(run.recorder->start(nextPath(), &error, kArea, 1.0));
        settle(500);
        run.recorder->stop();
        run.recorder->stop();
        QVERIFY(run.waitGone());
        QCOMPARE(run.failed, 1);
        QCOMPARE(run.finished, 0);
        QVERIFY(Globals::instance().continuousRecording());
    }

    void startFailureGivesANegativeCode()
    {
        Run run;
        int error = 0;
        QVERIFY(!run.recorder->start(m_dir.filePath(QStringLiteral("missing/x.mp4")), &error, kArea, 1.0));
        QVERIFY(error < 0);
        QVERIFY(!run.recorder->avErrorString(error).isEmpty());
        run.recorder->deleteLater();
        QVERIFY(run.waitGone());
    }

    void registryForgetsTheDestroyedRecorder()
    {
        ContinuosRecorder* first = Globals::instance().continuousRecorder();
        QCOMPARE(Globals::instance().continuousRecorder(), first);
        std::atomic<bool> gone{false};
        connect(first, &QObject::destroyed, [&] { gone = true; });
        Globals::instance().deleteContinuousRecorder();
        QVERIFY(tovi::test::waitFor([&] { return gone.load(); }));
        ContinuosRecorder* second = Globals::instance().continuousRecorder();
        QVERIFY(second);
        std::atomic<bool> secondGone{false};
        connect(second, &QObject::destroyed, [&] { secondGone = true; });
        Globals::instance().deleteContinuousRecorder();
        QVERIFY(tovi::test::waitFor([&] { return secondGone.load(); }));
    }

    void saveSpansTheElapsedTime()
    {
        settings()->setShowWhatItypeOnVideo(false);
        Run run;
        const QString path = nextPath();
        int error = 0;
        QVERIFY(run.recorder->start(path, &error, QRect(0, 0, 160, 120), 1.0));
        QVERIFY(tovi::test::waitFor([&] { return run.startedAt > 0; }));
        QVERIFY(Globals::instance().continuousRecording() == false);
        settle(15000);
        const double elapsed = (ScreenshotEncoder::monotonicMs() - run.startedAt) / 1000.0;
        QVERIFY(run.recorder->saveBuffer());
        run.recorder->stop();
        QVERIFY(run.waitGone());
        QCOMPARE(run.finished, 1);
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY(info.video());
        QCOMPARE(MediaProbe::colourTags(*info.video()), kRecordingColourTags);
        // Within one group of pictures (one second).
        QVERIFY2(qAbs(info.video()->duration - elapsed) <= 1.0,
                 qPrintable(QStringLiteral("saved %1 s of %2 s").arg(info.video()->duration).arg(elapsed)));
        QCOMPARE(MediaProbe::decodeErrors(path), QString());
    }

    void cyclesLeaveThreadsAndMemoryFlat()
    {
        settings()->setShowWhatItypeOnVideo(true);
        qint64 threads = 0;
        qint64 rss = 0;
        for (int cycle = 1; cycle <= 20; ++cycle) {
            Run run;
            int error = 0;
            QVERIFY(run.recorder->start(nextPath(), &error, kArea, 1.0));
            QVERIFY(tovi::test::waitFor([&] { return run.recorder->saveBuffer(); }, 5000));
            run.recorder->stop();
            QVERIFY(run.waitGone());
            QCOMPARE(run.finished, 1);
            QFile::remove(m_dir.filePath(QStringLiteral("continuous%1.mp4").arg(m_count)));
            if (cycle == 5) {
                threads = statusValue("Threads:");
                rss = statusValue("VmRSS:");
            }
        }
        const qint64 threadsAfter = statusValue("Threads:");
        const qint64 rssAfter = statusValue("VmRSS:");
        qInfo() << "threads" << threads << "->" << threadsAfter << ", RSS kB" << rss << "->" << rssAfter;
        QCOMPARE(threadsAfter, threads);
        QVERIFY2(rssAfter - rss < 16 * 1024, qPrintable(QStringLiteral("%1 kB more").arg(rssAfter - rss)));
    }
};

TOVI_TEST_MAIN(TestContinuosRecorder)
#include "tst_continuosrecorder.moc"
