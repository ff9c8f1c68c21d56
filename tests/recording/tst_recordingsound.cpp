#include "PipeSoundSource.h"
#include "TestSupport.h"

#include "MediaProbe.h"
#include "ScreenClock.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "recording/NativeScreenRecorder.h"
#include "recording/ScreenshotEncoder.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// X11 last: its macros clash with Qt names.
#include <X11/Xlib.h>

// Runs under Xvfb with a sound server of its own (TOVI_PRIVATE_PULSE): a recording's sound sits
// where its picture does, whatever the microphone gave before. The microphone is a source that
// gives nothing while the test writes nothing into it; at one moment the recorded area turns white
// and a loud tone begins, and the file must show both at one time.

namespace {

const QRect kArea(200, 200, 320, 240);
constexpr int kFps = 30;
constexpr double kQuiet = 0.03;
constexpr double kLoud = 0.5;
// A sample at or above this part of full scale belongs to the loud tone.
constexpr double kOnsetLevel = 0.25;
// Pictures sit on the frame rate's grid, at most half an interval from their grab; the tone's
// first piece is 10 ms long. Within a frame, beyond what the test itself measured.
constexpr double kSlackSeconds = 1.0 / kFps;

const QString kSource = QStringLiteral("tovi_pipe");

// An X window of its own over the recorded area, on a display connection of its own, so the test
// knows when the server has turned it white: when `setWhite` returns.
class FlashWindow
{
public:
    explicit FlashWindow(const QRect& geometry)
    {
        m_display = XOpenDisplay(nullptr);
        if (m_display)
            m_window = ScreenClock::openTopWindow(m_display, geometry);
    }
    ~FlashWindow()
    {
        if (!m_display)
            return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    FlashWindow(const FlashWindow&) = delete;
    FlashWindow& operator=(const FlashWindow&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // The steady clock's ms once the server has drawn it.
    qint64 setWhite(bool white)
    {
        const int screen = DefaultScreen(m_display);
        XSetWindowBackground(m_display, m_window, white ? WhitePixel(m_display, screen) : BlackPixel(m_display, screen));
        XClearWindow(m_display, m_window);
        XSync(m_display, False);
        return ScreenshotEncoder::monotonicMs();
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// The time (s) of the first sound sample at or above `level` of full scale; -1 when none is.
double soundOnset(const QString& path, double level, QString* error)
{
    const MediaProbe::Info info = MediaProbe::probe(path);
    const MediaProbe::Stream* audio = info.audio();
    if (!audio) {
        *error = QStringLiteral("no sound stream");
        return -1;
    }
    const QVector<qint16> samples = MediaProbe::soundSamples(path, error);
    if (samples.isEmpty())
        return -1;
    const int count = samples.size();
    for (int i = 0; i < count; ++i) {
        if (std::abs(int(samples[i])) >= level * 32767)
            return audio->startTime + double(i) / audio->sampleRate;
    }
    *error = QStringLiteral("no sample reaches %1 in %2 samples").arg(level).arg(count);
    return -1;
}

bool white(const QImage& frame) { return qGray(frame.pixel(10, 10)) > 200; }

} // namespace

class TestRecordingSound : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    CaptureFrame* m_overlay = nullptr;
    tovi::test::PipeSoundSource m_source;

    Settings* settings() { return Globals::instance().settings(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "a sound server of the suite's own (TOVI_PRIVATE_PULSE)");
        QString error;
        QVERIFY2(m_source.start(m_dir.path(), kSource, &error), qPrintable(error));
        m_overlay = new CaptureFrame();
        settings()->setVideorecMaxFPS(kFps);
        settings()->setUseAudioDevice(true);
        settings()->setLastAudioDevice(kSource);
    }

    void cleanupTestCase()
    {
        settings()->setUseAudioDevice(false);
        delete m_overlay;
        m_source.stop();
    }

    // What the microphone gives from the first picture on, before the area turns white and the
    // loud tone begins together: a level for `leadMs` (negative: nothing), then nothing for
    // `gapMs`.
    void soundAndPictureMeet_data()
    {
        QTest::addColumn<double>("leadLevel");
        QTest::addColumn<int>("leadMs");
        QTest::addColumn<int>("gapMs");
        QTest::newRow("nothing at first") << -1.0 << 2200 << 0;
        QTest::newRow("sounding throughout") << kQuiet << 2200 << 0;
        QTest::newRow("nothing for a while") << kQuiet << 1000 << 1500;
    }

    void soundAndPictureMeet()
    {
        QFETCH(double, leadLevel);
        QFETCH(int, leadMs);
        QFETCH(int, gapMs);
        FlashWindow flash(kArea);
        QVERIFY(flash.isOpen());
        flash.setWhite(false);
        m_source.setLevel(leadLevel);

        const QString path = m_dir.filePath(QStringLiteral("%1.mp4").arg(QTest::currentDataTag()).replace(' ', '_'));
        NativeScreenRecorder recorder(m_overlay);
        QSignalSpy finished(&recorder, &NativeScreenRecorder::recordingFinished);
        QSignalSpy failed(&recorder, &NativeScreenRecorder::recordingFailed);
        int code = 0;
        QVERIFY2(recorder.start(kArea, path, &code, 1.0), qPrintable(QString::number(code)));
        emit m_overlay->framePainted(kArea);
        QVERIFY(tovi::test::waitFor([&] { return recorder.keptFrames() > 0; }, 20000));

        QTest::qWait(leadMs);
        m_source.setLevel(-1);
        QTest::qWait(gapMs);
        const qint64 flashedAt = flash.setWhite(true);
        const qint64 toneAt = m_source.setLevel(kLoud);
        QTest::qWait(1000);
        recorder.stop();
        QVERIFY(tovi::test::waitFor([&] { return finished.count() + failed.count() > 0; }, 30000));
        m_source.setLevel(-1);
        QCOMPARE(failed.count(), 0);

        const QVector<MediaProbe::Frame> times = MediaProbe::videoFrames(path);
        const QVector<QImage> frames = MediaProbe::decodeFrames(path, 1000);
        QCOMPARE(frames.size(), times.size());
        int firstWhite = 0;
        while (firstWhite < frames.size() && !white(frames.at(firstWhite)))
            ++firstWhite;
        QVERIFY2(firstWhite > 0 && firstWhite < frames.size(), qPrintable(QString::number(firstWhite)));
        // The area turned white between these two pictures' grabs.
        const double dark = times.at(firstWhite - 1).time;
        const double lit = times.at(firstWhite).time;
        QString error;
        const double onset = soundOnset(path, kOnsetLevel, &error);
        QVERIFY2(onset >= 0, qPrintable(error));
        // The tone's first piece went in this long after the area turned white.
        const double toneLate = (toneAt - flashedAt) / 1000.0;
        const MediaProbe::Info info = MediaProbe::probe(path);
        std::printf("white between %.3f and %.3f s, tone written %.3f s after, sound at %.3f s (sound %.3f s, "
                    "video %.3f s)\n",
                    dark, lit, toneLate, onset, info.audio() ? info.audio()->duration : 0.0,
                    info.video() ? info.video()->duration : 0.0);
        std::fflush(stdout);
        const QString said = QStringLiteral("white between %1 and %2 s, tone %3 s later, sound at %4 s")
                                 .arg(dark, 0, 'f', 3)
                                 .arg(lit, 0, 'f', 3)
                                 .arg(toneLate, 0, 'f', 3)
                                 .arg(onset, 0, 'f', 3);
        QVERIFY2(onset >= dark + toneLate - kSlackSeconds, qPrintable(said));
        QVERIFY2(onset <= lit + toneLate + kSlackSeconds, qPrintable(said));
    }
};

TOVI_TEST_MAIN(TestRecordingSound)
#include "tst_recordingsound.moc"
