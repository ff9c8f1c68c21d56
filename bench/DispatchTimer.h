#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <time.h>
#include <utility>
#include <vector>

// An application that times each event it dispatches on the GUI thread, to name what a stall is
// made of: every outermost dispatch over a threshold is noted with its receiver, its event and
// the heaviest dispatch nested in it. Off until start().
class DispatchTimer : public QApplication
{
public:
    using QApplication::QApplication;

    void start(double thresholdMs = 8)
    {
        m_threshold = qint64(thresholdMs * 1e6);
        m_slow.clear();
        m_totals.clear();
        m_clock.start();
        m_on = true;
    }
    void stop() { m_on = false; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!m_on || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const qint64 begin = m_clock.nsecsElapsed();
        const qint64 cpuBegin = m_depth == 0 ? threadCpuNs() : 0;
        const Label what = label(receiver, event);
        ++m_depth;
        Frame frame;
        std::swap(frame, m_frame);
        const bool result = QApplication::notify(receiver, event);
        std::swap(frame, m_frame);
        --m_depth;
        const qint64 took = m_clock.nsecsElapsed() - begin;
        if (m_depth == 0) {
            if (took >= m_threshold) {
                const std::string text = describe(what);
                m_slow.push_back({begin / 1e6, took / 1e6, (threadCpuNs() - cpuBegin) / 1e6, text, frame.heaviest,
                                  frame.heaviestNs / 1e6});
                auto& total = m_totals[text];
                total.first += 1;
                total.second += took / 1e6;
            }
        } else if (took > m_frame.heaviestNs) {
            m_frame.heaviestNs = took;
            m_frame.heaviest = describe(what);
        }
        return result;
    }

    // The slowest dispatches, longest first, and the totals by kind of dispatch.
    void report(const char* title, size_t top = 12) const
    {
        std::vector<Slow> slow = m_slow;
        std::sort(slow.begin(), slow.end(), [](const Slow& a, const Slow& b) { return a.ms > b.ms; });
        double cpuLongest = 0;
        for (const Slow& one : slow)
            cpuLongest = std::max(cpuLongest, one.cpuMs);
        std::printf("  dispatches over %.0f ms on the GUI thread (%s): %zu; the longest in CPU time of the thread:"
                    " %.1f ms\n", m_threshold / 1e6, title, slow.size(), cpuLongest);
        for (size_t i = 0; i < std::min(top, slow.size()); ++i)
            std::printf("    %6.1f ms (CPU %5.1f) at %6.0f: %s%s%s (%.1f ms)\n", slow[i].ms, slow[i].cpuMs, slow[i].at,
                        slow[i].what.c_str(),
                        slow[i].inner.empty() ? "" : " <- inside: ", slow[i].inner.c_str(), slow[i].innerMs);
        std::vector<std::pair<std::string, std::pair<int, double>>> totals(m_totals.begin(), m_totals.end());
        std::sort(totals.begin(), totals.end(),
                  [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
        for (size_t i = 0; i < std::min<size_t>(6, totals.size()); ++i)
            std::printf("    total %7.1f ms in %4d: %s\n", totals[i].second.second, totals[i].second.first,
                        totals[i].first.c_str());
        std::fflush(stdout);
    }

private:
    struct Frame
    {
        qint64 heaviestNs = 0;
        std::string heaviest;
    };
    struct Slow
    {
        double at;
        double ms;
        double cpuMs;
        std::string what;
        std::string inner;
        double innerMs;
    };

    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    // What a dispatch was, noted before it runs: the receiver may be gone after it.
    struct Label
    {
        const char* receiver = "null";
        const char* parent = nullptr;
        QString name;
        int type = 0;
    };
    static Label label(QObject* receiver, QEvent* event)
    {
        Label label;
        label.type = int(event->type());
        if (!receiver)
            return label;
        label.receiver = receiver->metaObject()->className();
        label.name = receiver->objectName();
        if (receiver->parent())
            label.parent = receiver->parent()->metaObject()->className();
        return label;
    }
    static std::string describe(const Label& label)
    {
        std::string text = label.receiver;
        if (!label.name.isEmpty())
            text += "(" + label.name.toStdString() + ")";
        if (label.parent)
            text += std::string(" in ") + label.parent;
        const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(label.type);
        text += std::string(" ") + (type ? type : std::to_string(label.type).c_str());
        return text;
    }

    bool m_on = false;
    int m_depth = 0;
    qint64 m_threshold = 8000000;
    QElapsedTimer m_clock;
    Frame m_frame;
    std::vector<Slow> m_slow;
    std::map<std::string, std::pair<int, double>> m_totals;
};
