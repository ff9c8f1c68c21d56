#pragma once

#include "comments/CommentsModel.h"

#include <QObject>

#include <time.h>
#include <vector>

// The GUI thread's own time in each build of a discussion's rows (the model's reset, from
// parsingStarted to parsingFinished), in ms.
class BuildMeter : public QObject
{
public:
    explicit BuildMeter(CommentsModel* model)
    {
        connect(model, &CommentsModel::parsingStarted, this, [this] { m_begin = threadCpuNs(); });
        connect(model, &CommentsModel::parsingFinished, this, [this] {
            if (m_begin >= 0)
                builds.push_back((threadCpuNs() - m_begin) / 1e6);
            m_begin = -1;
        });
    }
    std::vector<double> builds;

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    qint64 m_begin = -1;
};
