#include "timetracking/Clock.h"

#include "platform/SteadyClock.h"

namespace {

Clock g_systemClock;
Clock* g_clock = &g_systemClock;

} // namespace

QDateTime Clock::nowUtc() const
{
    return QDateTime::currentDateTimeUtc();
}

qint64 Clock::monotonicMs() const
{
    return steadyMonotonicMs();
}

qint64 Clock::boottimeMs() const
{
    return steadyBoottimeMs();
}

Clock* Clock::instance()
{
    return g_clock;
}

void Clock::setInstance(Clock* clock)
{
    g_clock = clock ? clock : &g_systemClock;
}

ManualClock::ManualClock(const QDateTime& wallUtc)
    : m_wall(wallUtc.toUTC())
{
}

QDateTime ManualClock::nowUtc() const
{
    return m_wall;
}

void ManualClock::advance(qint64 ms)
{
    m_wall = m_wall.addMSecs(ms);
    m_monotonicMs += ms;
    m_boottimeMs += ms;
}

void ManualClock::suspend(qint64 ms)
{
    m_wall = m_wall.addMSecs(ms);
    m_boottimeMs += ms;
}

void ManualClock::jumpWall(qint64 ms)
{
    m_wall = m_wall.addMSecs(ms);
}

void ManualClock::setWall(const QDateTime& wallUtc)
{
    m_wall = wallUtc.toUTC();
}

qint64 ClockTimer::now() const
{
    Clock* clock = Clock::instance();
    return m_source == Boottime ? clock->boottimeMs() : clock->monotonicMs();
}

void ClockTimer::start()
{
    m_start = now();
}

qint64 ClockTimer::restart()
{
    const qint64 t = now();
    const qint64 elapsed = m_start >= 0 ? t - m_start : 0;
    m_start = t;
    return elapsed;
}

qint64 ClockTimer::elapsed() const
{
    return m_start >= 0 ? now() - m_start : 0;
}
