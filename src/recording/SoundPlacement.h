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
// A source may hand its sound over in long pieces (a sine source's 2 s), giving nothing in between
// and the pieces' parts a few ms apart. The length of the pieces is the larger of the fragment the
// device says (`setPeriod`) and the most sound a piece seen ran ahead of the clock: a device read
// through another sound layer says its own short fragment while the server behind it hands over
// 2 s at once, in parts. A gap is then a stretch longer than that, and the silence that keeps
// up with the clock stays that much further behind it, so every piece that comes on time keeps all
// its sound.
//
// A source may also hand each piece over as it begins, ahead of the clock (a sine source): its
// pieces end a piece's length after they arrive. Its first pieces hold more sound than the time
// since its stream was asked to open (`opened`), but so do those of a source that held sound from
// before (a pipe): the source runs ahead when a piece after the one that showed the excess, handed
// over at once, is as long as that excess (`mayRunAhead` until one tells, a piece's time at most). Its sound then
// began as the first piece came, and every piece ends that much (the lead) after it arrives; after
// a stretch without sound, such a piece (maybe only its first part) begins at its arrival. The
// silence of a stalled server then lies where the stall was, not a piece earlier.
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
    // A sound server hands over at most 2 s at once (its longest fragment); a longer piece is what
    // it held back during a stall, which says nothing of its pieces.
    static constexpr qint64 kLongestPieceMs = 2500;

    explicit SoundPlacement(int rate)
        : m_rate(rate)
    {
    }

    // The source hands its sound over in pieces of this many samples (the server's fragment); a
    // period shorter than kPeriodMs counts as that.
    void setPeriod(qint64 samples) { m_period = samples; }
    // The source's stream was asked to open at `ms`: no sound of it was taken before.
    void opened(qint64 ms)
    {
        m_opened = double(ms);
        m_hasOpened = true;
    }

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
    // placed by where it begins.
    void beginAt(qint64 ms);
    // From now on the origin stays where it is.
    void fix() { m_fixed = true; }

    bool hasOrigin() const { return m_hasOrigin; }
    // The index of the sample taken at `ms`, counting from the first sample placed (negative:
    // before it). Needs an origin.
    qint64 sampleAt(qint64 ms) const;
    // Samples placed so far, silence included and left-out ones not.
    qint64 placed() const { return m_placed; }
    // The length of the source's pieces, in ms (see above).
    qint64 periodMs() const { return periodSamples() * 1000 / m_rate; }
    // How long after it arrives a piece ends, in ms: 0 unless the source hands its sound over
    // ahead of the clock.
    qint64 leadMs() const { return qint64(m_lead); }
    // Before the origin is fixed: more sound came than the time since the opening, and later
    // pieces have not yet told whether the source runs ahead. Fixing it now may place the sound a
    // piece early.
    bool mayRunAhead() const;

private:
    // How many samples the end of what was placed is short of `ms` (negative: ahead of it).
    double shortOf(double ms) const;
    qint64 periodSamples() const;
    // Samples of kGapMs, and what a longer period adds to it.
    double gapSamples() const;
    double longerSamples() const;
    // Counts a piece's samples, or a part's, at its arrival.
    void pour(qint64 ms, qint64 samples);
    // The last part was placed where it came: the source's pieces are as long as its piece.
    void learn();
    // The first piece, once something gave the sound its origin or not.
    qint64 firstPiece(qint64 ms, qint64 samples);
    // For sound whose pieces so far all ended by `bound` + their arrival: how much more sound came
    // than the time since the opening (ms), and whether that is the source running ahead.
    double excessOf(double bound) const;
    bool aheadOf(double bound) const;
    // The origin and the lead that follow from the pieces so far, before the origin is fixed.
    void settle();
    // Remembers the piece that first showed more sound than the time since the opening.
    void noteExcess();

    int m_rate;
    double m_origin = 0;
    bool m_hasOrigin = false;
    bool m_sounded = false;
    bool m_fixed = false;
    qint64 m_placed = 0;
    qint64 m_period = 0;
    qint64 m_longestPiece = 0;
    double m_opened = 0;
    bool m_hasOpened = false;
    bool m_ahead = false;
    qint64 m_firstArrival = 0;
    // How much more sound the first pieces held than the time since the opening, ms.
    double m_excess = 0;
    // Pieces seen (parts counted as one), the last one's start and samples, and the longest after
    // the first.
    int m_burstCount = 0;
    qint64 m_burstStart = 0;
    qint64 m_burst = 0;
    // The most of it not played out yet at a part's arrival: how much it ran ahead of the clock.
    double m_unplayed = 0;
    qint64 m_laterPiece = 0;
    // The piece (counted from 1) that first showed the excess; 0 before.
    int m_excessPiece = 0;
    // Where each piece ends after its arrival, ms.
    double m_lead = 0;
};
