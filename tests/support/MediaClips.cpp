#include "MediaClips.h"

#include <QJsonDocument>
#include <QProcess>

namespace tovi::test {

namespace {

bool runTool(const QString& program, const QStringList& arguments, QString* error, QByteArray* out = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return true;
}

} // namespace

bool makeClip(const QString& path, const ClipSpec& spec, QString* error)
{
    const QString size = QStringLiteral("%1x%2").arg(spec.size.width()).arg(spec.size.height());
    const QString source = spec.source.isEmpty()
        ? QStringLiteral("testsrc=size=%1:rate=%2").arg(size).arg(spec.rate)
        : spec.source;
    QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i", source};
    if (spec.audio)
        arguments << "-f" << "lavfi" << "-i" << "sine=frequency=440";
    arguments << "-t" << QString::number(spec.seconds) << "-c:v" << "libx264" << "-preset"
              << "ultrafast" << "-pix_fmt" << "yuv420p" << "-s" << size << "-r" << QString::number(spec.rate);
    if (spec.audio)
        arguments << "-c:a" << "aac" << "-b:a" << "64k";
    arguments << "-movflags" << "+faststart" << path;
    return runTool(QStringLiteral("ffmpeg"), arguments, error);
}

bool makeTwoColourClip(const QString& path, const QString& first, const QString& second,
                       double seconds, const QSize& size, QString* error)
{
    const QString s = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    const QString graph = QStringLiteral("color=c=%1:s=%3:r=25:d=%4[a];color=c=%2:s=%3:r=25:d=%4[b];[a][b]concat=n=2:v=1:a=0")
                              .arg(first, second, s)
                              .arg(seconds);
    return runTool(QStringLiteral("ffmpeg"),
                   {"-v", "error", "-y", "-filter_complex", graph, "-c:v", "libx264", "-preset",
                    "ultrafast", "-pix_fmt", "yuv420p", path},
                   error);
}

QJsonObject probe(const QString& path)
{
    QByteArray out;
    if (!runTool(QStringLiteral("ffprobe"),
                 {"-v", "error", "-show_format", "-show_streams", "-of", "json", path}, nullptr, &out))
        return {};
    return QJsonDocument::fromJson(out).object();
}

qint64 probeDurationMs(const QString& path)
{
    const QJsonObject info = probe(path);
    bool ok = false;
    const double seconds = info.value("format").toObject().value("duration").toString().toDouble(&ok);
    return ok ? qRound64(seconds * 1000) : -1;
}

} // namespace tovi::test
