// The action queue's throughput: 10,000 actions (one interval's START, activity records, its
// STOP) written into the table, then sent one at a time to the local service. Prints the cost of
// one insert and the actions sent per second.
//
// Run: bash scripts/run-test.sh x11 build-hD/bench/bench_action_queue [actions]

#include "LocalService.h"
#include "SignedInService.h"
#include "TestSupport.h"
#include "api/BaseAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/Timer.h"
#include "timetracking/ActionQueue.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const int actions = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;

    LocalService service;
    SignedInService signedIn(service);
    // No company chosen, as a fresh sign-in.
    if (!signedIn.start(BaseAPI::kDefaultTimeoutMs) || !signedIn.reset(QString())) {
        const QString why = signedIn.errorString().isEmpty() ? service.errorString() : signedIn.errorString();
        std::fprintf(stderr, "service: %s\n", qPrintable(why));
        return 1;
    }
    Options* options = Globals::instance().options();
    options->user()->setEmail(QStringLiteral("bench@tovi.test"));
    CacheStorage::instance().init();
    // The log would cost more than the queue.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type >= QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    {
        ActionQueue queue;
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
        Timer timer;
        timer.setIdProject(11); // a project of the demo user
        timer.setDtaStart(start);

        QElapsedTimer writing;
        writing.start();
        queue.queueStart(&timer);
        for (int i = 0; i < actions - 2; ++i)
            queue.queueActivity(start.addSecs(60 * (i + 1)), 50, 50, 10, 2, 30, 0, 4, 1);
        timer.setDtaEnd(start.addSecs(60 * actions));
        queue.queueStop(&timer);
        const qint64 writeNs = writing.nsecsElapsed();
        std::printf("insert: %.1f us per action (%d actions in %.2f s)\n", writeNs / 1000.0 / actions, actions,
                    writeNs / 1e9);

        QElapsedTimer sending;
        sending.start();
        // A plain event loop: polling with sleeps would slow the queue down.
        QEventLoop loop;
        QObject::connect(&queue, &ActionQueue::queueEmpty, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds = sending.elapsed() / 1000.0;
        std::printf("sent: %d actions in %.2f s = %.0f actions/s (one request at a time)\n", actions, seconds,
                    actions / seconds);
        std::printf("rows left: %d, set aside: %d\n", queue.table()->count(), int(queue.table()->failedRows().size()));
    }
    CacheStorage::instance().close();
    signedIn.stop();
    return 0;
}
