// Screen recording on a 1920 x 1080 display, side by side with ffmpeg's own x11grab + libx264
// with the same encoder options and thread count. Prints figures; fails on nothing.
//
//   cpu       CPU cores per recorded second at 30 and 60 fps, static and moving desktop (ffplay
//             of testsrc2), ours and ffmpeg run alternately, and the ratio
//   drops     frames kept / dropped in a long recording at 30 and 60 fps (moving desktop), beside
//             ffmpeg's own recording of the same, on all cores and on two (taskset)
//   mic       CPU of the microphone thread while a recording with sound runs
//   replay    the continuous recorder on a moving and on a noise screen: replay buffer peak,
//             process RSS, saved span against the buffer's span and how long the save blocks
//   stalls    the GUI thread's longest stall while a trim starts and runs, and while a replay
//             buffer of 256 MiB is saved, beside the old ways of doing both on the GUI thread
//
// Usage (on a display of its own):
//   scripts/run-test.sh x11 build/bench/bench_recording [cpu|drops|mic|replay|stalls] [seconds] [rounds]
// (mic needs the PulseAudio test server: . scripts/pulse.sh; start_test_pulse)
#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "recording/ContinuosRecorder.h"
#include "recording/NativeScreenRecorder.h"
#include "recording/FfmpegTool.h"
#include "recording/ScreenshotEncoder.h"
#include "recording/Transcoder.h"
#include "shell/WaitSaved.h"

#include "DispatchTimer.h"
#include "ExposeTimer.h"
#include "RecordingTestSupport.h"
#include "StallMeter.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
}

double selfCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qint64 statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// A full-screen ffplay of a lavfi source: the moving or the noise desktop.
class Scene
{
public:
    explicit Scene(const QString& source)
    {
        if (source.isEmpty())
            return;
        // SDL's accelerated renderers go through llvmpipe here, which can stall the X server.
        // Its window surface does too unless told not to: four llvmpipe threads then took about
        // 0.8 of a core beside both recorders (0.15 without).
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SDL_RENDER_DRIVER"), QStringLiteral("software"));
        if (!environment.contains(QStringLiteral("SDL_FRAMEBUFFER_ACCELERATION")))
            environment.insert(QStringLiteral("SDL_FRAMEBUFFER_ACCELERATION"), QStringLiteral("0"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("ffplay"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-an"),
                                                    QStringLiteral("-noborder"), QStringLiteral("-left"), QStringLiteral("0"),
                                                    QStringLiteral("-top"), QStringLiteral("0"), QStringLiteral("-x"),
                                                    QStringLiteral("1920"), QStringLiteral("-y"), QStringLiteral("1080"),
                                                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source});
        m_process.waitForStarted();
        settle(3000);
    }
    ~Scene()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

const QString kMoving = QStringLiteral("testsrc2=size=1920x1080:rate=30");
const QString kNoise = QStringLiteral("color=c=gray:size=1920x1080:rate=30,noise=alls=100:allf=t+u");

// CPU seconds of this process's live threads, summed by thread name.
QMap<QString, double> threadCpuByName()
{
    QMap<QString, double> seconds;
    const long ticks = sysconf(_SC_CLK_TCK);
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        seconds[QString::fromUtf8(comm.readAll().trimmed())] +=
            (fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(ticks);
    }
    return seconds;
}

struct Figures
{
    double cores = 0;
    qint64 kept = 0;
    qint64 dropped = 0;
    qint64 late = 0;
    qint64 tooClose = 0;
    int cheapSpells = 0;
    int lighterSpells = 0;
    // Cores by thread name while recording (x264's workers carry the name of the thread that
    // started the encoder).
    QString threads;
};

Figures recordOurs(int fps, int seconds, const QString& path)
{
    Globals::instance().settings()->setVideorecMaxFPS(fps);
    CaptureFrame overlay;
    NativeScreenRecorder recorder(&overlay);
    const QRect desk = ScreenUtils::virtualDesktopRect();
    int error = 0;
    Figures figures;
    if (!recorder.start(QRect(QPoint(0, 0), desk.size()), path, &error, 1.0)) {
        std::printf("  our recorder did not start: %d\n", error);
        return figures;
    }
    bool done = false;
    QObject::connect(&recorder, &NativeScreenRecorder::recordingFinished, [&] { done = true; });
    QObject::connect(&recorder, &NativeScreenRecorder::recordingFailed, [&] { done = true; });
    const double before = selfCpuSeconds();
    const QMap<QString, double> threadsBefore = threadCpuByName();
    emit overlay.framePainted(QRect(QPoint(0, 0), desk.size()));
    settle(seconds * 1000);
    const QMap<QString, double> threadsAfter = threadCpuByName();
    recorder.stop();
    QElapsedTimer wait;
    wait.start();
    while (!done && wait.elapsed() < 30000)
        settle(20);
    figures.cores = (selfCpuSeconds() - before) / seconds;
    figures.kept = recorder.keptFrames();
    figures.dropped = recorder.droppedAtCapture();
    figures.late = recorder.lateFrames();
    figures.tooClose = recorder.tooCloseFrames();
    figures.cheapSpells = recorder.encoder()->cheapSpells();
    figures.lighterSpells = recorder.encoder()->lighterSpells();
    QList<QPair<double, QString>> byThread;
    for (auto it = threadsAfter.begin(); it != threadsAfter.end(); ++it) {
        const double cores = (it.value() - threadsBefore.value(it.key())) / seconds;
        if (cores >= 0.005)
            byThread.append(qMakePair(cores, it.key()));
    }
    std::sort(byThread.begin(), byThread.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList parts;
    for (const auto& part : byThread)
        parts << QStringLiteral("%1 %2").arg(part.second).arg(part.first, 0, 'f', 2);
    figures.threads = parts.join(QStringLiteral(", "));
    return figures;
}

Figures recordFfmpeg(int fps, int seconds, const QString& path)
{
    const QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    const QString rate = QString::number(fps);
    QProcess ffmpeg;
    const double before = childrenCpuSeconds();
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-stats"), QStringLiteral("-y"),
                  QStringLiteral("-f"),
                  QStringLiteral("x11grab"), QStringLiteral("-draw_mouse"), QStringLiteral("0"),
                  QStringLiteral("-framerate"), rate, QStringLiteral("-video_size"), QStringLiteral("1920x1080"),
                  QStringLiteral("-i"), display + QStringLiteral("+0,0"), QStringLiteral("-t"), QString::number(seconds),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("superfast"),
                  QStringLiteral("-tune"), QStringLiteral("zerolatency"), QStringLiteral("-profile:v"), QStringLiteral("main"),
                  QStringLiteral("-b_strategy"), QStringLiteral("1"), QStringLiteral("-direct-pred"), QStringLiteral("1"),
                  QStringLiteral("-rc-lookahead"), QStringLiteral("40"), QStringLiteral("-g"), rate,
                  QStringLiteral("-keyint_min"), rate, QStringLiteral("-bf"), QStringLiteral("3"), QStringLiteral("-refs"),
                  QStringLiteral("3"), QStringLiteral("-me_range"), QStringLiteral("16"), QStringLiteral("-trellis"),
                  QStringLiteral("1"), QStringLiteral("-threads"), QStringLiteral("0"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), path});
    ffmpeg.waitForFinished(seconds * 1000 + 60000);
    Figures figures;
    figures.cores = (childrenCpuSeconds() - before) / seconds;
    // Its output has a constant rate: a frame it could not grab in time is a duplicate of the
    // one before ("dup"), a grab it had no room for is dropped ("drop").
    const QString stats = QString::fromUtf8(ffmpeg.readAllStandardError());
    const QRegularExpression dup(QStringLiteral("dup=\\s*(\\d+)")), drop(QStringLiteral("drop=\\s*(\\d+)"));
    for (auto it = dup.globalMatch(stats); it.hasNext();)
        figures.dropped = it.next().captured(1).toLongLong();
    for (auto it = drop.globalMatch(stats); it.hasNext();)
        figures.late = it.next().captured(1).toLongLong();
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
                                            QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                            QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_packets"),
                                            QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    probe.waitForFinished();
    figures.kept = probe.readAllStandardOutput().trimmed().toLongLong();
    return figures;
}

void benchCpu(int seconds, int rounds)
{
    QTemporaryDir dir;
    std::printf("CPU cores per recorded second (%d s runs, %d rounds, alternating; ffmpeg: x11grab + libx264,"
                " same options, -threads 0)\n", seconds, rounds);
    for (const QString& scene : {QString(), kMoving}) {
        Scene running(scene);
        for (int fps : {30, 60}) {
            double ours = 0;
            double theirs = 0;
            qint64 keptOurs = 0;
            qint64 keptTheirs = 0;
            qint64 dropped = 0;
            for (int round = 0; round < rounds; ++round) {
                const Figures a = recordOurs(fps, seconds, dir.filePath(QStringLiteral("ours.mp4")));
                const Figures b = recordFfmpeg(fps, seconds, dir.filePath(QStringLiteral("ffmpeg.mp4")));
                ours += a.cores;
                theirs += b.cores;
                keptOurs += a.kept;
                keptTheirs += b.kept;
                dropped += a.dropped + a.late;
            }
            ours /= rounds;
            theirs /= rounds;
            std::printf("  %-7s %2d fps: ours %.2f cores (%lld frames kept, %lld dropped), ffmpeg %.2f cores"
                        " (%lld frames), ratio %.2f\n",
                        scene.isEmpty() ? "static" : "moving", fps, ours, (long long)keptOurs / rounds,
                        (long long)dropped / rounds, theirs, (long long)keptTheirs / rounds,
                        theirs > 0 ? ours / theirs : 0.0);
            std::fflush(stdout);
        }
    }
}

// The first two cores this process may run on ("0,1" when it may run on fewer): the two-core run
// stays inside the cores the benchmark was given.
QString firstTwoCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QStringList cores;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < 2; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cores << QString::number(cpu);
    return cores.size() == 2 ? cores.join(QLatin1Char(',')) : QStringLiteral("0,1");
}

