#pragma once

#include <QObject>

class QProcess;
class QTimer;

// Kills a child process that has printed nothing on either channel for a while, so a tool
// waiting on a question or stuck on a file never holds its caller forever; the process then
// ends as crashed. Lives as the process's child. GUI thread only.
class SilenceWatchdog : public QObject
{
    Q_OBJECT
public:
    SilenceWatchdog(QProcess* process, int limitMs);

    // The process was killed for its silence.
    bool fired() const { return m_fired; }

private:
    void onSilence();

    QProcess* m_process;
    QTimer* m_timer;
    bool m_fired = false;
};
