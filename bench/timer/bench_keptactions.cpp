// What the action queue writes to the runtime folder while the data folder fails and the network
// is down: an interval's last tick every second, an activity record each minute and a screenshot
// of about 111 KB each minute, for ten minutes of simulated time (the ticks are called, not
// waited for). Prints the bytes that reached the runtime folder each minute, counted below the
// program by the failing disk (tests/support/failwrites, loaded into this benchmark), and how
// often the kept rows file was put in place whole. Then the network comes back and the backlog
// goes to the local service: the bytes written while it leaves.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_keptactions [minutes]

#include "FailingDiskPreload.h"
#include "LocalService.h"
#include "SignedInService.h"
#include "TestSupport.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/Timer.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/KeptActionsFile.h"
#include "timetracking/Screenshot.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/stat.h>

namespace {

const bool kPreloaded = tovi::test::startAgainWithFailingDisk(TOVI_FAILWRITES, "bench_keptactions");

constexpr int kProject = 11; // a project of the demo user
constexpr int kShotBytes = 111 * 1000;

QDateTime at(int second)
{
    return QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).addSecs(second);
}

// The kept rows file's inode: a new one each time the file is put in place whole.
ino_t inodeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

double megabytes(long long bytes)
{
    return bytes / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const int minutes = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    if (!kPreloaded)
        return 1;

    QTemporaryDir world;
    const QString root = QFileInfo(world.path()).canonicalFilePath();
    for (const char* name : {"XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = root + '/' + QString::fromLatin1(name);
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, folder.toUtf8());
    }
    const QString runtime = root + QStringLiteral("/XDG_RUNTIME_DIR");
    const QString diskSwitch = root + QStringLiteral("/disk-fails");
    tovi::test::setFailingDisk("TOVI_FAILWRITES_PREFIX", QFile::encodeName(root + "/XDG_DATA_HOME/"));
    tovi::test::setFailingDisk("TOVI_FAILWRITES_SWITCH", QFile::encodeName(diskSwitch));
    tovi::test::setFailingDisk("TOVI_FAILWRITES_COUNT", QFile::encodeName(runtime + '/'));

    LocalService service;
    SignedInService signedIn(service);
    if (!signedIn.start(5000) || !signedIn.reset()) {
        const QString why = signedIn.errorString().isEmpty() ? service.errorString() : signedIn.errorString();
        std::fprintf(stderr, "service: %s\n", qPrintable(why));
        return 1;
    }
    Globals::instance().options()->user()->setEmail(QStringLiteral("bench@tovi.test"));
    ActionQueue::setDefaultRetryDelayMs(1000);
    CacheStorage::instance().init();
    // The queue's tables are there before the disk fails: the table can be read, not written.
    ActionsTable().createTables();
    // The log would say the same refusal every second.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    QByteArray picture(kShotBytes, Qt::Uninitialized);
    QRandomGenerator random(77);
    for (char& byte : picture)
        byte = char(random.bounded(256));

    tovi::test::writeFile(diskSwitch, "on");
    {
        ActionQueue queue;
        queue.closeOpenIntervals();
        const QString rowsFile = KeptActionsFile(queue.table()->databaseName()).path();
        setApiUrl(QStringLiteral("https://127.0.0.1:1/v2"));
        Timer timer;
        timer.setIdProject(kProject);
        timer.setDtaStart(at(0));
        const long long start = tovi::test::countedWrites();
        long long mark = start;
        int wholeWrites = 0;
        ino_t inode = 0;
        const auto noteInode = [&] {
            const ino_t now = inodeOf(rowsFile);
            wholeWrites += now != 0 && now != inode;
            inode = now;
        };
        queue.queueStart(&timer);
        noteInode();
        std::printf("minute  MB written  MB held in memory\n");
        long long heldBytes = 0;
        for (int second = 1; second <= minutes * 60; ++second) {
            queue.checkpoint(at(second));
            if (second % 60 == 30) {
                Screenshot screenshot;
                screenshot.setDateTime(at(second));
                screenshot.setScreenshot(picture);
                queue.queueScreenshot(screenshot);
                heldBytes += kShotBytes;
                noteInode();
            }
            if (second % 60 == 0) {
                queue.queueActivity(at(second), 50, 50, 10, 2, 30, 0, 4, 1);
                noteInode();
                const long long now = tovi::test::countedWrites();
                std::printf("%6d  %10.3f  %17.3f\n", second / 60, megabytes(now - mark), megabytes(heldBytes));
                mark = now;
            }
            QCoreApplication::processEvents();
        }
        const long long total = tovi::test::countedWrites() - start;
        std::printf("runtime folder: %.3f MB written in %d minutes (%d actions held, %.3f MB of screenshots); "
                    "rows file put in place whole %d times, %.3f MB on disk now\n",
                    megabytes(total), minutes, queue.unwrittenCount(), megabytes(heldBytes), wholeWrites,
                    megabytes(QFileInfo(rowsFile).size()));

        setApiUrl(service.apiUrl());
        queue.checkNextActionInQueue();
        const long long beforeDrain = tovi::test::countedWrites();
        tovi::test::waitFor([&] { return queue.unwrittenCount() == 0; }, 120000);
        std::printf("network back: %.3f MB written to the runtime folder while the backlog went out (%d left)\n",
                    megabytes(tovi::test::countedWrites() - beforeDrain), queue.unwrittenCount());
        timer.setDtaEnd(at(minutes * 60 + 1));
        queue.queueStop(&timer);
        tovi::test::waitFor([&] { return queue.unwrittenCount() == 0; }, 30000);
    }
    QFile::remove(diskSwitch);
    CacheStorage::instance().close();
    signedIn.stop();
    return 0;
}
