#pragma once

#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QStringList>

namespace tovi::test {

// Short H.264 MP4 files made by the ffmpeg tool (libx264), for suites that play, decode, cut or
// list videos.
struct ClipSpec
{
    double seconds = 2.0;
    QSize size{320, 240};
    int rate = 25;
    bool audio = false;
    // An ffmpeg lavfi video source; empty means the moving test pattern.
    QString source;
};

// A clip of the moving test pattern, `seconds` long at `size`.
inline ClipSpec clipOf(double seconds, const QSize& size)
{
    ClipSpec spec;
    spec.seconds = seconds;
    spec.size = size;
    return spec;
}

// Writes the clip; false with the tool's complaint in *error.
bool makeClip(const QString& path, const ClipSpec& spec = {}, QString* error = nullptr);
// A clip of one solid colour for the first `seconds`, then another (for frame-position checks).
bool makeTwoColourClip(const QString& path, const QString& first, const QString& second,
                       double seconds, const QSize& size = {160, 120}, QString* error = nullptr);
// ffprobe's JSON of the file's format and streams; empty when it cannot read it.
QJsonObject probe(const QString& path);
// The container's duration in ms by ffprobe; -1 when unknown.
qint64 probeDurationMs(const QString& path);

} // namespace tovi::test
