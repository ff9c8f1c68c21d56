#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QVersionNumber>

// Asks the maintenance tool beside the program whether a newer version is published, and starts
// the update helper to install it. GUI thread only; both tools run as child processes.
//
// A check ends in `updateFound`, `updateNotFound` or `checkUpdateError`, whose message is for
// the user: plain words, never a path. A check asked for while
// one runs joins it. The watchdog ends the whole check, the tool's version probe included: both
// are killed and exactly one `checkUpdateError` follows, so a start-up that waits for the answer
// always gets one. The tools get no input (their standard input is closed).
//
// A started installation is remembered with its target version; the next start that still runs
// an older version marks it failed (`updateFailed`), and the offer says so.
class UpdateController : public QObject
{
    Q_OBJECT
public:
    explicit UpdateController(QObject* parent = nullptr);

    void checkUpdate();
    bool isChecking() const { return m_checking; }
    // False when the helper could not be started; the program then goes on.
    static bool startUpdate(bool silent);
    // The newest version a check found in this run (empty when none).
    static QVersionNumber lastFoundVersion();

    // At start-up: an installation started by an earlier run whose target version is still
    // newer than this one failed; `updateFailed` is set and logged. Returns whether it failed.
    static bool checkLastInstallation();
    // Whether the last installation failed (the key `updateFailed`).
    static bool lastInstallationFailed();
    void parseCheckOutput(const QString& output);

    // Whether the maintenance tool is there to ask: without it (a system whose packages bring
    // the updates) a check only says so.
    static bool isToolInstalled();
    // Absolute paths of the two outside programs, by platform.
    static QString maintenanceToolPath();
    static QString updateHelperPath();

    // Where both tools are looked for: the program's own folder unless tests point elsewhere.
    static void setToolDirectory(const QString& directory);
    static QString toolDirectory();

    // How long a check may run before the tool is killed; tests shorten it.
    void setWatchdogInterval(int ms) { m_watchdogMs = ms; }

    // What a check that could not ask the tool tells the user, in the user's words (the log
    // keeps the details): the tool is not installed, or it failed.
    static QString packagesMessage();
    static QString toolFailedMessage(QProcess::ProcessError error);

signals:
    void updateFound(const QVersionNumber& version);
    void updateNotFound();
    void checkUpdateError(const QString& message);

private:
    void onCheckFinished(int exitCode, QProcess::ExitStatus status);
    void onCheckError(QProcess::ProcessError error);
    void onWatchdog(int check);

    bool m_checking = false;
    // Numbers the checks, so the end of a killed check reports nothing.
    int m_check = 0;
    int m_watchdogMs = 10000;
    QProcess* m_checkProcess = nullptr;
    QPointer<QProcess> m_probe;
};
