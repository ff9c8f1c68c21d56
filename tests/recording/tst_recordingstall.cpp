#include "StallableSoundServer.h"
#include "TestSupport.h"

#include "MediaProbe.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "recording/HeldSoundThreads.h"
#include "recording/MicrophoneInput.h"
#include "recording/NativeScreenRecorder.h"
#include "recording/RecordAudioBase.h"
#include "recording/ScreenshotEncoder.h"
#include "widgets/InfoDialog.h"

#include <QAudioDeviceInfo>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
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
    if (QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty())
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
        // The program's sound layer is connected to the server long before a recording.
        QVERIFY(!QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty());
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
