#include "TestSupport.h"

#include "LocalService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// The action queue in a process of its own (queue_child), with a data folder of its own, against
// the local service: one hour-long day of intervals (k:00 to k:05, activity at k:01..k:03, a
// screenshot at k:04) goes out whatever a front in the way answers once, and whatever the disk
// does.
class TestActionQueueProcess : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;

    struct Run {
        int exitCode = -1;
        QString output;
    };

    // "queue_child fill" in a fresh data folder; from interval `diskFailsAt` on (and until it
    // ends) the database's writes fail with EIO.
    Run fill(int intervals, int diskFailsAt = -1)
    {
        QTemporaryDir data;
        QTemporaryDir elsewhere;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        if (diskFailsAt >= 0) {
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TOVI_FAILWRITES));
            environment.insert(QStringLiteral("TOVI_FAILWRITES_PREFIX"), data.path() + '/');
            environment.insert(QStringLiteral("TOVI_FAILWRITES_SWITCH"), elsewhere.filePath("disk-fails"));
        }
        QStringList arguments{"fill", m_service.apiUrl(), m_service.caFile(), QString::number(intervals)};
        if (diskFailsAt >= 0)
            arguments << QString::number(diskFailsAt);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(QUEUE_CHILD), arguments);
        Run run;
        // A queue that never runs empty keeps the child going: that is the failure shown.
        if (!child.waitForFinished(90000)) {
            child.kill();
            child.waitForFinished(5000);
            run.output = QString::fromLocal8Bit(child.readAll());
            return run;
        }
        run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        run.output = QString::fromLocal8Bit(child.readAll());
        if (diskFailsAt >= 0 && QFile::exists(elsewhere.filePath("disk-fails")))
            run.output += QStringLiteral("\n[the disk was failing when the child ended]");
        return run;
    }

    // What the service holds of the day: per interval, "START END | activity times | screenshot
    // times", in start order.
    QStringList serviceDay()
    {
        QStringList day;
        const QJsonArray timers =
            m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100&sort=dta_start")).object().value("timers").toArray();
        for (const QJsonValue& value : timers) {
            const QJsonObject timer = value.toObject();
            const QJsonObject records = m_service.timerRecords(timer.value("id").toInt());
            QStringList activity;
            for (const QJsonValue& record : records.value("activity").toArray())
                activity << record.toObject().value("dta").toString().mid(11);
            QStringList screens;
            for (const QJsonValue& screen : records.value("screens").toArray())
                screens << screen.toObject().value("dta").toString().mid(11);
            day << QStringLiteral("%1 %2 | %3 | %4")
                       .arg(timer.value("dta_start").toString().mid(11), timer.value("dta_end").toString().mid(11),
                            activity.join(' '), screens.join(' '));
        }
        return day;
    }

    static QString interval(int k, const QStringList& activity = {"01", "02", "03"}, bool screenshot = true)
    {
        const QString hour = QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0'));
        QStringList times;
        for (const QString& minute : activity)
            times << hour + ":" + minute + ":00";
        return QStringLiteral("%1:00:00 %1:05:00 | %2 | %3").arg(hour, times.join(' '), screenshot ? hour + ":04:00" : QString());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    }

    void init()
    {
        QVERIFY(m_service.reset());
    }

    // Each kind of row answered once by something in front of the service: a proxy's or a web
    // filter's 403, 404 or 410 page (the service never saw the request), or 200 with JSON that is
    // not what the endpoint answers (a gateway's own words). Neither says what the service did:
    // the row goes again, and the service ends with the whole interval, nothing set aside.
    void frontsAnswerOnce_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        const QList<std::pair<QString, QString>> rows{{"POST", "/v2/timers"},
                                                      {"POST", "/v2/timers-activity-input/create"},
                                                      {"POST", "/v2/timers-screens/create"},
                                                      {"PUT", "/v2/timers/change-dta-end"}};
        const QStringList names{"START", "activity", "screenshot", "STOP"};
        for (int status : {403, 404, 410}) {
            const QString page = QStringLiteral("<html>\r\n<head><title>%1</title></head>\r\n<body>\r\n<center><h1>%1</h1>"
                                                "</center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n")
                                     .arg(status);
            for (int i = 0; i < rows.size(); ++i) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 page").arg(names.at(i)).arg(status)))
                    << rows.at(i).first << rows.at(i).second << status << QJsonValue(page);
            }
        }
        const QJsonValue empty(QJsonObject{});
        const QJsonValue refusal(QJsonObject{{"success", false}, {"message", "Service temporarily unavailable"}});
        const QJsonValue unavailable(QJsonObject{{"name", "Service Unavailable"}, {"message", "maintenance"}, {"status", 503}});
        const QJsonValue succeeded(QJsonObject{{"success", true}});
        const QJsonValue noScreen(QJsonObject{{"screen", QJsonValue::Null}});
        const QList<QPair<QString, QJsonValue>> start{{"{}", empty}, {"success false", refusal}, {"unavailable", unavailable}};
        const QList<QPair<QString, QJsonValue>> bodies[] = {
            start,
            {{"success false", refusal}, {"unavailable", unavailable}},
            {{"{}", empty}, {"success true", succeeded}, {"screen null", noScreen}},
            start,
        };
        for (int i = 0; i < rows.size(); ++i) {
            for (const auto& body : bodies[i]) {
                QTest::newRow(qPrintable(QStringLiteral("%1, 200 %2").arg(names.at(i), body.first)))
                    << rows.at(i).first << rows.at(i).second << 200 << body.second;
            }
        }
    }

    void frontsAnswerOnce()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        const QVariantMap headers{{"Content-Type", body.isString() ? "text/html" : "application/json"}};
        QVERIFY(m_service.queueReply(method, path, status, body, headers));

        const Run run = fill(1);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output.right(4000)));
        QCOMPARE(serviceDay(), QStringList{interval(0)});
        // The row went once more, and nothing of what the service did happened twice.
        QCOMPARE(m_service.requests(path, method).size(), path.contains("activity") ? 4 : 2);
    }

    // The service itself refuses one upload (403 in its own words, the timer still there): that
    // row goes, and the rest of the interval, its STOP among it, still reaches the service.
    void serviceRefusesOneUpload_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("activity") << "/v2/timers-activity-input/create";
        QTest::newRow("screenshot") << "/v2/timers-screens/create";
    }

    void serviceRefusesOneUpload()
    {
        QFETCH(QString, path);
        QVERIFY(m_service.queueReply("POST", path, 403,
                                     QJsonObject{{"name", "Forbidden"},
                                                 {"message", "You are not allowed to perform this action."},
                                                 {"code", 0},
                                                 {"status", 403}}));
        const Run run = fill(1);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output.right(4000)));
        const bool screenshot = path.contains("screens");
        QCOMPARE(serviceDay(), QStringList{interval(0, screenshot ? QStringList{"01", "02", "03"} : QStringList{"02", "03"},
                                                    !screenshot)});
    }

    // The data folder fails every write from one interval on, to the end of the run: what the
    // database refuses is held in memory and sent from there, so every interval reaches the
    // service and nothing is lost.
    void diskFailsWhileNetworkWorks_data()
    {
        QTest::addColumn<int>("failsAt");
        QTest::newRow("from the first interval") << 0;
        QTest::newRow("from the second interval") << 1;
    }

    void diskFailsWhileNetworkWorks()
    {
        QFETCH(int, failsAt);
        constexpr int kIntervals = 4;
        const Run run = fill(kIntervals, failsAt);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output.right(4000)));
        // The disk really failed under the database, to the end.
        QVERIFY2(run.output.contains("[the disk was failing when the child ended]"), qPrintable(run.output.right(2000)));
        QVERIFY2(run.output.contains("could not store an action"), qPrintable(run.output.right(2000)));
        QVERIFY2(!run.output.contains("are lost"), qPrintable(run.output.right(2000)));
        QStringList day;
        for (int k = 0; k < kIntervals; ++k)
            day << interval(k);
        QCOMPARE(serviceDay(), day);
    }
};

TOVI_TEST_MAIN(TestActionQueueProcess)
#include "tst_actionqueue_process.moc"
