#pragma once

#include <QProcess>

// A compositing manager (Debian's xcompmgr) that a suite starts and stops on its display, so a
// window can be checked with and without one. Ready means the desktop reports it through
// _NET_WM_CM_S0, as the program asks.
class CompositorProcess
{
public:
    ~CompositorProcess();
    // False when xcompmgr is missing (scripts/deps.sh installs it) or never took the selection.
    bool start();
    // True once the compositing manager is gone (also when none ran).
    bool stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
};
