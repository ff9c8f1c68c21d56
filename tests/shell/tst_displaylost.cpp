#include "LocalService.h"
#include "ProgramLogTail.h"
#include "ShellProgram.h"
#include "TestSupport.h"
#include "X11Probe.h"

#include "core/Globals.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <csignal>

#include <sys/types.h>

using tovi::test::waitFor;

// The X server the real program runs on ends while it tracks time: a logout without a session
// manager, or with one that also sends SIGTERM, before or after the server goes. The program has
// no display left to run its event loop on (the toolkit ends the process at the loop's next
// turn), yet it waits the moment a signal's way out waits for the STOP to reach the service (held
// up here a while), whichever of the two came first. It used to end within a tenth of a second,
// the STOP only queued. The display is an Xvfb of each case's own; tracking starts the way a
// restart resumes it.
class TestDisplayLost : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;

    QJsonArray serviceTimers()
    {
        return m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
    }

    static int logCount(const QString& line) { return shellprogram::logText().count(line); }

    // The last time the program's log said `pattern`'s first capture, as a number.
    static QString lastCapture(const QString& pattern)
    {
        QString value;
        for (auto it = QRegularExpression(pattern).globalMatch(shellprogram::logText()); it.hasNext();)
            value = it.next().captured(1);
        return value;
    }

    // The interval ends at the moment the program stopped it for the session's end, as its clock
    // read it then (not at the last tick before), and not after the program ended.
    static QString endsAtTheStop(const QJsonValue& end, const QDateTime& ended)
    {
        const int shift = lastCapture(QStringLiteral("TimeManager::saveStarted (-?\\d+)")).toInt();
        QDateTime stopped = QDateTime::fromString(
            lastCapture(QStringLiteral("\\[([0-9-]+ [0-9:.]+)\\] [^\\n]*SessionClose: the session ends")),
            QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        stopped = stopped.toUTC().addSecs(shift);
        QDateTime at = QDateTime::fromString(end.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        at.setTimeSpec(Qt::UTC);
        if (stopped.isValid() && at.isValid() && at.toSecsSinceEpoch() >= stopped.toSecsSinceEpoch()
            && at.toSecsSinceEpoch() <= ended.addSecs(shift).toSecsSinceEpoch())
            return QString();
        return QStringLiteral("the interval ends at %1; the program stopped it at %2 and ended at %3")
            .arg(end.toString(), stopped.toString(Qt::ISODateWithMs), ended.addSecs(shift).toString(Qt::ISODateWithMs));
    }

    // The process whose signed-in window is up on `display` and whose parent is `launcher`; 0
    // when none.
    static qint64 mainProcessOf(qint64 launcher, const QString& display)
    {
        const QString title = QStringLiteral("Tovi %1. User: ").arg(Globals::version());
        for (unsigned long window : x11probe::windowsNamed(title, display)) {
            const qint64 pid = x11probe::windowPid(window, display);
            const QByteArray status = tovi::test::readFile(QStringLiteral("/proc/%1/status").arg(pid));
            if (status.contains("\nPPid:\t" + QByteArray::number(launcher) + "\n"))
                return pid;
        }
        return 0;
    }

    // Starts the program on `display`, signed in to a fresh service and tracking a ticket of the
    // project it opens on, and waits until the service has the timer. `throughLauncher`: as a
    // desktop starts it, a launcher whose child is the main process; `program` is the launcher.
    void startTracking(QProcess& program, bool throughLauncher, const QString& display)
    {
        // A reset drops the tokens issued since: the program signs in anew.
        QVERIFY(m_service.reset());
        QString error;
        QVERIFY2(shellprogram::prepare(m_service, &error), qPrintable(error));
        Globals& globals = Globals::instance();
        QVERIFY(globals.initializing());
        // Fixed: the runtime value of an interrupted task, "company|project|ticket".
        globals.setRuntimeValue("resumeTracking", "tovi-demo|11|101");
        globals.closing();
        if (throughLauncher) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), display);
            program.setProcessEnvironment(environment);
            program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            program.start(tovi::test::programPath(), QStringList());
            QVERIFY(program.waitForStarted(10000));
            QVERIFY(waitFor([&] { return mainProcessOf(program.processId(), display) != 0; }, 30000));
        } else {
            shellprogram::start(program, {}, display);
            QVERIFY(waitFor([&] { return shellprogram::signedInWindow(program.processId(), display) != 0; }, 30000));
        }
        QVERIFY(waitFor([this] { return serviceTimers().size() == 1; }, 30000));
        QVERIFY(m_service.clearReplies());
        QVERIFY(serviceTimers().at(0).toObject().value("dta_end").isNull());
    }

