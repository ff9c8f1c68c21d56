#include "gallery/WaveformBars.h"

#include <algorithm>
#include <cstdlib>

namespace {

// `valueAt(i)` reads the list's i-th value.
template <typename ValueAt>
QVector<int> thinned(qsizetype count, int bars, ValueAt valueAt)
{
    const qsizetype pairs = count / 2;
    const qsizetype kept = std::min<qsizetype>(pairs, std::max(bars, 0));
    QVector<int> result;
    result.reserve(int(2 * kept));
    for (qsizetype bar = 0; bar < kept; ++bar) {
        // The stretch of pairs this bar stands for: one pair each when the list fits.
        const qsizetype first = bar * pairs / kept;
        const qsizetype stretch = std::max<qsizetype>(1, (bar + 1) * pairs / kept - first);
        const qsizetype looks = std::min<qsizetype>(stretch, WaveformBars::kLooksPerBar);
        qsizetype loudest = first;
        // Compared as magnitudes in 64 bits: the list's values may be anything an int holds.
        long long loudness = std::llabs(valueAt(2 * first + 1));
        for (qsizetype look = 1; look < looks; ++look) {
            const qsizetype pair = first + look * stretch / looks;
            const long long level = std::llabs(valueAt(2 * pair + 1));
            if (level > loudness) {
                loudness = level;
                loudest = pair;
            }
        }
        result.append(valueAt(2 * loudest));
        result.append(std::clamp(valueAt(2 * loudest + 1), -WaveformBars::kLoudest, WaveformBars::kLoudest));
    }
    return result;
}

} // namespace

QVector<int> WaveformBars::fitted(const QVector<int>& levels, int bars)
{
    return thinned(levels.size(), bars, [&levels](qsizetype i) { return levels.at(int(i)); });
}

QVector<int> WaveformBars::fitted(const QJsonArray& levels, int bars)
{
    return thinned(levels.size(), bars, [&levels](qsizetype i) { return levels.at(int(i)).toInt(0); });
}
