#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct _XDisplay;

// A clock on the screen: a strip of kBits black or white blocks that shows the steady clock's ms
// (ScreenshotEncoder::monotonicMs) since the clock began, painted anew about every 2 ms from a
// thread and display connection of its own, each time in one request, so a grab sees one whole
// time. It can stall the X server for every other client for a while (a server grab) and paint
// on meanwhile: a grab asked for during the stall is answered at its end, with the picture of then.
class ScreenClock
{
public:
    static constexpr int kBits = 16;
    static constexpr int kBlock = 24;

    explicit ScreenClock(const QPoint& topLeft);
    ~ScreenClock();
    ScreenClock(const ScreenClock&) = delete;
    ScreenClock& operator=(const ScreenClock&) = delete;

    bool isRunning() const { return m_thread.joinable(); }
    // Where the strip lies on the screen.
    QRect strip() const { return QRect(m_topLeft, QSize(kBits * kBlock, kBlock)); }
    // Stalls the server for `ms`, painting on, and returns when it answers others again; the
    // stall's start and end on the steady clock.
    void stall(int ms, qint64* start, qint64* end);
    // The steady-clock time a picture shows, the strip's top-left at `at` of it; -1 when the strip
    // is not there.
    qint64 timeShown(const QImage& picture, const QPoint& at) const;

    // A black window at `geometry` over every other, which no window manager moves, shown when
    // this returns.
    static unsigned long openTopWindow(_XDisplay* display, const QRect& geometry);

private:
    void run();
    void paint(qint64 now);

    const QPoint m_topLeft;
    _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
    QImage m_image;
    qint64 m_origin = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_stallMs = 0;
    bool m_stallDone = false;
    qint64 m_stallStart = 0;
    qint64 m_stallEnd = 0;
};
