#pragma once

#include <QtGlobal>

// Places the microphone's sound on the steady clock by when it was taken, so a recording's sound
// and its pictures meet whatever the source did. A source hands its samples over as they are
// taken, a little later at most; it may also give nothing for a while (the monitor of an output
// while nothing plays, a stalled sound server) or hand over at once what it held back.
//
// Each piece of sound counts as ending when it arrived. The sound's origin (the time of its first
// sample) is the earliest that the pieces so far allow: a piece that came late then moves nothing.
// A piece that arrives more than kGapMs after its place at that origin followed a stretch in
// which the source gave nothing: silence fills it. Once the origin is fixed (the file's sound has
// begun), sound that runs more than kGapMs ahead of its place loses what it is ahead by, so it
// meets its picture again; and while the source gives nothing, silence keeps up with the clock a
// second at a time, so a long gap is never filled in one go.
//
// A source may hand its sound over in long pieces (the server's fragment, `setPeriod`: a sine
// source's is 2 s, handed over as it begins), giving nothing in between and the pieces' parts a
// few ms apart. A gap is then a stretch longer than its period, and the silence that keeps up
// with the clock stays that much further behind it, so every piece that comes on time keeps all
// its sound.
//
// Times are the steady clock's ms (ScreenshotEncoder::monotonicMs). Not thread-safe.
class SoundPlacement
{
public:
    // Pieces arrive up to a delivery period (about 90 ms with the buffer the encoder asks for)
    // after their last sample was taken; a stretch without sound longer than that, and a little
    // more for a busy machine, is a gap.
    static constexpr qint64 kPeriodMs = 90;
    static constexpr qint64 kSlackMs = 60;
    static constexpr qint64 kGapMs = kPeriodMs + kSlackMs;
    // Once fixed, silence goes in while the source gives nothing for this long.
    static constexpr qint64 kQuietMs = 1000;

    explicit SoundPlacement(int rate)
        : m_rate(rate)
    {
    }

    // The source hands its sound over in pieces of this many samples (the server's fragment); a
    // period shorter than kPeriodMs counts as that.
    void setPeriod(qint64 samples) { m_period = samples; }

    // `samples` arrived at `ms`. The answer, s: s > 0 silent samples go before them; s < 0 their
    // first -s samples are left out (only once fixed, and never more than the piece); 0 they
    // follow what came before.
    qint64 arrived(qint64 ms, qint64 samples);
    // The silence that brings the sound up to `ms` (the end of the recording): 0 within kGapMs,
    // or before any sound arrived.
    qint64 silenceUntil(qint64 ms);
    // Once fixed, the silence due at `ms` while nothing arrives: after kQuietMs without sound,
    // up to 2 x kGapMs before `ms`, so the sound that ends the quiet still finds its gap (both
    // longer by as much as the period is beyond kPeriodMs).
    qint64 silenceSoFar(qint64 ms);
    // No sound came yet: the sound's origin is `ms` (the first picture), so the first sound is
    // placed by the gap it ends.
    void beginAt(qint64 ms);
    // From now on the origin stays where it is.
    void fix() { m_fixed = true; }

    bool hasOrigin() const { return m_hasOrigin; }
    // The index of the sample taken at `ms`, counting from the first sample placed (negative:
    // before it). Needs an origin.
    qint64 sampleAt(qint64 ms) const;
    // Samples placed so far, silence included and left-out ones not.
    qint64 placed() const { return m_placed; }

private:
    // How many samples the end of what was placed is short of `ms` (negative: ahead of it).
    double shortOf(qint64 ms) const;
    // Samples of kGapMs, and what a longer period adds to it.
    double gapSamples() const;
    double longerSamples() const;

    int m_rate;
    double m_origin = 0;
    bool m_hasOrigin = false;
    bool m_fixed = false;
    qint64 m_placed = 0;
    qint64 m_period = 0;
};