private slots:
    void initTestCase() { QVERIFY2(m_service.start(), qPrintable(m_service.errorString())); }

    void cleanup() { tovi::test::printLogTailIfFailed(); }

    void cleanupTestCase() { m_service.stop(); }

    void displayLostSendsStop_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("throughLauncher");
        QTest::newRow("display gone") << "display" << false;
        QTest::newRow("display gone, then SIGTERM") << "display, signal" << false;
        QTest::newRow("SIGTERM, then display gone") << "signal, display" << false;
        QTest::newRow("launcher: display gone, then SIGTERM") << "display, signal" << true;
    }

    void displayLostSendsStop()
    {
        QFETCH(QString, order);
        QFETCH(bool, throughLauncher);
        QProcess server;
        server.setProcessChannelMode(QProcess::SeparateChannels);
        // The server prints its display number once it listens; the input hook wants RECORD.
        server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x800x24", "+extension", "RECORD",
                                              "+extension", "XTEST", "-nolisten", "tcp", "-noreset"});
        QVERIFY(server.waitForStarted(5000));
        const auto serverGone = qScopeGuard([&server] {
            server.kill();
            server.waitForFinished(5000);
        });
        QVERIFY(waitFor([&] { return server.canReadLine(); }, 10000));
        const QString display = QStringLiteral(":") + QString::fromLatin1(server.readLine().trimmed());

        QProcess program;
        const auto programGone = qScopeGuard([&program] {
            program.kill();
            program.waitForFinished(5000);
        });
        startTracking(program, throughLauncher, display);
        if (QTest::currentTestFailed())
            return;
        const pid_t mainPid = pid_t(throughLauncher ? mainProcessOf(program.processId(), display) : program.processId());
        // The session manager signals the program as the desktop started it.
        const pid_t signalled = pid_t(program.processId());
        const int reached = logCount("SessionClose: the stop reached the service");
        const int gone = logCount("SessionEnd: the X display went away");
        const int ends = logCount("SessionClose: the session ends");
        QVERIFY(m_service.queueHold("PUT", "/v2/timers/change-dta-end", 1500));

        const QStringList steps = order.split(", ");
        for (const QString& step : steps) {
            if (step == QLatin1String("display")) {
                server.kill();
                QVERIFY(server.waitForFinished(5000));
                // The signal comes once the program knows (or is gone).
                if (step != steps.last())
                    QVERIFY2(waitFor([&] {
                        return logCount("SessionEnd: the X display went away") > gone
                            || program.state() == QProcess::NotRunning;
                    }, 15000), qPrintable(shellprogram::logText().right(3000)));
                continue;
            }
            // The program may have ended already, the display gone before.
            ::kill(signalled, SIGTERM);
            if (step != steps.first())
                continue;
            // The display goes while the program waits for its STOP, on its way to the service.
            QVERIFY2(waitFor([&] {
                return logCount("SessionClose: the session ends") > ends
                    && !m_service.requests("/v2/timers/change-dta-end").isEmpty();
            }, 15000), qPrintable(shellprogram::logText().right(3000)));
        }

        QVERIFY2(program.state() == QProcess::NotRunning || program.waitForFinished(20000),
                 qPrintable(shellprogram::logText().right(3000)));
        const QDateTime ended = QDateTime::currentDateTimeUtc();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        if (throughLauncher)
            QVERIFY(waitFor([&] { return ::kill(mainPid, 0) != 0; }));
        const QJsonArray timers = serviceTimers();
        QCOMPARE(timers.size(), 1);
        const QJsonValue end = timers.at(0).toObject().value("dta_end");
        QVERIFY2(!end.isNull(), qPrintable("the timer is still running at the service\n" + shellprogram::logText().right(3000)));
        QCOMPARE(logCount("SessionClose: the stop reached the service"), reached + 1);
        const QString wrong = endsAtTheStop(end, ended);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

TOVI_TEST_MAIN(TestDisplayLost)
#include "tst_displaylost.moc"
