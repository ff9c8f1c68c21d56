#include "recording/SoundPlacement.h"

#include <algorithm>
#include <cmath>

double SoundPlacement::shortOf(qint64 ms) const
{
    return (double(ms) - m_origin) * m_rate / 1000.0 - double(m_placed);
}

double SoundPlacement::gapSamples() const
{
    return double(kGapMs) * m_rate / 1000.0;
}

double SoundPlacement::longerSamples() const
{
    return std::max(0.0, double(m_period) - double(kPeriodMs) * m_rate / 1000.0);
}

qint64 SoundPlacement::arrived(qint64 ms, qint64 samples)
{
    if (samples <= 0)
        return 0;
    if (!m_hasOrigin) {
        m_hasOrigin = true;
        m_origin = double(ms) - double(samples) * 1000.0 / m_rate;
        m_placed = samples;
        return 0;
    }
    const double gap = shortOf(ms) - double(samples);
    const double limit = gapSamples();
    if (gap > limit + longerSamples()) {
        const qint64 silence = std::llround(gap);
        m_placed += silence + samples;
        return silence;
    }
    if (gap < 0 && !m_fixed) {
        // It came sooner after the first than they allowed: they came late.
        m_origin += gap * 1000.0 / m_rate;
    } else if (gap < -limit && m_fixed) {
        const qint64 cut = std::min(samples, std::llround(-gap));
        m_placed += samples - cut;
        return -cut;
    }
    m_placed += samples;
    return 0;
}

qint64 SoundPlacement::silenceUntil(qint64 ms)
{
    if (!m_hasOrigin)
        return 0;
    const double gap = shortOf(ms);
    if (gap <= gapSamples())
        return 0;
    const qint64 silence = std::llround(gap);
    m_placed += silence;
    return silence;
}

qint64 SoundPlacement::silenceSoFar(qint64 ms)
{
    const double longer = longerSamples();
    if (!m_hasOrigin || !m_fixed || shortOf(ms) <= double(kQuietMs) * m_rate / 1000.0 + longer)
        return 0;
    const qint64 silence = std::llround(shortOf(ms) - 2.0 * gapSamples() - longer);
    m_placed += silence;
    return silence;
}

void SoundPlacement::beginAt(qint64 ms)
{
    if (m_hasOrigin)
        return;
    m_hasOrigin = true;
    m_origin = double(ms);
    m_placed = 0;
}

qint64 SoundPlacement::sampleAt(qint64 ms) const
{
    return std::llround((double(ms) - m_origin) * m_rate / 1000.0);
}
