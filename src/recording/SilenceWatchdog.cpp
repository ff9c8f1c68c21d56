#include "recording/SilenceWatchdog.h"

#include <QDebug>
#include <QProcess>
#include <QTimer>

SilenceWatchdog::SilenceWatchdog(QProcess* process, int limitMs)
    : QObject(process)
    , m_process(process)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(limitMs);
    connect(m_timer, &QTimer::timeout, this, &SilenceWatchdog::onSilence);
    const auto restart = [this] { m_timer->start(); };
    connect(process, &QProcess::started, this, restart);
    connect(process, &QProcess::readyReadStandardOutput, this, restart);
    connect(process, &QProcess::readyReadStandardError, this, restart);
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), m_timer,
            &QTimer::stop);
    if (process->state() != QProcess::NotRunning)
        m_timer->start();
}

void SilenceWatchdog::onSilence()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_fired = true;
    qWarning() << "ffmpeg printed nothing for" << m_timer->interval() << "ms, killing it:"
               << m_process->program();
    m_process->kill();
}

#include "moc_SilenceWatchdog.cpp"
