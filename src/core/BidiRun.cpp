#include "core/BidiRun.h"

#include <algorithm>
#include <iterator>

void BidiRun::take(char16_t c)
{
    switch (c) {
    case 0x202A: // LRE
    case 0x202B: // RLE
    case 0x202D: // LRO
    case 0x202E: // RLO
        m_open.push_back(u'\x202C');
        break;
    case 0x2066: // LRI
    case 0x2067: // RLI
    case 0x2068: // FSI
        m_open.push_back(u'\x2069');
        ++m_isolates;
        break;
    case 0x202C: // PDF ends the innermost embedding or override, never across an isolate
        if (!m_open.empty() && m_open.back() == u'\x202C')
            m_open.pop_back();
        break;
    case 0x2069: { // PDI ends the innermost isolate and whatever it holds
        // Without an open isolate it ends nothing: not looked for, so that a text of overrides
        // and stray ends is read in one pass.
        if (m_isolates == 0)
            break;
        const auto isolate = std::find(m_open.rbegin(), m_open.rend(), u'\x2069');
        m_open.erase(std::prev(isolate.base()), m_open.end());
        --m_isolates;
        break;
    }
    default:
        break;
    }
}

void BidiRun::close(QString& out)
{
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it)
        out += QChar(*it);
    m_open.clear();
    m_isolates = 0;
}
