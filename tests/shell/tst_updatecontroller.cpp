#include "TestSupport.h"

#include "core/Globals.h"
#include "shell/UpdateController.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>

#include <unistd.h>

namespace {

// A busy machine starts the tools in its own time: waits follow the controller's signals for up
// to a minute.
constexpr int kWaitMs = 60000;

// The tools this process started that still run (ended ones waiting to be reaped left out).
QStringList runningChildren()
{
    QStringList running;
    const QString own = QString::number(::getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = tovi::test::readFile("/proc/" + pid + "/stat");
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == own.toLatin1() && fields.at(0) != "Z")
            running << pid;
    }
    return running;
}

} // namespace

// The maintenance tool and the update helper are outside programs: small shell scripts stand in.
class TestUpdateController : public QObject
{
    Q_OBJECT
private:
    QString m_dir;

    void writeTool(const QString& name, const QString& body)
    {
        QVERIFY(tovi::test::writeFile(m_dir + "/" + name, ("#!/bin/sh\n" + body + "\n").toUtf8(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // A tool that answers --version with `versionText` and a check with `checkText`, noting its
    // arguments.
    void writeMaintenanceTool(const QString& versionText, const QString& checkText)
    {
        writeTool("maintenancetool",
                  QString("echo \"$@\" >> \"%1/calls\"\n"
                          "if [ \"$1\" = --version ]; then printf '%s' '%2'; exit 0; fi\n"
                          "printf '%s' '%3'\n")
                      .arg(m_dir, versionText, checkText));
    }

    QStringList calls() const
    {
        return QString::fromUtf8(tovi::test::readFile(m_dir + "/calls")).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void init()
    {
        m_dir = QDir::tempPath() + "/tools-" + QString::number(QRandomGenerator::global()->generate());
        QDir().mkpath(m_dir);
        UpdateController::setToolDirectory(m_dir);
        QSettings().remove("updateTarget");
        QSettings().remove("updateFailed");
    }

    void cleanup() { QDir(m_dir).removeRecursively(); }

    void probeChoosesCheckArgument_data()
    {
        QTest::addColumn<QString>("versionText");
        QTest::addColumn<QString>("argument");
        QTest::newRow("old tool") << "IFW Version: 4.6.1, built with Qt 5" << "ch";
        QTest::newRow("prefix is case-sensitive") << "ifw VERSION: 4.6.1, x" << "--checkupdates";
        QTest::newRow("newer tool") << "IFW Version: 4.6.0, built with Qt 5" << "--checkupdates";
        QTest::newRow("no comma") << "IFW Version: 4.6.1" << "--checkupdates";
    }
    void probeChoosesCheckArgument()
    {
        QFETCH(QString, versionText);
        QFETCH(QString, argument);
        writeMaintenanceTool(versionText, "");
        UpdateController controller;
        QSignalSpy notFound(&controller, &UpdateController::updateNotFound);
        controller.checkUpdate();
        QVERIFY(notFound.wait(kWaitMs));
        QCOMPARE(calls(), (QStringList{"--version", argument}));
    }

    void parse_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("found");
        const QString newer = "9.0.0";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("newer") << "<update name=\"Tovi\" version=\"9.0.0\" size=\"1\"/>" << newer;
        QTest::newRow("equal") << "<update name=\"Tovi\" version=\"0.1.446\"/>" << "";
        QTest::newRow("older") << "<update name=\"Tovi\" version=\"0.1.2\"/>" << "";
        QTest::newRow("slightly newer") << "<update name=\"Tovi\" version=\"0.1.447\"/>" << "0.1.447";
        QTest::newRow("case of attribute ignored") << "<update name=\"Tovi\" VERSION=\"9.0.0\"/>" << newer;
        QTest::newRow("product line without version skipped")
            << "<update name=\"Tovi\"/>\n<update name=\"Tovi\" version=\"9.0.0\"/>" << newer;
        QTest::newRow("other product ignored")
            << "<update name=\"Other\" version=\"99.0\"/>\n<update name=\"Tovi\" version=\"0.1.0\"/>" << "";
        QTest::newRow("first counting line decides")
            << "<update name=\"Tovi\" version=\"0.1.0\"/>\n<update name=\"Tovi\" version=\"9.0.0\"/>" << "";
        QTest::newRow("unreadable version") << "<update name=\"Tovi\" version=\"abc\"/>" << "";
        QTest::newRow("no product line") << "There are currently no updates available." << "";
    }
    void parse()
    {
        QFETCH(QString, output);
        QFETCH(QString, found);
        UpdateController controller;
        QSignalSpy foundSpy(&controller, &UpdateController::updateFound);
        QSignalSpy notFoundSpy(&controller, &UpdateController::updateNotFound);
        controller.parseCheckOutput(output);
        if (found.isEmpty()) {
            QCOMPARE(notFoundSpy.count(), 1);
            QCOMPARE(foundSpy.count(), 0);
        } else {
            QCOMPARE(foundSpy.count(), 1);
            QCOMPARE(notFoundSpy.count(), 0);
            QCOMPARE(foundSpy.at(0).at(0).value<QVersionNumber>(), QVersionNumber::fromString(found));
        }
    }

    void fullCheckFindsUpdate()
    {
        writeMaintenanceTool("Version: 4.7.0, x", "<updates>\n<update name=\"Tovi\" version=\"1.0.0\"/>\n</updates>");
        UpdateController controller;
        QSignalSpy found(&controller, &UpdateController::updateFound);
        controller.checkUpdate();
        QVERIFY(found.wait(kWaitMs));
        QCOMPARE(found.at(0).at(0).value<QVersionNumber>(), QVersionNumber(1, 0, 0));
    }

    // Without the tool (the system's packages bring updates) the check says so in a user's
    // words, without the path looked at; the log keeps that.
    void missingToolReportsError()
    {
        QVERIFY(!UpdateController::isToolInstalled());
        UpdateController controller;
        QSignalSpy error(&controller, &UpdateController::checkUpdateError);
        QSignalSpy found(&controller, &UpdateController::updateFound);
        QSignalSpy notFound(&controller, &UpdateController::updateNotFound);
        controller.checkUpdate();
        QVERIFY(error.wait(kWaitMs));
        const QString message = error.at(0).at(0).toString();
        QCOMPARE(message, UpdateController::packagesMessage());
        QVERIFY(message.contains("system's packages"));
        QVERIFY2(!message.contains('/') && !message.contains("maintenance"), qPrintable(message));
        QTest::qWait(200);
        QCOMPARE(found.count() + notFound.count(), 0);
    }

    // A tool that is there but cannot run, or fails: a user's sentence, never a path.
    void toolFailuresInUsersWords()
    {
        // A directory where the tool should be: executable, but no program.
        QVERIFY(QDir(m_dir).mkdir("maintenancetool"));
        QVERIFY(UpdateController::isToolInstalled());
        UpdateController controller;
        QSignalSpy error(&controller, &UpdateController::checkUpdateError);
        controller.checkUpdate();
        QVERIFY(error.wait(kWaitMs));
        const QString message = error.at(0).at(0).toString();
        QCOMPARE(message, QString("Tovi couldn't check for updates: the update tool didn't start."));
        QVERIFY(QDir(m_dir + "/maintenancetool").removeRecursively());
        for (QProcess::ProcessError code : {QProcess::FailedToStart, QProcess::Crashed, QProcess::Timedout,
                                            QProcess::ReadError, QProcess::WriteError, QProcess::UnknownError}) {
            const QString text = UpdateController::toolFailedMessage(code);
            QVERIFY2(text.startsWith("Tovi couldn't check for updates") && !text.contains('/'), qPrintable(text));
        }
    }

    // A tool that hangs far longer than the wait: only the watchdog can end the check in time.
    void watchdogKillsHangingCheck()
    {
        writeTool("maintenancetool", "if [ \"$1\" = --version ]; then echo 'Version: 1.0, x'; exit 0; fi\nexec sleep 600");
        UpdateController controller;
        controller.setWatchdogInterval(500);
        QSignalSpy error(&controller, &UpdateController::checkUpdateError);
        controller.checkUpdate();
        QVERIFY(error.wait(kWaitMs));
        QCOMPARE(error.at(0).at(0).toString(), QString("Tovi couldn't check for updates: the update tool stopped before it answered."));
        QVERIFY(tovi::test::waitFor([] { return runningChildren().isEmpty(); }, kWaitMs));
    }

    // The start after an installation: still below the target, it failed.
    void lastInstallation_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("failed");
        QTest::newRow("none") << QString() << false;
        QTest::newRow("still older") << "9.0.0" << true;
        QTest::newRow("reached") << Globals::version() << false;
        QTest::newRow("passed") << "0.0.1" << false;
        QTest::newRow("unreadable") << "abc" << false;
    }
    void lastInstallation()
    {
        QFETCH(QString, target);
        QFETCH(bool, failed);
        QSettings().remove("updateFailed");
        if (!target.isEmpty())
            QSettings().setValue("updateTarget", target);
        QCOMPARE(UpdateController::checkLastInstallation(), failed);
        QCOMPARE(UpdateController::lastInstallationFailed(), failed);
        QCOMPARE(QSettings().value("updateFailed", false).toBool(), failed);
        QVERIFY(!QSettings().contains("updateTarget"));
    }

    // A hanging version probe: the watchdog ends the check with one error and both tools gone,
    // so a start-up waiting for the answer always gets one. (On a busy machine the watchdog may
    // end the probe before its shell has begun: no tool of this process is left either way.)
    void watchdogEndsHangingProbe()
    {
        writeTool("maintenancetool", QString("echo $$ >> \"%1/pids\"\nexec sleep 600").arg(m_dir));
        UpdateController controller;
        controller.setWatchdogInterval(500);
        QSignalSpy error(&controller, &UpdateController::checkUpdateError);
        QSignalSpy found(&controller, &UpdateController::updateFound);
        QSignalSpy notFound(&controller, &UpdateController::updateNotFound);
        controller.checkUpdate();
        QVERIFY(error.wait(kWaitMs));
        QCOMPARE(error.at(0).at(0).toString(), QString("Tovi couldn't check for updates: the update tool stopped before it answered."));
        QVERIFY(!controller.isChecking());
        QVERIFY2(tovi::test::waitFor([] { return runningChildren().isEmpty(); }, kWaitMs),
                 qPrintable(runningChildren().join(' ')));
        const QByteArray pid = tovi::test::readFile(m_dir + "/pids").split('\n').first();
        QVERIFY(tovi::test::waitFor([&] { return pid.isEmpty() || !QFile::exists("/proc/" + pid); }, kWaitMs));
        QTest::qWait(500);
        QCOMPARE(error.count(), 1);
        QCOMPARE(found.count() + notFound.count(), 0);
    }

    // A check that hangs after the probe: both killed, one error, nothing after it. The watchdog
    // gives a busy machine 10 s to start the probe and the check.
    void watchdogEndsHangingCheckOnce()
    {
        writeTool("maintenancetool", QString("if [ \"$1\" = --version ]; then echo 'Version: 1.0, x'; exit 0; fi\n"
                                             "echo $$ >> \"%1/pids\"\nprintf '<update name=\"Tovi\" version=\"9.0\"/>'\n"
                                             "exec sleep 600").arg(m_dir));
        UpdateController controller;
        controller.setWatchdogInterval(10000);
        QSignalSpy error(&controller, &UpdateController::checkUpdateError);
        QSignalSpy found(&controller, &UpdateController::updateFound);
        controller.checkUpdate();
        QVERIFY(error.wait(kWaitMs));
        QTest::qWait(600);
        QCOMPARE(error.count(), 1);
        QCOMPARE(found.count(), 0);
        const QByteArray pid = tovi::test::readFile(m_dir + "/pids").trimmed();
        QVERIFY2(!pid.isEmpty(), "the check never started");
        QVERIFY(tovi::test::waitFor([&] { return !QFile::exists("/proc/" + pid); }, kWaitMs));
        QVERIFY(tovi::test::waitFor([] { return runningChildren().isEmpty(); }, kWaitMs));
    }

    // A tool that fails or crashes during the check: a crash is reported and what it wrote is
    // still read; a failing exit code is not consulted.
    void failingTool_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("crashes");
        QTest::newRow("exit 1") << "exit 1" << false;
        QTest::newRow("crash") << "kill -SEGV $$" << true;
    }
    void failingTool()
    {
        QFETCH(QString, ending);
        QFETCH(bool, crashes);
        writeTool("maintenancetool", QString("if [ \"$1\" = --version ]; then printf 'Version: 4.7.0, x'; exit 0; fi\n"
                                             "printf '<update name=\"Tovi\" version=\"9.0.0\"/>\\n'\n%1").arg(ending));
        UpdateController controller;
        QSignalSpy error(&controller, &UpdateController::checkUpdateError);
        QSignalSpy found(&controller, &UpdateController::updateFound);
        controller.checkUpdate();
        QVERIFY(found.wait(kWaitMs));
        QCOMPARE(error.count(), crashes ? 1 : 0);
        if (crashes)
            QCOMPARE(error.at(0).at(0).toString(), QString("Tovi couldn't check for updates: the update tool stopped before it answered."));
        QVERIFY(!controller.isChecking());
    }

    // A check asked for while one runs joins it; the tools read no input.
    void checksJoinAndToolsGetNoInput()
    {
        writeTool("maintenancetool", QString("echo \"$@\" >> \"%1/calls\"\ncat > /dev/null\n"
                                             "if [ \"$1\" = --version ]; then printf 'Version: 4.7.0, x'; exit 0; fi\n"
                                             "printf '<update name=\"Tovi\" version=\"9.0.0\"/>'").arg(m_dir));
        UpdateController controller;
        controller.setWatchdogInterval(kWaitMs);
        QSignalSpy found(&controller, &UpdateController::updateFound);
        QSignalSpy error(&controller, &UpdateController::checkUpdateError);
        controller.checkUpdate();
        controller.checkUpdate();
        QVERIFY(controller.isChecking());
        QVERIFY(found.wait(kWaitMs));
        QTest::qWait(300);
        QCOMPARE(found.count(), 1);
        QCOMPARE(error.count(), 0);
        QCOMPARE(calls(), (QStringList{"--version", "--checkupdates"}));
        QCOMPARE(UpdateController::lastFoundVersion(), QVersionNumber(9, 0, 0));
        // Once it ended, the next check runs again.
        controller.checkUpdate();
        QVERIFY(found.wait(kWaitMs));
        QCOMPARE(calls().size(), 4);
    }

    // Last: a launched helper quits the application, which ends every later wait at once.
    // The helper gets its arguments, an environment without the four Qt variables the program
    // sets for itself, and starts after the target version is stored.
    void startUpdateLaunchesHelper()
    {
        const QString settingsFile = QSettings().fileName();
        writeTool("update_helper", QString("env > \"%1/helper-env\"\ncp \"%2\" \"%1/helper-settings\"\n"
                                           "echo \"$@\" > \"%1/helper-args\"")
                                       .arg(m_dir, settingsFile));
        writeMaintenanceTool("Version: 4.7.0, x", "<update name=\"Tovi\" version=\"9.1.2\"/>");
        UpdateController controller;
        QSignalSpy found(&controller, &UpdateController::updateFound);
        controller.checkUpdate();
        QVERIFY(found.wait(kWaitMs));
        QSettings().setValue("updateFailed", true);
        for (const char* name : {"QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_FONT_DPI", "QT_AUTO_SCREEN_SCALE_FACTOR"})
            qputenv(name, "1");
        qputenv("TOVI_KEPT_VARIABLE", "kept");
        QVERIFY(UpdateController::startUpdate(true));
        QVERIFY(tovi::test::waitFor([this]() { return !tovi::test::readFile(m_dir + "/helper-args").isEmpty(); }));
        QCOMPARE(tovi::test::readFile(m_dir + "/helper-args").trimmed(), QByteArray("-v --silentUpdate"));
        const QByteArray environment = tovi::test::readFile(m_dir + "/helper-env");
        for (const char* name : {"QT_STYLE_OVERRIDE=", "QT_SCALE_FACTOR=", "QT_FONT_DPI=", "QT_AUTO_SCREEN_SCALE_FACTOR="})
            QVERIFY2(!environment.contains(QByteArray("\n") + name) && !environment.startsWith(name), name);
        QVERIFY(environment.contains("TOVI_KEPT_VARIABLE=kept"));
        QVERIFY(tovi::test::readFile(m_dir + "/helper-settings").contains("updateTarget=9.1.2"));
        QVERIFY(!QSettings().contains("updateFailed"));
        QVERIFY(!qEnvironmentVariableIsSet("QT_FONT_DPI"));
    }

    void startUpdateFailureStillRemovesKey()
    {
        QSettings().setValue("updateFailed", true);
        QVERIFY(!UpdateController::startUpdate(true));
        QVERIFY(!QSettings().contains("updateFailed"));
    }
};

TOVI_TEST_MAIN(TestUpdateController)
#include "tst_updatecontroller.moc"
