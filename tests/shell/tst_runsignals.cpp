#include "LocalService.h"
#include "ProgramLogTail.h"
#include "TestSupport.h"

#include "core/Globals.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>

using tovi::test::waitFor;

namespace {

QString logText()
{
    return QString::fromUtf8(
        tovi::test::readFile(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/logs.txt"));
}

// The processes that carry `mark` in their environment.
QStringList processesWith(const QByteArray& mark)
{
    QStringList found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
        const QList<QByteArray> environment = tovi::test::readFile("/proc/" + pid + "/environ").split('\0');
        if (environment.contains(mark))
            found << pid + " " + QString::fromUtf8(tovi::test::readFile("/proc/" + pid + "/cmdline").replace('\0', ' '));
    }
    return found;
}

} // namespace

// The README's run command ended by a signal while its program tracks time: a terminal's Ctrl-C
// or a `kill %1` reaches the command's whole process group, a `kill` of its own the command
// alone. The program stops its timer and goes its normal way out; its STOP reaches the run's
// service, which the signal does not end: the command ends it once the program is gone. Nothing
// of the run is left running once the command ends. A second signal while it ends them changes
// nothing. (The terminal's SIGINT ended the service at once, and a group's SIGTERM, passed on
// again by the launcher and the command's clean-up, killed the program in the middle of its way
// out; a second Ctrl-C or SIGTERM a moment after the first ended the command in the middle of its
// clean-up, and the service with it, before the STOP.) The run keeps to this suite's own folders
// (TOVI_RUN_FOLDERS=mine), where the program resumes tracking as after a restart.
class TestRunSignals : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { tovi::test::printLogTailIfFailed(); }

    void endedBySignal_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("wholeGroup");
        // A second signal this long after the first, while the command ends its programs: one
        // more Ctrl-C of an impatient user, a supervisor's repeated SIGTERM. 0: none.
        QTest::addColumn<int>("againAfterMs");
        QTest::newRow("Ctrl-C to the group") << int(SIGINT) << true << 0;
        QTest::newRow("SIGTERM to the group") << int(SIGTERM) << true << 0;
        QTest::newRow("SIGTERM to the command alone") << int(SIGTERM) << false << 0;
        QTest::newRow("Ctrl-C twice, 50 ms apart") << int(SIGINT) << true << 50;
        QTest::newRow("Ctrl-C twice, 100 ms apart") << int(SIGINT) << true << 100;
        QTest::newRow("SIGTERM to the group twice, 50 ms apart") << int(SIGTERM) << true << 50;
        QTest::newRow("SIGTERM to the group twice, 100 ms apart") << int(SIGTERM) << true << 100;
    }

    void endedBySignal()
    {
        QFETCH(int, number);
        QFETCH(bool, wholeGroup);
        QFETCH(int, againAfterMs);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString runDir = folder.filePath(QStringLiteral("run"));
        {
            QSettings settings;
            settings.setValue(LocalService::demoEmail() + "/agreeToScreenshot", true);
        }
        Globals& globals = Globals::instance();
        QVERIFY(globals.initializing());
        // Fixed: the runtime value of an interrupted task, "company|project|ticket".
        globals.setRuntimeValue("resumeTracking", "tovi-demo|11|101");
        globals.closing();

        LocalService service;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TOVI_RUN_SKIP_SETUP", "1");
        environment.insert("TOVI_RUN_DIR", runDir);
        environment.insert("TOVI_SERVICE_PORT", "0");
        environment.insert("TOVI_RUN_CERT_DIR", service.certDir());
        environment.insert("TOVI_RUN_FOLDERS", "mine");
        environment.insert("TOVI_RUN_PROGRAM", tovi::test::programPath());
        QProcess command;
        command.setProcessEnvironment(environment);
        command.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        QObject::connect(&command, &QProcess::readyReadStandardOutput, [&] { output += command.readAllStandardOutput(); });
        const QByteArray mark = "TOVI_RUN_DIR=" + QFile::encodeName(runDir);
        const auto stop = qScopeGuard([&] {
            if (command.state() != QProcess::NotRunning)
                ::kill(-pid_t(command.processId()), SIGKILL);
            command.waitForFinished(5000);
            for (const QString& left : processesWith(mark))
                ::kill(pid_t(left.section(' ', 0, 0).toLongLong()), SIGKILL);
        });
        // A session of its own: its process group is the command's alone, as a terminal's job,
        // which takes a Ctrl-C whatever this suite was started with (a job started in the
        // background ignores it).
        command.start(QStringLiteral("env"), {QStringLiteral("--default-signal=INT"), QStringLiteral("setsid"),
                                              QStringLiteral("bash"), QStringLiteral(TOVI_SOURCE_DIR "/scripts/run.sh")});
        QVERIFY(command.waitForStarted(10000));
        const pid_t commandPid = pid_t(command.processId());

        static const QRegularExpression announced(QStringLiteral("Local service: https://127\\.0\\.0\\.1:(\\d+)/v2"));
        QRegularExpressionMatch port;
        QVERIFY2(waitFor([&] { return (port = announced.match(QString::fromUtf8(output))).hasMatch(); }, 30000),
                 output.constData());
        QVERIFY2(service.attach(port.captured(1).toInt()), qPrintable(service.errorString()));
        const auto timers = [&service] {
            return service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
        };
        QVERIFY2(waitFor([&] { return timers().size() == 1; }, 60000),
                 qPrintable(QString::fromUtf8(output) + logText().right(4000)));
        QVERIFY(timers().at(0).toObject().value("dta_end").isNull());
        const int logStart = logText().size();
        const int reached = logText().count("SessionClose: the stop reached the service");
        const int finished = logText().count("Finished Tovi");
        // The service must still be there for the STOP a while after the signal.
        QVERIFY(service.queueHold("PUT", "/v2/timers/change-dta-end", 1500));

        QCOMPARE(::kill(wholeGroup ? -commandPid : commandPid, number), 0);
        if (againAfterMs > 0) {
            QTest::qSleep(againAfterMs);
            QCOMPARE(::kill(wholeGroup ? -commandPid : commandPid, number), 0);
        }
        QVERIFY2(command.waitForFinished(60000), output.constData());
        QVERIFY2(logText().count("SessionClose: the stop reached the service") == reached + 1,
                 qPrintable(QString::fromUtf8(output) + logText().right(4000)));
        QCOMPARE(logText().count("Finished Tovi"), finished + 1);
        // One signal: the command's clean-up signals the launcher, which passes it on.
        QCOMPARE(logText().mid(logStart).count("SessionEnd: signal"), 1);
        // The command ends last: its programs and its service are gone.
        const QStringList left = processesWith(mark);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
        // The service ended by the command, after the program: not by the signal.
        const QString serviceLog = QString::fromUtf8(tovi::test::readFile(runDir + "/service.log"));
        QVERIFY2(serviceLog.trimmed().endsWith("[service] SIGTERM: shutting down"), qPrintable(serviceLog.right(700)));
    }
};

TOVI_TEST_MAIN(TestRunSignals)
#include "tst_runsignals.moc"
