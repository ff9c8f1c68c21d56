#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "platform/ThreadCoreWait.h"

#include <algorithm>
#include <time.h>
#include <utility>
#include <vector>

// Notes the longest gap between the ticks of a 1 ms timer: how long the GUI thread was busy.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            const qint64 waited = m_coreWait.waitedUs();
            if (m_last > 0) {
                m_longest = std::max(m_longest, now - m_last);
                if (now - m_last > 16000000) {
                    m_long.push_back({m_last / 1e6, (now - m_last) / 1e6});
                    m_longSpans.push_back({m_origin + m_last, m_origin + now});
                    m_longCpu.push_back((cpu - m_lastCpu) / 1e6);
                    m_longWait.push_back(waited >= 0 && m_lastWaited >= 0 ? (waited - m_lastWaited) / 1e3 : -1);
                }
            }
            m_last = now;
            m_lastCpu = cpu;
            ++m_ticks;
            m_lastWaited = waited;
        });
    }
    void start()
    {
        m_clock.start();
        m_origin = monotonicNs();
        m_last = 0;
        m_ticks = 0;
        m_longest = 0;
        m_long.clear();
        m_longSpans.clear();
        m_longCpu.clear();
        m_longWait.clear();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return m_longest / 1e6; }
    // The gaps are measured from the first tick on: wait for one before what is measured.
    int ticks() const { return m_ticks; }
    // Stalls over 16 ms: when they began (ms after start) and how long they lasted.
    const std::vector<std::pair<double, double>>& longStalls() const { return m_long; }
    // The GUI thread's own processor time in each of those stalls: near the stall's length when
    // it was busy, near zero when it waited for a core or a lock.
    const std::vector<double>& longStallsCpuMs() const { return m_longCpu; }
    // The time in each of those stalls the GUI thread was ready but waited for a core (-1 where
    // the kernel does not count it): the part a machine busy with other work made.
    const std::vector<double>& longStallsCoreWaitMs() const { return m_longWait; }
    // The same stalls as begin and end on the monotonic clock, in ns (see DispatchTimer).
    const std::vector<std::pair<qint64, qint64>>& longStallSpans() const { return m_longSpans; }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    static qint64 monotonicNs()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QTimer m_timer;
    qint64 m_origin = 0;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    int m_ticks = 0;
    qint64 m_longest = 0;
    std::vector<std::pair<double, double>> m_long;
    std::vector<std::pair<qint64, qint64>> m_longSpans;
    std::vector<double> m_longCpu;
    std::vector<double> m_longWait;
    ThreadCoreWait m_coreWait;
    qint64 m_lastWaited = -1;
};
