#pragma once

#include <QJsonArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>

// What ffprobe, ffmpeg and QMediaPlayer say about a recorded file.
namespace MediaProbe {

struct Stream
{
    QString codecType; // "video" / "audio"
    QString codecName;
    QString profile;
    QString pixFmt;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    double startTime = 0;
    double duration = 0;
    // As ffprobe names them; "unknown" or empty when the stream does not say.
    QString colorSpace;
    QString colorRange;
    QString colorPrimaries;
    QString colorTransfer;
};

// The stream's colour tags in one line: matrix, range, primaries, transfer.
QString colourTags(const Stream& stream);

struct Info
{
    bool ok = false;
    QVector<Stream> streams;
    QJsonObject tags;      // container metadata
    double duration = 0;   // container
    QString error;

    const Stream* video() const;
    const Stream* audio() const;
};

Info probe(const QString& path);

// Key-frame flags and presentation times (s) of the video frames, in presentation order.
struct Frame
{
    bool key = false;
    double time = 0;
};
QVector<Frame> videoFrames(const QString& path);

// Whether the top-level boxes put moov before mdat (the index first).
bool indexFirst(const QString& path);

// Decoding every frame of the file at error level: the error output (empty when clean).
QString decodeErrors(const QString& path);
// What `ffmpeg -v error -i file -f null -` prints: empty when every stream decodes and remuxes
// cleanly, time stamps included.
QString remuxErrors(const QString& path);
// The movie header's creation time (from the container's "creation_time"), invalid when zero.
QDateTime creationTime(const Info& info);

// The first sound stream decoded to mono signed 16-bit samples at its own rate; empty with a
// reason in `error` when there is none or it does not decode.
QVector<qint16> soundSamples(const QString& path, QString* error);

// The root mean square of each `windowMs` of `samples` at `rate`, as a part of full scale; a last
// window shorter than that is left out.
QVector<double> soundLevels(const QVector<qint16>& samples, int rate, int windowMs);

// Decoded video frames as images (RGB32), at most `limit`.
QVector<QImage> decodeFrames(const QString& path, int limit = 1000);

// Plays the file to its end in QMediaPlayer; false with a reason when it does not get there.
bool playsToEnd(const QString& path, QString* reason, int timeoutMs = 30000);

} // namespace MediaProbe
