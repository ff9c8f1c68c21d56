#include "MediaProbe.h"

#include "TestSupport.h"

#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QMediaPlayer>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <cstring>

namespace MediaProbe {

namespace {

QByteArray run(const QString& program, const QStringList& arguments, QByteArray* err = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    if (err)
        *err = process.readAllStandardError();
    return process.readAllStandardOutput();
}

} // namespace

QString colourTags(const Stream& stream)
{
    return QStringList{stream.colorSpace, stream.colorRange, stream.colorPrimaries, stream.colorTransfer}.join(' ');
}

const Stream* Info::video() const
{
    for (const Stream& s : streams)
        if (s.codecType == QLatin1String("video"))
            return &s;
    return nullptr;
}

const Stream* Info::audio() const
{
    for (const Stream& s : streams)
        if (s.codecType == QLatin1String("audio"))
            return &s;
    return nullptr;
}

Info probe(const QString& path)
{
    Info info;
    QByteArray err;
    const QByteArray out = run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                           QStringLiteral("-print_format"), QStringLiteral("json"),
                                                           QStringLiteral("-show_streams"), QStringLiteral("-show_format"), path},
                               &err);
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    if (root.isEmpty()) {
        info.error = QString::fromUtf8(err);
        return info;
    }
    for (const QJsonValue& value : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject o = value.toObject();
        Stream s;
        s.codecType = o.value(QStringLiteral("codec_type")).toString();
        s.codecName = o.value(QStringLiteral("codec_name")).toString();
        s.profile = o.value(QStringLiteral("profile")).toString();
        s.pixFmt = o.value(QStringLiteral("pix_fmt")).toString();
        s.width = o.value(QStringLiteral("width")).toInt();
        s.height = o.value(QStringLiteral("height")).toInt();
        s.sampleRate = o.value(QStringLiteral("sample_rate")).toString().toInt();
        s.channels = o.value(QStringLiteral("channels")).toInt();
        s.startTime = o.value(QStringLiteral("start_time")).toString().toDouble();
        s.duration = o.value(QStringLiteral("duration")).toString().toDouble();
        s.colorSpace = o.value(QStringLiteral("color_space")).toString();
        s.colorRange = o.value(QStringLiteral("color_range")).toString();
        s.colorPrimaries = o.value(QStringLiteral("color_primaries")).toString();
        s.colorTransfer = o.value(QStringLiteral("color_transfer")).toString();
        info.streams.append(s);
    }
    const QJsonObject format = root.value(QStringLiteral("format")).toObject();
    info.tags = format.value(QStringLiteral("tags")).toObject();
    info.duration = format.value(QStringLiteral("duration")).toString().toDouble();
    info.ok = true;
    return info;
}

QVector<Frame> videoFrames(const QString& path)
{
    const QByteArray out = run(QStringLiteral("ffprobe"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                QStringLiteral("frame=key_frame,pts_time"), QStringLiteral("-of"),
                                QStringLiteral("csv=p=0"), path});
    QVector<Frame> frames;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(',');
        if (parts.size() < 2)
            continue;
        frames.append({parts.at(0) == "1", parts.at(1).toDouble()});
    }
    return frames;
}

bool indexFirst(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(1 << 20);
    const int moov = head.indexOf("moov");
    const int mdat = head.indexOf("mdat");
    return moov >= 0 && (mdat < 0 || moov < mdat);
}

QString decodeErrors(const QString& path)
{
    QByteArray err;
    // ffprobe decodes every frame of every stream without a muxer, which would retime the
    // frames (recordings have a variable frame rate) and complain about its own timestamps.
    run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_frames"),
                                    QStringLiteral("-of"), QStringLiteral("csv"), path},
        &err);
    return QString::fromUtf8(err).trimmed();
}

QString remuxErrors(const QString& path)
{
    QByteArray err;
    const QByteArray out = run(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                                          QStringLiteral("-i"), path, QStringLiteral("-f"),
                                                          QStringLiteral("null"), QStringLiteral("-")},
                               &err);
    return QString::fromUtf8(out + err).trimmed();
}

QDateTime creationTime(const Info& info)
{
    const QDateTime time = QDateTime::fromString(info.tags.value(QStringLiteral("creation_time")).toString(), Qt::ISODateWithMs);
    // Zero in the movie header reads as 1904 or 1970, depending on the reader.
    return time.isValid() && time.date().year() > 2000 ? time : QDateTime();
}

QVector<qint16> soundSamples(const QString& path, QString* error)
{
    if (!probe(path).audio()) {
        *error = QStringLiteral("no sound stream");
        return {};
    }
    QByteArray err;
    const QByteArray raw = run(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:a:0"),
                                QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-f"),
                                QStringLiteral("s16le"), QStringLiteral("-")},
                               &err);
    if (raw.isEmpty()) {
        *error = QString::fromUtf8(err).trimmed();
        return {};
    }
    QVector<qint16> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.constData(), size_t(samples.size()) * 2);
    return samples;
}

QVector<double> soundLevels(const QVector<qint16>& samples, int rate, int windowMs)
{
    const int window = qMax(1, rate * windowMs / 1000);
    QVector<double> levels;
    for (int at = 0; at + window <= samples.size(); at += window) {
        double sum = 0;
        for (int i = at; i < at + window; ++i)
            sum += double(samples.at(i)) * samples.at(i);
        levels.append(std::sqrt(sum / window) / 32768.0);
    }
    return levels;
}

QVector<QImage> decodeFrames(const QString& path, int limit)
{
    const Info info = probe(path);
    const Stream* video = info.video();
    QVector<QImage> images;
    if (!video || video->width <= 0 || video->height <= 0)
        return images;
    const QByteArray raw = run(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                QStringLiteral("-fps_mode"), QStringLiteral("passthrough"),
                                QStringLiteral("-frames:v"), QString::number(limit), QStringLiteral("-f"),
                                QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"),
                                QStringLiteral("-")});
    const int bytes = video->width * video->height * 4;
    for (int at = 0; at + bytes <= raw.size(); at += bytes) {
        QImage image(reinterpret_cast<const uchar*>(raw.constData()) + at, video->width, video->height,
                     video->width * 4, QImage::Format_RGB32);
        images.append(image.copy());
    }
    return images;
}

bool playsToEnd(const QString& path, QString* reason, int timeoutMs)
{
    QMediaPlayer player;
    player.setMuted(true);
    bool ended = false;
    QString failure;
    QEventLoop loop;
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &loop, [&](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) {
            ended = true;
            loop.quit();
        } else if (status == QMediaPlayer::InvalidMedia) {
            failure = QStringLiteral("invalid media: %1").arg(player.errorString());
            loop.quit();
        }
    });
    QObject::connect(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), &loop, [&](QMediaPlayer::Error) {
        failure = player.errorString();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, [&] {
        failure = QStringLiteral("timed out at %1 of %2 ms").arg(player.position()).arg(player.duration());
        loop.quit();
    });
    player.setMedia(QUrl::fromLocalFile(path));
    player.play();
    loop.exec();
    if (reason)
        *reason = failure;
    return ended;
}

} // namespace MediaProbe
