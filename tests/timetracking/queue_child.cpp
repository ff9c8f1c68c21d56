// A program that plays the work timer for the action queue's process suites: "fill" writes a day
// of intervals into the action queue and sends them, "send" only sends what an earlier run left
// (after what the work timer does first when it is built: closeOpenIntervals). "track" tracks
// the intervals second by second as the work timer does, each row sent as it comes. Each mode
// ends (exit 0; 4 when the queue set something aside) when the queue runs empty. The kill suite
// kills it in between.
//
// With DISK_FAILS_AT, the disk fails from that interval on ("track": from that tick on, ticks
// counted across the intervals from 0): the file TOVI_FAILWRITES_SWITCH names is made before the
// interval is written, so a program run with the failing-disk library (FailWrites) preloaded can
// no longer write its database. With NET_FAILS_AT ("track" only), requests go to a closed port
// from that tick on; the child then ends a moment after the last STOP, the queue still holding
// what the service did not get (-1: never). With KILL_AT ("track" only), the child kills itself
// with SIGKILL at that tick, before its checkpoint.
//
// Usage: queue_child fill|send|track API_URL CA_FILE INTERVALS [DISK_FAILS_AT [NET_FAILS_AT [KILL_AT]]]

#include "LocalService.h"
#include "MemoryKeychain.h"
#include "api/BaseAPI.h"
#include "core/AccessToken.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/Timer.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/Screenshot.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

QDateTime at(int interval, int minute)
{
    return QDateTime(QDate(2026, 1, 5), QTime(interval, minute), Qt::UTC);
}

QByteArray tinyJpeg()
{
    QImage image(16, 9, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

void failDisk()
{
    QFile toggle(QString::fromLocal8Bit(qgetenv("TOVI_FAILWRITES_SWITCH")));
    if (toggle.fileName().isEmpty() || !toggle.open(QIODevice::WriteOnly))
        std::fprintf(stderr, "queue_child: cannot make the disk fail\n");
}

// Interval k runs from k:00 to k:05 with activity at k:01..k:03 and a screenshot at k:04.
void fill(ActionQueue& queue, int intervals, int diskFailsAt)
{
    for (int k = 0; k < intervals; ++k) {
        if (k == diskFailsAt)
            failDisk();
        Timer timer;
        timer.setIdProject(11); // a project of the demo user
        timer.setNote(QStringLiteral("interval %1").arg(k));
        timer.setDtaStart(at(k, 0));
        queue.queueStart(&timer);
        for (int minute = 1; minute <= 3; ++minute)
            queue.queueActivity(at(k, minute), 50, 50, k, minute, 0, 0, 0, 0);
        Screenshot screenshot(nullptr);
        screenshot.setDateTime(at(k, 4));
        screenshot.setScreenshot(tinyJpeg());
        queue.queueScreenshot(screenshot);
        timer.setDtaEnd(at(k, 5));
        queue.queueStop(&timer);
    }
}

// Seconds of a "track" interval: k:00:00 to k:05:10.
constexpr int kTrackedSeconds = 310;

// Lets the queue send what it holds, as the work timer's event loop would between ticks.
void settle(ActionQueue& queue)
{
    QElapsedTimer waited;
    waited.start();
    while (queue.waitingCount() > 0 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Interval k runs from k:00:00 to k:05:10, its last tick written down every second, with an
// activity record each minute.
void track(ActionQueue& queue, int intervals, int diskFailsAt, int netFailsAt, int killAt)
{
    int tick = 0;
    bool netDown = false;
    const auto moment = [](int k, int second) { return at(k, 0).addSecs(second); };
    const auto next = [&] {
        if (tick == diskFailsAt)
            failDisk();
        if (tick == killAt)
            std::raise(SIGKILL);
        if (tick == netFailsAt) {
            setApiUrl(QStringLiteral("https://127.0.0.1:1/v2"));
            netDown = true;
        }
        ++tick;
    };
    for (int k = 0; k < intervals; ++k) {
        Timer timer;
        timer.setIdProject(11);
        timer.setNote(QStringLiteral("interval %1").arg(k));
        timer.setDtaStart(moment(k, 0));
        next();
        queue.queueStart(&timer);
        if (!netDown)
            settle(queue);
        for (int second = 1; second < kTrackedSeconds; ++second) {
            next();
            queue.checkpoint(moment(k, second));
            if (second % 60 == 0) {
                queue.queueActivity(moment(k, second), 50, 50, k, second / 60, 0, 0, 0, 0);
                if (!netDown)
                    settle(queue);
            }
        }
        timer.setDtaEnd(moment(k, kTrackedSeconds));
        queue.queueStop(&timer);
        if (!netDown)
            settle(queue);
    }
    if (netDown) {
        // The queue tries the closed port a few times; what it holds stays for the next run.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Kestrile"));
    app.setApplicationName(QStringLiteral("Tovi"));
    const QStringList args = app.arguments();
    if (args.size() < 5 || args.size() > 8) {
        std::fprintf(stderr, "usage: queue_child fill|send|track API_URL CA_FILE INTERVALS [DISK_FAILS_AT [NET_FAILS_AT [KILL_AT]]]\n");
        return 2;
    }
    const int diskFailsAt = args.size() >= 6 ? args.at(5).toInt() : -1;
    const int netFailsAt = args.size() >= 7 ? args.at(6).toInt() : -1;
    const int killAt = args.size() >= 8 ? args.at(7).toInt() : -1;
    MemoryKeychain keychain;
    AccessToken::setKeychain(&keychain);
    LocalService::trustCa(args.at(3));
    setApiUrl(args.at(2));
    BaseAPI::setDefaultTimeoutMs(5000);
    ActionQueue::setDefaultRetryDelayMs(100);
    Options* options = Globals::instance().options();
    options->token()->setValue(LocalService::demoToken());
    options->user()->setEmail(QStringLiteral("kill@tovi.test"));
    CacheStorage::instance().init();
    if (!CacheStorage::instance().database.isOpen()) {
        std::fprintf(stderr, "queue_child: the cache database did not open\n");
        return 3;
    }

    int code = 0;
    {
        ActionQueue queue;
        QObject::connect(&queue, &ActionQueue::queueEmpty, &app, [&] { app.quit(); });
        QObject::connect(&queue, &ActionQueue::actionSetAside, &app, [&] { code = 4; });
        if (args.at(1) == QLatin1String("fill"))
            fill(queue, args.at(4).toInt(), diskFailsAt);
        if (args.at(1) == QLatin1String("send"))
            queue.closeOpenIntervals();
        queue.checkNextActionInQueue();
        if (args.at(1) == QLatin1String("track")) {
            track(queue, args.at(4).toInt(), diskFailsAt, netFailsAt, killAt);
            // What is left goes, and an empty queue says so, from the event loop.
            queue.checkNextActionInQueue();
        }
        // With the network down, "track" has ended by itself.
        if (!(args.at(1) == QLatin1String("track") && netFailsAt >= 0))
            app.exec();
    }
    CacheStorage::instance().close();
    Globals::instance().shutdown();
    AccessToken::setKeychain(nullptr);
    return code;
}
