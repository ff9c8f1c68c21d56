#pragma once

#include "LocalService.h"

#include <QDateTime>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>

// timer_child, the signed-in work timer in a process of its own, as the session-end suites
// drive it: started in a mode, its lines read as they come, killed or left to end.
class TimerChild
{
public:
    TimerChild(LocalService& service, const QString& email) : m_service(service), m_email(email) {}
    ~TimerChild();

    bool start(const QString& mode, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    QProcess& process() { return *m_process; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }

    // The lines printed so far (stdout).
    QStringList lines();
    // The number of "TICK" lines, and the tracked moment the last one named.
    int ticks();
    QDateTime lastTick();
    bool hasLine(const QString& line) { return lines().contains(line); }
    bool waitFinished(int timeoutMs);

    // Runs "resume" to its end: true when it ended by itself with 0; *closed gets its "CLOSED"
    // count.
    static bool resume(LocalService& service, const QString& email, int* closed, int timeoutMs = 30000);

    // The demo user's timers on the service, read over its REST API.
    static QJsonArray serviceTimers(LocalService& service);

private:
    LocalService& m_service;
    QString m_email;
    std::unique_ptr<QProcess> m_process;
    QStringList m_lines;
    QByteArray m_partial;
};
