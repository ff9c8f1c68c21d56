#include "kits/VideoFrameExtractor.h"

#include "platform/UsableCores.h"
#include "platform/WorkerPriority.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace QtAV {

QImage VideoFrame::toImage(QImage::Format format, const QSize& size) const
{
    if (m_image.isNull())
        return {};
    QImage image = m_image.format() == format ? m_image : m_image.convertToFormat(format);
    if (size.isValid() && !size.isEmpty() && size != image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

namespace {

// A first frame of 1080p H.264 decodes (one thread) and scales in about 30 ms here; a few
// decoders side by side fill a page of hundreds in seconds while leaving cores to the GUI.
int defaultConcurrency()
{
    return std::clamp(UsableCores::count() / 2, 1, 4);
}

QThreadPool* pool()
{
    static QThreadPool* threads = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(defaultConcurrency());
        p->setExpiryTimeout(5000);
        // Runs before the application object is gone: no task may outlive it.
        qAddPostRoutine([] {
            pool()->clear();
            pool()->waitForDone();
        });
        return p;
    }();
    return threads;
}

std::atomic<int> s_pending{0};
std::atomic<int> s_running{0};
std::atomic<int> s_peakRunning{0};

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The libav objects of one decode, freed in every path.
struct DecodeState
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;

    ~DecodeState()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

QSize scaledSize(int width, int height, const QSize& target)
{
    QSize size(width, height);
    if (target.isEmpty())
        return size;
    const QSize cover = size.scaled(target, Qt::KeepAspectRatioByExpanding);
    if (cover.width() >= width || cover.height() >= height)
        return size; // never scaled up
    return QSize(std::max(1, cover.width()), std::max(1, cover.height()));
}

void freeFrame(void* frame)
{
    auto* owned = static_cast<AVFrame*>(frame);
    av_frame_free(&owned);
}

// How the picture is to be turned (a quarter turn at a time) and mirrored for display, from the
// display matrix a phone or an editor stores beside the pictures; the identity without one.
// The matrix maps stored to shown pixels as x' = a*x + c*y, y' = b*x + d*y in the same
// y-down coordinates QTransform uses, so its 2x2 part is the transform itself, snapped to the
// nearest quarter turn (other angles are rare and a thumbnail needs no more).
QTransform turnOf(const AVStream* stream, const AVFrame* frame)
{
    const int32_t* matrix = nullptr;
    if (const AVFrameSideData* data = frame ? av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX) : nullptr;
        data && data->size >= 9 * sizeof(int32_t))
        matrix = reinterpret_cast<const int32_t*>(data->data);
    size_t size = 0;
    if (const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        !matrix && data && size >= 9 * sizeof(int32_t))
        matrix = reinterpret_cast<const int32_t*>(data);
    if (!matrix)
        return {};
    // 16.16 fixed point.
    const double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0;
    const double c = matrix[3] / 65536.0, d = matrix[4] / 65536.0;
    const auto sign = [](double v) { return v < 0 ? -1.0 : 1.0; };
    if (std::abs(a) + std::abs(d) >= std::abs(b) + std::abs(c))
        return QTransform(sign(a), 0, 0, sign(d), 0, 0);
    return QTransform(0, sign(b), sign(c), 0, 0, 0);
}

QImage convert(DecodeState& state, const AVFrame* frame, const QSize& target, const QTransform& turn)
{
    // Turned a quarter, the stored picture's width becomes the shown height: it is scaled to
    // cover the target turned the same way.
    const bool quarter = turn.m11() == 0;
    const QSize size = scaledSize(frame->width, frame->height, quarter ? target.transposed() : target);
    state.scaler = sws_getCachedContext(state.scaler, frame->width, frame->height,
                                        static_cast<AVPixelFormat>(frame->format), size.width(),
                                        size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                        nullptr, nullptr);
    if (!state.scaler)
        return {};
    // The scaler's vector code stores whole blocks of pixels and runs past the end of a line
    // whose width is not a multiple of its block (32 bytes past a 120-pixel line, 56 past a
    // 2-pixel one): into a plain picture's last line, that is past the end of its memory. A
    // picture FFmpeg allocates for itself has the line alignment and padding those stores
    // assume, and the image keeps it for as long as it lives.
    AVFrame* picture = av_frame_alloc();
    if (!picture)
        return {};
    picture->format = AV_PIX_FMT_BGRA;
    picture->width = size.width();
    picture->height = size.height();
    if (av_frame_get_buffer(picture, 0) < 0
        || sws_scale(state.scaler, frame->data, frame->linesize, 0, frame->height, picture->data,
                     picture->linesize) <= 0) {
        av_frame_free(&picture);
        return {};
    }
    // BGRA in memory is QImage's ARGB32 on little-endian machines, the only kind we build for.
    QImage image(picture->data[0], size.width(), size.height(), picture->linesize[0],
                 QImage::Format_ARGB32, freeFrame, picture);
    if (image.isNull()) {
        av_frame_free(&picture);
        return image;
    }
    return turn.isIdentity() ? image : image.transformed(turn);
}

} // namespace

