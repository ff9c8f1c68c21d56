// How long the GUI thread stops answering while the shell moves big files:
//  1. saving a 256 MiB replay: the continuous recording's move (rename, else copy, on a worker)
//     against QFile::copy on the GUI thread (the anchor), within one file system and, when
//     /dev/shm is another one, across file systems;
//  2. sending 4 x 5 MiB of logs: the settings page's send (the archive packed on a worker)
//     against packing them on the GUI thread (the anchor).
// The stall is the longest gap between the ticks of a 1 ms timer while the work runs.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_gui_stall

#include "TestSupport.h"

#include "api/NetworkManagerInstance.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/User.h"
#include "shell/ContinuousRecordingControl.h"
#include "shell/LogArchive.h"
#include "shell/SettingsForm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QNetworkAccessManager>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Runs `start`, then the event loop until `done` holds; the longest gap between 1 ms ticks and
// the whole time, in ms.
QPair<double, double> stall(const std::function<void()>& start, const std::function<bool()>& done)
{
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    ticker.start();
    clock.start();
    QCoreApplication::processEvents();
    last = clock.nsecsElapsed();
    start();
    longest = qMax(longest, clock.nsecsElapsed() - last);
    last = clock.nsecsElapsed();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 end = clock.nsecsElapsed();
    longest = qMax(longest, end - last);
    return {longest / 1e6, end / 1e6};
}

bool writeNoise(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < bytes; written += block.size()) {
        auto* words = reinterpret_cast<quint32*>(block.data());
        QRandomGenerator::global()->fillRange(words, block.size() / 4);
        file.write(block);
    }
    return true;
}

void replay(const QString& label, const QString& sourceFolder, const QString& targetFolder)
{
    constexpr qint64 kReplay = 256LL * 1024 * 1024;
    const QString source = sourceFolder + "/replay.mp4";
    if (!writeNoise(source, kReplay)) {
        std::printf("  %s: can't write %s\n", qPrintable(label), qPrintable(source));
        return;
    }
    bool finished = false;
    const auto ours = stall(
        [&] {
            ContinuousRecordingControl::moveInBackground(qApp, source, targetFolder + "/saved.mp4",
                                                         sourceFolder + "/kept.mp4",
                                                         [&](bool, const QString&, const QString&) { finished = true; });
        },
        [&] { return finished; });
    QFile::remove(targetFolder + "/saved.mp4");
    writeNoise(source, kReplay);
    const auto anchor = stall([&] { QFile::copy(source, targetFolder + "/copied.mp4"); }, [] { return true; });
    QFile::remove(targetFolder + "/copied.mp4");
    QFile::remove(source);
    std::printf("  %s: moved off the GUI thread: GUI stall %.1f ms (goal <= 16), done in %.0f ms; "
                "QFile::copy on the GUI thread (anchor): stall %.1f ms; ratio %.3f\n",
                qPrintable(label), ours.first, ours.second, anchor.first, ours.first / anchor.first);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    tovi::test::ProgramLook look;

    std::printf("saving a 256 MiB replay\n");
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data + "/a");
    QDir().mkpath(data + "/b");
    replay(QStringLiteral("same file system (rename)"), data + "/a", data + "/b");
    QTemporaryDir shm(QStringLiteral("/dev/shm/tovi-bench-XXXXXX"));
    if (shm.isValid() && QStorageInfo(shm.path()).device() != QStorageInfo(data).device())
        replay(QStringLiteral("another file system (copy)"), data + "/a", shm.path());
    else
        std::printf("  another file system: /dev/shm is not one here\n");

    std::printf("sending 4 x 5 MiB of logs\n");
    for (const QString& name : {QStringLiteral("logs.txt"), QStringLiteral("logs.1.txt"), QStringLiteral("logs.2.txt"),
                                QStringLiteral("logs.3.txt")}) {
        QFile file(data + "/" + name);
        file.open(QIODevice::WriteOnly);
        // Log-like text: repetitive lines with changing numbers, as a log compresses.
        QByteArray text;
        for (int i = 0; text.size() < 5 * 1024 * 1024; ++i)
            text += "[2026-01-05 09:00:00.123] [log] [info] TimeManager tick " + QByteArray::number(i * 7919 % 100003)
                    + " activity keys " + QByteArray::number(i % 97) + " mouse " + QByteArray::number(i % 53) + "\n";
        file.write(text.left(5 * 1024 * 1024));
    }
    Globals::instance().options()->user()->setEmail(QStringLiteral("bench@tovi.test"));
    // Nothing answers there: the upload fails at once, after the archive is ready.
    setApiUrl(QStringLiteral("https://127.0.0.1:9/v2"));
    // A signed-in program has its network manager (and TLS) loaded already.
    if (!NetworkManagerInstance::instance())
        NetworkManagerInstance::renew();
    NetworkManagerInstance::instance()->connectToHostEncrypted(QStringLiteral("127.0.0.1"), 9);
    QTest::qWait(200);
    SettingsForm form;
    const auto ours = stall([&] { form.sendLogs(); }, [&] { return !form.lastArchive().isEmpty(); });
    QByteArray packed;
    const auto anchor = stall([&] { packed = LogArchive::build(data, QString(), false); }, [] { return true; });
    std::printf("  packed on a worker: GUI stall %.1f ms (goal <= 16), archive ready in %.0f ms (%.1f MiB); "
                "packed on the GUI thread (anchor, zlib default level): stall %.1f ms; ratio %.3f\n",
                ours.first, ours.second, form.lastArchive().size() / 1048576.0, anchor.first, ours.first / anchor.first);
    Globals::instance().shutdown();
    return 0;
}
