#include "platform/SteadyClock.h"

#include <time.h>

namespace {

qint64 readClockMs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

} // namespace

qint64 steadyMonotonicMs()
{
    return readClockMs(CLOCK_MONOTONIC);
}

qint64 steadyBoottimeMs()
{
    return readClockMs(CLOCK_BOOTTIME);
}
