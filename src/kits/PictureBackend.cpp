#include "kits/PictureBackend.h"

#include <QDebug>
#include <QFile>
#include <QImage>
#include <QMutexLocker>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace QtAV {

namespace {

// As PlayerBackend watches a range's end: the notify interval alone would let it overshoot.
constexpr int kPictureRangeWatchMs = 20;
// A picture this late when its turn comes is passed over, unless none was shown for
// kPictureShowAnywayMs: a machine too busy for every picture still shows the picture move.
constexpr qint64 kPictureLateMs = 80;
constexpr qint64 kPictureShowAnywayMs = 250;
// Pictures passed over at a time before the event loop is let in, so commands are taken.
constexpr int kPictureMostSkipped = 8;
// A seek decodes from the key picture before its target: never more than this many pictures.
constexpr int kPictureMostSeekDecodes = 900;
// Packets read for one picture at most: a damaged file can hold endless garbage.
constexpr int kPictureMostPackets = 5000;
constexpr AVRational kMillisecond{1, 1000};
constexpr double kPictureMostPixels = 3840.0 * 2160.0;

void freePicture(void* frame)
{
    AVFrame* picture = static_cast<AVFrame*>(frame);
    av_frame_free(&picture);
}

QString ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

} // namespace

PictureBackend::PictureBackend() = default;

PictureBackend::~PictureBackend()
{
    close();
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
}

QVideoFrame PictureBackend::takeFrame(quint64* epoch)
{
    m_announced = false;
    QMutexLocker lock(&m_frameMutex);
    if (epoch)
        *epoch = m_shownEpoch;
    return m_shown;
}

void PictureBackend::init()
{
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    m_tick = new QTimer(this);
    m_tick->setSingleShot(true);
    m_tick->setTimerType(Qt::PreciseTimer);
    connect(m_tick, &QTimer::timeout, this, &PictureBackend::onTick);
    m_notify = new QTimer(this);
    m_notify->setInterval(m_notifyInterval);
    connect(m_notify, &QTimer::timeout, this, [this] { emit positionChanged(m_epoch, clockPosition()); });
    m_rangeWatch = new QTimer(this);
    m_rangeWatch->setInterval(kPictureRangeWatchMs);
    connect(m_rangeWatch, &QTimer::timeout, this, [this] { emit rangeProbe(m_epoch, clockPosition()); });
    m_sincePresented.start();
}

void PictureBackend::close()
{
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    m_stream = -1;
    m_loaded = false;
    m_framePending = false;
    m_inputEnded = false;
    m_duration = 0;
}

bool PictureBackend::open(const QString& path)
{
    // Only the file itself: nothing it names is opened.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int result = avformat_open_input(&m_format, QFile::encodeName(path).constData(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        m_error = tr("The file cannot be read: %1").arg(ffmpegError(result));
        return false;
    }
    const AVCodec* decoder = nullptr;
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    // Containers that describe their streams up front (MP4) need no probing; others do.
    if (m_stream < 0 || m_format->streams[m_stream]->codecpar->width <= 0) {
        if (avformat_find_stream_info(m_format, nullptr) < 0) {
            m_error = tr("The file cannot be read: it is damaged or incomplete");
            return false;
        }
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    }
    if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
        m_duration = av_rescale_q(m_format->duration, AV_TIME_BASE_Q, kMillisecond);
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (int(i) != m_stream)
            m_format->streams[i]->discard = AVDISCARD_ALL;
    }
    if (m_stream < 0) {
        // No picture: a clock that runs to the file's end.
        m_stream = -1;
        return true;
    }
    AVStream* video = m_format->streams[m_stream];
    m_streamStart = video->start_time == AV_NOPTS_VALUE ? 0 : video->start_time;
    if (m_duration <= 0 && video->duration != AV_NOPTS_VALUE)
        m_duration = av_rescale_q(video->duration, video->time_base, kMillisecond);
    const AVRational rate = av_guess_frame_rate(m_format, video, nullptr);
    m_frameSpacingMs = rate.num > 0 && rate.den > 0 ? std::clamp<qint64>(1000LL * rate.den / rate.num, 1, 1000) : 40;
    m_codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!m_codec || avcodec_parameters_to_context(m_codec, video->codecpar) < 0) {
        m_error = tr("The file's picture cannot be decoded");
        return false;
    }
    // One thread: the decoder shares its thread with every other picture played without sound.
    m_codec->thread_count = 1;
    if ((result = avcodec_open2(m_codec, decoder, nullptr)) < 0) {
        m_error = tr("The file's picture cannot be decoded: %1").arg(ffmpegError(result));
        return false;
    }
    return true;
}

