#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QTimer>
#include <QWindow>

#include <functional>

class QWidget;

// Waits until a window that is being minimised is off the screens and the place it held has
// been painted again, so that a picture of the screens read then holds none of it. The window
// manager takes its time (openbox animates the frame towards the panel for 150 ms, longer on a
// busy machine), so the server is asked whether the window or its frame still shows. Then the
// windows beneath paint the uncovered part themselves, and until they do the server keeps the
// window's pixels there; nothing tells when another program has painted, so the part of the
// window that showed must hold still for kSettleMs (our own windows beneath paint within it, as
// the round trips of the polls bring their events in). Bounded: a window manager that never takes
// the window away, or a picture beneath that never holds still (a video), costs at most
// kGoneBoundMs or kPaintBoundMs, logged. Made right before the window is asked to minimise: it
// asks then which part of the window shows. GUI thread only.
class WindowGoneWait : public QObject
{
    Q_OBJECT
public:
    // `grab` reads the screens in device pixels; `origin` is the root window's pixel at the
    // picture's top-left.
    using Grab = std::function<QPixmap()>;
    WindowGoneWait(QWidget* window, const QPoint& origin, Grab grab, QObject* parent);

    // `done` runs once, when the window is gone and the part it showed painted over, or when a
    // bound ran out.
    void whenGone(std::function<void()> done);
    // Stops waiting without calling `done`, and goes.
    void cancel();

    // About a frame at 60 Hz.
    static constexpr int kPollMs = 15;
    static constexpr int kGoneBoundMs = 1000;
    // Without an EWMH window manager nothing may take the window away: the old guess of two
    // frames and room for a busy machine.
    static constexpr int kNoManagerBoundMs = 150;
    // Three polls: a program beneath that received the uncovering paints within them on an idle
    // machine, and one that paints in pieces has shown them.
    static constexpr int kSettleMs = 45;
    static constexpr int kPaintBoundMs = 500;

private:
    void poll();
    void finish(const char* how);
    QImage shownPart();
    bool differs(const QImage& a, const QImage& b) const;

    WId m_window = 0;
    int m_goneBoundMs = kGoneBoundMs;
    Grab m_grab;
    QRegion m_region; // in picture pixels, clipped to the picture
    QImage m_last;
    std::function<void()> m_done;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_goneClock;
    QElapsedTimer m_stillClock;
};
