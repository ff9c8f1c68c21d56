#include "TestSupport.h"

#include "LocalService.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

// The action queue in a process of its own (queue_child), with a data folder of its own, against
// the local service: one hour-long day of intervals (k:00 to k:05, activity at k:01..k:03, a
// screenshot at k:04) goes out whatever a front in the way answers once, and whatever the disk
// does. Tracked second by second (k:00:00 to k:05:10, activity each minute), every interval ends
// at the service once, at its true end, whatever the disk and the network do, or is said lost.
class TestActionQueueProcess : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;

    struct Run {
        int exitCode = -1;
        QString output;
    };

    // The folders of a child's runs: its data folder, its runtime folder, and where the switch of
    // its failing disk goes.
    struct World {
        QTemporaryDir data;
        QTemporaryDir runtime;
        QTemporaryDir elsewhere;
        QString diskSwitch() const { return elsewhere.filePath(QStringLiteral("disk-fails")); }
    };

    // "queue_child fill" in a fresh data folder; from interval `diskFailsAt` on (and until it
    // ends) the database's writes fail with EIO.
    Run fill(int intervals, int diskFailsAt = -1)
    {
        World world;
        QStringList arguments{"fill", m_service.apiUrl(), m_service.caFile(), QString::number(intervals)};
        if (diskFailsAt >= 0)
            arguments << QString::number(diskFailsAt);
        return runChild(world, arguments, diskFailsAt >= 0 ? QStringList{world.data.path() + '/'} : QStringList{});
    }

    // queue_child with `arguments` in `world`; writes to files whose paths begin with one of
    // `failing` fail with `error` (an errno name) once the child makes the disk fail.
    Run runChild(World& world, const QStringList& arguments, const QStringList& failing = {},
                 const QString& error = QStringLiteral("EIO"))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), world.data.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), world.runtime.path());
        if (!failing.isEmpty()) {
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TOVI_FAILWRITES));
            environment.insert(QStringLiteral("TOVI_FAILWRITES_PREFIX"), failing.join(':'));
            environment.insert(QStringLiteral("TOVI_FAILWRITES_SWITCH"), world.diskSwitch());
            environment.insert(QStringLiteral("TOVI_FAILWRITES_ERRNO"), error);
        }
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
        if (!failing.isEmpty() && QFile::exists(world.diskSwitch()))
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

    // "queue_child track" of two intervals: the disk fails from the first one's 20th tick, and
    // the network (given) from `netFailsAt`, both to the end of the run.
    QStringList track(int netFailsAt = -1)
    {
        QStringList arguments{"track", m_service.apiUrl(), m_service.caFile(), "2", "20"};
        if (netFailsAt >= 0)
            arguments << QString::number(netFailsAt);
        return arguments;
    }

    // What "queue_child track" tracked of interval k, as serviceDay() gives it: its activity
    // records (those of the minutes in `activity`), and its end unless `open`.
    static QString tracked(int k, const QList<int>& activity = {1, 2, 3, 4, 5}, bool open = false)
    {
        const QString hour = QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0'));
        QStringList times;
        for (int minute : activity)
            times << QStringLiteral("%1:%2:00").arg(hour).arg(minute, 2, 10, QLatin1Char('0'));
        return QStringLiteral("%1:00:00 %2 | %3 | ").arg(hour, open ? QString() : hour + ":05:10", times.join(' '));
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

    // The data folder fails from the first interval's 20th tick to the end of the run, as a dying
    // disk (EIO), a full one (ENOSPC) or one remounted read-only (EROFS) fails it: every STOP
    // reaches the service from memory, and the open record the first one could not remove stays
    // in the database. The next run, the disk back, finds it, but that timer has its end on the
    // service: no second STOP goes to move the end back to the last stored tick.
    void stopFromMemoryNeverSentAgain_data()
    {
        QTest::addColumn<QString>("error");
        for (const char* error : {"EIO", "ENOSPC", "EROFS"})
            QTest::newRow(error) << QString::fromLatin1(error);
    }

    void stopFromMemoryNeverSentAgain()
    {
        QFETCH(QString, error);
        World world;
        const Run run = runChild(world, track(), {world.data.path() + '/'}, error);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output.right(4000)));
        QVERIFY2(run.output.contains("[the disk was failing when the child ended]"), qPrintable(run.output.right(2000)));
        QVERIFY2(run.output.contains("could not store an action"), qPrintable(run.output.right(2000)));
        const QStringList day{tracked(0), tracked(1)};
        QCOMPARE(serviceDay(), day);
        QCOMPARE(m_service.requests("/v2/timers/change-dta-end").size(), 2);

        QVERIFY(QFile::remove(world.diskSwitch()));
        const Run next = runChild(world, {"send", m_service.apiUrl(), m_service.caFile(), "2"});
        QVERIFY2(next.exitCode == 0, qPrintable(next.output.right(4000)));
        QVERIFY2(next.output.contains("left open by an earlier run"), qPrintable(next.output.right(2000)));
        QCOMPARE(serviceDay(), day);
        QCOMPARE(m_service.requests("/v2/timers/change-dta-end").size(), 2);
    }

    // The disk fails from the first interval's 20th tick, the network from the second interval's
    // 200th second, both to the end of the run: the second interval's START reached the service
    // from memory, its STOP could reach neither the service nor the database. It is kept in the
    // runtime folder, and the next run, disk and network back, sends it with its true end, with
    // the activity records the service did not get. Should the runtime folder fail as well, the
    // run says what is lost, and the timer stays open at the service, as the user is told.
    void stopKeptOutsideTheDataFolder_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("runtimeFails");
        for (const char* error : {"EIO", "ENOSPC", "EROFS"})
            QTest::newRow(error) << QString::fromLatin1(error) << false;
        QTest::newRow("EIO, the runtime folder too") << QStringLiteral("EIO") << true;
    }

    void stopKeptOutsideTheDataFolder()
    {
        QFETCH(QString, error);
        QFETCH(bool, runtimeFails);
        World world;
        QStringList failing{world.data.path() + '/'};
        if (runtimeFails)
            failing << world.runtime.path() + '/';
        const Run run = runChild(world, track(310 + 200), failing, error);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output.right(4000)));
        QCOMPARE(serviceDay(), (QStringList{tracked(0), tracked(1, {1, 2, 3}, true)}));

        QVERIFY(QFile::remove(world.diskSwitch()));
        const Run next = runChild(world, {"send", m_service.apiUrl(), m_service.caFile(), "2"});
        QVERIFY2(next.exitCode == 0, qPrintable(next.output.right(4000)));
        QCOMPARE(serviceDay(), (QStringList{tracked(0), runtimeFails ? tracked(1, {1, 2, 3}, true) : tracked(1)}));
        QCOMPARE(m_service.requests("/v2/timers/change-dta-end").size(), runtimeFails ? 1 : 2);
        QVERIFY(QDir(world.runtime.path()).entryList({"tovi-kept-*"}, QDir::Files).isEmpty());
        QVERIFY2(run.output.contains(runtimeFails ? "could not be stored and are lost" : "are kept in"),
                 qPrintable(run.output.split('\n').filter(QRegularExpression("KeptActionsFile|are kept|are lost")).join('\n')));
    }

    // The disk fails from the first interval's 20th tick, and the process is killed later on,
    // the network working or gone: what memory held, the running interval's last tick among it,
    // was kept outside the data folder as soon as memory held it, and the next run, the disk
    // back, takes it back. Every interval ends at the service, the killed one at its last tick
    // (01:39 into it: the kill comes before the 100th second's tick), as after a kill with a
    // healthy disk; one killed before its first tick, at its start.
    void killWhileDiskFails_data()
    {
        QTest::addColumn<int>("intervals");
        QTest::addColumn<int>("netFailsAt");
        QTest::addColumn<int>("killAt");
        QTest::addColumn<QStringList>("day");
        QTest::newRow("START stored, the later ticks not")
            << 1 << -1 << 100 << QStringList{"00:00:00 00:01:39 | 00:01:00 | "};
        QTest::newRow("START taken from memory, the network working")
            << 2 << -1 << 310 + 100 << QStringList{tracked(0), "01:00:00 01:01:39 | 01:01:00 | "};
        QTest::newRow("START taken from memory, the network gone since")
            << 2 << 310 + 50 << 310 + 100 << QStringList{tracked(0), "01:00:00 01:01:39 | 01:01:00 | "};
        QTest::newRow("a STOP and the next interval only in memory")
            << 3 << 310 + 140 << 620 + 100 << QStringList{tracked(0), tracked(1), "02:00:00 02:01:39 | 02:01:00 | "};
        // Before the interval's first tick: its START, answered from memory, is all there is of it.
        QTest::newRow("killed in the second interval's first second")
            << 2 << -1 << 310 + 1 << QStringList{tracked(0), "01:00:00 01:00:00 |  | "};
        QTest::newRow("killed in the third interval's first second")
            << 3 << -1 << 620 + 1 << QStringList{tracked(0), tracked(1), "02:00:00 02:00:00 |  | "};
    }

    void killWhileDiskFails()
    {
        QFETCH(int, intervals);
        QFETCH(int, netFailsAt);
        QFETCH(int, killAt);
        QFETCH(QStringList, day);
        World world;
        const QStringList arguments{"track", m_service.apiUrl(), m_service.caFile(), QString::number(intervals), "20",
                                    QString::number(netFailsAt), QString::number(killAt)};
        const Run run = runChild(world, arguments, {world.data.path() + '/'});
        QVERIFY2(run.exitCode == -1, qPrintable(run.output.right(4000)));
        QVERIFY2(run.output.contains("could not store an action"), qPrintable(run.output.right(2000)));

        QVERIFY(QFile::remove(world.diskSwitch()));
        const Run next = runChild(world, {"send", m_service.apiUrl(), m_service.caFile(), QString::number(intervals)});
        QVERIFY2(next.exitCode == 0, qPrintable(next.output.right(4000)));
        QCOMPARE(serviceDay(), day);
        // Each timer got one end.
        QCOMPARE(m_service.requests("/v2/timers/change-dta-end").size(), intervals);
        QVERIFY(QDir(world.runtime.path()).entryList({"tovi-kept-*"}, QDir::Files).isEmpty());
    }
};

TOVI_TEST_MAIN(TestActionQueueProcess)
#include "tst_actionqueue_process.moc"