bool PictureBackend::decodeNext()
{
    m_decodeFailed = false;
    if (!m_codec)
        return false;
    for (int packets = 0; packets < kPictureMostPackets;) {
        const int received = avcodec_receive_frame(m_codec, m_frame);
        if (received == 0) {
            const AVStream* video = m_format->streams[m_stream];
            const int64_t pts = m_frame->best_effort_timestamp;
            m_frameMs = pts == AV_NOPTS_VALUE ? m_frameMs + m_frameSpacingMs
                                              : av_rescale_q(pts - m_streamStart, video->time_base, kMillisecond);
            return true;
        }
        if (received == AVERROR_EOF)
            return false;
        if (received != AVERROR(EAGAIN) || m_inputEnded) {
            m_error = tr("The file's picture cannot be decoded: %1").arg(ffmpegError(received));
            m_decodeFailed = true;
            return false;
        }
        const int read = av_read_frame(m_format, m_packet);
        if (read < 0) {
            // The end (or an unreadable rest): what the decoder holds comes out, then its end.
            avcodec_send_packet(m_codec, nullptr);
            m_inputEnded = true;
            continue;
        }
        if (m_packet->stream_index == m_stream) {
            ++packets;
            // A damaged packet is passed over, as a player passes over a damaged picture.
            avcodec_send_packet(m_codec, m_packet);
        }
        av_packet_unref(m_packet);
    }
    m_error = tr("The file's picture cannot be decoded: it is damaged");
    m_decodeFailed = true;
    return false;
}

void PictureBackend::seekTo(qint64 ms)
{
    m_framePending = false;
    m_decoderAstray = false;
    if (!m_codec)
        return;
    const AVStream* video = m_format->streams[m_stream];
    const int64_t target = av_rescale_q(ms, kMillisecond, video->time_base) + m_streamStart;
    if (av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    avcodec_flush_buffers(m_codec);
    m_inputEnded = false;
    // The picture shown at `ms`: the last that begins before it.
    for (int decoded = 0; decoded < kPictureMostSeekDecodes; ++decoded) {
        if (!decodeNext())
            return;
        if (m_frameMs + m_frameSpacingMs > ms)
            break;
    }
    present();
}

void PictureBackend::present()
{
    m_sincePresented.restart();
    if (!m_surfaceAttached || m_frame->width <= 0 || m_frame->height <= 0)
        return;
    // No screen shows more than a 4K picture: a larger one (a file made to be heavy) is scaled down
    // here rather than handed over at hundreds of megabytes a picture.
    int width = m_frame->width;
    int height = m_frame->height;
    const double area = double(width) * height;
    if (area > kPictureMostPixels) {
        const double scale = std::sqrt(kPictureMostPixels / area);
        width = std::max(2, int(width * scale));
        height = std::max(2, int(height * scale));
    }
    m_scaler = sws_getCachedContext(m_scaler, m_frame->width, m_frame->height, AVPixelFormat(m_frame->format), width,
                                    height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return;
    // A picture FFmpeg allocates has the line padding the scaler's vector stores run into.
    AVFrame* picture = av_frame_alloc();
    if (!picture)
        return;
    picture->format = AV_PIX_FMT_BGRA;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture, 0) < 0
        || sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, m_frame->height, picture->data, picture->linesize)
               <= 0) {
        av_frame_free(&picture);
        return;
    }
    // BGRA in memory with opaque alpha: QImage's RGB32 on the little-endian machines we build for.
    const QImage image(picture->data[0], picture->width, picture->height, picture->linesize[0], QImage::Format_RGB32,
                       freePicture, picture);
    if (image.isNull()) {
        av_frame_free(&picture);
        return;
    }
    {
        QMutexLocker lock(&m_frameMutex);
        m_shown = QVideoFrame(image);
        m_shownEpoch = m_epoch;
    }
    if (!m_announced.exchange(true))
        emit framePresented();
}

qint64 PictureBackend::clockPosition() const
{
    if (m_state != State::Playing)
        return m_position;
    const qint64 at = m_position + m_clock.elapsed();
    return m_duration > 0 ? std::min(at, m_duration) : at;
}

void PictureBackend::setState(State state)
{
    if (m_state == State::Playing && state != State::Playing)
        m_position = clockPosition();
    m_state = state;
    if (state != State::Playing)
        m_tick->stop();
    updateTimers();
}

void PictureBackend::updateTimers()
{
    const bool playing = m_state == State::Playing;
    if (playing && !m_notify->isActive())
        m_notify->start(m_notifyInterval);
    else if (!playing)
        m_notify->stop();
    if (playing && m_watchRange)
        m_rangeWatch->start();
    else
        m_rangeWatch->stop();
}

void PictureBackend::scheduleNext()
{
    if (m_state != State::Playing)
        return;
    if (!m_framePending && m_codec && !m_decoderAstray) {
        if (decodeNext()) {
            m_framePending = true;
        } else if (m_decodeFailed) {
            qWarning().noquote() << "PictureBackend:" << m_error;
            setState(State::Stopped);
            emit failed(m_epoch, m_error);
            emit ended(m_epoch, m_position, false);
            return;
        }
    }
    // After the last picture the clock runs on to the file's end.
    const qint64 due = m_framePending ? m_frameMs : std::max(m_duration, m_frameMs + m_frameSpacingMs);
    m_tick->start(int(std::clamp<qint64>(due - clockPosition(), 0, 60000)));
}

