// A program that plays the signed-in work timer with the totals the window's title shows, wired
// as the main form wires them, for tst_totalskill: each run is one run of the program, ended by
// the test (a quit, or a SIGKILL) or by itself.
//
// Usage: totals_child track|deliver|read|settle API_URL CA_FILE EMAIL
//   track    start tracking and print "TICK <seconds tracked>" after every tick; a line "QUIT" on
//            standard input stops the interval and quits, as the user's quit does
//   deliver  print "DELIVERED" once the service took an interval's STOP, then wait to be killed
//   read     ask the service for its totals at once and print "TOTAL <today> <month>" (what the
//            title shows) and "SERVICE <today> <month>" (the service's part of it), then end
//   settle   the same once the queue has sent all it holds
// Every mode prints "EXIT <code>" when it leaves its event loop.

#include "MemoryKeychain.h"
#include "TimerChildSetup.h"
#include "api/BaseAPI.h"
#include "api/TimersAggregateAPI.h"
#include "core/AccessToken.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/Task.h"
#include "timetracking/TimeManager.h"
#include "timetracking/TimeSpent.h"

#include <QApplication>
#include <QSocketNotifier>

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

// What MainForm connects between the work timer and the totals.
void wire(TimeManager* timer, TimeSpent* spent)
{
    QObject::connect(timer, &TimeManager::timerStarted, spent, &TimeSpent::onTimerStarted);
    QObject::connect(timer, &TimeManager::startTimeUpdated, spent, &TimeSpent::onStartTimeUpdated);
    QObject::connect(timer, &TimeManager::timerStopped, spent, &TimeSpent::onTimerStopped);
    QObject::connect(timer, &TimeManager::timerUpdated, spent, &TimeSpent::updateElapsedTime);
    QObject::connect(timer, &TimeManager::intervalDelivered, spent, &TimeSpent::onIntervalDelivered);
    QObject::connect(timer, &TimeManager::intervalLost, spent, &TimeSpent::onIntervalLost);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Kestrile"));
    app.setApplicationName(QStringLiteral("Tovi"));
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: totals_child track|deliver|read|settle API_URL CA_FILE EMAIL\n");
        return 2;
    }
    const QString mode = args.at(1);
    MemoryKeychain keychain;
    if (!signInTimerChild(keychain, args.at(2), args.at(3), args.at(4), "totals_child"))
        return 3;
    // The demo user of the local service.
    Globals::instance().options()->user()->setId(1);

    Task task(11, -1, QStringLiteral("totals"), nullptr); // a project of the demo user's company
    int code = 0;
    {
        // Built and ended in the main form's order: the timer first, the totals after it, and
        // the totals go first.
        auto timer = std::make_unique<TimeManager>();
        auto spent = std::make_unique<TimeSpent>();
        wire(timer.get(), spent.get());
        bool asked = false;
        const auto readTotals = [&] {
            if (asked)
                return;
            asked = true;
            QObject::connect(spent->aggregateApi(), &BaseAPI::finished, &app, [&] {
                say(QStringLiteral("TOTAL %1 %2").arg(spent->spentToday()).arg(spent->spentThisMonth()));
                TimersAggregateAPI* aggregate = spent->aggregateApi();
                say(QStringLiteral("SERVICE %1 %2")
                        .arg(aggregate->spentSeconds(spent->startOfToday()))
                        .arg(aggregate->spentSeconds(spent->startOfMonth())));
                app.quit();
            });
            QObject::connect(spent->aggregateApi(), &BaseAPI::error, &app, [&] { app.exit(5); });
            spent->loadSpentTime();
        };
        if (mode == QLatin1String("track")) {
            timer->setCurrentTask(&task);
            QObject::connect(timer.get(), &TimeManager::timerUpdated, &app,
                             [](int seconds) { say(QStringLiteral("TICK %1").arg(seconds)); });
            if (!timer->startTimer())
                return 4;
        } else if (mode == QLatin1String("deliver")) {
            QObject::connect(timer.get(), &TimeManager::intervalDelivered, &app, [] { say(QStringLiteral("DELIVERED")); });
        } else if (mode == QLatin1String("read")) {
            readTotals();
        } else {
            // Sent already, or once the queue is empty.
            if (!timer->actionQueue()->isBusy() && timer->actionQueue()->table()->count() == 0)
                readTotals();
            else
                QObject::connect(timer->actionQueue(), &ActionQueue::queueEmpty, &app, readTotals);
        }
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&input, &timer] {
            char line[64] = {};
            const ssize_t length = ::read(STDIN_FILENO, line, sizeof line - 1);
            if (length <= 0) {
                input.setEnabled(false);
            } else if (std::strncmp(line, "QUIT", 4) == 0) {
                timer->stopTimer();
                QCoreApplication::quit();
            }
        });
        code = app.exec();
        say(QStringLiteral("EXIT %1").arg(code));
        spent.reset();
        timer.reset();
    }
    CacheStorage::instance().close();
    Globals::instance().shutdown();
    AccessToken::setKeychain(nullptr);
    return code;
}
