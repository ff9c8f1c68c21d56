#include "TestSupport.h"

#include "MediaProbe.h"
#include "RecordingTestSupport.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "recording/ScreenshotEncoder.h"
#include "recording/SoundPlacement.h"

#include <QAudioDeviceInfo>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kToneFps = 15;
// Several of the tone's periods a window, short beside a gap.
constexpr int kLevelWindowMs = 20;
// The microphone opens within this long of a recording's start, on a busy machine too.
constexpr int kMicrophoneOpensWithinMs = 1000;

struct Outcome
{
    int finished = 0;
    int failed = 0;
    int interrupted = 0;
};

// Feeds `count` frames at `fps` (optionally in real time) and stops; the encoder runs in the
// test's thread.
Outcome record(ScreenshotEncoder& encoder, int count, int fps, bool realTime = false)
{
    QSignalSpy finished(&encoder, &ScreenshotEncoder::finished);
    QSignalSpy failed(&encoder, &ScreenshotEncoder::failed);
    QSignalSpy interrupted(&encoder, &ScreenshotEncoder::recordingInterrupted);
    const QSize size = encoder.frameSize();
    QElapsedTimer clock;
    clock.start();
    encoder.setStartTime(ScreenshotEncoder::monotonicMs());
    for (int i = 0; i < count; ++i) {
        const qint64 at = qint64(i) * 1000 / fps;
        if (realTime) {
            while (clock.elapsed() < at)
                QTest::qWait(2);
        }
        encoder.queueFrame(at, movingPattern(size, i));
    }
    encoder.stop();
    return {int(finished.count()), int(failed.count()), int(interrupted.count())};
}

void checkCommon(const QString& path, int width, int height, int fps)
{
    const MediaProbe::Info info = MediaProbe::probe(path);
    QVERIFY2(info.ok, qPrintable(info.error));
    const MediaProbe::Stream* video = info.video();
    QVERIFY(video);
    QCOMPARE(video->codecName, QStringLiteral("h264"));
    QCOMPARE(video->profile, QStringLiteral("Main"));
    QCOMPARE(video->pixFmt, QStringLiteral("yuv420p"));
    QCOMPARE(MediaProbe::colourTags(*video), kRecordingColourTags);
    QCOMPARE(video->width, width);
    QCOMPARE(video->height, height);
    QCOMPARE(info.tags.value(QStringLiteral("description")).toString(), QStringLiteral("tovi.app"));
    const QDateTime date = QDateTime::fromString(info.tags.value(QStringLiteral("date")).toString(),
                                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(date.isValid());
    // The movie header carries the same moment (to the second), in UTC.
    const QDateTime created = MediaProbe::creationTime(info);
    QVERIFY2(created.isValid(), qPrintable(info.tags.value(QStringLiteral("creation_time")).toString()));
    QVERIFY(qAbs(created.secsTo(date)) <= 1);
    QCOMPARE(MediaProbe::remuxErrors(path), QString());
    QVERIFY(MediaProbe::indexFirst(path));
    QCOMPARE(MediaProbe::decodeErrors(path), QString());
    const QVector<MediaProbe::Frame> frames = MediaProbe::videoFrames(path);
    QVERIFY(frames.size() > fps);
    QVERIFY(frames.first().key);
    int last = 0;
    for (int i = 1; i < frames.size(); ++i) {
        if (!frames.at(i).key)
            continue;
        QVERIFY2(i - last <= fps, qPrintable(QStringLiteral("key frames %1 and %2").arg(last).arg(i)));
        last = i;
    }
    QVERIFY(last >= fps);
}

// Writes past `bytes` fail as on a full disk, for every file of the process while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

} // namespace

class TestScreenshotEncoder : public QObject
{
    Q_OBJECT

private slots:
    void init() { Globals::instance().settings()->setUseAudioDevice(false); }

