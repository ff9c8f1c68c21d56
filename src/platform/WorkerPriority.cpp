#include "platform/WorkerPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace WorkerPriority {

bool lowerCurrentThread(int nice)
{
    // Nice 10 weighs about a tenth of nice 0: the GUI thread gets a core back within a slice,
    // while on an otherwise idle machine the worker runs at full speed.
    thread_local int applied = 0;
    if (applied >= nice)
        return true;
    // On Linux a thread's nice value is its own: PRIO_PROCESS with the thread's id.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current < nice && setpriority(PRIO_PROCESS, thread, nice) != 0)
        return false;
    applied = nice;
    return true;
}

} // namespace WorkerPriority