QTransform VideoFrameExtractor::displayTransform(const QString& path)
{
    DecodeState state;
    if (path.isEmpty()
        || avformat_open_input(&state.format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return {};
    const int stream = av_find_best_stream(state.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    return stream < 0 ? QTransform() : turnOf(state.format->streams[stream], nullptr);
}

VideoFrame VideoFrameExtractor::decode(const QString& path, qint64 position, int precision,
                                       const QSize& targetSize, QString* error, bool* opened)
{
    *opened = false;
    if (path.isEmpty()) {
        *error = QStringLiteral("no source");
        return {};
    }
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        *error = QStringLiteral("cannot read %1").arg(info.fileName());
        return {};
    }

    DecodeState state;
    int result = avformat_open_input(&state.format, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (result < 0) {
        // A file that is there but not a media container still counts as opened: it is shown as
        // an undecodable video rather than hidden.
        *opened = true;
        *error = QStringLiteral("%1: %2").arg(info.fileName(), avError(result));
        return {};
    }
    *opened = true;
    const AVCodec* decoder = nullptr;
    int stream = av_find_best_stream(state.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    // Containers that describe their streams up front (MP4) need no probing; others do.
    if (stream < 0 || state.format->streams[stream]->codecpar->width <= 0) {
        if (avformat_find_stream_info(state.format, nullptr) < 0) {
            *error = QStringLiteral("%1: no stream information").arg(info.fileName());
            return {};
        }
        stream = av_find_best_stream(state.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    }
    if (stream < 0 || !decoder) {
        *error = QStringLiteral("%1: no video stream").arg(info.fileName());
        return {};
    }
    AVStream* video = state.format->streams[stream];
    for (unsigned i = 0; i < state.format->nb_streams; ++i) {
        if (int(i) != stream)
            state.format->streams[i]->discard = AVDISCARD_ALL;
    }

    state.codec = avcodec_alloc_context3(decoder);
    if (!state.codec || avcodec_parameters_to_context(state.codec, video->codecpar) < 0) {
        *error = QStringLiteral("%1: no decoder context").arg(info.fileName());
        return {};
    }
    // One thread per decoder: the pool already runs several, and frame threading would only
    // delay the first picture.
    state.codec->thread_count = 1;
    if ((result = avcodec_open2(state.codec, decoder, nullptr)) < 0) {
        *error = QStringLiteral("%1: %2").arg(info.fileName(), avError(result));
        return {};
    }

    const AVRational msBase{1, 1000};
    if (position > 0) {
        const int64_t target = av_rescale_q(position, msBase, video->time_base);
        av_seek_frame(state.format, stream, target, AVSEEK_FLAG_BACKWARD);
    }
    const qint64 earliest = position - std::max(0, precision);

    state.packet = av_packet_alloc();
    state.frame = av_frame_alloc();
    if (!state.packet || !state.frame) {
        *error = QStringLiteral("out of memory");
        return {};
    }

    const auto takeFrame = [&](qint64* timestamp) -> bool {
        while (true) {
            const int r = avcodec_receive_frame(state.codec, state.frame);
            if (r < 0)
                return false;
            const int64_t pts = state.frame->best_effort_timestamp;
            *timestamp = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, video->time_base, msBase);
            if (position <= 0 || *timestamp >= earliest)
                return true;
            av_frame_unref(state.frame);
        }
    };

    qint64 timestamp = 0;
    bool found = false;
    // Damaged files can hold endless garbage; a first frame never needs this many packets.
    int packetsLeft = 5000;
    while (!found && packetsLeft-- > 0) {
        result = av_read_frame(state.format, state.packet);
        if (result < 0) {
            avcodec_send_packet(state.codec, nullptr); // drain what the decoder holds
            found = takeFrame(&timestamp);
            break;
        }
        if (state.packet->stream_index == stream)
            avcodec_send_packet(state.codec, state.packet);
        av_packet_unref(state.packet);
        found = takeFrame(&timestamp);
    }
    if (!found) {
        *error = QStringLiteral("%1: no picture decoded").arg(info.fileName());
        return {};
    }
    const QImage image = convert(state, state.frame, targetSize, turnOf(video, state.frame));
    if (image.isNull()) {
        *error = QStringLiteral("%1: picture not converted").arg(info.fileName());
        return {};
    }
    return VideoFrame(image, timestamp);
}

// One extraction: its settings, and the extractor it reports to, which only the extractor's
// thread reads or clears.
struct VideoFrameExtractor::Job
{
    QString path;
    qint64 position = 0;
    int precision = 0;
    QSize targetSize;
    std::atomic<bool> cancelled{false};
    QPointer<VideoFrameExtractor> owner;
};

VideoFrameExtractor::VideoFrameExtractor(QObject* parent)
    : QObject(parent)
{
    static const int registered = qRegisterMetaType<QtAV::VideoFrame>("QtAV::VideoFrame");
    Q_UNUSED(registered)
}

VideoFrameExtractor::~VideoFrameExtractor()
{
    if (m_job)
        m_job->cancelled = true;
}

int VideoFrameExtractor::maxConcurrent() { return pool()->maxThreadCount(); }

void VideoFrameExtractor::setMaxConcurrent(int count) { pool()->setMaxThreadCount(std::max(1, count)); }

int VideoFrameExtractor::pending() { return s_pending.load(); }

int VideoFrameExtractor::peakRunning() { return s_peakRunning.load(); }

void VideoFrameExtractor::resetPeakRunning() { s_peakRunning = s_running.load(); }

void VideoFrameExtractor::setSource(const QString& path)
{
    m_source = path;
    scheduleExtract();
}

void VideoFrameExtractor::setPosition(qint64 ms)
{
    m_position = std::max<qint64>(0, ms);
    scheduleExtract();
}

void VideoFrameExtractor::scheduleExtract()
{
    if (!m_autoExtract || m_extractScheduled || m_source.isEmpty())
        return;
    m_extractScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_extractScheduled = false;
        extract();
    });
}

void VideoFrameExtractor::extract()
{
    if (m_job)
        m_job->cancelled = true;
    m_job.reset();
    if (!m_async) {
        QString errorText;
        bool opened = false;
        const VideoFrame frame = decode(m_source, m_position, m_precision, m_targetSize, &errorText, &opened);
        deliver(frame, errorText, opened);
        return;
    }

    auto job = std::make_shared<Job>();
    job->path = m_source;
    job->position = m_position;
    job->precision = m_precision;
    job->targetSize = m_targetSize;
    job->owner = this;
    m_job = job;
    ++s_pending;
    QObject* home = QCoreApplication::instance();
    pool()->start(QRunnable::create([job, home] {
        WorkerPriority::lowerCurrentThread();
        if (job->cancelled) {
            --s_pending;
            return;
        }
        const int running = ++s_running;
        int peak = s_peakRunning.load();
        while (running > peak && !s_peakRunning.compare_exchange_weak(peak, running)) {
        }
        QString errorText;
        bool opened = false;
        const VideoFrame frame = decode(job->path, job->position, job->precision, job->targetSize,
                                        &errorText, &opened);
        --s_running;
        // Back on the application's thread; the owner is looked at only there.
        QMetaObject::invokeMethod(home, [job, frame, errorText, opened] {
            --s_pending;
            VideoFrameExtractor* owner = job->owner;
            if (job->cancelled || !owner || owner->m_job != job)
                return;
            owner->m_job.reset();
            owner->deliver(frame, errorText, opened);
        }, Qt::QueuedConnection);
    }));
}

void VideoFrameExtractor::deliver(const VideoFrame& frame, const QString& errorText, bool opened)
{
    if (!frame.isValid() && !opened) {
        emit error(errorText);
        return;
    }
    if (!frame.isValid())
        qDebug().noquote() << "VideoFrameExtractor:" << errorText;
    emit frameExtracted(frame);
}

} // namespace QtAV

#include "moc_VideoFrameExtractor.cpp"
