#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QString>

#include <time.h>

// Times the first expose of a window (the event's whole handling on the GUI thread: the backing
// store made and filled, the widgets painted, the buffer flushed), in wall and CPU time. Install
// it on a window or on the application; with a name, only windows of that object name count.
// The expose is taken out of the event stream and sent again here, timed.
class ExposeTimer : public QObject
{
public:
    explicit ExposeTimer(const QString& windowName = QString()) : m_name(windowName) {}

    double ms = -1;
    double cpuMs = -1;
    void reset() { ms = cpuMs = -1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Expose || ms >= 0 || m_inside
            || (!m_name.isEmpty() && watched->objectName() != m_name))
            return false;
        m_inside = true;
        QElapsedTimer wall;
        wall.start();
        const double cpu = cpuNow();
        QCoreApplication::sendEvent(watched, event);
        ms = wall.nsecsElapsed() / 1e6;
        cpuMs = cpuNow() - cpu;
        m_inside = false;
        return true;
    }

private:
    static double cpuNow()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    }
    QString m_name;
    bool m_inside = false;
};
