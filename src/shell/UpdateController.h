#pragma once

#include <QObject>
#include <QProcess>
#include <QVersionNumber>

// Asks the maintenance tool beside the program whether a newer version is published, and starts
// the update helper to install it. GUI thread only; both tools run as child processes.
class UpdateController : public QObject
{
    Q_OBJECT
public:
    explicit UpdateController(QObject* parent = nullptr);

    void checkUpdate();
    // False when the helper could not be started; the program then goes on.
    static bool startUpdate(bool silent);
    void parseCheckOutput(const QString& output);

    // Absolute paths of the two outside programs, by platform.
    static QString maintenanceToolPath();
    static QString updateHelperPath();

    // Where both tools are looked for: the program's own folder unless tests point elsewhere.
    static void setToolDirectory(const QString& directory);
    static QString toolDirectory();

    // How long a check may run before the tool is killed; tests shorten it.
    void setWatchdogInterval(int ms) { m_watchdogMs = ms; }

signals:
    void updateFound(const QVersionNumber& version);
    void updateNotFound();
    void checkUpdateError(const QString& message);

private:
    void onCheckFinished(int exitCode, QProcess::ExitStatus status);
    void onCheckError(QProcess::ProcessError error);

    bool m_checking = false;
    int m_watchdogMs = 10000;
    QProcess* m_checkProcess = nullptr;
};
