#include "core/StartupTrace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSet>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool traceOn()
{
    static const bool on = std::getenv("TOVI_STARTUP_TRACE") != nullptr;
    return on;
}

double clockMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// Runs with the program's static initialisers, after the dynamic loader has loaded and
// relocated every library and run theirs.
__attribute__((constructor)) void markLoaded()
{
    StartupTrace::mark("libraries loaded and relocated");
}

class PaintWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || m_seen.contains(widget))
            return false;
        m_seen.insert(widget);
        const QByteArray label = QByteArray("first paint of ") + widget->metaObject()->className();
        StartupTrace::mark(label.constData());
        return false;
    }

private:
    QSet<QObject*> m_seen;
};

} // namespace

bool StartupTrace::enabled() { return traceOn(); }

void StartupTrace::mark(const char* label)
{
    if (!traceOn())
        return;
    std::fprintf(stderr, "startup-trace %.3f %.3f %s\n", clockMs(CLOCK_MONOTONIC), clockMs(CLOCK_THREAD_CPUTIME_ID), label);
    std::fflush(stderr);
}

void StartupTrace::watchPaints(QObject* application)
{
    if (traceOn() && application)
        application->installEventFilter(new PaintWatcher(application));
}
