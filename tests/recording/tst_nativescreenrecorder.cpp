#include "TestSupport.h"

#include "MediaProbe.h"
#include "RecordingTestSupport.h"
#include "ScreenClock.h"
#include "XTestInput.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "recording/NativeScreenRecorder.h"
#include "recording/ScreenshotEncoder.h"
#include "timetracking/KeyMouseEventsTracker.h"

#include <QAction>
#include <QLabel>
#include <QMutex>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/time.h>
}

// Runs under Xvfb (1920 x 1080). A grey pattern window covers the recorded area; the blue and
// green squares tell where the crop was.

namespace {

const QColor kGrey(128, 128, 128);
const QRect kArea(200, 200, 320, 240);
const QRect kMovedArea(600, 200, 320, 240);
const QRect kBlue(220, 220, 40, 40);   // at (20, 20) of kArea
const QRect kGreen(620, 220, 40, 40);  // at (20, 20) of kMovedArea

std::atomic<qint64> g_now{0};

void settle(int ms)
{
    // Sleeps between turns: a spinning wait would take a core from the recorder's threads.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Processing has handled everything emitted so far.
void syncProcessing(NativeScreenRecorder& recorder)
{
    QMetaObject::invokeMethod(recorder.encoder(), [] {}, Qt::BlockingQueuedConnection);
}

// Hands processing a 64 x 48 frame of the moving pattern `n` captured at `timestamp`, as the
// capture thread does, with the clock 1 ms before it, and waits until it is processed.
void handPattern(NativeScreenRecorder& recorder, qint64 timestamp, int n)
{
    RecorderFrameData frame;
    frame.timestamp = timestamp;
    frame.area = QRect(0, 0, 64, 48);
    frame.cursorPos = QPoint(-100, -100);
    frame.image = movingPattern(QSize(64, 48), n);
    g_now = timestamp - 1;
    emit recorder.newCapturedImage(frame);
    syncProcessing(recorder);
}

// A decoded desktop frame (BGR0) of one colour whose last byte lies right before an unreadable
// page: reading past its end crashes the test.
AVFrame* guardedFrame(const QSize& size, QRgb colour)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const int stride = size.width() * 4;
    const size_t bytes = size_t(stride) * size_t(size.height());
    const size_t body = (bytes + page - 1) / page * page;
    void* base = mmap(nullptr, body + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    if (mprotect(static_cast<char*>(base) + body, page, PROT_NONE) != 0) {
        munmap(base, body + page);
        return nullptr;
    }
    auto* data = static_cast<uint8_t*>(base) + (body - bytes);
    std::fill_n(reinterpret_cast<quint32*>(data), bytes / 4, quint32(colour));
    auto* mapping = new std::pair<void*, size_t>(base, body + page);
    AVBufferRef* buffer = av_buffer_create(
        data, bytes,
        [](void* opaque, uint8_t*) {
            auto* held = static_cast<std::pair<void*, size_t>*>(opaque);
            munmap(held->first, held->second);
            delete held;
        },
        mapping, 0);
    AVFrame* frame = av_frame_alloc();
    if (!buffer || !frame) {
        av_buffer_unref(&buffer);
        av_frame_free(&frame);
        return nullptr;
    }
    frame->format = AV_PIX_FMT_BGR0;
    frame->width = size.width();
    frame->height = size.height();
    frame->data[0] = data;
    frame->linesize[0] = stride;
    frame->buf[0] = buffer;
    return frame;
}

struct Recording
{
    QString path;
    int finished = 0;
    int failed = 0;
    int interrupted = 0;
    qint64 kept = 0;
    qint64 longestServerWait = 0;
    qint64 ripples = 0;
    QVector<QImage> frames;
};

} // namespace

class TestNativeScreenRecorder : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    CaptureFrame* m_overlay = nullptr;
    PatternWindow* m_pattern = nullptr;
    XTestInput m_input;
    int m_count = 0;

    Settings* settings() { return Globals::instance().settings(); }

    // Starts a recording of `area`, runs `during` while it records, stops it and waits for the
    // file.
    // `paintAfter`: how long after the start the overlay repaints (the capture begins then).
    Recording record(const QRect& area, int ms, const std::function<void(NativeScreenRecorder&)>& during = {},
                     int paintAfter = 0)
    {
        Recording result;
        result.path = m_dir.filePath(QStringLiteral("rec%1.mp4").arg(++m_count));
        NativeScreenRecorder recorder(m_overlay);
        QSignalSpy finished(&recorder, &NativeScreenRecorder::recordingFinished);
        QSignalSpy failed(&recorder, &NativeScreenRecorder::recordingFailed);
        QSignalSpy interrupted(&recorder, &NativeScreenRecorder::recordingInterrupted);
        int error = 0;
        if (!recorder.start(area, result.path, &error, 1.0)) {
            qWarning() << "start failed" << error;
            return result;
        }
        if (paintAfter > 0)
            settle(paintAfter);
        emit m_overlay->framePainted(area);
        // The capture starts at that repaint and keeps frames after the first few; on a starved
        // machine it takes its time, and input before it would not be in the file.
        if (!tovi::test::waitFor([&] { return recorder.keptFrames() > 0; }, 20000))
            qWarning() << "no frame kept";
        settle(300);
        if (during)
            during(recorder);
        settle(ms);
        recorder.stop();
        tovi::test::waitFor([&] { return finished.count() + failed.count() > 0; }, 20000);
        settle(50);
        result.finished = finished.count();
        result.failed = failed.count();
        result.interrupted = interrupted.count();
        result.kept = recorder.keptFrames();
        result.longestServerWait = recorder.longestServerWait();
        result.ripples = recorder.rippleFrames();
        result.frames = MediaProbe::decodeFrames(result.path, 400);
        return result;
    }

