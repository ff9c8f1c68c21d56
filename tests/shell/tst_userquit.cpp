#include "LocalService.h"
#include "ProgramLogTail.h"
#include "ShellProgram.h"
#include "TestSupport.h"
#include "X11Probe.h"
#include "XTestInput.h"

#include "core/Globals.h"
#include "shell/UserQuit.h"

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <sys/types.h>

using tovi::test::waitFor;

// The real program, signed in to the local service, tracking time when the user quits it: from
// the tray's menu or with a later launch's --quit, the window goes at once and the program ends
// once the service has the interval's end; a service that does not take it holds the program a
// few seconds at most, and the next run delivers it. Tracking starts the way a restart resumes
// it. Under openbox, with a tray panel.
class TestUserQuit : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    XTestInput m_input;

    // The demo user's timers at the service.
    QJsonArray serviceTimers()
    {
        return m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
    }

    static int logCount(const QString& line) { return shellprogram::logText().count(line); }

    // The server time difference the program's last interval started with.
    static int lastShift()
    {
        static const QRegularExpression shift(QStringLiteral("TimeManager::saveStarted (-?\\d+)"));
        int value = 0;
        for (auto it = shift.globalMatch(shellprogram::logText()); it.hasNext();)
            value = it.next().captured(1).toInt();
        return value;
    }

    // Whole seconds of a time the service keeps ("yyyy-MM-dd HH:mm:ss", UTC).
    static qint64 serviceSeconds(const QJsonValue& text)
    {
        QDateTime time = QDateTime::fromString(text.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        time.setTimeSpec(Qt::UTC);
        return time.isValid() ? time.toSecsSinceEpoch() : -1;
    }

    // When the program's log last said `marker` (that it stopped the running interval for a quit),
    // on its clock.
    static QDateTime stopLogged(const QString& marker)
    {
        const QRegularExpression line(QStringLiteral("\\[([0-9-]+ [0-9:.]+)\\] [^\\n]*")
                                      + QRegularExpression::escape(marker));
        QDateTime at;
        for (auto it = line.globalMatch(shellprogram::logText()); it.hasNext();)
            at = QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        return at.toUTC();
    }

    // The end the program gave the interval it stopped last, as its log has it (on the service's
    // clock, to the millisecond).
    static QDateTime lastStopTime()
    {
        static const QRegularExpression stop(QStringLiteral("TimeManager::stopTimer QDateTime\\(([0-9-]+ [0-9:.]+) UTC"));
        QDateTime at;
        for (auto it = stop.globalMatch(shellprogram::logText()); it.hasNext();)
            at = QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        at.setTimeSpec(Qt::UTC);
        return at;
    }

    // The program's database of queued actions, in the data folder.
    static QString queueDatabase()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/" + LocalService::demoEmail() + ".db";
    }

    // The last tick the database holds of an interval left open (on the service's clock); invalid
    // when it holds none. Read once the program has ended.
    static QDateTime storedLastTick()
    {
        QDateTime tick;
        {
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lastTick"));
            database.setDatabaseName(queueDatabase());
            database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (database.open()) {
                QSqlQuery query(QStringLiteral("SELECT MAX(last_tick) FROM open_intervals"), database);
                if (query.next() && !query.value(0).isNull())
                    tick = QDateTime::fromSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC);
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("lastTick"));
        return tick;
    }

    // The interval ends at the moment of the quit, as the program's clock read it when it handled
    // the quit (not at its last tick before), and not after the program ended.
    static QString endsAtTheQuit(const QJsonValue& end, const QDateTime& ended,
                                 const QString& marker = QStringLiteral("UserQuit: stopping the running interval"))
    {
        const int shift = lastShift();
        const QDateTime stopped = stopLogged(marker);
        const qint64 at = serviceSeconds(end);
        if (stopped.isValid() && at >= stopped.addSecs(shift).toSecsSinceEpoch()
            && at <= ended.addSecs(shift).toSecsSinceEpoch())
            return QString();
        return QStringLiteral("the interval ends at %1; the program stopped it at %2 and ended at %3")
            .arg(end.toString(), stopped.addSecs(shift).toString(Qt::ISODateWithMs),
                 ended.addSecs(shift).toString(Qt::ISODateWithMs));
    }

    // Chooses Quit in the program's tray menu.
    void quitFromTray(qint64 pid)
    {
        QVERIFY(waitFor([&] { return x11probe::trayIconOf(pid) != 0; }, 15000));
        // Moved onto it from elsewhere: a press with the pointer already in place (an earlier
        // test's) may go unseen.
        const QPoint icon = x11probe::rootGeometry(x11probe::trayIconOf(pid)).center();
        m_input.moveTo(icon + QPoint(0, 60));
        m_input.sync();
        m_input.moveTo(icon);
        m_input.sync();
        m_input.click(3);
        m_input.sync();
        QVERIFY(waitFor([&] { return x11probe::popupOf(pid) != 0; }));
        // "&Quit": its mnemonic is the one Q of the menu.
        m_input.chord({Evdev::Q});
        m_input.sync();
    }

    // A viewable window of the process titled exactly `title`; 0 when none.
    static unsigned long windowOf(qint64 pid, const QString& title)
    {
        for (unsigned long window : x11probe::windowsNamed(title)) {
            if (x11probe::isViewable(window) && x11probe::windowPid(window) == pid)
                return window;
        }
        return 0;
    }

    // The process whose signed-in window is up and whose parent is `launcher`; 0 when none.
    static qint64 mainProcessOf(qint64 launcher)
    {
        const QString title = QStringLiteral("Tovi %1. User: ").arg(Globals::version());
        for (unsigned long window : x11probe::windowsNamed(title)) {
            const qint64 pid = x11probe::windowPid(window);
            const QByteArray status = tovi::test::readFile(QStringLiteral("/proc/%1/status").arg(pid));
            if (status.contains("\nPPid:\t" + QByteArray::number(launcher) + "\n"))
                return pid;
        }
        return 0;
    }

    // Starts the program signed in to a fresh service, tracking a ticket of the project it opens
    // on (it takes the task up by itself, as after a restart that interrupted it), and waits until
    // the service has the timer. `ticketsLateMs`: the project's ticket list comes that late, after
    // the project and its task.
    // `throughLauncher`: the program as a desktop starts it, a launcher whose child is the main
    // process; `program` is the launcher then.
    void startTracking(QProcess& program, int ticketsLateMs = 0, bool throughLauncher = false)
    {
        // A reset drops the tokens issued since: the program signs in anew.
        QVERIFY(m_service.reset());
        QString error;
        QVERIFY2(shellprogram::prepare(m_service, &error), qPrintable(error));
        if (ticketsLateMs > 0) {
            bool ok = false;
            const QJsonDocument list = m_service.api("GET", "/issues", {}, QUrlQuery("filters[id_project]=11"), &ok);
            QVERIFY(ok);
            QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, list.object(), {}, ticketsLateMs, -1));
        }
        Globals& globals = Globals::instance();
        QVERIFY(globals.initializing());
        // Fixed: the runtime value of an interrupted task, "company|project|ticket".
        globals.setRuntimeValue("resumeTracking", "tovi-demo|11|101");
        globals.closing();
        if (throughLauncher) {
            program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            program.start(tovi::test::programPath(), QStringList());
            QVERIFY(program.waitForStarted(10000));
            QVERIFY(waitFor([&] { return mainProcessOf(program.processId()) != 0; }, 30000));
        } else {
            shellprogram::start(program);
            QVERIFY(waitFor([&] { return shellprogram::signedInWindow(program.processId()) != 0; }, 30000));
        }
        QVERIFY(waitFor([this] { return serviceTimers().size() == 1; }, 30000));
        QVERIFY(m_service.clearReplies());
        QVERIFY(serviceTimers().at(0).toObject().value("dta_end").isNull());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_input.isOpen());
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    }

    void cleanup() { tovi::test::printLogTailIfFailed(); }
    void cleanupTestCase() { m_service.stop(); }

    // The program ends once the service has the interval's end, so the service (and every
    // colleague's view of the user) no longer shows the user at work.
    void quitWhileTrackingStopsTimer_data()
    {
        QTest::addColumn<bool>("fromTray");
        QTest::newRow("tray Quit") << true;
        QTest::newRow("--quit") << false;
    }

    void quitWhileTrackingStopsTimer()
    {
        QFETCH(bool, fromTray);
        QProcess program;
        startTracking(program);
        if (QTest::currentTestFailed())
            return;
        const qint64 pid = program.processId();
        const int quits = logCount("UserQuit: everything was sent - quitting");
        if (fromTray)
            QVERIFY(waitFor([&] { return x11probe::trayIconOf(pid) != 0; }, 15000));
        // Most of a second after a tick, when the last tick's count lags the furthest.
        QTest::qWait(1700);

        if (fromTray)
            quitFromTray(pid);
        else
            QCOMPARE(shellprogram::run({"--quit"}), 0);
        QVERIFY(program.waitForFinished(20000));
        const QDateTime ended = QDateTime::currentDateTimeUtc();
        QCOMPARE(program.exitCode(), 0);
        const QJsonArray timers = serviceTimers();
        QCOMPARE(timers.size(), 1);
        QVERIFY2(!timers.at(0).toObject().value("dta_end").isNull(), "the timer is still running at the service");
        const QString wrong = endsAtTheQuit(timers.at(0).toObject().value("dta_end"), ended);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(logCount("UserQuit: everything was sent - quitting"), quits + 1);
    }

    // Signals sent together end the program as one, its way out whole: a process group's, the
    // launcher's passing it on and a run command's clean-up, or a session manager's and then the
    // system's, come milliseconds apart, the later ones while the program already waits for its
    // STOP to reach the service (held up here a while). They join that way out; the later ones
    // used to end it at once, its STOP unsent and its settings perhaps half written. Sent to the
    // launcher too, the signals reach the program through it, and the launcher waits for it.
    void signalsTogetherEndAsOne_data()
    {
        QTest::addColumn<bool>("throughLauncher");
        QTest::addColumn<int>("first");
        QTest::addColumn<QList<int>>("later");
        QTest::newRow("SIGTERM, twice more") << false << int(SIGTERM) << QList<int>{SIGTERM, SIGTERM};
        QTest::newRow("Ctrl-C, twice more") << false << int(SIGINT) << QList<int>{SIGINT, SIGINT};
        QTest::newRow("SIGHUP, then SIGTERM twice") << false << int(SIGHUP) << QList<int>{SIGTERM, SIGTERM};
        QTest::newRow("launcher and program, SIGTERM twice more") << true << int(SIGTERM) << QList<int>{SIGTERM, SIGTERM};
    }

    void signalsTogetherEndAsOne()
    {
        QFETCH(bool, throughLauncher);
        QFETCH(int, first);
        QFETCH(QList<int>, later);
        QProcess program;
        startTracking(program, 0, throughLauncher);
        if (QTest::currentTestFailed())
            return;
        const pid_t mainPid = pid_t(throughLauncher ? mainProcessOf(program.processId()) : program.processId());
        const pid_t launcher = throughLauncher ? pid_t(program.processId()) : 0;
        const int ends = logCount("SessionClose: the session ends");
        const int reached = logCount("SessionClose: the stop reached the service");
        const int joined = logCount("taken as part of the same end");
        const int finished = logCount("Finished Tovi");
        QVERIFY(m_service.queueHold("PUT", "/v2/timers/change-dta-end", 1500));

        // A group's signal reaches the launcher and its child alike.
        QCOMPARE(::kill(mainPid, first), 0);
        if (launcher)
            QCOMPARE(::kill(launcher, first), 0);
        QVERIFY2(waitFor([&] { return logCount("SessionClose: the session ends") > ends; }, 15000),
                 qPrintable(shellprogram::logText().right(3000)));
        for (int number : later)
            QCOMPARE(::kill(launcher ? launcher : mainPid, number), 0);

        QVERIFY2(program.waitForFinished(20000), qPrintable(shellprogram::logText().right(3000)));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        if (launcher)
            QVERIFY(waitFor([&] { return ::kill(mainPid, 0) != 0; }));
        QVERIFY2(logCount("SessionClose: the stop reached the service") == reached + 1,
                 qPrintable(shellprogram::logText().right(3000)));
        QVERIFY(logCount("taken as part of the same end") > joined);
        QCOMPARE(logCount("Finished Tovi"), finished + 1);
        const QJsonArray timers = serviceTimers();
        QCOMPARE(timers.size(), 1);
        QVERIFY2(!timers.at(0).toObject().value("dta_end").isNull(), "the timer is still running at the service");
    }

    // A service that does not take the STOP (its answers lost) holds a quitting program a few
    // seconds, its window already gone; then a message of its own tells the user when the timer
    // stopped and that the service will hear of it later. Closed, the program ends; the STOP
    // stays queued and the next run delivers it.
    void quitWithStopLostTellsTheUser()
    {
        QProcess program;
        startTracking(program);
        if (QTest::currentTestFailed())
            return;
        const qint64 pid = program.processId();
        QVERIFY(m_service.queueDrop("PUT", "/v2/timers/change-dta-end"));
        const int left = logCount("actions stay queued for the next run");
        const unsigned long window = shellprogram::signedInWindow(pid);
        QVERIFY(window);
        const QDateTime asked = QDateTime::currentDateTime();
        QCOMPARE(shellprogram::run({"--quit"}), 0);
        QVERIFY2(waitFor([&] { return !x11probe::isViewable(window) && x11probe::trayIconOf(pid) == 0; }),
                 qPrintable(shellprogram::logText().right(3000)));

        unsigned long notice = 0;
        QVERIFY(waitFor([&] { return (notice = windowOf(pid, QStringLiteral("Tovi"))) != 0; }, 15000));
        const QDateTime told = QDateTime::currentDateTime();
        QVERIFY(!m_service.requests("/v2/timers/change-dta-end").isEmpty());
        // The message, as the log has it: the time of the quit (the minute of asking or of the
        // message), and what becomes of the stop.
        static const QRegularExpression toldLine(QStringLiteral("UserQuit: told the user: Your timer was stopped at "
                                                                "(\\d\\d:\\d\\d)[^\\n]*\\n[^\\n]*\\n[^\\n]*"));
        const QRegularExpressionMatch said = toldLine.match(shellprogram::logText());
        QVERIFY2(said.hasMatch(), "the log has no message to the user");
        QVERIFY2(said.captured(1) == asked.toString("HH:mm") || said.captured(1) == told.toString("HH:mm"),
                 qPrintable(said.captured(0) + " - asked at " + asked.toString("HH:mm:ss.zzz")));
        QVERIFY2(said.captured(0).contains("It will be told when Tovi\nnext reaches it"), qPrintable(said.captured(0)));
        const QImage shown = x11probe::paintedGrab(notice);
        QVERIFY(!shown.isNull());
        QVERIFY(shown.save(TOVI_BINARY_DIR "/userquit-stop-not-sent.png"));
        // The message holds the program until it is read; the tray icon does not come back meanwhile.
        QTest::qWait(1500);
        QCOMPARE(program.state(), QProcess::Running);
        QCOMPARE(x11probe::trayIconOf(pid), 0ul);

        x11probe::sendToWindowManager(notice, "_NET_CLOSE_WINDOW");
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(logCount("actions stay queued for the next run"), left + 1);
        QVERIFY(serviceTimers().at(0).toObject().value("dta_end").isNull());

        QVERIFY(m_service.clearReplies());
        QProcess next;
        shellprogram::start(next);
        QVERIFY(waitFor([&] { return !serviceTimers().at(0).toObject().value("dta_end").isNull(); }, 30000));
        shellprogram::stop(next);
        QCOMPARE(serviceTimers().size(), 1);
    }

    // The program's data folder fails writes (`failing` prefixes: the database, and with
    // `runtimeToo` where the runtime folder keeps what memory alone holds) once the switch file
    // `toggle` exists; tracking starts.
    void startTrackingOnFailingDisk(QProcess& program, const QString& toggle, bool runtimeToo,
                                    const QString& error = QStringLiteral("EIO"))
    {
        QStringList failing{queueDatabase()};
        // The whole folder: the file is written unnamed first, with a path of the folder's.
        if (runtimeToo)
            failing << QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + '/';
        qputenv("LD_PRELOAD", TOVI_FAILWRITES);
        qputenv("TOVI_FAILWRITES_PREFIX", QFile::encodeName(failing.join(':')));
        qputenv("TOVI_FAILWRITES_SWITCH", QFile::encodeName(toggle));
        qputenv("TOVI_FAILWRITES_ERRNO", error.toLatin1());
        startTracking(program);
        for (const char* name : {"LD_PRELOAD", "TOVI_FAILWRITES_PREFIX", "TOVI_FAILWRITES_SWITCH", "TOVI_FAILWRITES_ERRNO"})
            qunsetenv(name);
    }

    // Tracking with the data and runtime folders failing from a moment on; `answer` sets up how
    // the service answers the STOP, and the user quits. The stop comes in a later second than
    // the last tick stored (no later than the disk's failure): within that second the program
    // rightly calls nothing lost, since the next run ends the interval at that tick, to the
    // second. Two boundaries: the interval's moments follow the service's clock, dated in whole
    // seconds. Returns how many messages the program had told before.
    int quitAfterBothFoldersFail(QProcess& program, const QString& toggle, const std::function<bool()>& answer)
    {
        startTrackingOnFailingDisk(program, toggle, true);
        if (QTest::currentTestFailed())
            return 0;
        const int told = logCount("UserQuit: told the user");
        QTest::qWait(1500);
        if (!tovi::test::writeFile(toggle, {})) {
            QTest::qFail("the disk's switch cannot be made", __FILE__, __LINE__);
            return told;
        }
        const qint64 failedAt = QDateTime::currentSecsSinceEpoch();
        waitFor([failedAt] { return QDateTime::currentSecsSinceEpoch() >= failedAt + 2; });
        if (!answer() || shellprogram::run({"--quit"}) != 0)
            QTest::qFail("the STOP's answer cannot be set up, or the quit cannot be asked", __FILE__, __LINE__);
        return told;
    }

    // The message the program told the user after the `toldBefore` it had told before (three
    // lines at least), once its own window shows it. The program writes the message to its log
    // before it shows the window, so the log read once the window is there holds all of it; the
    // message is taken by its place in that one read, never the last one found, which while the
    // program writes may be an earlier row's.
    QString waitToldText(qint64 pid, int toldBefore)
    {
        static const QString marker = QStringLiteral("UserQuit: told the user: ");
        QString said;
        const bool told = waitFor([&] {
            if (windowOf(pid, QStringLiteral("Tovi")) == 0)
                return false;
            const QString log = shellprogram::logText();
            int at = -1;
            for (int seen = 0; seen <= toldBefore; ++seen) {
                at = log.indexOf(marker, at + 1);
                if (at < 0)
                    return false;
            }
            at += marker.size();
            // Up to the next record: records begin with their time in brackets.
            const int next = log.indexOf(QStringLiteral("\n["), at);
            said = log.mid(at, next < 0 ? -1 : next - at);
            if (said.endsWith('\n'))
                said.chop(1);
            return said.count('\n') >= 2;
        }, 15000);
        return told ? said : QString();
    }

    // The data folder fails every write from a few seconds into tracking to after the quit (a
    // dying disk under the database): the interval's STOP waits in memory and goes from there
    // within the quit's moment. With the service there the program ends once it has the
    // interval's end. With the STOP's answers lost, the STOP is kept in the runtime folder, which
    // the data folder's failure does not reach: the message says when the timer stopped and that
    // the service will be told, and the next run, the disk back, ends the interval at the quit.
    // Only when the runtime folder fails too does the message say that the time since the last
    // moment stored is lost, and when that was, and that the service may show the timer running
    // meanwhile; the next run then ends the interval at that moment, as the message said. As the
    // STOP went and no answer came, it says that only should the STOP not have reached the
    // service.
    // The moments said are the program's own (the tick stored last, the stop it made), also when
    // a busy machine held the program up while the disk failed and the quit was asked.
    void quitWithDiskFailing_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("runtimeFails");
        QTest::addColumn<bool>("held");
        QTest::newRow("service reachable") << true << false << false;
        QTest::newRow("stop's answers lost") << false << false << false;
        QTest::newRow("stop's answers lost, the runtime folder failing too") << false << true << false;
        QTest::newRow("stop's answers lost, the runtime folder failing too, the program held up") << false << true << true;
    }

    void quitWithDiskFailing()
    {
        QFETCH(bool, reachable);
        QFETCH(bool, runtimeFails);
        QFETCH(bool, held);
        QTemporaryDir elsewhere;
        const QString toggle = elsewhere.filePath("disk-fails");
        QProcess program;
        startTrackingOnFailingDisk(program, toggle, runtimeFails);
        if (QTest::currentTestFailed())
            return;
        const int unstored = logCount("could not store an action");
        const int told = logCount("UserQuit: told the user");
        // A few ticks stored, then none: the time from then on is only in memory.
        QTest::qWait(2000);
        // `held`: a machine too busy to run the program for seconds, from before the disk fails
        // until after the quit was asked (under the 15 s that would look like a suspend).
        const qint64 pid = program.processId();
        bool stopped = false;
        const auto resume = qScopeGuard([&] {
            if (stopped)
                ::kill(pid, SIGCONT);
        });
        if (held) {
            QCOMPARE(::kill(pid, SIGSTOP), 0);
            stopped = true;
            QTest::qWait(4500);
        }
        QVERIFY(tovi::test::writeFile(toggle, {}));
        const QDateTime failed = QDateTime::currentDateTime();
        QTest::qWait(held ? 1000 : 2500);
        if (!reachable)
            QVERIFY(m_service.queueDrop("PUT", "/v2/timers/change-dta-end"));
        const QDateTime asked = QDateTime::currentDateTime();
        QCOMPARE(shellprogram::run({"--quit"}), 0);
        if (held) {
            QTest::qWait(3000);
            QCOMPARE(::kill(pid, SIGCONT), 0);
            stopped = false;
        }

        if (reachable) {
            QVERIFY2(program.waitForFinished(20000), qPrintable(shellprogram::logText().right(3000)));
            const QDateTime ended = QDateTime::currentDateTimeUtc();
            QCOMPARE(program.exitCode(), 0);
            QVERIFY(logCount("could not store an action") > unstored);
            QCOMPARE(logCount("UserQuit: told the user"), told);
            const QJsonArray timers = serviceTimers();
            QCOMPARE(timers.size(), 1);
            const QString wrong = endsAtTheQuit(timers.at(0).toObject().value("dta_end"), ended);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            return;
        }

        // The message, as the log has it. (The window's own notice that the disk refused the STOP
        // came and went with the window before.)
        const QString said = waitToldText(pid, told);
        QVERIFY2(!said.isEmpty(), qPrintable(shellprogram::logText().right(3000)));
        unsigned long notice = 0;
        QVERIFY(waitFor([&] { return (notice = windowOf(pid, QStringLiteral("Tovi"))) != 0; }, 15000));
        static const QRegularExpression lost(
            QStringLiteral("The stop may not have reached the service; if not, this time is lost: "
                           "(\\d\\d:\\d\\d:\\d\\d) to (\\d\\d:\\d\\d:\\d\\d)\\.\\n"
                           "The service may show your timer as still running\\.$"));
        const QRegularExpressionMatch times = lost.match(said);
        if (runtimeFails) {
            QVERIFY2(times.hasMatch(), qPrintable(said + "\n" + shellprogram::logText().right(8000)));
            QVERIFY2(!said.contains("will be told") && !said.contains("This time is lost"), qPrintable(said));
        } else {
            QVERIFY2(!said.contains("lost"), qPrintable(said));
            QVERIFY2(said.contains("It will be told when Tovi\nnext reaches it"), qPrintable(said));
        }
        const QImage grab = x11probe::paintedGrab(notice);
        QVERIFY(!grab.isNull());
        QVERIFY(grab.save(runtimeFails ? TOVI_BINARY_DIR "/userquit-time-lost.png" : TOVI_BINARY_DIR "/userquit-stop-kept.png"));
        x11probe::sendToWindowManager(notice, "_NET_CLOSE_WINDOW");
        QVERIFY(program.waitForFinished(20000));
        const QDateTime ended = QDateTime::currentDateTimeUtc();
        QVERIFY(serviceTimers().at(0).toObject().value("dta_end").isNull());
        if (runtimeFails) {
            // The lost time runs from the last tick the data folder holds, from before the disk
            // failed, to the stop the program made for the quit: to the second, as the program
            // has them (the wall clock's second of a tick or of the quit may be the one after).
            const int shift = lastShift();
            const QDateTime stored = storedLastTick();
            QVERIFY2(stored.isValid(), "the database holds no tick of the interval");
            QVERIFY2(stored.toSecsSinceEpoch() > serviceSeconds(serviceTimers().at(0).toObject().value("dta_start")),
                     "no tick was stored before the disk failed");
            const QDateTime from = stored.addSecs(-shift);
            QVERIFY2(from <= failed, qPrintable(from.toLocalTime().toString(Qt::ISODate) + " is after the disk failed at "
                                                + failed.toString(Qt::ISODateWithMs)));
            QVERIFY2(times.captured(1) == from.toLocalTime().toString("HH:mm:ss"),
                     qPrintable(said + "\nthe database's last tick: " + from.toLocalTime().toString(Qt::ISODate) + "\n"
                                + shellprogram::logText().right(8000)));
            const QDateTime stop = lastStopTime().addSecs(-shift);
            QVERIFY2(stop >= asked && stop <= stopLogged("TimeManager::stopTimer"),
                     qPrintable("the interval stopped at " + stop.toLocalTime().toString(Qt::ISODateWithMs)
                                + "; the quit was asked at " + asked.toString(Qt::ISODateWithMs)));
            QCOMPARE(times.captured(2), stop.toLocalTime().toString("HH:mm:ss"));
        }

        // The disk back: the next run ends the interval at the quit, or where the lost time began.
        QVERIFY(QFile::remove(toggle));
        QVERIFY(m_service.clearReplies());
        QProcess next;
        shellprogram::start(next);
        QVERIFY(waitFor([&] { return !serviceTimers().at(0).toObject().value("dta_end").isNull(); }, 30000));
        shellprogram::stop(next);
        QCOMPARE(serviceTimers().size(), 1);
        const QJsonValue end = serviceTimers().at(0).toObject().value("dta_end");
        if (!runtimeFails) {
            const QString wrong = endsAtTheQuit(end, ended);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            return;
        }
        const QString endHere = QDateTime::fromSecsSinceEpoch(serviceSeconds(end) - lastShift()).toLocalTime().toString("HH:mm:ss");
        QCOMPARE(endHere, times.captured(1));
    }

    // The data folder and the runtime folder failing, the service turns the STOP away once (503)
    // and takes it when the queue tries again, after the message said the time was lost: the
    // message then says that it reached the service after all.
    void lostTimeThatArrivesIsSaidSo()
    {
        QTemporaryDir elsewhere;
        const QString toggle = elsewhere.filePath("disk-fails");
        QProcess program;
        const int told = quitAfterBothFoldersFail(program, toggle, [this] {
            return m_service.queueReply("PUT", "/v2/timers/change-dta-end", 503, QJsonObject{{"message", "busy"}});
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(waitToldText(program.processId(), told).contains("This time is lost"), qPrintable(shellprogram::logText().right(3000)));
        QVERIFY2(waitFor([] { return shellprogram::logText().contains("the stop was sent after all; told the user: Your "
                                                                     "tracked time reached the service after all"); },
                         20000),
                 qPrintable(shellprogram::logText().right(3000)));
        const unsigned long notice = windowOf(program.processId(), QStringLiteral("Tovi"));
        QVERIFY(notice);
        QVERIFY(x11probe::paintedGrab(notice).save(TOVI_BINARY_DIR "/userquit-time-arrived.png"));
        QVERIFY(!serviceTimers().at(0).toObject().value("dta_end").isNull());
        x11probe::sendToWindowManager(notice, "_NET_CLOSE_WINDOW");
        QVERIFY(program.waitForFinished(20000));
        QVERIFY(QFile::remove(toggle));
    }

    // The data and runtime folders failing, a front holds the STOP ten seconds, past the
    // request's own time-out, and then passes it on: when the quit gives up no answer has come,
    // and nobody knows whether the service has the STOP. The message says it may not have reached
    // the service, not that the time is lost; and the service does get the whole interval.
    void stopHeldPastItsTimeOut()
    {
        QTemporaryDir elsewhere;
        const QString toggle = elsewhere.filePath("disk-fails");
        QProcess program;
        const int told = quitAfterBothFoldersFail(program, toggle, [this] {
            return m_service.queueHold("PUT", "/v2/timers/change-dta-end", 10000);
        });
        if (QTest::currentTestFailed())
            return;
        const QString said = waitToldText(program.processId(), told);
        QVERIFY2(said.contains("The stop may not have reached the service; if not, this time is lost: ")
                     && !said.contains("This time is lost"),
                 qPrintable(said + "\n" + shellprogram::logText().right(3000)));
        const unsigned long notice = windowOf(program.processId(), QStringLiteral("Tovi"));
        QVERIFY(notice);
        QVERIFY(x11probe::paintedGrab(notice).save(TOVI_BINARY_DIR "/userquit-stop-unanswered.png"));
        QVERIFY2(waitFor([&] { return !serviceTimers().at(0).toObject().value("dta_end").isNull(); }, 20000),
                 qPrintable(shellprogram::logText().right(3000)));
        x11probe::sendToWindowManager(notice, "_NET_CLOSE_WINDOW");
        QVERIFY(program.waitForFinished(20000));
        QVERIFY(QFile::remove(toggle));
    }

    // The running timer is deleted at the service, and the user quits before any upload found
    // out: the STOP is refused (the timer is gone) within the quit's moment. The message that
    // its time is not counted holds the quit until it is read, the windows gone.
    void quitAfterTimerDeletedSaysSo()
    {
        QProcess program;
        startTracking(program);
        if (QTest::currentTestFailed())
            return;
        const int id = serviceTimers().at(0).toObject().value("id").toInt();
        QCOMPARE(m_service.apiCall("DELETE", QStringLiteral("/timers/%1").arg(id)), 200);
        QCOMPARE(shellprogram::run({"--quit"}), 0);
        QVERIFY2(waitFor([] { return shellprogram::logText().contains("a message about tracked time came meanwhile"); }, 15000),
                 qPrintable(shellprogram::logText().right(3000)));
        const qint64 pid = program.processId();
        unsigned long notice = 0;
        QVERIFY(waitFor([&] { return (notice = windowOf(pid, QStringLiteral("Tovi"))) != 0; }, 15000));
        const QImage shown = x11probe::paintedGrab(notice);
        QVERIFY(!shown.isNull());
        QVERIFY(shown.save(TOVI_BINARY_DIR "/userquit-timer-gone.png"));
        QTest::qWait(1000);
        QCOMPARE(program.state(), QProcess::Running);
        x11probe::sendToWindowManager(notice, "_NET_CLOSE_WINDOW");
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 0);
    }

    // The data folder failing, a front in the way holds the STOP six seconds before the service
    // gets it (within the request's own time-out, past the quit's moment): the quit waits for the
    // answer, and the program ends once the service has the interval's end, telling nothing of
    // time lost or of a STOP not sent.
    void quitWhileStopHeldUp()
    {
        QTemporaryDir elsewhere;
        const QString toggle = elsewhere.filePath("disk-fails");
        QProcess program;
        startTrackingOnFailingDisk(program, toggle, false);
        if (QTest::currentTestFailed())
            return;
        const int told = logCount("UserQuit: told the user");
        const int unstored = logCount("could not store an action");
        QTest::qWait(1500);
        QVERIFY(tovi::test::writeFile(toggle, {}));
        QVERIFY(m_service.queueHold("PUT", "/v2/timers/change-dta-end", 6000));
        QCOMPARE(shellprogram::run({"--quit"}), 0);
        QVERIFY2(program.waitForFinished(30000), qPrintable(shellprogram::logText().right(3000)));
        const QDateTime ended = QDateTime::currentDateTimeUtc();
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QFile::remove(toggle));
        QVERIFY(logCount("could not store an action") > unstored);
        QVERIFY2(logCount("UserQuit: told the user") == told, qPrintable(shellprogram::logText().right(3000)));
        QVERIFY(shellprogram::logText().contains("DeliveryWait: a request is on its way"));
        const QJsonArray timers = serviceTimers();
        QCOMPARE(timers.size(), 1);
        const QString wrong = endsAtTheQuit(timers.at(0).toObject().value("dta_end"), ended);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A launch, or the "Open the app" hotkey, while the quit still waits for the service calls the
    // quit off: the window and the tray icon come back and the program stays, its timer stopped.
    void launchDuringQuitKeepsProgram_data()
    {
        QTest::addColumn<bool>("byHotkey");
        QTest::newRow("later launch") << false;
        QTest::newRow("Open the app hotkey") << true;
    }

    void launchDuringQuitKeepsProgram()
    {
        QFETCH(bool, byHotkey);
        QProcess program;
        startTracking(program);
        if (QTest::currentTestFailed())
            return;
        const qint64 pid = program.processId();
        const unsigned long window = shellprogram::signedInWindow(pid);
        QVERIFY(waitFor([&] { return x11probe::trayIconOf(pid) != 0; }, 15000));
        QVERIFY(m_service.queueReply("PUT", "/v2/timers/change-dta-end", 503, QJsonValue(QJsonValue::Undefined), {}, 0, -1));
        QCOMPARE(shellprogram::run({"--quit"}), 0);
        QVERIFY(waitFor([&] { return !x11probe::isViewable(window); }));
        if (byHotkey) {
            m_input.chord({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::Key1});
            m_input.sync();
        } else {
            QCOMPARE(shellprogram::run({}), 0);
        }
        QVERIFY(waitFor([&] { return x11probe::isViewable(window) && x11probe::trayIconOf(pid) != 0; }));
        QVERIFY(waitFor([] { return shellprogram::logText().contains("UserQuit: called off"); }));
        // Well past the quit's moment: still there, and the STOP goes once the service takes it.
        QTest::qWait(UserQuit::kDeliveryMs + 2000);
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(x11probe::isViewable(window));
        QVERIFY(m_service.clearReplies());
        QVERIFY(waitFor([&] { return !serviceTimers().at(0).toObject().value("dta_end").isNull(); }, 30000));
        shellprogram::stop(program);
    }

    // The desktop session ends while the program tracks time (the session manager's or the
    // terminal's signal): the STOP is tried before the program exits, and the service has the
    // interval's end. A service that does not take it holds the program only a few seconds; the
    // next run delivers it.
    void sessionEndSendsStop_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("stopLost");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("SIGTERM, the stop lost") << int(SIGTERM) << true;
    }

    void sessionEndSendsStop()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, stopLost);
        QProcess program;
        startTracking(program);
        if (QTest::currentTestFailed())
            return;
        if (stopLost)
            QVERIFY(m_service.queueDrop("PUT", "/v2/timers/change-dta-end"));
        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        QVERIFY(program.waitForFinished(20000));
        const QDateTime ended = QDateTime::currentDateTimeUtc();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QJsonArray timers = serviceTimers();
        QCOMPARE(timers.size(), 1);
        const QJsonValue end = timers.at(0).toObject().value("dta_end");
        if (!stopLost) {
            QVERIFY2(!end.isNull(), qPrintable(shellprogram::logText().right(3000)));
            const QString wrong = endsAtTheQuit(end, ended, QStringLiteral("stopping the running interval and sending its stop"));
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            return;
        }
        QVERIFY(end.isNull());
        QVERIFY(!m_service.requests("/v2/timers/change-dta-end").isEmpty());
        QVERIFY(shellprogram::logText().contains("SessionClose: the stop did not reach the service"));
        QVERIFY(m_service.clearReplies());
        QProcess next;
        shellprogram::start(next);
        QVERIFY(waitFor([&] { return !serviceTimers().at(0).toObject().value("dta_end").isNull(); }, 30000));
        shellprogram::stop(next);
    }

    // The program's own connection to the display is cut while it tracks (a window manager's kill,
    // xkill): the toolkit gives up on it and exits the process. The interval's stop is stored
    // before the process ends, without a crash, and the next run delivers it with the end where
    // the program stopped, not at the interval's last tick.
    void displayCutStoresStop()
    {
        QProcess program;
        startTracking(program);
        if (QTest::currentTestFailed())
            return;
        const unsigned long window = shellprogram::signedInWindow(program.processId());
        QVERIFY(window != 0);
        const int leftOpen = logCount(QStringLiteral("left open by an earlier run"));
        x11probe::killClientOf(window);
        QVERIFY(program.waitForFinished(20000));
        const QDateTime ended = QDateTime::currentDateTimeUtc();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(shellprogram::logText().right(3000)));
        // Only the toolkit noticed: the program's own display watcher has a connection the kill
        // left alone.
        QVERIFY(shellprogram::logText().contains("SessionEnd: the process exits without quitting"));
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(serviceTimers().at(0).toObject().value("dta_end").isNull());

        QProcess next;
        shellprogram::start(next);
        QVERIFY(waitFor([&] { return !serviceTimers().at(0).toObject().value("dta_end").isNull(); }, 30000));
        const QString wrong = endsAtTheQuit(serviceTimers().at(0).toObject().value("dta_end"), ended,
                                            QStringLiteral("TimeManager: the session ends"));
        const int leftOpenAfter = logCount(QStringLiteral("left open by an earlier run"));
        shellprogram::stop(next);
        QCOMPARE(serviceTimers().size(), 1);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY2(leftOpenAfter == leftOpen, "the next run found the interval open: its stop was not stored");
    }

    // Tracking that a restart interrupted goes on in the new process also when the project's
    // ticket list comes after the project and its task.
    void resumeWaitsForTicketList()
    {
        QProcess program;
        startTracking(program, 2000);
        shellprogram::stop(program);
    }
};

TOVI_TEST_MAIN(TestUserQuit)
#include "tst_userquit.moc"
