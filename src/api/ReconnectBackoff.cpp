#include "api/ReconnectBackoff.h"

#include <QtGlobal>

int ReconnectBackoff::next(bool refused)
{
    const int delay = qMin(refused ? qMax(m_nextMs, m_times.afterRefusalMs) : m_nextMs, m_times.longestMs);
    m_nextMs = delay > m_times.longestMs / 2 ? m_times.longestMs : delay * 2;
    return delay;
}
