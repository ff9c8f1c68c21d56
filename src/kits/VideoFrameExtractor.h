#pragma once

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTransform>

#include <atomic>
#include <memory>

namespace QtAV {

// One decoded picture of a video and its time; invalid when nothing could be decoded.
class VideoFrame
{
public:
    VideoFrame() = default;
    VideoFrame(const QImage& image, qint64 timestamp)
        : m_image(image)
        , m_timestamp(timestamp)
    {
    }

    bool isValid() const { return !m_image.isNull(); }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    QSize size() const { return m_image.size(); }
    // Milliseconds from the start of the video.
    qint64 timestamp() const { return m_timestamp; }
    // The picture in `format`, scaled to `size` (its own size when empty); null when invalid.
    QImage toImage(QImage::Format format = QImage::Format_ARGB32, const QSize& size = QSize()) const;

private:
    QImage m_image;
    qint64 m_timestamp = 0;
};

// Decodes one picture of a video file: the first frame at or after `position` within
// `precision` ms (the first frame of the file for position 0), with libavformat, libavcodec and
// libswscale, turned and mirrored as the file's display matrix says (a phone's upright video is
// stored sideways), so the picture and its size are those the video is shown at. Asynchronous
// extractions run on a shared pool of a few worker threads, so a page of hundreds of videos
// decodes a few at a time and never on the GUI thread; results come back as signals on the GUI
// thread. Deleting the extractor drops its pending or running extraction
// without a signal.
//
// Result: `frameExtracted` with the picture, or with an invalid frame when the file opened but
// yields no picture (not a video, damaged, no decoder); `error` when there is nothing to open
// (no source, no such file, unreadable).
//
// Extractor objects belong to the GUI thread; `decode` and the static pool calls are thread-safe.
class VideoFrameExtractor : public QObject
{
    Q_OBJECT
public:
    explicit VideoFrameExtractor(QObject* parent = nullptr);
    ~VideoFrameExtractor() override;

    // Setting the source or the position starts an extraction at the next return to the event
    // loop (unless auto extraction is off), so the other settings made meanwhile apply to it.
    void setSource(const QString& path);
    QString source() const { return m_source; }
    void setPosition(qint64 ms);
    qint64 position() const { return m_position; }
    void setPrecision(int ms) { m_precision = ms; }
    int precision() const { return m_precision; }
    void setAsync(bool async) { m_async = async; }
    bool isAsync() const { return m_async; }
    void setAutoExtract(bool on) { m_autoExtract = on; }
    bool autoExtract() const { return m_autoExtract; }
    // The picture is scaled down (aspect ratio kept) until it just covers this size; an empty
    // size keeps the video's own size. Large videos cost far less memory as thumbnails.
    void setTargetSize(const QSize& size) { m_targetSize = size; }
    QSize targetSize() const { return m_targetSize; }

    // Extractions allowed to run at once in the shared pool.
    static int maxConcurrent();
    static void setMaxConcurrent(int count);
    // Asynchronous extractions started and not finished yet, all extractors together.
    static int pending();
    // The most extractions seen decoding at once since the last reset.
    static int peakRunning();
    static void resetPeakRunning();

    // How the file's video is to be turned and mirrored for display, from the display matrix of
    // its container (the identity without one, or when it cannot be read). Reads only the file's
    // header. Thread-safe.
    static QTransform displayTransform(const QString& path);

    // Decodes on the calling thread. `error` receives the reason when nothing could be opened
    // (the frame is then invalid and *opened false).
    static VideoFrame decode(const QString& path, qint64 position, int precision,
                             const QSize& targetSize, QString* error, bool* opened);

public slots:
    void extract();

signals:
    void frameExtracted(const QtAV::VideoFrame& frame);
    void error(const QString& message);

private:
    struct Job;
    void scheduleExtract();
    void deliver(const VideoFrame& frame, const QString& errorText, bool opened);

    QString m_source;
    qint64 m_position = 0;
    int m_precision = 500;
    bool m_async = true;
    bool m_autoExtract = true;
    bool m_extractScheduled = false;
    QSize m_targetSize;
    std::shared_ptr<Job> m_job;
};

} // namespace QtAV

Q_DECLARE_METATYPE(QtAV::VideoFrame)