    // Kept frames that show one click's ripple, enough for one of them to show it plainly: the
    // ring fades out of sight in its last 130 ms, and six frames in slots of their own span about
    // as much (a 15-picture ripple at 30 fps).
    static constexpr int kRippleFrames = 6;

    // Presses the button and releases it (at once when `holdMs` is 0) once `holdMs` have passed
    // and `keptAfter` frames were kept after the press reached the program (the first four of
    // them may have been captured before it: three in flight and one being captured). With
    // `ripple`, also once the recorder kept kRippleFrames frames with that press's ripple, or
    // frames from well after the ripple's 500 ms (kept frames are a slot, 33 ms, apart); too few
    // with the ripple, and it presses again: a stalled X server or a starved capture thread may
    // keep no frame while the ripple runs.
    bool press(NativeScreenRecorder& recorder, int holdMs, int keptAfter, bool ripple)
    {
        QObject context;
        qint64 keptAtPress = -1;
        connect(KeyMouseEventsTracker::instance(), &KeyMouseEventsTracker::mousePressed, &context,
                [&] { keptAtPress = recorder.keptFrames(); });
        for (int presses = 0; presses < 4; ++presses) {
            keptAtPress = -1;
            const qint64 ripplesBefore = recorder.rippleFrames();
            auto rippled = [&] { return recorder.rippleFrames() - ripplesBefore >= kRippleFrames; };
            QElapsedTimer held;
            held.start();
            m_input.button(1, true);
            m_input.sync();
            if (holdMs == 0) {
                m_input.button(1, false);
                m_input.sync();
            }
            const bool waited = tovi::test::waitFor([&] {
                if (keptAtPress < 0 || held.elapsed() < holdMs || recorder.keptFrames() < keptAtPress + 4 + keptAfter)
                    return false;
                return !ripple || rippled() || recorder.keptFrames() >= keptAtPress + 4 + 17;
            }, 20000);
            if (holdMs > 0) {
                m_input.button(1, false);
                m_input.sync();
            }
            if (!waited)
                return false;
            if (!ripple || rippled())
                return true;
            qInfo() << "too few frames with the ripple kept:" << recorder.rippleFrames() - ripplesBefore
                    << "; pressed again";
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_input.isOpen());
        m_overlay = new CaptureFrame();
        m_pattern = new PatternWindow(QRect(100, 100, 1000, 600), kGrey, {{kBlue, Qt::blue}, {kGreen, Qt::green}});
        m_pattern->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pattern));
        settings()->setVideorecMaxFPS(30);
        settings()->setUseAudioDevice(false);
        KeyMouseEventsTracker::instance()->startUiohookWorker();
        settle(300);
    }

    void cleanupTestCase()
    {
        KeyMouseEventsTracker::instance()->stopUiohookWorker();
        delete m_pattern;
        delete m_overlay;
    }

    void init() { settings()->setEffectOnVideo(0); }

    void recordsTheAreaWithOurCursor_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("x11grab") << 1;
        QTest::newRow("Qt grab") << 2;
    }

    void recordsTheAreaWithOurCursor()
    {
        QFETCH(int, method);
        settings()->setScreenCaptureMethod(method);
        settings()->setEffectOnVideo(3);
        const QPoint pointer = kArea.topLeft() + QPoint(160, 120);
        m_input.moveTo(pointer);
        m_input.sync();
        const Recording rec = record(kArea, 1500);
        QCOMPARE(rec.finished, 1);
        QCOMPARE(rec.failed, 0);
        QCOMPARE(rec.interrupted, 0);

        const MediaProbe::Info info = MediaProbe::probe(rec.path);
        QVERIFY(info.video());
        QCOMPARE(info.video()->width, 320);
        QCOMPARE(info.video()->height, 240);
        QCOMPARE(info.video()->profile, QStringLiteral("Main"));
        QVERIFY(MediaProbe::indexFirst(rec.path));
        QCOMPARE(MediaProbe::decodeErrors(rec.path), QString());
        const QVector<MediaProbe::Frame> frames = MediaProbe::videoFrames(rec.path);
        // Under load frames may be dropped, never duplicated or lost after processing.
        QVERIFY2(frames.size() >= 5, qPrintable(QString::number(frames.size())));
        // The encoder skips a frame captured in the same millisecond as the one before.
        QVERIFY(frames.size() <= int(rec.kept) && frames.size() >= int(rec.kept) - 3);
        QCOMPARE(frames.first().time, 0.0);

        const QImage cursor(QStringLiteral(":/assets/images/arrow_cursor.png"));
        const QRect expected = opaqueBox(cursor).translated(pointer - kArea.topLeft() - QPoint(2, 2));
        for (int i : {0, int(rec.frames.size()) / 2, int(rec.frames.size()) - 1}) {
            const QImage& frame = rec.frames.at(i);
            QVERIFY(nearColour(frame.pixel(40, 40), Qt::blue));
            QVERIFY(nearColour(frame.pixel(100, 100), kGrey));
            // Only our cursor, its tip at the pointer; nothing else on the grey.
            const QRect box = cursorBox(frame, kGrey, QRect(70, 70, 250, 170));
            QVERIFY2(qAbs(box.left() - expected.left()) <= 2 && qAbs(box.top() - expected.top()) <= 2
                         && qAbs(box.width() - expected.width()) <= 3 && qAbs(box.height() - expected.height()) <= 3,
                     qPrintable(QStringLiteral("frame %1: cursor at %2,%3 %4x%5, expected %6,%7 %8x%9")
                                    .arg(i)
                                    .arg(box.left())
                                    .arg(box.top())
                                    .arg(box.width())
                                    .arg(box.height())
                                    .arg(expected.left())
                                    .arg(expected.top())
                                    .arg(expected.width())
                                    .arg(expected.height())));
        }
        QString reason;
        QVERIFY2(MediaProbe::playsToEnd(rec.path, &reason), qPrintable(reason));
    }

    void cropFollowsTheFrame_data() { recordsTheAreaWithOurCursor_data(); }

    void cropFollowsTheFrame()
    {
        QFETCH(int, method);
        settings()->setScreenCaptureMethod(method);
        m_input.moveTo(QPoint(1500, 900));
        m_input.sync();
        const Recording rec = record(kArea, 800, [this](NativeScreenRecorder&) {
            settle(500);
            emit m_overlay->framePainted(kMovedArea);
        });
        QCOMPARE(rec.finished, 1);
        QVERIFY(rec.frames.size() > 10);
        QVERIFY(nearColour(rec.frames.first().pixel(40, 40), Qt::blue));
        QVERIFY(nearColour(rec.frames.last().pixel(40, 40), Qt::green));
    }

    void clicksInsideGetARipple()
    {
        settings()->setScreenCaptureMethod(1);
        const QPoint inside = kArea.topLeft() + QPoint(100, 120);
        const QPoint outside(800, 600);
        auto ripplePixels = [](const Recording& rec) {
            int most = 0;
            for (const QImage& frame : rec.frames)
                most = qMax(most, countPixels(frame, reddish));
            return most;
        };
        m_input.moveTo(outside);
        m_input.sync();
        const Recording outsideRec = record(kArea, 700, [this](NativeScreenRecorder&) {
            m_input.click(1);
            m_input.sync();
        });
        QCOMPARE(outsideRec.finished, 1);
        QCOMPARE(outsideRec.ripples, qint64(0));
        QCOMPARE(ripplePixels(outsideRec), 0);

        m_input.moveTo(inside);
        m_input.sync();
        const Recording insideRec = record(kArea, 300, [this](NativeScreenRecorder& recorder) {
            QVERIFY(press(recorder, 0, 0, true));
        });
        QCOMPARE(insideRec.finished, 1);
        QVERIFY(insideRec.ripples >= kRippleFrames);
        QVERIFY2(ripplePixels(insideRec) > 30, qPrintable(QString::number(ripplePixels(insideRec))));
    }

    void effectsOnVideo_data()
    {
        QTest::addColumn<int>("effect");
        QTest::addColumn<bool>("ripple");
        QTest::addColumn<bool>("pulse");
        QTest::newRow("0: both") << 0 << true << true;
        QTest::newRow("1: ripples") << 1 << true << false;
        QTest::newRow("2: cursor") << 2 << false << true;
        QTest::newRow("3: neither") << 3 << false << false;
    }

    void effectsOnVideo()
    {
        QFETCH(int, effect);
        QFETCH(bool, ripple);
        QFETCH(bool, pulse);
        settings()->setScreenCaptureMethod(1);
        settings()->setEffectOnVideo(effect);
        const QPoint pointer = kArea.topLeft() + QPoint(160, 100);
        m_input.moveTo(pointer);
        m_input.sync();
        // A pulsing cursor shrinks to 0.7 over 250 ms while the button is down. The button is
        // held 700 ms, and on a starved machine, which drops frames, until frames captured well
        // after the press were kept (kept frames are at least a slot, 33 ms, apart).
        const Recording rec = record(kArea, 300, [&](NativeScreenRecorder& recorder) {
            QVERIFY(press(recorder, 700, 11, ripple));
        });
        QCOMPARE(rec.finished, 1);
        QCOMPARE(rec.ripples >= kRippleFrames, ripple);
        const QImage cursor(QStringLiteral(":/assets/images/arrow_cursor.png"));
        const int fullWidth = opaqueBox(cursor).width();
        int reds = 0;
        int narrowest = 1000;
        for (const QImage& frame : rec.frames) {
            reds = qMax(reds, countPixels(frame, reddish));
            // Every frame has the cursor.
            const QRect box = cursorBox(frame, kGrey, QRect(120, 70, 120, 120));
            QVERIFY(!box.isEmpty());
            narrowest = qMin(narrowest, box.width());
        }
        QCOMPARE(reds > 30, ripple);
        if (pulse)
            QVERIFY2(qAbs(narrowest - qRound(fullWidth * 0.7)) <= 2, qPrintable(QString::number(narrowest)));
        else
            QVERIFY2(qAbs(narrowest - fullWidth) <= 2, qPrintable(QString::number(narrowest)));
    }

    void lateFramesAreDropped_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("dropped");
        QTest::newRow("60 fps") << 60 << 26 << 27;
        QTest::newRow("30 fps") << 30 << 53 << 54;
    }

    void lateFramesAreDropped()
    {
        QFETCH(int, fps);
        QFETCH(int, kept);
        QFETCH(int, dropped);
        settings()->setScreenCaptureMethod(2);
        settings()->setVideorecMaxFPS(fps);
        const QString path = m_dir.filePath(QStringLiteral("late%1.mp4").arg(fps));
        NativeScreenRecorder recorder(m_overlay);
        recorder.setClock([] { return g_now.load(); });
        QSignalSpy finished(&recorder, &NativeScreenRecorder::recordingFinished);
        int error = 0;
        QVERIFY(recorder.start(QRect(0, 0, 64, 48), path, &error, 1.0));
        // Frames handed to processing directly; the capture thread never runs. Capture times
        // count from -1 then (no frame was captured).
        auto hand = [&](qint64 timestamp, const QColor& colour, qint64 delay) {
            RecorderFrameData frame;
            frame.timestamp = timestamp;
            frame.area = QRect(0, 0, 64, 48);
            frame.cursorPos = QPoint(-100, -100);
            frame.image = QImage(64, 48, QImage::Format_RGB32);
            frame.image.fill(colour);
            g_now = timestamp - 1 + delay;
            emit recorder.newCapturedImage(frame);
            syncProcessing(recorder);
        };
        for (int i = 0; i < 4; ++i)
            hand(i * 10, Qt::green, 0);
        hand(100, Qt::red, kept);
        hand(200, Qt::yellow, dropped);
        hand(300, Qt::blue, 0);
        emit recorder.newCapturedImage(RecorderFrameData());
        QVERIFY(tovi::test::waitFor([&] { return finished.count() == 1; }));
        QCOMPARE(recorder.keptFrames(), 2);
        QCOMPARE(recorder.lateFrames(), 1);
        const QVector<QImage> frames = MediaProbe::decodeFrames(path);
        QCOMPARE(frames.size(), 2);
        QVERIFY(nearColour(frames.at(0).pixel(32, 24), Qt::red));
        QVERIFY(nearColour(frames.at(1).pixel(32, 24), Qt::blue));
        const QVector<MediaProbe::Frame> times = MediaProbe::videoFrames(path);
        QCOMPARE(times.at(0).time, 0.0);
        QCOMPARE(times.at(1).time, 0.2);
        settings()->setVideorecMaxFPS(30);
    }

    // A busy machine hands the first frames over 1-2 ms apart, and a late frame comes close
    // to the next. Output times sit on the frame rate's grid with one picture a slot, so they
    // strictly increase there and the file decodes and remuxes without a word.
    void framesShareNoSlotOfTheGrid()
    {
        settings()->setScreenCaptureMethod(2);
        settings()->setVideorecMaxFPS(30);
        const QString path = m_dir.filePath(QStringLiteral("bunched.mp4"));
        NativeScreenRecorder recorder(m_overlay);
        recorder.setClock([] { return g_now.load(); });
        QSignalSpy finished(&recorder, &NativeScreenRecorder::recordingFinished);
        int error = 0;
        QVERIFY(recorder.start(QRect(0, 0, 64, 48), path, &error, 1.0));
        auto hand = [&recorder](qint64 timestamp, int n) { handPattern(recorder, timestamp, n); };
        int n = 0;
        for (int i = 0; i < 4; ++i)
            hand(i, n++);
        // At 30 fps, from the first kept frame at 10: 1 ms apart; a stall caught up; a frame
        // half a slot late (60, slot 1.5 -> 2) and the next on time (93, slot 2.5 -> 2) in one
        // slot; then the pace.
        const QList<qint64> times{10, 11, 12, 13, 60, 61, 62, 93, 109, 126, 159, 192, 225, 258, 291};
        const QList<int> expected{0, 2, 3, 4, 5, 6, 7, 8};
        for (qint64 t : times)
            hand(t, n++);
        emit recorder.newCapturedImage(RecorderFrameData());
        QVERIFY(tovi::test::waitFor([&] { return finished.count() == 1; }));
        QCOMPARE(recorder.keptFrames(), qint64(expected.size()));
        QCOMPARE(recorder.tooCloseFrames(), qint64(times.size() - expected.size()));
        const QVector<MediaProbe::Frame> frames = MediaProbe::videoFrames(path);
        QCOMPARE(frames.size(), expected.size());
        for (int i = 0; i < frames.size(); ++i)
            QVERIFY2(qAbs(frames.at(i).time - expected.at(i) / 30.0) < 0.001, qPrintable(QString::number(frames.at(i).time)));
        QCOMPARE(MediaProbe::remuxErrors(path), QString());
    }

    // Frames lost all along a recording of 150 s: the log says the first with its reason, then
    // one line a minute while losses go on, and the totals at the end; not a line per frame.
    void lossesAreSummedUpNotListed()
    {
        settings()->setScreenCaptureMethod(2);
        settings()->setVideorecMaxFPS(30);
        const QString path = m_dir.filePath(QStringLiteral("losses.mp4"));
        NativeScreenRecorder recorder(m_overlay);
        recorder.setClock([] { return g_now.load(); });
        QSignalSpy finished(&recorder, &NativeScreenRecorder::recordingFinished);
        int error = 0;
        QVERIFY(recorder.start(QRect(0, 0, 64, 48), path, &error, 1.0));
        static QMutex logged;
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) {
            QMutexLocker lock(&logged);
            lines << line;
        });
        auto hand = [&recorder](qint64 timestamp, int n) { handPattern(recorder, timestamp, n); };
        int n = 0;
        for (int i = 0; i < 4; ++i)
            hand(i, n++);
        // Every second a kept frame and one 1 ms after it, in the same slot.
        constexpr int kSeconds = 150;
        for (int second = 0; second < kSeconds; ++second) {
            hand(10 + second * 1000, n++);
            hand(11 + second * 1000, n++);
        }
        emit recorder.newCapturedImage(RecorderFrameData());
        QVERIFY(tovi::test::waitFor([&] { return finished.count() == 1; }));
        qInstallMessageHandler(previous);
        QCOMPARE(recorder.tooCloseFrames(), qint64(kSeconds));

        QMutexLocker lock(&logged);
        const QStringList detailed = lines.filter(QStringLiteral("already holds a picture"));
        const QStringList minutes = lines.filter(QStringLiteral("frames lost in the last minute"));
        const QStringList totals = lines.filter(QStringLiteral("frames kept"));
        QCOMPARE(detailed.size(), 1);
        QCOMPARE(minutes.size(), 2);
        QCOMPARE(totals.size(), 1);
        QVERIFY2(totals.first().contains(QStringLiteral(", %1 too close").arg(kSeconds)), qPrintable(totals.first()));
        int summed = 0;
        for (const QString& line : minutes)
            summed += line.section(QStringLiteral("late, "), 1).section(' ', 0, 0).toInt();
        QVERIFY2(summed >= 110 && summed <= kSeconds, qPrintable(minutes.join('\n')));
    }

    // Decoded frames of another size than the desktop's, handed to processing as the capture
    // thread hands them. A frame of another width is dropped; one shorter than the area gives
    // the rows it has (the encoder pads the rest black), one ending above the area nothing. Each
    // frame ends right before an unreadable page, so a read past its end crashes.
    void offSizeDecodedFrames_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("rowsShown"); // of the area's 240; -1: dropped
        QTest::newRow("desktop size") << QSize(1920, 1080) << 240;
        QTest::newRow("narrower") << QSize(1904, 1080) << -1;
        QTest::newRow("wider") << QSize(1936, 1080) << -1;
        QTest::newRow("taller") << QSize(1920, 1200) << 240;
        QTest::newRow("shorter, the area inside") << QSize(1920, 540) << 240;
        QTest::newRow("shorter, ending in the area") << QSize(1920, 300) << 100;
        QTest::newRow("shorter, ending above the area") << QSize(1920, 150) << -1;
    }

    void offSizeDecodedFrames()
    {
        QFETCH(QSize, size);
        QFETCH(int, rowsShown);
        QCOMPARE(QGuiApplication::primaryScreen()->virtualSize(), QSize(1920, 1080));
        settings()->setScreenCaptureMethod(1);
        const QString path = m_dir.filePath(QStringLiteral("offsize-%1x%2.mp4").arg(size.width()).arg(size.height()));
        NativeScreenRecorder recorder(m_overlay);
        recorder.setClock([] { return g_now.load(); });
        QSignalSpy finished(&recorder, &NativeScreenRecorder::recordingFinished);
        QSignalSpy failed(&recorder, &NativeScreenRecorder::recordingFailed);
        int error = 0;
        QVERIFY(recorder.start(kArea, path, &error, 1.0));
        // The capture thread never runs; capture times count from -1 (see lateFramesAreDropped).
        auto hand = [&](qint64 timestamp, const QSize& frameSize, QRgb colour) {
            RecorderFrameData frame;
            frame.timestamp = timestamp;
            frame.area = kArea;
            frame.cursorPos = QPoint(-100, -100);
            frame.avFrame = guardedFrame(frameSize, colour);
            QVERIFY(frame.avFrame);
            g_now = timestamp - 1;
            emit recorder.newCapturedImage(frame);
            syncProcessing(recorder);
        };
        for (int i = 0; i < 4; ++i)
            hand(i * 10, QSize(1920, 1080), qRgb(0, 200, 0));
        hand(100, size, qRgb(220, 0, 0));
        hand(200, QSize(1920, 1080), qRgb(0, 0, 220));
        emit recorder.newCapturedImage(RecorderFrameData());
        QVERIFY(tovi::test::waitFor([&] { return finished.count() + failed.count() > 0; }));
        QCOMPARE(failed.count(), 0);
        QCOMPARE(recorder.keptFrames(), qint64(rowsShown < 0 ? 1 : 2));
        const QVector<QImage> frames = MediaProbe::decodeFrames(path);
        QCOMPARE(frames.size(), int(recorder.keptFrames()));
        QCOMPARE(frames.last().size(), kArea.size());
        QVERIFY(nearColour(frames.last().pixel(160, 120), QColor(0, 0, 220)));
        if (rowsShown < 0)
            return;
        const QImage& shown = frames.first();
        QVERIFY(reddish(shown.pixel(160, 8)));
        QVERIFY(reddish(shown.pixel(160, rowsShown - 12)));
        if (rowsShown < kArea.height())
            QVERIFY(nearColour(shown.pixel(160, rowsShown + 16), Qt::black));
    }

    void stopBeforeTheCaptureStartsIsIgnored()
    {
        settings()->setScreenCaptureMethod(1);
        const QString path = m_dir.filePath(QStringLiteral("early-stop.mp4"));
        NativeScreenRecorder recorder(m_overlay);
        QSignalSpy finished(&recorder, &NativeScreenRecorder::recordingFinished);
        QSignalSpy failed(&recorder, &NativeScreenRecorder::recordingFailed);
        QSignalSpy aboutToStart(&recorder, &NativeScreenRecorder::aboutToStartCapture);
        int error = 0;
        QVERIFY(recorder.start(kArea, path, &error, 1.0));
        QCOMPARE(aboutToStart.count(), 1);
        recorder.stop();
        settle(300);
        QVERIFY(recorder.isRecording());
        QCOMPARE(finished.count() + failed.count(), 0);
        emit m_overlay->framePainted(kArea);
        // A starved machine keeps fewer frames a second: stopped once it has kept enough.
        QVERIFY(tovi::test::waitFor([&] { return recorder.keptFrames() > 13; }, 20000));
        recorder.stop();
        recorder.stop();
        QVERIFY(tovi::test::waitFor([&] { return finished.count() == 1; }));
        settle(200);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(finished.count(), 1);
        QVERIFY(MediaProbe::videoFrames(path).size() > 10);
    }

    void readErrorsEndInOneActionAndAFinishedFile_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("actions");
        QTest::addColumn<int>("paintAfter");
        QTest::newRow("grab refused") << AVERROR(EACCES) << 1 << 0;
        QTest::newRow("input gone") << AVERROR(EIO) << 0 << 0;
        // As on a busy machine: the input grabs on its schedule long before the capture begins.
        QTest::newRow("input gone, the capture begun late") << AVERROR(EIO) << 0 << 1200;
    }

    void readErrorsEndInOneActionAndAFinishedFile()
    {
        QFETCH(int, code);
        QFETCH(int, actions);
        QFETCH(int, paintAfter);
        settings()->setScreenCaptureMethod(1);
        const QString path = m_dir.filePath(QStringLiteral("errors%1-%2.mp4").arg(-code).arg(paintAfter));
        QAction* action = Globals::instance().trayActions()->captureVideoAction();
        QSignalSpy triggered(action, &QAction::triggered);
        NativeScreenRecorder recorder(m_overlay);
        std::atomic<int> reads{0};
        std::atomic<int> errors{0};
        // Real packets first, then the error on every further read. The frames the input grabbed
        // to catch up before the capture began are left out; a busy machine that takes long to
        // begin it has many of those, so 25 reads come after them.
        recorder.setPacketReader([&, code](AVFormatContext* input, AVPacket* packet) {
            if (reads - recorder.staleAtStart() >= 25) {
                ++errors;
                return code;
            }
            ++reads;
            return av_read_frame(input, packet);
        });
        QSignalSpy finished(&recorder, &NativeScreenRecorder::recordingFinished);
        QSignalSpy failed(&recorder, &NativeScreenRecorder::recordingFailed);
        QSignalSpy interrupted(&recorder, &NativeScreenRecorder::recordingInterrupted);
        int error = 0;
        QVERIFY(recorder.start(kArea, path, &error, 1.0));
        if (paintAfter > 0)
            settle(paintAfter);
        emit m_overlay->framePainted(kArea);
        QVERIFY(tovi::test::waitFor([&] { return finished.count() + failed.count() > 0; }, 15000));
        settle(300);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(interrupted.count(), 1);
        QCOMPARE(triggered.count(), actions);
        QCOMPARE(errors.load(), 1);
        QCOMPARE(reads.load() - recorder.staleAtStart(), qint64(25));
        recorder.stop();
        QCOMPARE(MediaProbe::decodeErrors(path), QString());
        QVERIFY(MediaProbe::indexFirst(path));
        // Every packet read became a frame: grabbed before the capture began, four discarded,
        // the rest kept, dropped as late or in a slot of the grid that already had one.
        QCOMPARE(recorder.staleAtStart() + 4 + recorder.keptFrames() + recorder.lateFrames()
                     + recorder.droppedAtCapture() + recorder.tooCloseFrames(),
                 qint64(reads.load()));
        const int written = MediaProbe::videoFrames(path).size();
        QVERIFY(written <= int(recorder.keptFrames()) && written >= int(recorder.keptFrames()) - 3);
    }

    // The input's frames come through when the capture thread gets to them, on a busy machine
    // well after their grab, the thread having waited for a core; the first ones were grabbed
    // back to back, catching up with the input's schedule, and a thread that asks late makes
    // the grab late. Each frame is timed by its grab, the recording begins with the first frame
    // grabbed on the schedule, and every frame grabbed less than an interval after its due time
    // keeps the slot of that time.
    void framesAreTimedByTheirGrab()
    {
        settings()->setScreenCaptureMethod(1);
        settings()->setVideorecMaxFPS(30);
        const QString path = m_dir.filePath(QStringLiteral("grab-times.mp4"));
        NativeScreenRecorder recorder(m_overlay);
        constexpr int kBehind = 6;
        constexpr int kOnTime = 30;
        std::atomic<int> reads{0};
        std::atomic<qint64> waitedForCoreUs{0};
        // The capture thread's clock says when each frame came through; processing's never
        // finds one late, which is not what this is about. The capture begins at 999.
        recorder.setClock([&recorder] { return QThread::currentThread() == recorder.encoder()->thread() ? 0 : g_now.load(); });
        g_now = 999;
        recorder.setCoreWaitClock([&waitedForCoreUs] { return waitedForCoreUs.load(); });
        recorder.setPacketReader([&](AVFormatContext* input, AVPacket* packet) {
            const int k = reads++;
            if (k >= kBehind + kOnTime)
                return int(AVERROR_EOF);
            const int r = av_read_frame(input, packet);
            if (r < 0)
                return r;
            // Grab and arrival in ms: first back to back, then on the 30 fps schedule, every
            // fifth grab 0.6 intervals late and every third frame coming through 0.7 intervals
            // after its grab, all but a ms of it spent waiting for a core.
            const int j = k - kBehind;
            const qint64 grab = j < 0 ? 1000 + k : 1030 + qRound(j * 100 / 3.0) + (j % 5 == 2 ? 20 : 0);
            const qint64 arrival = grab + (j >= 0 && j % 3 == 1 ? 23 : 1);
            g_now = arrival;
            waitedForCoreUs += (arrival - grab - 1) * 1000;
            packet->pts = av_gettime() - (arrival - grab) * 1000;
            return r;
        });
        QSignalSpy finished(&recorder, &NativeScreenRecorder::recordingFinished);
        int error = 0;
        QVERIFY(recorder.start(kArea, path, &error, 1.0));
        emit m_overlay->framePainted(kArea);
        QVERIFY(tovi::test::waitFor([&] { return finished.count() == 1; }, 20000));
        QCOMPARE(recorder.staleAtStart(), qint64(kBehind));
        QCOMPARE(recorder.tooCloseFrames(), qint64(0));
        QCOMPARE(recorder.lateFrames(), qint64(0));
        // Four discarded; a starved processing thread may have had three waiting.
        QCOMPARE(recorder.keptFrames() + recorder.droppedAtCapture(), qint64(kOnTime - 4));
        const QVector<MediaProbe::Frame> frames = MediaProbe::videoFrames(path);
        QCOMPARE(frames.size(), int(recorder.keptFrames()));
        double last = -1;
        for (const MediaProbe::Frame& frame : frames) {
            const double slot = frame.time * 30;
            // Times are whole ms.
            QVERIFY2(qAbs(slot - qRound(slot)) < 0.04 && frame.time > last, qPrintable(QString::number(frame.time)));
            last = frame.time;
        }
        QVERIFY(last * 30 < kOnTime - 4);
        // No slot left empty.
        if (recorder.droppedAtCapture() == 0)
            QVERIFY2(qAbs(last * 30 - (kOnTime - 5)) < 0.04, qPrintable(QString::number(last)));
        QCOMPARE(MediaProbe::remuxErrors(path), QString());
    }

    // The input was opened by the start and read once then; the capture begins at the overlay's
    // next repaint, 300 ms later, and the input grabs the frames due meanwhile back to back.
    // None of them is recorded: the recording begins with the first frame grabbed half an
    // interval or more after the capture began, and its output times are spaced as the grabs
    // are from the first frame on. The first picture stood alone for as long as the capture was
    // late. A capture thread starved of a core reads every 2.5 intervals after that, so every
    // grab is late; an X server slow to answer takes 100 ms for each grab, those due before the
    // capture began too: each of those is a picture of its own moment, kept in a slot of its own.
    void aLateCaptureBeginsOnTheSchedule_data()
    {
        QTest::addColumn<int>("reads");
        QTest::addColumn<int>("catchUpApartMs");
        QTest::addColumn<double>("apartMs");
        QTest::addColumn<int>("stale");
        QTest::newRow("on schedule") << 30 << 1 << 100 / 3.0 << 10;
        QTest::newRow("starved") << 40 << 1 << 250 / 3.0 << 10;
        QTest::newRow("slow server") << 30 << 100 << 100.0 << 2;
    }

    void aLateCaptureBeginsOnTheSchedule()
    {
        QFETCH(int, reads);
        QFETCH(int, catchUpApartMs);
        QFETCH(double, apartMs);
        QFETCH(int, stale);
        settings()->setScreenCaptureMethod(1);
        settings()->setVideorecMaxFPS(30);
        const QString path = m_dir.filePath(QStringLiteral("late-start-%1.mp4").arg(reads));
        NativeScreenRecorder recorder(m_overlay);
        constexpr int kCatchUp = 9; // due within the 300 ms
        std::atomic<int> done{0};
        // Processing's clock never finds a frame late; the capture begins at 1300.
        recorder.setClock([&recorder] { return QThread::currentThread() == recorder.encoder()->thread() ? 0 : g_now.load(); });
        g_now = 1300;
        recorder.setPacketReader([&](AVFormatContext* input, AVPacket* packet) {
            const int k = done++;
            if (k > kCatchUp + reads)
                return int(AVERROR_EOF);
            const int r = av_read_frame(input, packet);
            if (r < 0)
                return r;
            // Grab and arrival in ms: the opening's read at 1000, arriving when the capture
            // begins at 1300; the frames due by then grabbed one after another from then; then
            // the later reads. Apart as the row says.
            const qint64 caughtUp = 1300 + (kCatchUp - 1) * catchUpApartMs;
            const qint64 grab = k == 0           ? 1000
                                : k <= kCatchUp ? 1300 + (k - 1) * catchUpApartMs
                                                : caughtUp + qRound((k - kCatchUp) * apartMs);
            const qint64 arrival = k == 0 ? 1300 : grab + 1;
            g_now = arrival;
            packet->pts = av_gettime() - (arrival - grab) * 1000;
            return r;
        });
        QSignalSpy finished(&recorder, &NativeScreenRecorder::recordingFinished);
        int error = 0;
        QVERIFY(recorder.start(kArea, path, &error, 1.0));
        emit m_overlay->framePainted(kArea);
        QVERIFY(tovi::test::waitFor([&] { return finished.count() == 1; }, 20000));
        QCOMPARE(recorder.staleAtStart(), qint64(stale));
        // The opening's read is of when it was made, not of when the capture took it (300 ms
        // later): taken as an answer of the server's, it would have waited those 300 ms. The
        // input's time stamps are read against the real clock, which a busy machine holds up
        // between the read and its reckoning: the server seems to wait that long, so only what
        // the opening's read would add is told apart.
        QVERIFY2(recorder.longestServerWait() < 1300 - 1000, qPrintable(QString::number(recorder.longestServerWait())));
        QCOMPARE(recorder.tooCloseFrames(), qint64(0));
        QCOMPARE(recorder.lateFrames(), qint64(0));
        QCOMPARE(recorder.keptFrames() + recorder.droppedAtCapture(), qint64(1 + kCatchUp + reads - stale - 4));
        const QVector<MediaProbe::Frame> frames = MediaProbe::videoFrames(path);
        QCOMPARE(frames.size(), int(recorder.keptFrames()));
        QVERIFY(frames.size() > 1);
        // As far apart as the grabs, to the slot; a starved processing thread may have had three
        // waiting: each frame dropped at capture then leaves its slots empty.
        const double grabSlots = apartMs * 30 / 1000;
        const double most = std::ceil(grabSlots) * (1 + recorder.droppedAtCapture());
        for (int i = 1; i < frames.size(); ++i) {
            const double apart = (frames.at(i).time - frames.at(i - 1).time) * 30;
            QVERIFY2(apart > std::floor(grabSlots) - 0.04 && apart < most + 0.04,
                     qPrintable(QStringLiteral("frame %1 at %2 s, %3 slots after the one before")
                                    .arg(i).arg(frames.at(i).time).arg(apart)));
        }
    }

    // The same with the real input at 60 frames a second, the overlay repainting 300 ms after the
    // start: the first frames follow each other as the rest of the file does.
    void theFirstFramesKeepThePace()
    {
        settings()->setScreenCaptureMethod(1);
        settings()->setVideorecMaxFPS(60);
        const Recording rec = record(kArea, 1000, {}, 300);
        settings()->setVideorecMaxFPS(30);
        QCOMPARE(rec.finished, 1);
        const QVector<MediaProbe::Frame> frames = MediaProbe::videoFrames(rec.path);
        QVERIFY2(frames.size() > 20, qPrintable(QString::number(frames.size())));
        QStringList gaps;
        double longestLater = 0;
        for (int i = 1; i < frames.size(); ++i) {
            const double gap = frames.at(i).time - frames.at(i - 1).time;
            gaps << QString::number(qRound(gap * 1000));
            if (i > 1)
                longestLater = std::max(longestLater, gap);
        }
        // A busy machine drops frames here and there; the first gap is no longer than the
        // longest of the others, or two intervals, or two intervals more than the X server took
        // to answer a grab (the picture before it is held meanwhile).
        const double first = frames.at(1).time - frames.at(0).time;
        const double allowed = std::max({longestLater, 2 / 60.0, rec.longestServerWait / 1000.0 + 2 / 60.0});
        QVERIFY2(first <= allowed + 0.001, qPrintable(QStringLiteral("%1; the X server took up to %2 ms")
                                                          .arg(gaps.mid(0, 20).join(' '))
                                                          .arg(rec.longestServerWait)));
    }

    // The X server stalls for 233 ms during a 60 fps recording of a clock on the screen; a grab
    // asked for meanwhile is answered at the stall's end with the picture of then. Every frame
    // shows the screen of its own time: the stall is a held picture followed by the present,
    // never a later picture at an earlier time.
    void aStallIsHeldNotMovedBack_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("x11grab") << 1;
        QTest::newRow("grab") << 0;
    }

    void aStallIsHeldNotMovedBack()
    {
        QFETCH(int, method);
        settings()->setScreenCaptureMethod(method);
        settings()->setVideorecMaxFPS(60);
        ScreenClock clock(QPoint(1300, 800));
        QVERIFY(clock.isRunning());
        const QRect area = clock.strip().adjusted(-8, -8, 8, 8);
        m_input.moveTo(QPoint(40, 1000));
        m_input.sync();
        settle(200);
        qint64 stallStart = 0;
        qint64 stallEnd = 0;
        const Recording rec = record(area, 700, [&](NativeScreenRecorder&) {
            settle(300);
            clock.stall(233, &stallStart, &stallEnd);
        });
        settings()->setVideorecMaxFPS(30);
        QCOMPARE(rec.finished, 1);
        const QVector<MediaProbe::Frame> frames = MediaProbe::videoFrames(rec.path);
        QCOMPARE(rec.frames.size(), frames.size());
        QVERIFY(frames.size() > 30);
        // Screen time against file time: the same for every frame but for the grid's rounding
        // and the clock's own steps; held frames show older times.
        QVector<qint64> offsets;
        QVector<qint64> shown;
        for (int i = 0; i < frames.size(); ++i) {
            const qint64 time = clock.timeShown(rec.frames.at(i), QPoint(8, 8));
            QVERIFY2(time >= 0, qPrintable(QStringLiteral("frame %1 shows no clock").arg(i)));
            shown.append(time);
            offsets.append(time - qRound64(frames.at(i).time * 1000));
        }
        QVector<qint64> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        const qint64 origin = sorted.at(sorted.size() / 2);
        QVERIFY2(stallStart > shown.first() && stallEnd < shown.last(),
                 qPrintable(QStringLiteral("stall %1-%2, recording %3-%4").arg(stallStart).arg(stallEnd)
                                .arg(shown.first()).arg(shown.last())));
        // Three intervals: a grab placed on its due time, a capture thread that waited for a core
        // just before it asked.
        constexpr qint64 kAhead = 50;
        for (int i = 0; i < frames.size(); ++i) {
            QVERIFY2(offsets.at(i) - origin <= kAhead,
                     qPrintable(QStringLiteral("the frame at %1 s shows the screen of %2 ms later (stall %3 to %4 ms)")
                                    .arg(frames.at(i).time)
                                    .arg(offsets.at(i) - origin)
                                    .arg(stallStart - origin)
                                    .arg(stallEnd - origin)));
        }
        // After the stall the present comes next, at its own time: the first frame that shows it
        // sits as near its screen time as every other frame, and no frame after the stall's end
        // shows the held picture. A busy machine may lose a few frames on the way, as it does
        // anywhere: how late the present came is printed, not bounded.
        const auto after = std::find_if(shown.begin(), shown.end(), [&](qint64 t) { return t >= stallEnd - 20; });
        QVERIFY(after != shown.end());
        const int first = int(after - shown.begin());
        QStringList around;
        for (int i = std::max(0, first - 4); i < std::min(int(frames.size()), first + 4); ++i)
            around << QStringLiteral("%1:%2").arg(qRound64(frames.at(i).time * 1000) + origin - stallEnd).arg(shown.at(i) - stallEnd);
        const QString said = QStringLiteral("frames (time:shown, from the stall's end) %1").arg(around.join(' '));
        std::printf("the present came %lld ms after the stall's end\n", qRound64(frames.at(first).time * 1000) + origin - stallEnd);
        std::fflush(stdout);
        QVERIFY2(offsets.at(first) - origin >= -kAhead, qPrintable(said));
        for (int i = first; i < frames.size(); ++i)
            QVERIFY2(shown.at(i) >= stallEnd - 20, qPrintable(said));
    }

    void failedWritesEndTheRecordingOnce()
    {
        settings()->setScreenCaptureMethod(1);
        const QString path = m_dir.filePath(QStringLiteral("full-disk.mp4"));
        NativeScreenRecorder recorder(m_overlay);
        QSignalSpy finished(&recorder, &NativeScreenRecorder::recordingFinished);
        QSignalSpy failed(&recorder, &NativeScreenRecorder::recordingFailed);
        QSignalSpy interrupted(&recorder, &NativeScreenRecorder::recordingInterrupted);
        // Noise on screen: the first key frame alone overflows the file's write buffer.
        QLabel noise;
        noise.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
        noise.setPixmap(QPixmap::fromImage(noisePicture(QSize(1920, 1080), 1)));
        noise.setGeometry(0, 0, 1920, 1080);
        noise.show();
        QVERIFY(QTest::qWaitForWindowExposed(&noise));
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        // Enough for the header; the first packets fill the disk.
        limit.rlim_cur = 2048;
        setrlimit(RLIMIT_FSIZE, &limit);
        int error = 0;
        const bool started = recorder.start(QRect(0, 0, 1920, 1080), path, &error, 1.0);
        if (started) {
            emit m_overlay->framePainted(QRect(0, 0, 1920, 1080));
            tovi::test::waitFor([&] { return finished.count() + failed.count() > 0; }, 20000);
        }
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(started);
        settle(300);
        QCOMPARE(interrupted.count(), 1);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(finished.count(), 0);
        recorder.stop();
        settle(100);
        QCOMPARE(failed.count(), 1);
    }
};

TOVI_TEST_MAIN(TestNativeScreenRecorder)
#include "tst_nativescreenrecorder.moc"
