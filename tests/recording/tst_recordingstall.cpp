#include "StallableSoundServer.h"
#include "TestSupport.h"

#include "MediaProbe.h"
#include "RecordingTestSupport.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "recording/HeldSoundThreads.h"
#include "recording/MicrophoneInput.h"
#include "recording/NativeScreenRecorder.h"
#include "recording/RecordAudioBase.h"
#include "recording/ScreenshotEncoder.h"
#include "recording/SoundDevices.h"
#include "widgets/InfoDialog.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

// Runs under Xvfb with a sound server of its own (a sine source handing its sound over in pieces
// of 2 s) that it stops (SIGSTOP) before REC: a recording never waits on the stalled server. It
// ends while the server is still stopped, in a file that plays, whose sound and pictures are as
// long as each other; its recorder goes at once, and so does a program quitting in the middle of
// one, also when the server holds the microphone's opening for good. After a brief stall the
// microphone's sound is in the file.

namespace {

const QRect kArea(100, 100, 320, 240);
constexpr int kFps = 30;
constexpr int kWaitMs = 60000;
const QString kSource = QStringLiteral("stall_sine");
// What the child that quits does ("recording", "recording, opening held" or "voice message"), and
// the file it records into.
const char* const kChildDoes = "TOVI_STALL_CHILD_DOES";
const char* const kChildFile = "TOVI_STALL_CHILD_FILE";

Settings* settings() { return Globals::instance().settings(); }

// How often the log said that the sound server's queue is full.
std::atomic<int> g_queueFullSaid{0};
QtMessageHandler g_previousHandler = nullptr;

void countQueueFull(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("its queue is full")))
        ++g_queueFullSaid;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The program's list of microphones, asked as the capture overlay asks; true once it is in.
bool listMicrophones()
{
    SoundDevices::instance()->ask();
    return tovi::test::waitFor([] { return SoundDevices::instance()->status() == SoundDevices::Status::Answered; }, kWaitMs);
}

void useMicrophone(bool on)
{
    settings()->setVideorecMaxFPS(kFps);
    settings()->setUseAudioDevice(on);
    settings()->setLastAudioDevice(on ? kSource : QString());
}

// Once its sound layer is connected (the program's was long before a recording) and it is told
// to go on, starts what `does` says and quits in the middle of it, without a stop: what the
// program does when it is told to end meanwhile. A recording into `path` until `kept` pictures
// are in (with its microphone opened without asking the server first, when its opening is to be
// held); a voice message until it says that sound is not available. 0 when it got that far.
int quitMidway(const QString& does, const QString& path, int kept)
{
    useMicrophone(true);
    MicrophoneInput::skipServerCheck(does.endsWith(QLatin1String("held")));
    if (QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty() || !listMicrophones())
        return 4;
    std::printf("ready\n");
    std::fflush(stdout);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly) || input.readLine().trimmed() != "go")
        return 5;
    if (does == QLatin1String("voice message")) {
        RecordAudioBase voice;
        QSignalSpy unavailable(&voice, &RecordAudioBase::soundUnavailable);
        voice.micStart();
        if (!tovi::test::waitFor([&] { return unavailable.size() > 0; }, kWaitMs))
            return 3;
        std::printf("quitting with the voice message's sound not available\n");
        std::fflush(stdout);
        return 0;
    }
    auto* overlay = new CaptureFrame();
    auto* recorder = new NativeScreenRecorder(overlay);
    int code = 0;
    if (!recorder->start(kArea, path, &code, 1.0))
        return 2;
    emit overlay->framePainted(kArea);
    if (!tovi::test::waitFor([&] { return recorder->keptFrames() >= kept; }, kWaitMs))
        return 3;
    std::printf("quitting with %lld pictures kept\n", recorder->keptFrames());
    std::fflush(stdout);
    // The overlay takes its recorder with it.
    delete overlay;
    return 0;
}

} // namespace