void PictureBackend::onTick()
{
    if (m_state != State::Playing)
        return;
    if (!m_framePending) {
        const qint64 end = std::max(m_duration, m_frameMs + m_frameSpacingMs);
        if (clockPosition() >= end || (m_duration > 0 && clockPosition() >= m_duration))
            reachEnd();
        else
            scheduleNext();
        return;
    }
    const qint64 now = clockPosition();
    if (m_frameMs > now) {
        scheduleNext();
        return;
    }
    for (int skipped = 0; skipped < kPictureMostSkipped && now - m_frameMs > kPictureLateMs
                          && m_sincePresented.elapsed() < kPictureShowAnywayMs;
         ++skipped) {
        if (!decodeNext()) {
            m_framePending = false;
            scheduleNext();
            return;
        }
    }
    m_framePending = false;
    present();
    scheduleNext();
}

void PictureBackend::reachEnd()
{
    const qint64 at = m_duration > 0 ? m_duration : clockPosition();
    setState(State::Stopped);
    // Played again from the start, as a media player at the end of its file is.
    m_position = 0;
    m_decoderAstray = true;
    emit positionChanged(m_epoch, at);
    emit ended(m_epoch, at, true);
}

void PictureBackend::load(quint64 epoch, quint64 serial, const QUrl& url, bool sound)
{
    Q_UNUSED(sound)
    enter(epoch);
    setState(State::Stopped);
    close();
    m_error.clear();
    m_position = 0;
    m_frameMs = 0;
    m_decoderAstray = false;
    if (!url.isEmpty()) {
        m_loaded = url.isLocalFile() && open(url.toLocalFile());
        if (!m_loaded) {
            if (m_error.isEmpty())
                m_error = tr("Only files on this computer are played");
            qWarning().noquote() << "PictureBackend: not played:" << m_error;
            close();
        } else {
            if (m_duration > 0)
                emit durationChanged(epoch, m_duration);
            emit loadedWithoutSound(epoch);
        }
    }
    emit acknowledged(serial);
}

void PictureBackend::play(quint64 epoch, quint64 serial)
{
    enter(epoch);
    if (!m_loaded) {
        if (!m_error.isEmpty())
            emit failed(epoch, m_error);
        emit acknowledged(serial);
        return;
    }
    if (m_state != State::Playing) {
        const bool fromStopped = m_state == State::Stopped;
        m_state = State::Playing;
        m_clock.restart();
        // The picture where playback starts, shown at once.
        if (m_decoderAstray || (fromStopped && m_position > 0))
            seekTo(m_position);
        updateTimers();
        scheduleNext();
        emit buffered(epoch);
    }
    emit acknowledged(serial);
}

void PictureBackend::pause(quint64 epoch, quint64 serial)
{
    enter(epoch);
    if (m_loaded && m_state != State::Paused) {
        const bool fromStopped = m_state == State::Stopped;
        setState(State::Paused);
        // A paused file shows its picture, as a media player's does once it has loaded.
        if (fromStopped || m_decoderAstray)
            seekTo(m_position);
    }
    emit acknowledged(serial);
}

void PictureBackend::stop(quint64 epoch, quint64 serial)
{
    enter(epoch);
    setState(State::Stopped);
    m_position = 0;
    m_framePending = false;
    m_decoderAstray = true;
    emit acknowledged(serial);
}

void PictureBackend::seek(quint64 epoch, quint64 serial, qint64 ms)
{
    enter(epoch);
    const qint64 target = std::clamp<qint64>(ms, 0, m_duration > 0 ? m_duration : std::max<qint64>(ms, 0));
    if (m_loaded && m_state != State::Stopped) {
        seekTo(target);
        m_position = target;
        m_clock.restart();
        if (m_state == State::Playing)
            scheduleNext();
        emit positionChanged(epoch, target);
    } else {
        // Taken up by the next play.
        m_position = target;
        m_decoderAstray = true;
    }
    emit acknowledged(serial);
}

void PictureBackend::setNotifyInterval(quint64 serial, int ms)
{
    m_notifyInterval = ms > 0 ? ms : 1000;
    if (m_notify)
        m_notify->setInterval(m_notifyInterval);
    emit acknowledged(serial);
}

void PictureBackend::watchRange(quint64 serial, bool on)
{
    m_watchRange = on;
    updateTimers();
    emit acknowledged(serial);
}

void PictureBackend::attachSurface(quint64 serial)
{
    m_surfaceAttached = true;
    emit acknowledged(serial);
}

void PictureBackend::shutdown()
{
    setState(State::Stopped);
    close();
    deleteLater();
}

} // namespace QtAV

#include "moc_PictureBackend.cpp"
