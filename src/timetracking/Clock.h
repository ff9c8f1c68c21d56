#pragma once

#include <QDateTime>

// The time sources the work timer and the totals read. Tests install a ManualClock so an
// eight-hour day, a midnight or a suspend runs in milliseconds.
class Clock
{
public:
    virtual ~Clock() = default;

    // Wall time, UTC.
    virtual QDateTime nowUtc() const;
    // Steady time that stops while the machine sleeps (tracked time).
    virtual qint64 monotonicMs() const;
    // Steady time that keeps counting while the machine sleeps (suspend detection).
    virtual qint64 boottimeMs() const;

    // The clock in use; the system clock unless a test installed another.
    static Clock* instance();
    // Installs clock (not owned); nullptr restores the system clock.
    static void setInstance(Clock* clock);
};

// A clock that moves only when told to.
class ManualClock : public Clock
{
public:
    explicit ManualClock(const QDateTime& wallUtc = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));

    QDateTime nowUtc() const override;
    qint64 monotonicMs() const override { return m_monotonicMs; }
    qint64 boottimeMs() const override { return m_boottimeMs; }

    // Time passes normally: all three clocks move.
    void advance(qint64 ms);
    // The machine sleeps: wall and boot time move, monotonic time stands still.
    void suspend(qint64 ms);
    // Someone sets the system clock: only wall time moves (ms may be negative).
    void jumpWall(qint64 ms);
    void setWall(const QDateTime& wallUtc);

private:
    QDateTime m_wall;
    qint64 m_monotonicMs = 1'000'000;
    qint64 m_boottimeMs = 1'000'000;
};

// Stopwatch over one of the clock's steady sources, like QElapsedTimer but injectable.
class ClockTimer
{
public:
    enum Source { Monotonic, Boottime };
    explicit ClockTimer(Source source = Monotonic) : m_source(source) {}

    void start();
    // Milliseconds since start; the last value restarts the watch.
    qint64 restart();
    qint64 elapsed() const;
    bool isValid() const { return m_start >= 0; }
    void invalidate() { m_start = -1; }

private:
    qint64 now() const;
    Source m_source;
    qint64 m_start = -1;
};