void benchDrops(int seconds, const char* self, bool child)
{
    QTemporaryDir dir;
    Scene running(kMoving);
    std::printf("%sFrames in %d s on a moving 1920 x 1080 desktop (goal: 0 dropped, CPU ratio to ffmpeg <= 1.0)\n",
                child ? qPrintable(QStringLiteral("  [2 cores, taskset -c %1] ").arg(firstTwoCores())) : "", seconds);
    for (int fps : {30, 60}) {
        const Figures ours = recordOurs(fps, seconds, dir.filePath(QStringLiteral("drops.mp4")));
        const Figures theirs = recordFfmpeg(fps, seconds, dir.filePath(QStringLiteral("ffmpeg.mp4")));
        const qint64 dropped = ours.dropped + ours.late;
        const double ratio = theirs.cores > 0 ? ours.cores / theirs.cores : 0.0;
        std::printf("  %d fps: %lld kept of %d due, %lld dropped at capture, %lld late, %lld too close, effort given"
                    " up %d times (conversion) and %d times (x264) (%.2f cores);"
                    " ffmpeg x11grab %lld frames of which %lld duplicated, %lld dropped (%.2f cores); CPU ratio %.2f"
                    " -> drops %s, CPU %s\n",
                    fps, (long long)ours.kept, fps * seconds, (long long)ours.dropped, (long long)ours.late,
                    (long long)ours.tooClose, ours.cheapSpells, ours.lighterSpells, ours.cores, (long long)theirs.kept, (long long)theirs.dropped,
                    (long long)theirs.late, theirs.cores, ratio, dropped == 0 ? "met" : "NOT met",
                    ratio <= 1.0 ? "met" : "NOT met");
        // A frame ffmpeg could not grab in time is a duplicate of the one before, which x264
        // encodes for next to nothing: per picture grabbed and encoded is the fairer figure when
        // ffmpeg falls behind.
        const qint64 theirPictures = theirs.kept - theirs.dropped;
        const double ourMs = ours.kept > 0 ? ours.cores * seconds * 1000 / ours.kept : 0.0;
        const double theirMs = theirPictures > 0 ? theirs.cores * seconds * 1000 / theirPictures : 0.0;
        std::printf("    CPU per picture grabbed and encoded: ours %.1f ms, ffmpeg %.1f ms (%lld pictures), ratio %.2f\n",
                    ourMs, theirMs, (long long)theirPictures, theirMs > 0 ? ourMs / theirMs : 0.0);
        std::printf("    our cores by thread: %s\n", qPrintable(ours.threads));
        std::fflush(stdout);
    }
    if (child)
        return;
    // The same on two cores, as a small machine has them.
    QProcess two;
    two.setProcessChannelMode(QProcess::ForwardedChannels);
    two.start(QStringLiteral("taskset"), {QStringLiteral("-c"), firstTwoCores(), QString::fromLocal8Bit(self),
                                          QStringLiteral("drops-2cores"), QString::number(seconds)});
    two.waitForFinished(seconds * 8000 + 120000);
}

