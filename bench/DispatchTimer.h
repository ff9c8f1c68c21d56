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
// the heaviest dispatch nested in it, and every outermost dispatch at all is kept with its time
// on the monotonic clock, so a stall (see StallMeter) can be split into the dispatches that ran
// in it and the time between them. Off until start().
class DispatchTimer : public QApplication
{
public:
    using QApplication::QApplication;

    void start(double thresholdMs = 8)
    {
        m_threshold = qint64(thresholdMs * 1e6);
        m_slow.clear();
        m_totals.clear();
        m_all.clear();
        m_all.reserve(1 << 16);
        m_clock.start();
        m_origin = monotonicNs();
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
            m_all.push_back({monotonicNs() - took, took, threadCpuNs() - cpuBegin, what});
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

    // Each stall (begin and end on the monotonic clock, ns) split into what ran in it: the
    // dispatches grouped by receiver and event, heaviest first, and the time outside any dispatch
    // (the event loop's own work, or the thread waiting for a core), with the thread's CPU time.
    void reportStalls(const std::vector<std::pair<qint64, qint64>>& stalls, size_t top = 8,
                      size_t kinds = 5) const
    {
        std::vector<std::pair<qint64, qint64>> longest = stalls;
        std::sort(longest.begin(), longest.end(),
                  [](const auto& a, const auto& b) { return a.second - a.first > b.second - b.first; });
        if (longest.size() > top)
            longest.resize(top);
        std::sort(longest.begin(), longest.end());
        double inside = 0;
        double outside = 0;
        for (const auto& stall : longest) {
            std::map<std::string, Kind> byKind;
            qint64 busy = 0;
            qint64 busyCpu = 0;
            int count = 0;
            const auto first = std::lower_bound(m_all.begin(), m_all.end(), stall.first - 1000000000,
                                                [](const Dispatch& d, qint64 at) { return d.at < at; });
            for (auto it = first; it != m_all.end() && it->at < stall.second; ++it) {
                const qint64 from = std::max(it->at, stall.first);
                const qint64 to = std::min(it->at + it->ns, stall.second);
                if (to <= from)
                    continue;
                // A dispatch partly inside counts its CPU time in proportion.
                const qint64 cpu = it->ns > 0 ? qint64(double(it->cpuNs) * double(to - from) / double(it->ns)) : 0;
                Kind& kind = byKind[describe(it->what)];
                kind.count += 1;
                kind.ns += to - from;
                kind.cpuNs += cpu;
                busy += to - from;
                busyCpu += cpu;
                ++count;
            }
            const qint64 length = stall.second - stall.first;
            std::vector<std::pair<std::string, Kind>> sorted(byKind.begin(), byKind.end());
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto& a, const auto& b) { return a.second.ns > b.second.ns; });
            std::printf("    stall %.1f ms at %.0f: %d dispatches %.1f ms (CPU %.1f), between them %.1f ms\n", length / 1e6,
                        (stall.first - m_origin) / 1e6, count, busy / 1e6, busyCpu / 1e6, (length - busy) / 1e6);
            for (size_t i = 0; i < std::min(kinds, sorted.size()); ++i)
                std::printf("      %5.1f ms (CPU %5.1f) in %3d: %s\n", sorted[i].second.ns / 1e6,
                            sorted[i].second.cpuNs / 1e6, sorted[i].second.count, sorted[i].first.c_str());
            inside += busy / 1e6;
            outside += (length - busy) / 1e6;
        }
        if (!longest.empty())
            std::printf("    in these %zu stalls: %.1f ms in dispatches, %.1f ms between them\n", longest.size(), inside,
                        outside);
        std::fflush(stdout);
    }

private:
    struct Kind
    {
        int count = 0;
        qint64 ns = 0;
        qint64 cpuNs = 0;
    };
    static qint64 monotonicNs()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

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
    struct Dispatch
    {
        qint64 at;
        qint64 ns;
        qint64 cpuNs;
        Label what;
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
    std::vector<Dispatch> m_all;
    qint64 m_origin = 0;
};