class TestRecordingStall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    tovi::test::StallableSoundServer m_server;
    CaptureFrame* m_overlay = nullptr;
    std::unique_ptr<tovi::test::ProgramLook> m_look;

    // The file plays, and its sound and pictures are as long as each other, within a frame.
    static void checkFile(const QString& path)
    {
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.ok, qPrintable(info.error));
        QVERIFY(info.video());
        QVERIFY(info.audio());
        std::printf("sound %.3f s, pictures %.3f s\n", info.audio()->duration, info.video()->duration);
        std::fflush(stdout);
        QVERIFY2(qAbs(info.audio()->duration - info.video()->duration) <= 1.0 / kFps,
                 qPrintable(QStringLiteral("sound %1 s, pictures %2 s").arg(info.audio()->duration).arg(info.video()->duration)));
        QCOMPARE(MediaProbe::remuxErrors(path), QString());
        QString reason;
        QVERIFY2(MediaProbe::playsToEnd(path, &reason), qPrintable(reason));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.start(m_dir.path(), true));
        // The program's sound layer is connected to the server long before a recording, and its
        // list of microphones is in.
        QVERIFY(!QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty());
        QVERIFY(listMicrophones());
        m_look = std::make_unique<tovi::test::ProgramLook>();
        m_overlay = new CaptureFrame();
        useMicrophone(true);
    }

    void cleanupTestCase()
    {
        useMicrophone(false);
        delete m_overlay;
        m_look.reset();
        m_server.stop();
    }

    void cleanup()
    {
        m_server.stall(false);
        MicrophoneInput::skipServerCheck(false);
    }

    // The server stopped before REC and resumed only once the recorder is gone: STOP after a
    // second of pictures, at once or once the recording said that it goes on without sound. With
    // `held`, the server stalls between the microphone's question and its opening, which it then
    // holds: the opening is left behind, and lets go once the server goes on.
    void stalledThroughout_data()
    {
        QTest::addColumn<bool>("untilSaid");
        QTest::addColumn<bool>("held");
        QTest::newRow("stopped at once") << false << false;
        QTest::newRow("stopped after the microphone was given up") << true << false;
        QTest::newRow("the opening held") << true << true;
    }

    void stalledThroughout()
    {
        QFETCH(bool, untilSaid);
        QFETCH(bool, held);
        const QString path = m_dir.filePath(QStringLiteral("%1.mp4").arg(QTest::currentDataTag()).replace(' ', '_'));
        MicrophoneInput::skipServerCheck(held);
        m_server.stall(true);
        auto recorder = std::make_unique<NativeScreenRecorder>(m_overlay);
        QSignalSpy said(recorder->encoder(), &ScreenshotEncoder::error);
        QSignalSpy failed(recorder.get(), &NativeScreenRecorder::recordingFailed);
        bool stalledAtTheEnd = false;
        connect(recorder.get(), &NativeScreenRecorder::recordingFinished, this,
                [&] { stalledAtTheEnd = m_server.isStalled(); });
        QSignalSpy finished(recorder.get(), &NativeScreenRecorder::recordingFinished);
        int code = 0;
        QVERIFY2(recorder->start(kArea, path, &code, 1.0), qPrintable(QString::number(code)));
        emit m_overlay->framePainted(kArea);
        if (untilSaid) {
            QVERIFY(tovi::test::waitFor([&] { return said.size() > 0; }, kWaitMs));
            QVERIFY2(said.first().first().toString().contains(QStringLiteral("the sound server does not answer")),
                     qPrintable(said.first().first().toString()));
            if (held)
                QVERIFY(tovi::test::waitFor([] { return HeldSoundThreads::count() == 1; }, kWaitMs));
            // The recorder shows it in the program's message window.
            InfoDialog* notice = nullptr;
            QVERIFY(tovi::test::waitFor([&] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* dialog = qobject_cast<InfoDialog*>(widget); dialog && dialog->isVisible())
                        notice = dialog;
                }
                return notice != nullptr;
            }, kWaitMs));
            if (!held)
                QVERIFY(!tovi::test::savePicture(notice, QStringLiteral("recording-sound-unavailable")).isNull());
            notice->close();
        }
        const qint64 keptBefore = recorder->keptFrames();
        QVERIFY(tovi::test::waitFor([&] { return recorder->keptFrames() >= keptBefore + kFps; }, kWaitMs));
        recorder->stop();
        QVERIFY(tovi::test::waitFor([&] { return finished.size() + failed.size() > 0; }, kWaitMs));
        QCOMPARE(failed.size(), 0);
        QVERIFY2(stalledAtTheEnd, "the recording ended only once the sound server went on");
        // What quitting the program does with its recorder.
        recorder.reset();
        QVERIFY2(m_server.isStalled(), "the recorder went only once the sound server went on");
        m_server.stall(false);
        QVERIFY(tovi::test::waitFor([] { return HeldSoundThreads::count() == 0; }, kWaitMs));
        checkFile(path);
    }

    // Stopped before REC and going on as the recording begins: the recording takes the
    // microphone's sound once the server answers, and says nothing of it being unavailable.
    // Also when the server's queue of clients was full meanwhile, as a desktop's clients fill it,
    // and the microphone's first question was refused for it.
    void briefStallKeepsTheSound_data()
    {
        QTest::addColumn<bool>("queueFull");
        QTest::newRow("stopped") << false;
        QTest::newRow("stopped with its queue full") << true;
    }

    void briefStallKeepsTheSound()
    {
        QFETCH(bool, queueFull);
        const QString path = m_dir.filePath(QStringLiteral("brief-%1.mp4").arg(queueFull));
        m_server.stall(true);
        if (queueFull)
            QVERIFY(m_server.fillQueue() > 0);
        g_queueFullSaid = 0;
        g_previousHandler = qInstallMessageHandler(countQueueFull);
        auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });
        NativeScreenRecorder recorder(m_overlay);
        QSignalSpy said(recorder.encoder(), &ScreenshotEncoder::error);
        QSignalSpy finished(&recorder, &NativeScreenRecorder::recordingFinished);
        QSignalSpy failed(&recorder, &NativeScreenRecorder::recordingFailed);
        int code = 0;
        QVERIFY2(recorder.start(kArea, path, &code, 1.0), qPrintable(QString::number(code)));
        if (queueFull)
            QVERIFY(tovi::test::waitFor([] { return g_queueFullSaid.load() > 0; }, kWaitMs));
        m_server.stall(false);
        emit m_overlay->framePainted(kArea);
        QVERIFY(tovi::test::waitFor([&] { return recorder.encoder()->soundPeriodMs() > 0 || !said.isEmpty(); }, kWaitMs));
        QCOMPARE(said.size(), 0);
        // Two of the source's pieces and more.
        const qint64 keptBefore = recorder.keptFrames();
        QVERIFY(tovi::test::waitFor([&] { return recorder.keptFrames() >= keptBefore + 5 * kFps; }, kWaitMs));
        recorder.stop();
        QVERIFY(tovi::test::waitFor([&] { return finished.size() + failed.size() > 0; }, kWaitMs));
        QCOMPARE(failed.size(), 0);
        QCOMPARE(said.size(), 0);
        checkFile(path);
        QString error;
        const QVector<qint16> samples = MediaProbe::soundSamples(path, &error);
        QVERIFY2(!samples.isEmpty(), qPrintable(error));
        const QVector<double> levels = MediaProbe::soundLevels(samples, MediaProbe::probe(path).audio()->sampleRate, 1000);
        const double loudest = levels.isEmpty() ? 0 : *std::max_element(levels.begin(), levels.end());
        std::printf("loudest second %.4f\n", loudest);
        QVERIFY2(loudest > 0.01, qPrintable(QString::number(loudest)));
    }

    // A steady tone through each microphone entry that reaches the sine source, the server stopped
    // for a few seconds in the middle of the recording while its pictures freeze: the file's sound
    // is silent only where its pictures show the stall. The stall begins just before the source's
    // next piece of 2 s is due, so sound placed a piece early falls silent well before it.
    void stallIsSilentWhereThePicturesShowIt_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("the source's own") << kSource;
        QTest::newRow("default") << QStringLiteral("default");
        QTest::newRow("pulse") << QStringLiteral("pulse");
    }

    void stallIsSilentWhereThePicturesShowIt()
    {
        QFETCH(QString, entry);
        const QList<QAudioDeviceInfo> offered = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        const auto named = [&](const QString& name) {
            for (const QAudioDeviceInfo& device : offered) {
                if (device.deviceName() == name)
                    return device;
            }
            return QAudioDeviceInfo();
        };
        if (named(entry).isNull())
            QSKIP("the sound layer offers no such microphone entry");
        QVERIFY(!named(kSource).isNull());
        settings()->setLastAudioDevice(entry);
        auto restore = qScopeGuard([] { settings()->setLastAudioDevice(kSource); });
        const QString path = m_dir.filePath(QStringLiteral("tone-%1.mp4").arg(QTest::currentDataTag()).replace(' ', '_'));
        const QSize size(160, 120);
        ScreenshotEncoder encoder;
        QSignalSpy finished(&encoder, &ScreenshotEncoder::finished);
        int code = 0;
        QVERIFY2(encoder.start(size, path, kFps, &code, false), qPrintable(QString::number(code)));

        // Pictures in real time, frozen while the server is; the test's own stream of the source
        // (opened once the recording's runs, so it does not change how the source starts that
        // one) tells when the source hands a piece over.
        QElapsedTimer clock;
        clock.start();
        const qint64 begun = ScreenshotEncoder::monotonicMs();
        encoder.setStartTime(begun);
        int frame = 0;
        int frozenAt = -1;
        std::unique_ptr<QAudioInput> watcher;
        QIODevice* heard = nullptr;
        qint64 lastPiece = -1;
        const auto feed = [&](const std::function<bool()>& done) {
            while (!done()) {
                if (clock.elapsed() > kWaitMs)
                    return false;
                const qint64 at = qint64(frame) * 1000 / kFps;
                if (clock.elapsed() >= at) {
                    encoder.queueFrame(at, movingPattern(size, frozenAt >= 0 ? frozenAt : frame));
                    ++frame;
                }
                if (heard && !heard->readAll().isEmpty())
                    lastPiece = ScreenshotEncoder::monotonicMs();
                QTest::qWait(2);
            }
            return true;
        };
        const auto after = [&](qint64 ms) {
            const qint64 until = ScreenshotEncoder::monotonicMs() + ms;
            return [until] { return ScreenshotEncoder::monotonicMs() >= until; };
        };
        QVERIFY(feed([&] { return encoder.soundPeriodMs() > 0; }));
        const qint64 running = ScreenshotEncoder::monotonicMs();
        watcher = std::make_unique<QAudioInput>(named(kSource), Globals::instance().audioFormat());
        heard = watcher->start();
        QVERIFY(heard);
        QVERIFY(feed(after(2000)));
        lastPiece = -1;
        QVERIFY(feed([&] { return lastPiece >= 0; }));
        QVERIFY(feed([&] { return ScreenshotEncoder::monotonicMs() >= lastPiece + 1700; }));
        const qint64 stalled = ScreenshotEncoder::monotonicMs();
        m_server.stall(true);
        frozenAt = frame;
        QVERIFY(feed(after(5000)));
        const qint64 resumed = ScreenshotEncoder::monotonicMs();
        m_server.stall(false);
        frozenAt = -1;
        QVERIFY(feed(after(3000)));
        encoder.stop();
        QCOMPARE(finished.size(), 1);
        watcher->stop();
        // (Playing it through, as checkFile does, would take as long as the recording.)
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY(info.audio() && info.video());
        QVERIFY2(qAbs(info.audio()->duration - info.video()->duration) <= 1.0 / kFps,
                 qPrintable(QStringLiteral("sound %1 s, pictures %2 s").arg(info.audio()->duration).arg(info.video()->duration)));
        QCOMPARE(MediaProbe::remuxErrors(path), QString());

        QString error;
        const QVector<qint16> samples = MediaProbe::soundSamples(path, &error);
        QVERIFY2(!samples.isEmpty(), qPrintable(error));
        const QVector<double> levels = MediaProbe::soundLevels(samples, info.audio()->sampleRate, 500);
        // Where the stall is in the file, and where the microphone ran from (no sound before).
        const double from = (stalled - begun) / 1000.0;
        const double to = (resumed - begun) / 1000.0;
        const double sounding = (running - begun) / 1000.0;
        QStringList heardLevels;
        double silent = 0;
        QStringList misplaced;
        for (int i = 0; i < levels.size(); ++i) {
            const double level = levels.at(i);
            heardLevels << QString::number(level > 0 ? 20 * std::log10(level) : -120.0, 'f', 0);
            const double start = i * 0.5;
            if (level >= 0.01 || start < sounding)
                continue;
            silent += 0.5;
            // A window that half a window's slack does not bring into the stall.
            if (start + 0.5 <= from - 0.25 || start >= to + 0.25)
                misplaced << QString::number(start, 'f', 1);
        }
        const QString said = QStringLiteral("stall %1 to %2 s, dBFS per 0.5 s: %3")
                                 .arg(from, 0, 'f', 2)
                                 .arg(to, 0, 'f', 2)
                                 .arg(heardLevels.join(' '));
        std::printf("%s\n", qPrintable(said));
        std::fflush(stdout);
        QVERIFY2(misplaced.isEmpty(), qPrintable(QStringLiteral("silent at %1 s; %2").arg(misplaced.join(", "), said)));
        QVERIFY2(silent >= 2.0, qPrintable(said));
    }

    // A program told to end in the middle of a recording over the stopped server (a child
    // process of this suite) ends while the server is still stopped, with its microphone asked
    // for first or its opening held by the server, and its file plays. So does one that quits
    // while a voice message's opening is held.
    void quitsWhileStalled_data()
    {
        QTest::addColumn<QString>("does");
        QTest::newRow("asked first") << "recording";
        QTest::newRow("opening held") << "recording, opening held";
        QTest::newRow("voice message") << "voice message";
    }

    void quitsWhileStalled()
    {
        QFETCH(QString, does);
        const QString path = m_dir.filePath(QStringLiteral("quit-%1.mp4").arg(QTest::currentDataTag()).replace(' ', '_'));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildDoes), does);
        environment.insert(QString::fromLatin1(kChildFile), path);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QByteArray said;
        connect(&child, &QProcess::readyReadStandardOutput, this, [&] {
            const QByteArray out = child.readAllStandardOutput();
            said += out;
            std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
            std::fflush(stdout);
        });
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted(kWaitMs));
        QVERIFY(tovi::test::waitFor([&] { return said.contains("ready\n"); }, kWaitMs));
        m_server.stall(true);
        child.write("go\n");
        QVERIFY(tovi::test::waitFor([&] { return child.state() == QProcess::NotRunning; }, 2 * kWaitMs));
        QVERIFY2(m_server.isStalled(), "the program ended only once the sound server went on");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(said.contains("quitting"));
        m_server.stall(false);
        if (does != QLatin1String("voice message"))
            checkFile(path);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const QString childDoes = qEnvironmentVariable(kChildDoes);
    int code = 0;
    if (!childDoes.isEmpty()) {
        code = quitMidway(childDoes, qEnvironmentVariable(kChildFile), kFps);
    } else {
        TestRecordingStall test;
        QTEST_SET_MAIN_SOURCE_PATH
        code = QTest::qExec(&test, argc, argv);
    }
    tovi::test::endApplication();
    return code;
}

#include "tst_recordingstall.moc"
