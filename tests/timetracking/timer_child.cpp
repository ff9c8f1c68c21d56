// A program that plays the signed-in work timer for tst_sessionend: it tracks one task with the
// real one-second tick until it is killed, terminated, or its display goes away; "resume" only
// builds the work timer again and sends what earlier runs left.
//
// Usage: timer_child track|hook|resume API_URL CA_FILE EMAIL
//   track   start tracking and print "TICK <seconds since the epoch>" after every tick; a line
//           "QUIT" on standard input quits the application, as the session manager's quit does
//   hook    the same with the global input hook running on $DISPLAY ("HOOK <status>" once it
//           listens or fails)
//   resume  print "CLOSED <n>" (intervals earlier runs left open) and end once the queue is empty
// Every mode prints "EXIT <code>" when it leaves its event loop.

#include "MemoryKeychain.h"
#include "TimerChildSetup.h"
#include "core/AccessToken.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/Task.h"
#include "timetracking/TimeManager.h"
#include "timetracking/UiohookWorker.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Kestrile"));
    app.setApplicationName(QStringLiteral("Tovi"));
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: timer_child track|hook|resume API_URL CA_FILE EMAIL\n");
        return 2;
    }
    const QString mode = args.at(1);
    MemoryKeychain keychain;
    if (!signInTimerChild(keychain, args.at(2), args.at(3), args.at(4), "timer_child"))
        return 3;

    Task task(11, -1, QStringLiteral("session end"), nullptr); // a project of the demo user
    int code = 0;
    {
        TimeManager manager;
        if (mode == QLatin1String("resume")) {
            say(QStringLiteral("CLOSED %1").arg(manager.intervalsClosedOnStart()));
            QObject::connect(manager.actionQueue(), &ActionQueue::queueEmpty, &app, [&] { app.quit(); });
        } else {
            manager.setCurrentTask(&task);
            QObject::connect(&manager, &TimeManager::timerUpdated, &app, [&manager](int seconds) {
                say(QStringLiteral("TICK %1").arg(manager.startTime().addSecs(seconds).toSecsSinceEpoch()));
            });
            if (mode == QLatin1String("hook")) {
                KeyMouseEventsTracker* tracker = KeyMouseEventsTracker::instance();
                QObject::connect(UiohookWorker::instance(), &UiohookWorker::started, &app,
                                 [] { say(QStringLiteral("HOOK 0")); });
                QObject::connect(tracker, &KeyMouseEventsTracker::startFailed, &app,
                                 [](int status) { say(QStringLiteral("HOOK %1").arg(status)); });
                tracker->startUiohookWorker();
            }
            if (!manager.startTimer())
                return 4;
        }
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
            char line[64] = {};
            const ssize_t length = ::read(STDIN_FILENO, line, sizeof line - 1);
            if (length <= 0)
                input.setEnabled(false);
            else if (std::strncmp(line, "QUIT", 4) == 0)
                QCoreApplication::quit();
        });
        code = app.exec();
        say(QStringLiteral("EXIT %1").arg(code));
    }
    CacheStorage::instance().close();
    Globals::instance().shutdown();
    AccessToken::setKeychain(nullptr);
    return code;
}
