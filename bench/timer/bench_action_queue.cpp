// The action queue's throughput: 10,000 actions (one interval's START, activity records, its
// STOP) written into the table, then sent one at a time to the local service. Prints the cost of
// one insert and the actions sent per second, and beside them, in the same run against the same
// service, a plain keep-alive HTTPS client (Node's https, keepalive_client.js) posting the same
// activity rows one at a time, with the ratio of the two rates.
//
// Run: bash scripts/run-test.sh x11 build-hD/bench/bench_action_queue [actions]

#include "LocalService.h"
#include "SignedInService.h"
#include "TestSupport.h"
#include "api/BaseAPI.h"
#include "api/NetworkManagerInstance.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/Timer.h"
#include "timetracking/ActionQueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <functional>

constexpr int kProject = 11; // a project of the demo user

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
        if (type != QtDebugMsg && type != QtInfoMsg) // info comes after fatal in the enum
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    double queueRate = 0;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    {
        ActionQueue queue;
        Timer timer;
        timer.setIdProject(kProject);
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
        queueRate = actions / seconds;
        std::printf("queue: %d actions in %.2f s = %.0f actions/s (one request at a time)\n", actions, seconds,
                    queueRate);
        std::printf("rows left: %d, set aside: %d\n", queue.table()->count(), int(queue.table()->failedRows().size()));
    }

    // Qt's network manager alone (the program's, on one kept connection), the same rows one at a
    // time to a timer of its own, without the queue's table: what Qt's HTTP costs by itself.
    {
        bool ok = false;
        const QJsonDocument created = service.api(
            "POST", QStringLiteral("/timers"),
            QJsonDocument(QJsonObject{{"id_project", kProject},
                                      {"dta_start", start.addSecs(20).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}}),
            {}, &ok);
        const int idTimer = created.object().value(QStringLiteral("timer")).toObject().value(QStringLiteral("id")).toInt();
        QNetworkRequest request(QUrl(service.apiUrl() + QStringLiteral("/timers-activity-input/create?id_timer=") +
                                     QString::number(idTimer)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + LocalService::demoToken().toUtf8());
        QNetworkAccessManager* manager = NetworkManagerInstance::instance().data();
        int sent = 0;
        int failed = 0;
        QEventLoop loop;
        std::function<void()> post = [&] {
            if (sent == actions - 2) {
                loop.quit();
                return;
            }
            const QJsonObject row{{"dta", start.addSecs(60 * (sent + 1)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                                  {"keyboard", 50}, {"mouse", 50}, {"keyboard_keystrokes", 10}, {"mouse_clicks", 2},
                                  {"mouse_cursor_distance", 30}, {"mouse_wheel_distance", 0},
                                  {"mouse_cursor_distance_norm", 4}, {"mouse_wheel_distance_norm", 1}};
            QNetworkReply* reply = manager->post(request, QJsonDocument(row).toJson());
            QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
                failed += reply->error() != QNetworkReply::NoError;
                reply->readAll();
                reply->deleteLater();
                ++sent;
                post();
            });
        };
        QElapsedTimer sending;
        sending.start();
        if (ok && manager) {
            post();
            loop.exec();
        }
        const double seconds = sending.elapsed() / 1000.0;
        std::printf("Qt network manager alone: %d actions in %.2f s = %.0f actions/s (%d failed)\n", sent, seconds,
                    sent / seconds, failed);
    }

    // The anchor: the same activity rows from a plain keep-alive client, one at a time.
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(node, {QDir(QStringLiteral(TOVI_SOURCE_DIR)).filePath(QStringLiteral("bench/timer/keepalive_client.js")),
                        QString::number(service.port()), service.caFile(), LocalService::demoToken(),
                        QString::number(kProject), QString::number(actions - 2),
                        QString::number(start.toSecsSinceEpoch())});
    if (node.isEmpty() || !client.waitForFinished(600000) || client.exitCode() != 0) {
        std::fprintf(stderr, "keep-alive client failed\n");
    } else {
        const QList<QByteArray> words = client.readAllStandardOutput().trimmed().split(' ');
        const double clientRate = words.size() == 3 ? words.at(1).toDouble() / words.at(2).toDouble() : 0;
        std::printf("keep-alive client (node https): %d actions = %.0f actions/s\n", actions - 2, clientRate);
        std::printf("queue / client: %.2f (the client is %.2fx as fast)\n", queueRate / clientRate,
                    clientRate / queueRate);
    }
    CacheStorage::instance().close();
    signedIn.stop();
    return 0;
}
