// A voice message's wave form of 1,000 to 1,000,000 bars, as a comment carries it. Prints, per
// length, each the median of a few rounds: the time to parse the comment's JSON (the service's
// answer, before any strip), to take the whole list out of it (CommentFile::audioWaveForm), to read
// the bars the strip draws straight from it (thinned as they are read), to draw them (the strip
// given the bars) and to draw 100 positions of playback over the whole length. Beside them, the
// anchor: the whole list drawn bar by bar, unthinned, as the strip drew it before (up to 100,000
// bars; beyond, the picture alone would take hundreds of megabytes).
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_waveform

#include "BenchFigures.h"
#include "TestSupport.h"

#include "entities/CommentFile.h"
#include "gallery/AudioPlayerControlsAdv.h"
#include "gallery/WaveformBars.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 5;
constexpr int kPositions = 100;
constexpr int kAnchorMostBars = 100000;

QByteArray commentFile(int bars, int durationMs)
{
    QJsonArray levels;
    for (int bar = 0; bar < bars; ++bar) {
        levels.append(bar);
        levels.append(int(100 * std::sin(bar / 50.0)));
    }
    return QJsonDocument(QJsonObject{{"id", 1},
                                     {"is_audio", true},
                                     {"duration", durationMs},
                                     {"audio_wave_form", levels},
                                     {"info", QJsonObject{{"file", QJsonObject{{"url", "https://files.test/v.ogg"}}}}}})
        .toJson(QJsonDocument::Compact);
}

double msSince(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    UiMetrics::init();
    const int durationMs = 2 * 3600 * 1000;

    std::printf("%10s %10s %12s %10s %10s %14s %16s\n", "bars", "JSON ms", "whole ms", "read ms", "draw ms",
                "100 pos. ms", "unthinned ms");
    for (int bars : {1000, 10000, 100000, 1000000}) {
        const QByteArray json = commentFile(bars, durationMs);
        std::vector<double> parse, whole, read, draw, positions, unthinned;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            CommentFile file;
            file.fromJson(QJsonDocument::fromJson(json).object());
            parse.push_back(msSince(timer));
            timer.restart();
            const QVector<int> levels = file.audioWaveForm();
            whole.push_back(msSince(timer));
            timer.restart();
            const QVector<int> drawn =
                WaveformBars::fitted(file.json().value("audio_wave_form").toArray(), AudioPlayerControlsAdv::waveBars());
            read.push_back(msSince(timer));

            AudioPlayerControlsAdv strip(Qt::black, QColor(0xf8, 0xf8, 0xf8));
            timer.restart();
            strip.setAudio(file.fileUrl(), file.duration(), drawn);
            draw.push_back(msSince(timer));

            timer.restart();
            for (int step = 1; step <= kPositions; ++step)
                strip.setPosition(qint64(durationMs) * step / kPositions);
            positions.push_back(msSince(timer));

            if (bars <= kAnchorMostBars) {
                timer.restart();
                const QPixmap all = PixmapUtils::audioLevelsPixmap(levels, AudioPlayerControlsAdv::waveSize(),
                                                                   Qt::black, levels.size() / 2);
                unthinned.push_back(all.isNull() ? -1 : msSince(timer));
            }
        }
        char anchor[32] = "-";
        if (!unthinned.empty())
            std::snprintf(anchor, sizeof(anchor), "%.2f", median(unthinned));
        std::printf("%10d %10.2f %12.2f %10.3f %10.3f %14.2f %16s\n", bars, median(parse), median(whole), median(read),
                    median(draw), median(positions), anchor);
    }
    return 0;
}
