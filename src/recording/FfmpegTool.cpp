#include "recording/FfmpegTool.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString& pathOverride()
{
    static QString path;
    return path;
}

// ffmpeg prints a progress line about twice a second while it works, and a conversion of a
// voice message or a trim of a screen recording never pauses for a minute.
constexpr int DefaultSilenceLimitMs = 60000;
int g_silenceLimitMs = DefaultSilenceLimitMs;

} // namespace

QString FfmpegTool::path()
{
    if (!pathOverride().isEmpty())
        return pathOverride();
    const QString beside =
        QFileInfo(QStringLiteral("%1/%2").arg(QCoreApplication::applicationDirPath(),
                                              QStringLiteral("../bin/ffmpeg")))
            .absoluteFilePath();
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return onPath.isEmpty() ? beside : onPath;
}

void FfmpegTool::setPathOverride(const QString& path) { pathOverride() = path; }

int FfmpegTool::silenceLimitMs() { return g_silenceLimitMs; }

void FfmpegTool::setSilenceLimitMs(int ms) { g_silenceLimitMs = ms > 0 ? ms : DefaultSilenceLimitMs; }