    void directRecordingWithoutSound()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plain.mp4"));
        ScreenshotEncoder encoder;
        int error = 1;
        QVERIFY(encoder.start(QSize(320, 240), path, 30, &error, false));
        const Outcome outcome = record(encoder, 75, 30);
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(outcome.failed, 0);
        QCOMPARE(outcome.interrupted, 0);
        checkCommon(path, 320, 240, 30);
        QVERIFY(!MediaProbe::probe(path).audio());
        QString reason;
        QVERIFY2(MediaProbe::playsToEnd(path, &reason), qPrintable(reason));
    }

    void directRecordingWithMicrophone()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("no PulseAudio test server (scripts/pulse.sh)");
        Globals::instance().settings()->setUseAudioDevice(true);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sound.mp4"));
        ScreenshotEncoder encoder;
        int error = 0;
        QVERIFY(encoder.start(QSize(160, 120), path, 30, &error, false));
        const Outcome outcome = record(encoder, 90, 30, true);
        QCOMPARE(outcome.finished, 1);
        checkCommon(path, 160, 120, 30);
        const MediaProbe::Info info = MediaProbe::probe(path);
        const MediaProbe::Stream* audio = info.audio();
        QVERIFY(audio);
        QCOMPARE(audio->codecName, QStringLiteral("aac"));
        QCOMPARE(audio->sampleRate, 44100);
        QCOMPARE(audio->channels, 2);
        // Sound starts with the first picture and lasts at least as long as the pictures (the
        // test's sine source runs ahead of the clock, a microphone does not).
        QVERIFY2(qAbs(audio->startTime) < 0.05, qPrintable(QString::number(audio->startTime)));
        QVERIFY2(audio->duration > info.video()->duration - 0.25,
                 qPrintable(QStringLiteral("audio %1 s, video %2 s").arg(audio->duration).arg(info.video()->duration)));
        QString reason;
        QVERIFY2(MediaProbe::playsToEnd(path, &reason), qPrintable(reason));
    }

    // The test server's sine source hands its sound over in pieces of 2 s, each as it begins:
    // a steady tone stays steady in the file, no stretch of it silent, through each microphone
    // entry that reaches it: its own, and the sound layer's "default" and "pulse", which say a
    // fragment of 20 ms and hand the 2 s over at once all the same.
    void steadyToneFromLargePiecesStaysSteady_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("the source's own") << QStringLiteral("tovi_sine");
        QTest::newRow("default") << QStringLiteral("default");
        QTest::newRow("pulse") << QStringLiteral("pulse");
    }

    void steadyToneFromLargePiecesStaysSteady()
    {
        QFETCH(QString, entry);
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("no PulseAudio test server (scripts/pulse.sh)");
        const QList<QAudioDeviceInfo> offered = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        if (std::none_of(offered.begin(), offered.end(), [&](const QAudioDeviceInfo& device) { return device.deviceName() == entry; }))
            QSKIP("the sound layer offers no such microphone entry");
        Globals::instance().settings()->setUseAudioDevice(true);
        Globals::instance().settings()->setLastAudioDevice(entry);
        auto forget = qScopeGuard([] { Globals::instance().settings()->setLastAudioDevice(QString()); });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tone.mp4"));
        ScreenshotEncoder encoder;
        int error = 0;
        QVERIFY(encoder.start(QSize(160, 120), path, kToneFps, &error, false));
        // Four of the source's pieces and more.
        const Outcome outcome = record(encoder, kToneFps * 9, kToneFps, true);
        QCOMPARE(outcome.finished, 1);

        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY(info.audio() && info.video());
        std::printf("sound %.3f s, pictures %.3f s\n", info.audio()->duration, info.video()->duration);
        QVERIFY2(qAbs(info.audio()->duration - info.video()->duration) <= 1.0 / kToneFps,
                 qPrintable(QStringLiteral("sound %1 s, pictures %2 s").arg(info.audio()->duration).arg(info.video()->duration)));
        QString reason;
        const QVector<qint16> samples = MediaProbe::soundSamples(path, &reason);
        QVERIFY2(!samples.isEmpty(), qPrintable(reason));
        // As a listener hears it: each half second, in dB of full scale.
        QStringList halves;
        for (double level : MediaProbe::soundLevels(samples, info.audio()->sampleRate, 500))
            halves << QString::number(level > 0 ? 20 * std::log10(level) : -120.0, 'f', 0);
        std::printf("dBFS per 0.5 s: %s\n", qPrintable(halves.join(' ')));
        std::fflush(stdout);
        QVector<double> levels = MediaProbe::soundLevels(samples, info.audio()->sampleRate, kLevelWindowMs);
        QVERIFY(levels.size() > 8000 / kLevelWindowMs);
        // Silence until the microphone ran, a moment after the first picture.
        int opening = 0;
        while (opening < levels.size() && levels.at(opening) < 0.01)
            ++opening;
        std::printf("silent for %d ms until the microphone ran\n", opening * kLevelWindowMs);
        QVERIFY2(opening * kLevelWindowMs <= kMicrophoneOpensWithinMs, qPrintable(QString::number(opening * kLevelWindowMs)));
        const int skipped = qMin(opening + 1, int(levels.size()));
        levels.remove(0, skipped);
        QVector<double> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.at(sorted.size() / 2);
        int quietest = 0;
        for (int i = 1; i < levels.size(); ++i)
            quietest = levels.at(i) < levels.at(quietest) ? i : quietest;
        std::printf("tone level %.4f (median of %d windows of %d ms), quietest %.4f at %.2f s\n", median,
                    int(levels.size()), kLevelWindowMs, levels.at(quietest), (quietest + skipped) * kLevelWindowMs / 1000.0);
        std::fflush(stdout);
        QVERIFY2(median > 0.01, qPrintable(QString::number(median)));
        QVERIFY2(levels.at(quietest) > median / 2,
                 qPrintable(QStringLiteral("%1 at %2 s").arg(levels.at(quietest)).arg((quietest + skipped) * kLevelWindowMs / 1000.0)));
        // The encoder knows the pieces for what they are, whatever fragment the entry says.
        QVERIFY2(encoder.soundPeriodMs() >= 1500, qPrintable(QString::number(encoder.soundPeriodMs())));
    }

    // Pieces of sound "arrival ms:samples" (none: a look while nothing arrives; "@ms": no sound
    // before the picture at ms), the answer for each, where the sound taken at one moment is
    // placed, and the silence that brings it up to the end.
    void soundIsPlacedByItsArrival_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("pieces");
        // Fixed (the file's sound begun) after this many pieces; -1: never.
        QTest::addColumn<int>("fixedAfter");
        QTest::addColumn<QString>("answers");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<qint64>("sampleThen");
        QTest::addColumn<qint64>("endMs");
        QTest::addColumn<qint64>("endSilence");
        // The source's period in samples (0: the encoder's short one).
        QTest::addColumn<qint64>("period");
        // One sample a millisecond unless the row says otherwise.
        QTest::newRow("steady") << 1000 << "10:10 20:10 30:10" << -1 << "0 0 0" << qint64(20) << qint64(20)
                                << qint64(100) << qint64(0) << qint64(0);
        QTest::newRow("held before the start") << 1000 << "0:150 10:10 20:10" << -1 << "0 0 0" << qint64(0)
                                               << qint64(150) << qint64(20) << qint64(0) << qint64(0);
        QTest::newRow("a late piece") << 1000 << "10:10 20:10 45:10 50:10" << -1 << "0 0 0 0" << qint64(50)
                                      << qint64(50) << qint64(50) << qint64(0) << qint64(0);
        QTest::newRow("the first piece late") << 1000 << "25:10 30:20" << -1 << "0 0" << qint64(30) << qint64(30)
                                              << qint64(30) << qint64(0) << qint64(0);
        QTest::newRow("nothing for a while") << 1000 << "10:10 20:10 1020:10 1030:10" << 2 << "0 0 990 0"
                                             << qint64(1020) << qint64(1020) << qint64(2000) << qint64(970) << qint64(0);
        QTest::newRow("a short pause is no gap") << 1000 << "10:10 20:10 140:10" << 2 << "0 0 0" << qint64(140)
                                                 << qint64(140) << qint64(160) << qint64(0) << qint64(0);
        QTest::newRow("held back, then handed over") << 1000 << "10:10 20:10 520:500" << 2 << "0 0 0"
                                                     << qint64(520) << qint64(520) << qint64(520) << qint64(0) << qint64(0);
        QTest::newRow("ahead once fixed") << 1000 << "10:10 20:10 30:200" << 2 << "0 0 -190" << qint64(30)
                                          << qint64(30) << qint64(30) << qint64(0) << qint64(0);
        QTest::newRow("quiet for long") << 1000 << "10:10 20:10 500:0 1100:0 2100:0 2110:10" << 2
                                        << "0 0 0 780 1000 300" << qint64(2100) << qint64(2100) << qint64(2120)
                                        << qint64(0) << qint64(0);
        QTest::newRow("quiet before it is fixed") << 1000 << "10:10 20:10 1100:0" << -1 << "0 0 0" << qint64(20)
                                                  << qint64(20) << qint64(2000) << qint64(1980) << qint64(0);
        QTest::newRow("no sound before the picture") << 1000 << "@1000 3000:10" << 1 << "0 1990" << qint64(2990)
                                                     << qint64(1990) << qint64(3010) << qint64(0) << qint64(0);
        QTest::newRow("ahead before") << 1000 << "10:10 20:10 30:200" << -1 << "0 0 0" << qint64(30) << qint64(220)
                                      << qint64(30) << qint64(0) << qint64(0);
        // Sound from 1000 ms on: the first kept picture's sample, four frames discarded at 60 and
        // at 15 fps, and a picture before the sound (silence goes first).
        QTest::newRow("picture 67 ms later") << 44100 << "1010:441" << -1 << "0" << qint64(1067) << qint64(2955)
                                             << qint64(1010) << qint64(0) << qint64(0);
        QTest::newRow("picture 267 ms later") << 44100 << "1010:441" << -1 << "0" << qint64(1267) << qint64(11775)
                                              << qint64(1010) << qint64(0) << qint64(0);
        QTest::newRow("same moment") << 44100 << "1010:441" << -1 << "0" << qint64(1000) << qint64(0) << qint64(1010)
                                     << qint64(0) << qint64(0);
        QTest::newRow("picture first") << 44100 << "1010:441" << -1 << "0" << qint64(900) << qint64(-4410)
                                       << qint64(1010) << qint64(0) << qint64(0);
        // A source that hands its sound over in pieces of 2 s (one of them in two parts) and gives
        // nothing in between: no gap between the pieces, nothing of them cut. Quiet for longer
        // than a piece, silence keeps up with the clock a piece's length further behind it.
        QTest::newRow("pieces of two seconds")
            << 1000 << "2000:2000 2500:0 3500:0 4000:2000 6000:1200 6040:800 8000:2000" << 1 << "0 0 0 0 0 0 0"
            << qint64(8000) << qint64(8000) << qint64(8000) << qint64(0) << qint64(2000);
        QTest::newRow("quiet longer than a piece") << 1000 << "2000:2000 4000:2000 9000:0 9100:2000" << 1
                                                   << "0 0 2790 0" << qint64(9100) << qint64(9100) << qint64(9100)
                                                   << qint64(310) << qint64(2000);
        // ("^ms": the stream was asked to open then.) A source that hands each piece of 2 s over
        // as it begins, at once after the opening: its sound is placed from where it came on, not
        // 2 s earlier, also when the device says a fragment of 20 ms and the first piece comes in
        // two parts; quiet between the pieces is no gap.
        QTest::newRow("pieces handed over as they begin")
            << 1000 << "^0 20:2000 2020:2000 3000:0 4020:2000" << 2 << "0 0 0 0" << qint64(4020) << qint64(4000)
            << qint64(6020) << qint64(0) << qint64(0);
        QTest::newRow("as they begin, through another layer")
            << 1000 << "^0 176:1680 193:320 2221:2000 3200:0 4200:2000" << 3 << "0 0 0 0 0" << qint64(4200)
            << qint64(4024) << qint64(6200) << qint64(0) << qint64(20);
        // Its second piece in two parts, the first of them long after the first piece had played.
        QTest::newRow("as they begin, the second in parts")
            << 1000 << "^0 45:2000 2039:560 2050:1440 4045:2000" << 3 << "0 0 0 0" << qint64(4045) << qint64(4000)
            << qint64(6045) << qint64(0) << qint64(20);
        // The server stalls with the piece it handed over at 2020 s played, and at 9100 hands
        // over what it made meanwhile and the next piece: silence from where that piece ended,
        // kept up with the clock, and of what came at once only the piece ahead of the clock.
        QTest::newRow("a stall of a source ahead")
            << 1000 << "^0 20:2000 2020:2000 4020:0 5100:0 6100:0 7100:0 8100:0 9100:7080" << 2
            << "0 0 0 870 1000 1000 1000 -3870" << qint64(9100) << qint64(9080) << qint64(11100) << qint64(0)
            << qint64(20);
        QTest::newRow("a stall of a source ahead, handed over in parts")
            << 1000 << "^0 20:2000 2020:2000 4020:0 5100:0 6100:0 7100:0 8100:0 9100:300 9110:6780" << 2
            << "0 0 0 870 1000 1000 1000 1210 -5070" << qint64(9100) << qint64(9080) << qint64(11110) << qint64(0)
            << qint64(20);
        // Sound held from before the opening (a pipe's), handed over with the next in small pieces,
        // is no sound ahead of the clock.
        QTest::newRow("held from before the opening")
            << 1000 << "^0 50:375 73:23 96:23" << -1 << "0 0 0" << qint64(96) << qint64(421) << qint64(96) << qint64(0)
            << qint64(0);
        // Nor is it a piece of the source's: quiet for a second is a gap.
        QTest::newRow("held long from before the opening")
            << 1000 << "^0 50:1400 73:23 96:23 150:54 200:50 1300:0" << 5 << "0 0 0 0 0 800" << qint64(200)
            << qint64(1550) << qint64(1300) << qint64(300) << qint64(0);
        // A first piece as long as the time since the opening was taken before it came.
        QTest::newRow("a piece of the time since the opening")
            << 1000 << "^0 2000:2000 4000:2000" << 1 << "0 0" << qint64(4000) << qint64(4000) << qint64(4000)
            << qint64(0) << qint64(20);
    }

    void soundIsPlacedByItsArrival()
    {
        QFETCH(int, rate);
        QFETCH(QString, pieces);
        QFETCH(int, fixedAfter);
        QFETCH(QString, answers);
        QFETCH(qint64, at);
        QFETCH(qint64, sampleThen);
        QFETCH(qint64, endMs);
        QFETCH(qint64, endSilence);
        QFETCH(qint64, period);
        SoundPlacement placement(rate);
        placement.setPeriod(period);
        QStringList given;
        int n = 0;
        for (const QString& piece : pieces.split(' ')) {
            if (n++ == fixedAfter)
                placement.fix();
            const qint64 ms = piece.section(':', 0, 0).remove('@').remove('^').toLongLong();
            const qint64 samples = piece.section(':', 1, 1).toLongLong();
            if (piece.startsWith('^')) {
                placement.opened(ms);
                --n;
            } else if (piece.startsWith('@')) {
                placement.beginAt(ms);
                given << QStringLiteral("0");
            } else if (samples == 0) {
                given << QString::number(placement.silenceSoFar(ms));
            } else {
                given << QString::number(placement.arrived(ms, samples));
            }
        }
        QCOMPARE(given.join(' '), answers);
        QCOMPARE(placement.sampleAt(at), sampleThen);
        QCOMPARE(placement.silenceUntil(endMs), endSilence);
    }

    void repeatedOrEarlierTimeIsSkipped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dup.mp4"));
        ScreenshotEncoder encoder;
        int error = 0;
        QVERIFY(encoder.start(QSize(64, 48), path, 15, &error, false));
        QSignalSpy interrupted(&encoder, &ScreenshotEncoder::recordingInterrupted);
        QSignalSpy finished(&encoder, &ScreenshotEncoder::finished);
        for (qint64 at : {0, 66, 66, 40, 133, 200, 266})
            encoder.queueFrame(at, movingPattern(QSize(64, 48), int(at)));
        encoder.stop();
        QCOMPARE(interrupted.count(), 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(MediaProbe::videoFrames(path).size(), 5);
        QCOMPARE(MediaProbe::decodeErrors(path), QString());
    }

    // A busy machine loses pictures, and the kept ones sit on the frame rate's grid with gaps
    // between. The video lasts to its last picture's end however unevenly they came: the sound
    // is cut there, and a shorter video would end before its last pictures and its sound.
    void unevenPicturesKeepTheirLength_data()
    {
        QTest::addColumn<QVector<int>>("grid");
        QVector<int> gapsAtTheEnd;
        for (int i = 0; i <= 30; ++i)
            gapsAtTheEnd << i;
        gapsAtTheEnd << 34 << 37 << 44;
        QVector<int> everyThird;
        for (int i = 0; i <= 60; i += 3)
            everyThird << i;
        QVector<int> even;
        for (int i = 0; i <= 44; ++i)
            even << i;
        QTest::newRow("even") << even;
        QTest::newRow("gaps at the end") << gapsAtTheEnd;
        QTest::newRow("every third") << everyThird;
        QTest::newRow("one long gap last") << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 40};
    }

    void unevenPicturesKeepTheirLength()
    {
        QFETCH(QVector<int>, grid);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("uneven.mp4"));
        ScreenshotEncoder encoder;
        int error = 0;
        QVERIFY(encoder.start(QSize(64, 48), path, 30, &error, false));
        QSignalSpy finished(&encoder, &ScreenshotEncoder::finished);
        qint64 at = 0;
        for (int slot : grid) {
            at = qRound64(slot * 1000.0 / 30);
            encoder.queueFrame(at, movingPattern(QSize(64, 48), slot));
        }
        encoder.stop();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(MediaProbe::videoFrames(path).size(), grid.size());
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.ok, qPrintable(info.error));
        const double end = (at + 1000 / 30) / 1000.0;
        QVERIFY2(qAbs(info.video()->duration - end) < 0.002,
                 qPrintable(QStringLiteral("video %1 s, last picture ends at %2 s").arg(info.video()->duration).arg(end)));
        QCOMPARE(MediaProbe::decodeErrors(path), QString());
    }

    void offSizePicturesArePaddedOrCut()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sizes.mp4"));
        ScreenshotEncoder encoder;
        int error = 0;
        // Odd sides are cut to even ones.
        QVERIFY(encoder.start(QSize(101, 75), path, 15, &error, false));
        QCOMPARE(encoder.frameSize(), QSize(100, 74));
        QSignalSpy interrupted(&encoder, &ScreenshotEncoder::recordingInterrupted);
        QSignalSpy finished(&encoder, &ScreenshotEncoder::finished);
        encoder.queueFrame(0, movingPattern(QSize(40, 30), 0));
        encoder.queueFrame(66, movingPattern(QSize(400, 300), 1));
        encoder.queueFrame(133, movingPattern(QSize(100, 74), 2).convertToFormat(QImage::Format_RGB888));
        encoder.stop();
        QCOMPARE(interrupted.count(), 0);
        QCOMPARE(finished.count(), 1);
        const MediaProbe::Info info = MediaProbe::probe(path);
        QCOMPARE(info.video()->width, 100);
        QCOMPARE(MediaProbe::decodeErrors(path), QString());
    }

    void startFailuresGiveNegativeCodes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("fps");
        QTest::newRow("missing folder") << "missing/out.mp4" << QSize(64, 48) << 30;
        QTest::newRow("unknown container") << "out.notacontainer" << QSize(64, 48) << 30;
        QTest::newRow("empty size") << "out.mp4" << QSize(0, 0) << 30;
        QTest::newRow("no frame rate") << "out.mp4" << QSize(64, 48) << 0;
    }

    void startFailuresGiveNegativeCodes()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(int, fps);
        QTemporaryDir dir;
        ScreenshotEncoder encoder;
        int error = 0;
        QVERIFY(!encoder.start(size, dir.filePath(name), fps, &error, false));
        QVERIFY2(error < 0, qPrintable(QString::number(error)));
        // The encoder is usable afterwards.
        const QString path = dir.filePath(QStringLiteral("after.mp4"));
        QVERIFY(encoder.start(QSize(64, 48), path, 15, &error, false));
        QCOMPARE(record(encoder, 20, 15).finished, 1);
    }

    void secondStartWhileOpenFails()
    {
        QTemporaryDir dir;
        ScreenshotEncoder encoder;
        int error = 0;
        QVERIFY(encoder.start(QSize(64, 48), dir.filePath(QStringLiteral("a.mp4")), 15, &error, false));
        QVERIFY(!encoder.start(QSize(64, 48), dir.filePath(QStringLiteral("b.mp4")), 15, &error, false));
        QVERIFY(error < 0);
        QCOMPARE(record(encoder, 20, 15).finished, 1);
    }

    void finishWithoutFramesFails()
    {
        QTemporaryDir dir;
        ScreenshotEncoder encoder;
        int error = 0;
        QVERIFY(encoder.start(QSize(64, 48), dir.filePath(QStringLiteral("empty.mp4")), 15, &error, false));
        QSignalSpy finished(&encoder, &ScreenshotEncoder::finished);
        QSignalSpy failed(&encoder, &ScreenshotEncoder::failed);
        encoder.stop();
        encoder.stop();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(failed.count(), 1);
    }

    void fullDiskFailsTheFinish()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("full.mp4"));
        ScreenshotEncoder encoder;
        int error = 0;
        QSignalSpy interrupted(&encoder, &ScreenshotEncoder::recordingInterrupted);
        QSignalSpy finished(&encoder, &ScreenshotEncoder::finished);
        QSignalSpy failed(&encoder, &ScreenshotEncoder::failed);
        {
            FileSizeLimit limit(4096);
            QVERIFY(encoder.start(QSize(320, 240), path, 30, &error, false));
            for (int i = 0; i < 40; ++i)
                encoder.queueFrame(i * 33, noisePicture(QSize(320, 240), i));
            encoder.stop();
        }
        QVERIFY(interrupted.count() >= 1);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(failed.count(), 1);
    }

    void replaySaveWritesFromTheFirstKeyFrame()
    {
        Globals::instance().settings()->setUseAudioDevice(true);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("replay.mp4"));
        ScreenshotEncoder encoder;
        int error = 0;
        QVERIFY(encoder.start(QSize(160, 120), path, 30, &error, true));
        QSignalSpy finished(&encoder, &ScreenshotEncoder::finished);
        // Fewer than 10 packets (the encoder holds some frames back): nothing to save yet.
        for (int i = 0; i < 12; ++i)
            encoder.queueFrame(i * 33, movingPattern(QSize(160, 120), i));
        QVERIFY(encoder.replayBuffer().size() < 10);
        QVERIFY(!encoder.writeBufferedPackets());
        for (int i = 12; i < 100; ++i)
            encoder.queueFrame(i * 33, movingPattern(QSize(160, 120), i));
        encoder.waitUntilSent();
        const int buffered = encoder.replayBuffer().size();
        QVERIFY(encoder.writeBufferedPackets());
        QVERIFY(!encoder.writeBufferedPackets());
        encoder.queueFrame(100 * 33, movingPattern(QSize(160, 120), 100));
        encoder.stop();
        QCOMPARE(finished.count(), 1);
        checkCommon(path, 160, 120, 30);
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY(!info.audio());
        const QVector<MediaProbe::Frame> frames = MediaProbe::videoFrames(path);
        // The frames the encoder still held at the save follow it into the file.
        QVERIFY(buffered < 101);
        QCOMPARE(frames.size(), 101);
        QCOMPARE(frames.first().time, 0.0);
        QString reason;
        QVERIFY2(MediaProbe::playsToEnd(path, &reason), qPrintable(reason));
    }

    // Vertical 1-px lines across a 1920-wide picture come back in their columns, also at the
    // right edge (a conversion that steps a little too far per pixel moved and blurred them).
    void linesStayInTheirColumns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lines.mp4"));
        const QSize size(1920, 64);
        QImage lines(size, QImage::Format_RGB32);
        lines.fill(Qt::black);
        QVector<int> columns;
        for (int x = 40; x < size.width(); x += 40)
            columns << x;
        columns << 1919;
        for (int x : columns)
            for (int y = 0; y < size.height(); ++y)
                lines.setPixel(x, y, qRgb(255, 255, 255));
        ScreenshotEncoder encoder;
        int error = 0;
        QVERIFY(encoder.start(size, path, 30, &error, false));
        QSignalSpy finished(&encoder, &ScreenshotEncoder::finished);
        encoder.setStartTime(ScreenshotEncoder::monotonicMs());
        for (int i = 0; i < 15; ++i)
            encoder.queueFrame(i * 33, lines);
        encoder.stop();
        QCOMPARE(finished.count(), 1);
        const QVector<QImage> frames = MediaProbe::decodeFrames(path);
        QCOMPARE(frames.size(), 15);
        const QImage& last = frames.last();
        const int y = size.height() / 2;
        for (int x : columns) {
            int brightest = x;
            for (int dx = -3; dx <= 3; ++dx) {
                const int at = qBound(0, x + dx, size.width() - 1);
                if (qGray(last.pixel(at, y)) > qGray(last.pixel(brightest, y)))
                    brightest = at;
            }
            QVERIFY2(brightest == x && qGray(last.pixel(x, y)) > 190,
                     qPrintable(QStringLiteral("line at %1: brightest at %2, grey %3 (left %4, right %5)")
                                    .arg(x).arg(brightest).arg(qGray(last.pixel(x, y)))
                                    .arg(qGray(last.pixel(qMax(0, x - 1), y)))
                                    .arg(qGray(last.pixel(qMin(size.width() - 1, x + 1), y)))));
        }
    }

    // Pictures handed in faster than the encoder takes them: it gives up conversion effort for a
    // while, then x264's as the queue grows, and still encodes every picture it was given.
    void behindGivesUpEffortBeforeFrames()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("behind.mp4"));
        ScreenshotEncoder encoder;
        int error = 0;
        QVERIFY(encoder.start(QSize(1920, 1080), path, 60, &error, false));
        QSignalSpy finished(&encoder, &ScreenshotEncoder::finished);
        encoder.setStartTime(ScreenshotEncoder::monotonicMs());
        const QImage noise = noisePicture(QSize(1920, 1080), 1);
        QCOMPARE(encoder.cheapSpells(), 0);
        QCOMPARE(encoder.lighterSpells(), 0);
        for (int i = 0; i < 40; ++i)
            encoder.queueFrame(qint64(i) * 1000 / 60, noise.copy(0, i, 1920, 1080 - 40).scaled(1920, 1080));
        encoder.stop();
        QCOMPARE(finished.count(), 1);
        QVERIFY(encoder.cheapSpells() >= 1);
        QVERIFY(encoder.lighterSpells() >= 1);
        QCOMPARE(MediaProbe::videoFrames(path).size(), 40);
        QCOMPARE(MediaProbe::remuxErrors(path), QString());
    }

    // A saved replay is dated by its first saved frame, not by the start of the recording.
    void replayIsDatedByItsFirstSavedFrame()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dated.mp4"));
        ScreenshotEncoder encoder;
        // Small: only the last second or so stays.
        encoder.setReplayByteCap(40000);
        int error = 0;
        QVERIFY(encoder.start(QSize(160, 120), path, 30, &error, true));
        QSignalSpy finished(&encoder, &ScreenshotEncoder::finished);
        const QDateTime started = QDateTime::currentDateTime();
        encoder.setStartTime(ScreenshotEncoder::monotonicMs());
        // Twenty seconds of pictures, handed in at once.
        for (int i = 0; i < 600; ++i)
            encoder.queueFrame(qint64(i) * 1000 / 30, movingPattern(QSize(160, 120), i));
        encoder.waitUntilSent();
        // The flood puts the encoder behind, where it spends fewer bits a picture: the cap then
        // holds a longer stretch, still well short of the twenty seconds.
        const qint64 span = encoder.replaySpanMs();
        QVERIFY2(span < 12000, qPrintable(QString::number(span)));
        QVERIFY(encoder.requestBufferedSave());
        encoder.stop();
        QVERIFY(tovi::test::waitFor([&] { return finished.count() == 1; }));
        QVERIFY(MediaProbe::indexFirst(path));
        QCOMPARE(MediaProbe::remuxErrors(path), QString());
        const MediaProbe::Info info = MediaProbe::probe(path);
        const QDateTime created = MediaProbe::creationTime(info);
        QCOMPARE(QDateTime::fromString(info.tags.value(QStringLiteral("date")).toString(),
                                       QStringLiteral("yyyy-MM-dd HH:mm:ss")).secsTo(created), qint64(0));
        const qint64 after = started.secsTo(created);
        // Dated by the start it would be 0 s; the saved stretch begins at a key frame, which
        // on a starved machine (cheaper encoding, longer groups) can lie seconds before the span.
        QVERIFY2(after >= 5 && after <= 21,
                 qPrintable(QStringLiteral("%1 s after the start (span %2 ms)").arg(after).arg(span)));
    }

    void replaySaveOnFullDiskIsFalse()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("full.mp4"));
        ScreenshotEncoder encoder;
        int error = 0;
        QSignalSpy failed(&encoder, &ScreenshotEncoder::failed);
        {
            FileSizeLimit limit(4096);
            QVERIFY(encoder.start(QSize(320, 240), path, 30, &error, true));
            for (int i = 0; i < 60; ++i)
                encoder.queueFrame(i * 33, noisePicture(QSize(320, 240), i));
            encoder.waitUntilSent();
            QVERIFY(!encoder.writeBufferedPackets());
            encoder.stop();
        }
        QCOMPARE(failed.count(), 1);
    }
};

TOVI_TEST_MAIN(TestScreenshotEncoder)
#include "tst_screenshotencoder.moc"