// CPU seconds of this process's thread of that name.
double threadCpuSeconds(const QString& name)
{
    const long ticks = sysconf(_SC_CLK_TCK);
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name.toLatin1())
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(ticks);
    }
    return -1;
}

void benchMicrophone(int seconds)
{
    QTemporaryDir dir;
    Globals::instance().settings()->setUseAudioDevice(true);
    ScreenshotEncoder encoder;
    int error = 0;
    if (!encoder.start(QSize(160, 120), dir.filePath(QStringLiteral("mic.mp4")), 10, &error, false)) {
        std::printf("microphone: encoder did not start (%d)\n", error);
        return;
    }
    encoder.setStartTime(ScreenshotEncoder::monotonicMs());
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    settle(500);
    const double before = threadCpuSeconds(QStringLiteral("microphone"));
    QElapsedTimer clock;
    clock.start();
    qint64 at = 0;
    while (clock.elapsed() < seconds * 1000) {
        encoder.queueFrame(at, picture);
        at += 100;
        settle(100);
    }
    const double after = threadCpuSeconds(QStringLiteral("microphone"));
    encoder.stop();
    Globals::instance().settings()->setUseAudioDevice(false);
    if (before < 0 || after < 0) {
        std::printf("microphone: no microphone thread (no sound server?)\n");
        return;
    }
    std::printf("Microphone thread: %.2f %% of a core over %d s\n", (after - before) * 100.0 / (clock.elapsed() / 1000.0),
                seconds);
}

void benchReplay(int seconds)
{
    QTemporaryDir dir;
    Globals::instance().settings()->setVideorecMaxFPS(30);
    std::printf("Continuous recorder, 1920 x 1080 at 30 fps, byte cap %d MiB\n",
                Globals::instance().settings()->replayBufferMaxMB());
    for (const auto& scene : {qMakePair(QStringLiteral("moving"), kMoving), qMakePair(QStringLiteral("noise"), kNoise)}) {
        Scene running(scene.second);
        const qint64 rssBefore = statusKb("VmRSS:");
        auto* recorder = new ContinuosRecorder();
        std::atomic<bool> gone{false};
        QObject::connect(recorder, &QObject::destroyed, [&] { gone = true; });
        const QString path = dir.filePath(scene.first + QStringLiteral(".mp4"));
        int error = 0;
        if (!recorder->start(path, &error, QRect(), 1.0)) {
            std::printf("  %s: did not start (%d)\n", qPrintable(scene.first), error);
            continue;
        }
        qint64 rssPeak = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < seconds * 1000) {
            settle(1000);
            rssPeak = qMax(rssPeak, statusKb("VmRSS:"));
        }
        const qint64 peak = recorder->encoder()->replayBuffer().peakBytes();
        const qint64 bufferSpan = recorder->encoder()->replaySpanMs();
        const qint64 kept = recorder->keptFrames();
        const qint64 dropped = recorder->droppedAtCapture() + recorder->lateFrames();
        QElapsedTimer save;
        save.start();
        const bool saved = recorder->saveBuffer();
        const qint64 saveMs = save.elapsed();
        recorder->stop();
        while (!gone)
            settle(50);
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                QStringLiteral("stream=duration"), QStringLiteral("-of"),
                                                QStringLiteral("csv=p=0"), path});
        probe.waitForFinished();
        const double savedSpan = probe.readAllStandardOutput().trimmed().toDouble();
        std::printf("  %-6s %d s: buffer peak %.1f MB, process RSS peak %.0f MB (%.0f MB before), %lld frames kept,"
                    " %lld dropped\n", qPrintable(scene.first), seconds, peak / 1048576.0, rssPeak / 1024.0,
                    rssBefore / 1024.0, (long long)kept, (long long)dropped);
        std::printf("         save %s in %lld ms; saved span %.2f s, buffer span %.2f s (difference %.2f s)\n",
                    saved ? "written" : "FAILED", (long long)saveMs, savedSpan, bufferSpan / 1000.0,
                    savedSpan - bufferSpan / 1000.0);
        std::fflush(stdout);
        QFile::remove(path);
    }
}

