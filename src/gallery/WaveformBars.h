#pragma once

#include <QJsonArray>
#include <QVector>

// The bars a voice message's wave form is drawn as. The comment's list holds pairs whose second
// value is a level from -128 to 128, one pair a bar; anyone can post a comment, so the list may
// hold any number of pairs and any values. The strip's picture has room for a few dozen bars: a
// longer list is thinned to that many, each bar the loudest of up to kLooksPerBar pairs spread
// over the stretch it stands for, so reading and drawing cost the same whatever the list's length.
// Levels are clamped to the range drawn; a value that is no whole number reads 0, as the comment's
// own reading has it; a last value without its pair is dropped. Thread-safe (no state).
class WaveformBars
{
public:
    // At most `bars` pairs (none for `bars` < 1), in order.
    static QVector<int> fitted(const QVector<int>& levels, int bars);
    // The same, read straight from the comment's JSON array: only the pairs looked at are read.
    static QVector<int> fitted(const QJsonArray& levels, int bars);

    static constexpr int kLoudest = 128;
    static constexpr int kLooksPerBar = 32;
};
