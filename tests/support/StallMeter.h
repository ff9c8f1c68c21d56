#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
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
            if (m_last > 0) {
                m_longest = std::max(m_longest, now - m_last);
                if (now - m_last > 16000000)
                    m_long.push_back({m_last / 1e6, (now - m_last) / 1e6});
            }
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_long.clear();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return m_longest / 1e6; }
    // Stalls over 16 ms: when they began (ms after start) and how long they lasted.
    const std::vector<std::pair<double, double>>& longStalls() const { return m_long; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    std::vector<std::pair<double, double>> m_long;
};