// An encoder in continuous mode on a thread of its own, its buffer filled with 1080p noise up to
// about `bytes`.
struct FilledReplay
{
    QThread thread;
    ScreenshotEncoder* encoder = nullptr;

    bool fill(const QString& path, qint64 bytes)
    {
        encoder = new ScreenshotEncoder;
        encoder->setReplayByteCap(bytes + 64 * 1048576);
        int error = 0;
        if (!encoder->start(QSize(1920, 1080), path, 30, &error, true))
            return false;
        encoder->moveToThread(&thread);
        thread.start();
        encoder->setStartTime(ScreenshotEncoder::monotonicMs());
        const QImage noise = noisePicture(QSize(1920, 1080), 1);
        for (int i = 0; encoder->replayBuffer().bytes() < bytes && i < 2000; ++i) {
            // A different picture each time: shifted rows of one noise picture.
            const QImage frame = noise.copy(0, i % 64, 1920, 1080 - 64).scaled(1920, 1080);
            QMetaObject::invokeMethod(encoder, [this, i, frame] { encoder->queueFrame(qint64(i) * 33, frame); },
                                      Qt::BlockingQueuedConnection);
        }
        return true;
    }
    ~FilledReplay()
    {
        if (encoder)
            QMetaObject::invokeMethod(encoder, [this] { delete encoder; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

// The GUI thread's longest stall while a trim starts and runs, and while a replay buffer of up
// to 256 MiB is saved; beside each, the old way of doing it on the GUI thread.
void benchStalls()
{
    QTemporaryDir dir;
    StallMeter meter;
    // The anchor of every stall: an idle event loop's longest gap on this machine now.
    meter.start();
    settle(2000);
    std::printf("GUI-thread stalls (goal <= 16 ms each; an idle event loop's longest gap over 2 s: %.1f ms)\n",
                meter.longestMs());
    meter.stop();

    // A trim of a 1080p clip with the real tool.
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    QProcess make;
    make.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=3"),
                                          QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                          QStringLiteral("ultrafast"), clip});
    make.waitForFinished(60000);
    // A trim starts from the open video viewer, so the program has shown windows before: the
    // first translucent window of a process loads the display's GL libraries (hundreds of
    // milliseconds under Xvfb) and parses the panel's style once. That first panel is shown and
    // closed here, and its cost printed apart.
    {
        QElapsedTimer first;
        first.start();
        auto* panel = new WaitSaved(QStringLiteral("Saving file warm-up"), nullptr,
                                    Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        panel->show();
        const double shown = first.nsecsElapsed() / 1e6;
        settle(50);
        std::printf("  the process's first panel, made and shown: %.1f ms (once per process, not in the rounds)\n",
                    shown);
        panel->close();
        settle(20);
    }
    // Each trim panel's first expose: its first paint and flush.
    ExposeTimer panelExpose(QStringLiteral("WaitSavedClassWindow"));
    qApp->installEventFilter(&panelExpose);
    for (int round = 0; round < 3; ++round) {
        auto* dispatch = static_cast<DispatchTimer*>(qApp);
        panelExpose.reset();
        meter.start();
        dispatch->start(4);
        QElapsedTimer clock;
        clock.start();
        QPointer<Transcoder> trim = new Transcoder(clip, dir.filePath(QStringLiteral("trim%1.mp4").arg(round)), 500, 2500,
                                                   QPoint(400, 300));
        const double constructed = clock.nsecsElapsed() / 1e6;
        while (trim && clock.elapsed() < 60000)
            settle(5);
        const double stall = meter.longestMs();
        const std::vector<std::pair<qint64, qint64>> spans = meter.longStallSpans();
        meter.stop();
        dispatch->stop();
        // The old start: the same tool started and waited for on the GUI thread.
        meter.start();
        QProcess tool;
        QElapsedTimer started;
        started.start();
        tool.start(FfmpegTool::path(), {QStringLiteral("-version")});
        tool.waitForStarted(10000);
        const double waited = started.nsecsElapsed() / 1e6;
        tool.waitForFinished(10000);
        settle(20);
        meter.stop();
        std::printf("  trim start and run: longest stall %.1f ms (goal <= 16: %s; of it the call that starts the trim:"
                    " %.1f ms; the panel's first expose %.1f ms, CPU %.1f ms); anchor: start of the tool waited for"
                    " on the GUI thread %.1f ms\n", stall, stall <= 16 ? "met" : "NOT met", constructed,
                    panelExpose.ms, panelExpose.cpuMs, waited);
        dispatch->report("trim");
        dispatch->reportStalls(spans);
    }
    qApp->removeEventFilter(&panelExpose);

    // Saving a full replay buffer.
    for (int round = 0; round < 2; ++round) {
        FilledReplay ours;
        if (!ours.fill(dir.filePath(QStringLiteral("ours%1.mp4").arg(round)), 256LL * 1048576)) {
            std::printf("  replay: the encoder did not start\n");
            return;
        }
        const qint64 bytes = ours.encoder->replayBuffer().bytes();
        QSignalSpy finished(ours.encoder, &ScreenshotEncoder::finished);
        auto* dispatch = static_cast<DispatchTimer*>(qApp);
        meter.start();
        dispatch->start(4);
        QElapsedTimer clock;
        clock.start();
        const bool asked = ours.encoder->requestBufferedSave();
        ours.encoder->stop();
        while (finished.count() == 0 && clock.elapsed() < 120000)
            settle(5);
        const double stall = meter.longestMs();
        meter.stop();
        dispatch->stop();
        const double savedIn = clock.nsecsElapsed() / 1e6;

        FilledReplay old;
        old.fill(dir.filePath(QStringLiteral("old%1.mp4").arg(round)), 256LL * 1048576);
        meter.start();
        QElapsedTimer blocked;
        blocked.start();
        // The old save: written on the caller's (GUI) thread under the encoder's lock.
        const bool written = old.encoder->writeBufferedPackets();
        const double blockedMs = blocked.nsecsElapsed() / 1e6;
        settle(20);
        meter.stop();
        std::printf("  replay save of %.0f MiB: %s, longest stall %.1f ms (file done in %.0f ms); anchor: written on"
                    " the GUI thread, %s, blocked %.0f ms\n",
                    bytes / 1048576.0, asked ? "asked" : "REFUSED", stall, savedIn, written ? "written" : "FAILED",
                    blockedMs);
        dispatch->report("replay save");
    }
}

} // namespace

int main(int argc, char** argv)
{
    DispatchTimer app(argc, argv);
    tovi::test::prepareApplication();
    Settings* settings = Globals::instance().settings();
    settings->setScreenCaptureMethod(1);
    settings->setUseAudioDevice(false);
    settings->setEffectOnVideo(0);
    const QString part = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("cpu");
    const int seconds = argc > 2 ? atoi(argv[2]) : 0;
    const int rounds = argc > 3 ? atoi(argv[3]) : 2;
    if (part == QLatin1String("cpu"))
        benchCpu(seconds > 0 ? seconds : 10, qMax(1, rounds));
    else if (part == QLatin1String("drops") || part == QLatin1String("drops-2cores"))
        benchDrops(seconds > 0 ? seconds : 60, argv[0], part != QLatin1String("drops"));
    else if (part == QLatin1String("mic"))
        benchMicrophone(seconds > 0 ? seconds : 20);
    else if (part == QLatin1String("replay"))
        benchReplay(seconds > 0 ? seconds : 180);
    else if (part == QLatin1String("stalls"))
        benchStalls();
    Globals::instance().shutdown();
    return 0;
}
