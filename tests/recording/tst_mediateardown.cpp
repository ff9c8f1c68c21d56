#include "TestSupport.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "recording/ContinuosRecorder.h"
#include "recording/NativeScreenRecorder.h"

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
// program does before its application object goes, ends every recording first.
class TestMediaTeardown : public QObject
{
    Q_OBJECT

private slots:
    void shutdownEndsTheRecordingsFirst()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("no PulseAudio test server (scripts/pulse.sh)");
        QTemporaryDir dir;
        Settings* settings = Globals::instance().settings();
        settings->setScreenCaptureMethod(2);
        settings->setVideorecMaxFPS(15);
        settings->setUseAudioDevice(true);

        // A manual recording with the microphone, owned by the overlay as the program has it.
        auto* manual = new NativeScreenRecorder(Globals::instance().captureFrame());
        int error = 0;
        QVERIFY(manual->start(QRect(0, 0, 64, 48), dir.filePath(QStringLiteral("manual.mp4")), &error, 1.0));
        QVERIFY(tovi::test::waitFor([] { return threadsNamed("microphone") == 1; }));

        ContinuosRecorder* continuous = Globals::instance().continuousRecorder();
        std::atomic<bool> continuousGone{false};
        connect(continuous, &QObject::destroyed, continuous, [&continuousGone] { continuousGone = true; },
                Qt::DirectConnection);
        QVERIFY(continuous->start(dir.filePath(QStringLiteral("continuous.mp4")), &error, QRect(0, 0, 64, 48), 1.0));
        QVERIFY(tovi::test::waitFor([] { return threadsNamed("ContinuosRecor") >= 2; }));

        Globals::instance().shutdown();
        QVERIFY(continuousGone.load());
        QCOMPARE(threadsNamed("microphone"), 0);
        QCOMPARE(threadsNamed("NativeScreenRe"), 0);
        // The recorder's own thread ends right after its destructor, unwaited.
        QVERIFY(tovi::test::waitFor([] { return threadsNamed("ContinuosRecor") == 0; }));
    }
};

TOVI_TEST_MAIN(TestMediaTeardown)
#include "tst_mediateardown.moc"
