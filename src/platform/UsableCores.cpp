#include "platform/UsableCores.h"

#include <QThread>

#include <sched.h>

namespace UsableCores {

int count()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    return qMax(1, QThread::idealThreadCount());
}

} // namespace UsableCores
