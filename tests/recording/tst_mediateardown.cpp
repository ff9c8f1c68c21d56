#include "StallableSoundServer.h"
#include "TestSupport.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "recording/ContinuosRecorder.h"
#include "recording/MicrophoneInput.h"
#include "recording/NativeScreenRecorder.h"
#include "recording/ScreenshotEncoder.h"

#include <QAudioDeviceInfo>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>

namespace {

// Threads of this process whose name starts with `prefix`.
int threadsNamed(const QByteArray& prefix)
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed().startsWith(prefix))
            ++count;
    }
    return count;
}

} // namespace

// The sound server's engine in Qt Multimedia is torn down at exit, after the application object:
// a microphone or recording still running then fails inside libpulse. Ending the registry, as the
// program does before its application object goes, ends every recording first. Over a sound
// server of the suite's own, which it can stop (SIGSTOP) as a busy machine's can be slow.
class TestMediaTeardown : public QObject
{
    Q_OBJECT

    QTemporaryDir m_serverDir;
    tovi::test::StallableSoundServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(m_serverDir.isValid());
        QVERIFY(m_server.start(m_serverDir.path(), true));
        // The program's sound layer is connected to the server long before a recording.
        QVERIFY(!QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty());
    }

    void cleanupTestCase() { m_server.stop(); }

    void cleanup()
    {
        m_server.stall(false);
        MicrophoneInput::skipServerCheck(false);
    }

    // The registry ends while the microphone runs, or while the server holds its opening (it
    // stands still from the start of the recording until after the registry's end, as a slow
    // server may on a busy machine).
    void shutdownEndsTheRecordingsFirst_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("the microphone running") << false;
        QTest::newRow("its opening held by the server") << true;
    }

    void shutdownEndsTheRecordingsFirst()
    {
        QFETCH(bool, held);
        QTemporaryDir dir;
        Settings* settings = Globals::instance().settings();
        settings->setScreenCaptureMethod(2);
        settings->setVideorecMaxFPS(15);
        settings->setUseAudioDevice(true);

        settings->setLastAudioDevice(QStringLiteral("stall_sine"));

        // A manual recording with the microphone, owned by the overlay as the program has it.
        MicrophoneInput::skipServerCheck(held);
        m_server.stall(held);
        auto* manual = new NativeScreenRecorder(Globals::instance().captureFrame());
        int error = 0;
        QVERIFY(manual->start(QRect(0, 0, 64, 48), dir.filePath(QStringLiteral("manual.mp4")), &error, 1.0));
        QVERIFY(tovi::test::waitFor([] { return threadsNamed("microphone") == 1; }));
        if (!held)
            QVERIFY(tovi::test::waitFor([manual] { return manual->encoder()->soundPeriodMs() > 0; }));

        ContinuosRecorder* continuous = Globals::instance().continuousRecorder();
        std::atomic<bool> continuousGone{false};
        connect(continuous, &QObject::destroyed, continuous, [&continuousGone] { continuousGone = true; },
                Qt::DirectConnection);
        QVERIFY(continuous->start(dir.filePath(QStringLiteral("continuous.mp4")), &error, QRect(0, 0, 64, 48), 1.0));
        QVERIFY(tovi::test::waitFor([] { return threadsNamed("ContinuosRecor") >= 2; }));

        Globals::instance().shutdown();
        QVERIFY(continuousGone.load());
        QCOMPARE(threadsNamed("NativeScreenRe"), 0);
        // The microphone is ended with its recording; its thread then stops the input, as soon
        // as the server lets it, which on a busy machine may be after its owner stopped waiting
        // (the application's end waits for it too).
        QCOMPARE(MicrophoneInput::inUse(), 0);
        m_server.stall(false);
        QVERIFY(tovi::test::waitFor([] { return threadsNamed("microphone") == 0; }));
        // The recorder's own thread ends right after its destructor, unwaited.
        QVERIFY(tovi::test::waitFor([] { return threadsNamed("ContinuosRecor") == 0; }));
    }
};

TOVI_TEST_MAIN(TestMediaTeardown)
#include "tst_mediateardown.moc"
