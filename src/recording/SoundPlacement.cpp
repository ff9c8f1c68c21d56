#include "recording/SoundPlacement.h"

#include <algorithm>
#include <cmath>

double SoundPlacement::shortOf(double ms) const
{
    return (ms - m_origin) * m_rate / 1000.0 - double(m_placed);
}

qint64 SoundPlacement::periodSamples() const
{
    return std::max(m_period, m_longestPiece);
}

double SoundPlacement::gapSamples() const
{
    return double(kGapMs) * m_rate / 1000.0;
}

double SoundPlacement::longerSamples() const
{
    return std::max(0.0, double(periodSamples()) - double(kPeriodMs) * m_rate / 1000.0);
}

void SoundPlacement::pour(qint64 ms, qint64 samples)
{
    // A part that comes while the piece so far has not played out (by more than kSlackMs) is
    // that piece's: a piece handed over in parts, however far apart a busy machine takes them.
    const double unplayed = m_unplayed - double(ms - m_burstStart) * m_rate / 1000.0;
    if (m_burstCount > 0 && unplayed > double(kSlackMs) * m_rate / 1000.0) {
        m_burst += samples;
        m_unplayed = std::max(m_unplayed, unplayed + double(samples));
    } else {
        ++m_burstCount;
        m_burstStart = ms;
        m_burst = samples;
        m_unplayed = double(samples);
    }
    // Only a piece after the one that showed the excess tells the source's length (that one may
    // be sound held from before the opening), and only one handed over at once: its parts came at
    // least four times as fast as they play (a steady stream's parts, as fast as they play, do not).
    const double span = double(ms - m_burstStart);
    if (m_excessPiece > 0 && m_burstCount > m_excessPiece && double(m_burst) * 1000.0 / m_rate >= 4.0 * span)
        m_laterPiece = std::max(m_laterPiece, m_burst);
}

void SoundPlacement::learn()
{
    // A first piece with more sound than the time since the opening may hold sound from before
    // it; the later ones tell then.
    if (m_burstCount > 1 || m_excess <= double(kGapMs))
        m_longestPiece = std::max(m_longestPiece, std::min(std::llround(m_unplayed), kLongestPieceMs * m_rate / 1000));
}

double SoundPlacement::excessOf(double bound) const
{
    return m_hasOpened ? m_opened - bound : 0.0;
}

bool SoundPlacement::aheadOf(double bound) const
{
    const double excess = excessOf(bound);
    const double piece = double(std::max(m_period, m_laterPiece)) * 1000.0 / m_rate;
    return excess > double(kGapMs) && excess <= piece + double(kSlackMs);
}

void SoundPlacement::noteExcess()
{
    if (m_excessPiece == 0 && m_excess > double(kGapMs))
        m_excessPiece = m_burstCount;
}

bool SoundPlacement::mayRunAhead() const
{
    return m_sounded && !m_ahead && !m_fixed && m_excess > double(kGapMs);
}

void SoundPlacement::settle()
{
    const double bound = m_origin - m_lead;
    m_excess = excessOf(bound);
    noteExcess();
    m_ahead = aheadOf(bound);
    m_origin = m_ahead ? double(m_firstArrival) : bound;
    m_lead = m_origin - bound;
}

qint64 SoundPlacement::firstPiece(qint64 ms, qint64 samples)
{
    m_sounded = true;
    m_firstArrival = ms;
    pour(ms, samples);
    const double length = double(samples) * 1000.0 / m_rate;
    m_excess = excessOf(double(ms) - length);
    noteExcess();
    learn();
    if (!m_hasOrigin) {
        m_hasOrigin = true;
        m_origin = double(ms) - length;
        m_lead = 0;
        m_placed = samples;
        settle();
        return 0;
    }
    m_ahead = aheadOf(double(ms) - length);
    const double begin = m_ahead ? double(ms) : double(ms) - length;
    m_lead = begin + length - double(ms);
    // The picture gave the origin: silence up to where the piece begins, or its start left out.
    const qint64 before = std::llround((begin - m_origin) * m_rate / 1000.0 - double(m_placed));
    if (before >= 0) {
        m_placed += before + samples;
        return before;
    }
    if (!m_fixed) {
        m_origin += double(before) * 1000.0 / m_rate;
        m_placed += samples;
        return 0;
    }
    const qint64 cut = std::min(samples, -before);
    m_placed += samples - cut;
    return -cut;
}

qint64 SoundPlacement::arrived(qint64 ms, qint64 samples)
{
    if (samples <= 0)
        return 0;
    if (!m_sounded)
        return firstPiece(ms, samples);
    pour(ms, samples);
    const double gap = shortOf(double(ms) + m_lead) - double(samples);
    const double limit = gapSamples();
    // (Not while the first pieces have yet to tell how long the source's are.)
    if (gap > limit + longerSamples() && !mayRunAhead()) {
        // Nothing came for longer than a piece. A source ahead of the clock begins a piece as it
        // hands it over, maybe only its first part: silence up to its arrival.
        const qint64 silence = m_ahead ? std::max<qint64>(0, std::llround(shortOf(double(ms)))) : std::llround(gap);
        m_placed += silence + samples;
        return silence;
    }
    if (gap < 0 && !m_fixed) {
        // It came sooner after the first than they allowed: they came late, or the source runs
        // further ahead than the first said.
        m_origin += gap * 1000.0 / m_rate;
    } else if (gap < -limit && m_fixed) {
        const qint64 cut = std::min(samples, std::llround(-gap));
        m_placed += samples - cut;
        return -cut;
    }
    m_placed += samples;
    if (!m_fixed)
        settle();
    learn();
    return 0;
}

qint64 SoundPlacement::silenceUntil(qint64 ms)
{
    if (!m_hasOrigin)
        return 0;
    const double gap = shortOf(double(ms));
    if (gap <= gapSamples())
        return 0;
    const qint64 silence = std::llround(gap);
    m_placed += silence;
    return silence;
}

qint64 SoundPlacement::silenceSoFar(qint64 ms)
{
    const double longer = longerSamples();
    if (!m_hasOrigin || !m_fixed)
        return 0;
    const double quiet = shortOf(double(ms) + m_lead);
    if (quiet <= double(kQuietMs) * m_rate / 1000.0 + longer)
        return 0;
    const qint64 silence = std::llround(quiet - 2.0 * gapSamples() - longer);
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
