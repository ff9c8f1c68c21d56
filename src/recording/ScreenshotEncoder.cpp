#include "recording/ScreenshotEncoder.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "platform/MemoryTrim.h"
#include "platform/UsableCores.h"
#include "platform/WorkerPriority.h"
#include "recording/FileMetadata.h"
#include "recording/MicrophoneInput.h"
#include "recording/SoundDevices.h"
#include "recording/SoundPlacement.h"

#include <QDateTime>
#include <QDebug>
#include <QPainter>

#include <chrono>
#include <algorithm>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

void logFromFfmpeg(void* context, int level, const char* format, va_list args)
{
    if (level > AV_LOG_INFO)
        return;
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    const AVClass* avClass = context ? *static_cast<AVClass**>(context) : nullptr;
    const char* item = avClass ? avClass->item_name(context) : "?";
    qDebug().noquote() << QStringLiteral("[FFmpeg:%1] %2").arg(QString::fromUtf8(item), QString::fromUtf8(text).trimmed());
}

void noFree(void*, uint8_t*) {}

// Of the codec, and of the replay buffer's packets, which wait for the header.
constexpr AVRational kBufferTimeBase{1, 1000};

// Sound arrives about every 20 ms; 10 ms sleeps keep the loop far below 1 % of a core.
constexpr unsigned long kAudioPollMs = 10;
// Sound kept while waiting for the first picture, so its start can be matched to that picture.
constexpr int kAudioLeadMs = 1000;
// About 90 ms of sound per read.
constexpr int kAudioChunksPerRead = 4;
// The microphone starts within about 60 ms here; one the sound server has not let start in this
// long (its check alone may take MicrophoneInput::kCheckMs) is given up.
constexpr qint64 kMicrophoneStartMs = 5000;
// Sound that came for this long has placed its origin well enough to be matched to the first
// picture: a first piece handed over late is then corrected by those after it.
constexpr qint64 kAudioSettleMs = 200;

// The encoder's threads run this much nicer than capture and processing: on a busy machine
// the picture waits in the encoder's queue (where effort is given up) instead of the grab and the
// X server going short, which would lose frames.
constexpr int kEncoderNice = 5;

// Lowers the calling thread's priority; the threads it starts inherit it.
void beNicer()
{
    if (!WorkerPriority::lowerCurrentThread(kEncoderNice))
        qInfo() << "ScreenshotEncoder: could not lower the encoder's priority";
}

} // namespace

ScreenshotEncoder::ScreenshotEncoder(QObject* parent)
    : QObject(parent)
{
    av_log_set_callback(logFromFfmpeg);
    m_restartLimit = std::numeric_limits<qint64>::max() / 10;
    connect(this, &ScreenshotEncoder::encodeRequest, this, &ScreenshotEncoder::encode);
    connect(this, &ScreenshotEncoder::stopRequest, this, &ScreenshotEncoder::stopInternal);
}

ScreenshotEncoder::~ScreenshotEncoder()
{
    m_soundEndMs = kSoundEndsNow;
    if (m_audioThread) {
        m_audioThread->wait();
        delete m_audioThread;
    }
    // The sending thread uses the contexts until it has ended.
    finishSending();
    if (m_formatContext && m_formatContext->pb)
        avio_closep(&m_formatContext->pb);
    freeContexts();
    av_frame_free(&m_source);
}

qint64 ScreenshotEncoder::monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString ScreenshotEncoder::avErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void ScreenshotEncoder::freeContexts()
{
    avcodec_free_context(&m_codecContext);
    avcodec_free_context(&m_audioContext);
    avformat_free_context(m_formatContext);
    m_formatContext = nullptr;
    m_videoStream = nullptr;
    m_audioStream = nullptr;
    sws_freeContext(m_rescaler);
    m_rescaler = nullptr;
    sws_freeContext(m_cheapRescaler);
    m_cheapRescaler = nullptr;
}

int ScreenshotEncoder::fail(int code, const char* what)
{
    if (what)
        qWarning() << what;
    qWarning().noquote() << "ScreenshotEncoder::start error" << code << ":" << avErrorText(code);
    if (m_formatContext && m_formatContext->pb)
        avio_closep(&m_formatContext->pb);
    freeContexts();
    return code < 0 ? code : AVERROR_UNKNOWN;
}

void ScreenshotEncoder::setCodecOption(const char* name, const char* value)
{
    const int r = av_opt_set(m_codecContext->priv_data, name, value, 0);
    if (r < 0)
        qDebug().noquote() << "can't set" << name << value << "," << avErrorText(r);
}

bool ScreenshotEncoder::start(QSize size, const QString& file, int fps, int* error, bool continuous)
{
    auto failed = [error](int code) {
        if (error)
            *error = code;
        return false;
    };
    if (m_open) {
        qWarning() << "ScreenshotEncoder::start a recording is still open";
        return failed(AVERROR(EBUSY));
    }
    if (fps <= 0 || size.width() < 2 || size.height() < 2)
        return failed(fail(AVERROR(EINVAL), "ScreenshotEncoder::start invalid size or frame rate"));

    m_continuous = continuous;
    m_fps = fps;
    m_framesGiven = 0;
    m_startTime = -1;
    m_lastPacketDts = std::numeric_limits<qint64>::min() + 1;
    m_lastInputPts = -1;
    m_picturesEndPts = 0;
    m_firstPacketPts = AV_NOPTS_VALUE;
    m_lastEncodedPts = 0;
    m_videoPacketsWritten = 0;
    m_saveOffset = kNoSave;
    m_saveFailed = false;
    m_packets.reset(m_replayByteCap);
    m_frameSize = QSize(size.width() & ~1, size.height() & ~1);

    // There is no hardware encoder here: libx264 whatever the setting says.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return failed(fail(AVERROR_ENCODER_NOT_FOUND, "ScreenshotEncoder::start no libx264 encoder"));
    qDebug() << "codec" << codec->id << "is" << codec->name;

    bool sound = false;
    Settings* settings = Globals::instance().settings();
    m_audioDevice = QAudioDeviceInfo();
    m_audioDeviceName.clear();
    if (!continuous && settings->useAudioDevice()) {
        // The server is never asked here, on the GUI thread: a server that does not answer holds
        // a question for half a minute. The microphone comes from the last list it gave
        // (SoundDevices); without one the sound thread asks. Only a list the server gave with
        // neither the microphone nor a default one leaves the sound out.
        m_audioDeviceName = settings->lastAudioDevice();
        const SoundDevices::Inputs last = SoundDevices::instance()->lastAnswer();
        m_audioDevice = last.choose(m_audioDeviceName);
        sound = !last.answered || !m_audioDevice.isNull();
        // Asked while the encoder gets ready, so the microphone opens about as soon as it would.
        if (!last.answered)
            SoundDevices::instance()->askSoon();
    }

    int r = avformat_alloc_output_context2(&m_formatContext, nullptr, nullptr, file.toUtf8().constData());
    if (r < 0 || !m_formatContext)
        return failed(fail(r < 0 ? r : AVERROR(ENOMEM), "ScreenshotEncoder::start can't allocate output format context"));
    m_videoStream = avformat_new_stream(m_formatContext, nullptr);
    if (!m_videoStream)
        return failed(fail(AVERROR(ENOMEM), "ScreenshotEncoder::start can't add the video stream"));
    m_videoStream->id = int(m_formatContext->nb_streams) - 1;
    m_videoStream->time_base = kBufferTimeBase;
    m_videoStream->sample_aspect_ratio = AVRational{1, 1};

    m_codecContext = avcodec_alloc_context3(codec);
    if (!m_codecContext)
        return failed(fail(AVERROR(ENOMEM), "ScreenshotEncoder::start can't allocate the codec context"));
    m_codecContext->width = m_frameSize.width();
    m_codecContext->height = m_frameSize.height();
    m_codecContext->sample_aspect_ratio = AVRational{1, 1};
    m_codecContext->time_base = m_videoStream->time_base;
    m_codecContext->framerate = AVRational{fps, 1};
    m_codecContext->gop_size = fps;
    m_codecContext->pix_fmt = AV_PIX_FMT_YUV420P;
    // Fixed: said in the stream, what the conversion (makeRescaler) does to the screen's sRGB,
    // so that no player guesses by the picture's size: untagged, HD reads as BT.709.
    m_codecContext->colorspace = AVCOL_SPC_SMPTE170M;
    m_codecContext->color_range = AVCOL_RANGE_MPEG;
    m_codecContext->color_primaries = AVCOL_PRI_BT709;
    m_codecContext->color_trc = AVCOL_TRC_IEC61966_2_1;
    m_codecContext->refs = 3;
    m_codecContext->me_sub_cmp = 7;
    m_codecContext->me_range = 16;
    m_codecContext->trellis = 1;
    m_codecContext->max_b_frames = 3;
    m_codecContext->keyint_min = fps;
    // Frame threads, not the sliced ones the zerolatency tune picks: slices wait for the slowest
    // one on every picture, whole pictures in flight on several threads do not. Each thread
    // holds a picture back (memory, and the packets a replay can save come later), so a few.
    m_codecContext->thread_count = qBound(2, UsableCores::count() / 2, 4);
    m_codecContext->thread_type = FF_THREAD_FRAME;

    setCodecOption("profile", "main");
    setCodecOption("preset", "superfast");
    setCodecOption("tune", "zerolatency");
    setCodecOption("b_strategy", "1");
    setCodecOption("direct-pred", "1");
    setCodecOption("rc-lookahead", "40");
    // Said outright, so going back from the lighter factor restores exactly this one.
    setCodecOption("crf", QByteArray::number(kCrf).constData());
    m_lighter = false;
    m_lighterSpells = 0;
    // The look-ahead's analysis on x264's threads, not in the caller's: the zerolatency tune
    // runs it synchronously in the thread that hands the pictures over.
    setCodecOption("x264-params", "sync-lookahead=auto");
    if (m_formatContext->oformat->flags & AVFMT_GLOBALHEADER)
        m_codecContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    // x264 starts its threads here; they inherit the priority of the thread that opens it.
    std::thread opening([&] {
        beNicer();
        r = avcodec_open2(m_codecContext, codec, nullptr);
    });
    opening.join();
    if (r < 0)
        return failed(fail(r, "ScreenshotEncoder::start can't open codec"));
    r = avcodec_parameters_from_context(m_videoStream->codecpar, m_codecContext);
    if (r < 0)
        return failed(fail(r, "ScreenshotEncoder::start can't get codec parameters from context"));

    qInfo() << "ScreenshotEncoder::start setting up sws rescaler" << m_frameSize << "," << "bgr0" << "->" << "yuv420p";
    // Source and picture have one size. Fast bilinear steps about 1/3000 px too far per pixel
    // even then, so the right edge came out shifted and blurred; bicubic at one size keeps every
    // column where it was, and is the faster of the two here. Point sampling keeps them too, with
    // coarser colour edges, in about two thirds of the time: the effort given up first when the
    // encoder falls behind.
    m_rescaler = makeRescaler(m_frameSize, SWS_BICUBIC, &r);
    if (m_rescaler)
        m_cheapRescaler = makeRescaler(m_frameSize, SWS_POINT, &r);
    m_cheapUntilMs = 0;
    m_cheapSpells = 0;
    if (!m_rescaler || !m_cheapRescaler || r < 0)
        return failed(fail(r < 0 ? r : AVERROR(ENOMEM), "ScreenshotEncoder::start failed to allocate sws context, code"));
    if (!m_source)
        m_source = av_frame_alloc();
    // Buffers of an earlier recording may have another size.
    for (AVFrame* frame : m_sending.spare)
        av_frame_free(&frame);
    m_sending.spare.clear();
    // One picture's buffers made now: the first frame does not wait for them.
    AVFrame* first = m_source ? takeSpareFrame() : nullptr;
    if (!first)
        return failed(fail(AVERROR(ENOMEM), "can't allocate AVFrame buffer"));
    m_sending.spare.push_back(first);

    m_fileName = file;
    if (sound)
        sound = addAudioStream();

    r = avio_open(&m_formatContext->pb, file.toUtf8().constData(), AVIO_FLAG_WRITE);
    if (r < 0) {
        qWarning() << "ScreenshotEncoder::start can't open file" << file;
        return failed(fail(r, nullptr));
    }
    m_headerWritten = false;
    m_startWallMs = -1;
    // A replay's header waits for the save: its date is the first saved frame's.
    if (!continuous) {
        r = writeHeader(QDateTime::currentDateTime());
        if (r < 0)
            return failed(fail(r, nullptr));
    }

    m_framesGiven = 0;
    m_open = true;
    m_soundEndMs = kSoundRuns;
    m_picturesEndMs = 0;
    m_soundPeriodMs = 0;
    startSending();
    if (sound)
        startAudioThread();
    return true;
}

SwsContext* ScreenshotEncoder::makeRescaler(const QSize& size, int flags, int* result)
{
    SwsContext* rescaler = sws_alloc_context();
    if (!rescaler) {
        *result = AVERROR(ENOMEM);
        return nullptr;
    }
    av_opt_set_int(rescaler, "srcw", size.width(), 0);
    av_opt_set_int(rescaler, "srch", size.height(), 0);
    av_opt_set_int(rescaler, "src_format", AV_PIX_FMT_BGR0, 0);
    av_opt_set_int(rescaler, "dstw", size.width(), 0);
    av_opt_set_int(rescaler, "dsth", size.height(), 0);
    av_opt_set_int(rescaler, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(rescaler, "sws_flags", flags, 0);
    // The colour conversion of a 1080p picture takes ≈7 ms on one core: slices in parallel.
    av_opt_set_int(rescaler, "threads", qBound(1, UsableCores::count() / 2, 4), 0);
    *result = sws_init_context(rescaler, nullptr, nullptr);
    if (*result < 0) {
        sws_freeContext(rescaler);
        return nullptr;
    }
    // BT.601's coefficients into the video range, as the stream says (start): pinned rather
    // than left to the library's default.
    int* sourceTable = nullptr;
    int* table = nullptr;
    int sourceRange = 0, range = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(rescaler, &sourceTable, &sourceRange, &table, &range, &brightness, &contrast,
                                 &saturation)
            < 0
        || sws_setColorspaceDetails(rescaler, sourceTable, sourceRange, sws_getCoefficients(SWS_CS_SMPTE170M), 0,
                                    brightness, contrast, saturation)
            < 0) {
        sws_freeContext(rescaler);
        *result = AVERROR(EINVAL);
        return nullptr;
    }
    return rescaler;
}

int ScreenshotEncoder::writeHeader(const QDateTime& date)
{
    AVDictionary* formatOptions = nullptr;
    int r = av_dict_set(&formatOptions, "movflags", "faststart", 0);
    if (r < 0)
        qDebug().noquote() << "can't set format" << "movflags" << "faststart" << "," << avErrorText(r);
    av_dict_set(&m_formatContext->metadata, "description", serviceWebDomain().toUtf8().constData(), 0);
    av_dict_set(&m_formatContext->metadata, "date",
                date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1().constData(), 0);
    // The key the MP4 muxer reads for the movie header's creation time (UTC); before the output
    // is initialised, which is when it is read.
    av_dict_set(&m_formatContext->metadata, "creation_time",
                date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z")).toLatin1().constData(), 0);
    r = avformat_init_output(m_formatContext, &formatOptions);
    if (r < 0) {
        qWarning() << "ScreenshotEncoder::start can't init output format context";
    } else {
        r = avformat_write_header(m_formatContext, &formatOptions);
        m_headerWritten = r >= 0;
    }
    av_dict_free(&formatOptions);
    return r;
}

bool ScreenshotEncoder::addAudioStream()
{
    const QAudioFormat format = Globals::instance().audioFormat();
    m_audioStream = avformat_new_stream(m_formatContext, nullptr);
    if (!m_audioStream) {
        qWarning() << "Error creating a av format new stream";
        return false;
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        qWarning() << "Error in finding encoder";
        return false;
    }
    m_audioContext = avcodec_alloc_context3(codec);
    if (!m_audioContext) {
        qWarning() << "Error in allocating the codec contexts";
        return false;
    }
    int rate = codec->supported_samplerates ? codec->supported_samplerates[0] : format.sampleRate();
    for (const int* r = codec->supported_samplerates; r && *r; ++r) {
        if (*r == format.sampleRate())
            rate = *r;
    }
    m_audioContext->sample_rate = rate;
    m_audioContext->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&m_audioContext->ch_layout, format.channelCount());
    m_audioContext->bit_rate = 256000;
    m_audioContext->time_base = AVRational{1, rate};
    m_audioContext->strict_std_compliance = -2;
    qDebug() << "bitRate" << m_audioContext->bit_rate << "time_base" << 1 << "/" << rate << "channels"
             << m_audioContext->ch_layout.nb_channels << "sampleRate" << rate << "sample_fmt def8:"
             << av_get_sample_fmt_name(m_audioContext->sample_fmt);
    if (m_formatContext->oformat->flags & AVFMT_GLOBALHEADER)
        m_audioContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m_audioContext, codec, nullptr) < 0) {
        qWarning() << "Error in opening the av encodec";
        avcodec_free_context(&m_audioContext);
        return false;
    }
    m_audioStream->time_base = m_audioContext->time_base;
    if (avcodec_parameters_from_context(m_audioStream->codecpar, m_audioContext) < 0) {
        qWarning() << "Error in avcodec_parameters_from_context";
        avcodec_free_context(&m_audioContext);
        return false;
    }
    return true;
}

void ScreenshotEncoder::startAudioThread()
{
    if (m_audioThread)
        return;
    qDebug() << "ScreenshotEncoder::audioThread()";
    m_audioThread = QThread::create([this] { recordAudio(); });
    m_audioThread->setObjectName(QStringLiteral("recording sound"));
    m_audioThread->start();
}

void ScreenshotEncoder::setStartTime(qint64 ms)
{
    m_startWallMs = QDateTime::currentMSecsSinceEpoch();
    m_startTime = ms;
}

void ScreenshotEncoder::writeAudioPackets(AVPacket* packet)
{
    while (avcodec_receive_packet(m_audioContext, packet) >= 0) {
        packet->stream_index = m_audioStream->index;
        av_packet_rescale_ts(packet, m_audioContext->time_base, m_audioStream->time_base);
        QMutexLocker lock(&m_mutex);
        const int r = av_interleaved_write_frame(m_formatContext, packet);
        if (r < 0)
            qDebug().noquote() << "ScreenshotEncoder::recordAudio can't write a packet:" << avErrorText(r);
    }
}

void ScreenshotEncoder::recordAudio()
{
    const qint64 startBy = monotonicMs() + kMicrophoneStartMs;
    const QAudioFormat format = Globals::instance().audioFormat();
    auto noServer = [this] {
        qWarning() << "ScreenshotEncoder::recordAudio the sound server does not answer; recording without sound";
        emit error(tr("Sound recording is not available: the sound server does not answer.\nThe video is "
                      "recorded without sound."));
    };
    // No list from the server yet in this run: asked for within the microphone's time to start;
    // a stop ends the wait.
    bool listed = !m_audioDevice.isNull();
    if (!listed) {
        const SoundDevices::Inputs inputs = SoundDevices::instance()->waitForInputs(
            int(kMicrophoneStartMs), [this] { return m_soundEndMs.load() != kSoundRuns; });
        m_audioDevice = inputs.choose(m_audioDeviceName);
        listed = inputs.answered;
        if (m_audioDevice.isNull())
            qWarning() << "ScreenshotEncoder::recordAudio no microphone" << (listed ? "is offered" : "was listed");
    }
    if (!m_audioDevice.isNull() && !m_audioDevice.isFormatSupported(format)) {
        qWarning() << "ScreenshotEncoder::recordAudio format not support";
        emit error(QStringLiteral("AudioFormat not supported!"));
        return;
    }
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, format.channelCount());
    const AVSampleFormat inFormat = format.sampleType() == QAudioFormat::Float ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    SwrContext* resampler = nullptr;
    if (swr_alloc_set_opts2(&resampler, &m_audioContext->ch_layout, m_audioContext->sample_fmt,
                            m_audioContext->sample_rate, &inLayout, inFormat, format.sampleRate(), 0, nullptr) < 0
        || !resampler) {
        qWarning() << "Error in allocating the resample context";
        return;
    }
    if (swr_init(resampler) < 0) {
        qWarning() << "Error in opening resample context";
        swr_free(&resampler);
        return;
    }

    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    auto release = [&] {
        av_packet_free(&packet);
        av_frame_free(&frame);
        swr_free(&resampler);
    };
    if (frame) {
        frame->format = m_audioContext->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &m_audioContext->ch_layout);
        frame->sample_rate = m_audioContext->sample_rate;
        frame->nb_samples = m_audioContext->frame_size;
    }
    if (!frame || !packet || av_frame_get_buffer(frame, 0) < 0) {
        qWarning() << "ScreenshotEncoder::recordAudio buffer allocate error";
        release();
        return;
    }
    const int chunk = m_audioContext->frame_size * format.bytesPerFrame();
    if (chunk < 1 || chunk > 44200) {
        qWarning() << "ScreenshotEncoder::recordAudio frameSize invalid" << chunk;
        emit error(QStringLiteral("Too big audio buffer"));
        release();
        return;
    }
    qDebug() << m_audioDevice.deviceName() << format;
    // PulseAudio hands sound over in 2-second pieces unless asked for smaller ones.
    const int bufferBytes = chunk * kAudioChunksPerRead;
    std::unique_ptr<MicrophoneInput> microphone;
    if (!m_audioDevice.isNull())
        microphone = std::make_unique<MicrophoneInput>(m_audioDevice, format, bufferBytes);
    else if (!listed && m_soundEndMs.load() == kSoundRuns)
        noServer();
    bool running = false;

    // The sound is placed by when it was taken (SoundPlacement), silence where the source gave
    // nothing or there is no microphone. Until the first kept picture is known, only the last
    // second is kept; then the sound before that picture is cut off (or silence put before it),
    // so sound time 0 is the first picture. Sound is encoded only as far as the pictures handed
    // over reach, and at the end the sound is cut or filled to the last picture's end: sound and
    // pictures cover one span.
    const int bytesPerFrame = format.bytesPerFrame();
    const qint64 rate = format.sampleRate();
    const qint64 leadSamples = rate * kAudioLeadMs / 1000;
    qint64 runningSince = -1;
    SoundPlacement placement{int(rate)};
    // Placed sound not encoded yet, and the place of its first sample.
    QByteArray pending;
    qint64 firstPendingSample = 0;
    // -1 until the sound is matched to the first picture; then what is still to be cut off.
    qint64 skipSamples = -1;
    qint64 firstArrival = -1;
    // Encoded so far.
    qint64 samples = 0;
    // Encodes the matched sound up to sample `until`: whole frames, and with `last` the rest in
    // one shorter frame.
    auto encodeUpTo = [&](qint64 until, bool last) {
        const int whole = chunk / bytesPerFrame;
        int used = 0;
        for (;;) {
            const qint64 count = std::min<qint64>({qint64(whole), (pending.size() - used) / bytesPerFrame, until - samples});
            if (count <= 0 || (count < whole && !last) || av_frame_make_writable(frame) < 0)
                break;
            const auto* in = reinterpret_cast<const uint8_t*>(pending.constData() + used);
            used += int(count) * bytesPerFrame;
            const int out = swr_convert(resampler, frame->data, whole, &in, int(count));
            if (out <= 0)
                continue;
            frame->nb_samples = out;
            frame->pts = samples;
            samples += out;
            if (avcodec_send_frame(m_audioContext, frame) >= 0)
                writeAudioPackets(packet);
            frame->nb_samples = whole;
        }
        pending.remove(0, used);
    };
    // By when it was taken, and from the first picture on once it is known: a source ahead of the
    // clock holds sound of the time to come. Nothing while that is still open: the origin may yet
    // move a piece later.
    auto keepLead = [&] {
        if (placement.mayRunAhead())
            return;
        const qint64 start = m_startTime;
        const qint64 since = monotonicMs() - kAudioLeadMs;
        const qint64 drop = qMin<qint64>(pending.size() / bytesPerFrame,
                                         placement.sampleAt(start >= 0 ? qMin(start, since) : since) - firstPendingSample);
        if (drop > 0) {
            pending.remove(0, int(drop * bytesPerFrame));
            firstPendingSample += drop;
        }
    };
    auto addSound = [&](const char* data, qint64 count) {
        if (skipSamples > 0) {
            const qint64 cut = qMin(skipSamples, count);
            data += cut * bytesPerFrame;
            count -= cut;
            skipSamples -= cut;
        }
        pending.append(data, int(count * bytesPerFrame));
        if (skipSamples < 0)
            keepLead();
    };
    // A gap may be long: its silence goes in a piece at a time.
    const QByteArray silentPiece(bufferBytes, '\0');
    auto addSilence = [&](qint64 count) {
        if (skipSamples < 0 && count > leadSamples) {
            firstPendingSample += pending.size() / bytesPerFrame + count - leadSamples;
            pending.clear();
            count = leadSamples;
        }
        while (count > 0) {
            const qint64 piece = qMin<qint64>(count, silentPiece.size() / bytesPerFrame);
            addSound(silentPiece.constData(), piece);
            count -= piece;
        }
    };
    auto place = [&](const MicrophoneInput::Piece& piece) {
        const qint64 count = piece.sound.size() / bytesPerFrame;
        if (count <= 0)
            return;
        if (firstArrival < 0)
            firstArrival = piece.takenMs;
        const qint64 placed = placement.arrived(piece.takenMs, count);
        if (placed > 0)
            addSilence(placed);
        const qint64 cut = -qMin<qint64>(placed, 0);
        addSound(piece.sound.constData() + cut * bytesPerFrame, count - cut);
    };
    // Matches the sound to the first picture.
    auto matchPicture = [&](qint64 pictureMs) {
        if (running)
            qDebug() << "ScreenshotEncoder::recordAudio the sound comes in pieces of" << placement.periodMs()
                     << "ms, each ending" << placement.leadMs() << "ms after it comes";
        placement.beginAt(pictureMs);
        placement.fix();
        const QByteArray held = pending;
        pending.clear();
        const qint64 target = placement.sampleAt(pictureMs);
        skipSamples = qMax<qint64>(0, target - firstPendingSample);
        addSilence(firstPendingSample - target);
        addSound(held.constData(), held.size() / bytesPerFrame);
    };
    // A microphone that runs sets the placement's period; one that cannot start is given up,
    // and the recording goes on without sound.
    auto watchMicrophone = [&](qint64 now) {
        const MicrophoneInput::State state = microphone->state();
        if (state == MicrophoneInput::State::Running) {
            if (!running) {
                running = true;
                runningSince = now;
                const int period = microphone->periodBytes();
                placement.setPeriod(period / bytesPerFrame);
                placement.opened(microphone->openedMs());
                m_soundPeriodMs = period / bytesPerFrame * 1000 / rate;
                qDebug() << "default audio buffer size:" << bufferBytes << period << m_audioDevice.deviceName();
            }
            return;
        }
        if (state == MicrophoneInput::State::Opening && now < startBy)
            return;
        if (state == MicrophoneInput::State::Failed && microphone->failure() == MicrophoneInput::Failure::Refused) {
            qDebug() << "Open Audio Error" << microphone->errorCode();
            emit error(QStringLiteral("Allow access to the microphone on this device, \nselect Change and make sure "
                                      "Microphone access for this device is turned on. Error %1")
                           .arg(microphone->errorCode()));
        } else {
            noServer();
        }
        microphone.reset();
    };
    while (m_soundEndMs.load() == kSoundRuns) {
        const std::vector<MicrophoneInput::Piece> pieces = microphone ? microphone->take(kAudioPollMs)
                                                                      : std::vector<MicrophoneInput::Piece>();
        const qint64 now = monotonicMs();
        if (microphone)
            watchMicrophone(now);
        else
            QThread::msleep(kAudioPollMs);
        for (const MicrophoneInput::Piece& piece : pieces)
            place(piece);
        if (running)
            m_soundPeriodMs = placement.periodMs();
        // Matched once the first picture is known and a little sound came, so the first pieces
        // (one of them late, say) have set the origin, or the next told whether the source runs
        // ahead; or, when none came, from the picture on:
        // once the microphone is given up, or gave nothing for a piece's length after it ran.
        const qint64 start = m_startTime;
        qint64 matchBy = -1;
        if (firstArrival >= 0)
            matchBy = firstArrival + (placement.mayRunAhead() ? SoundPlacement::kLongestPieceMs : kAudioSettleMs);
        else if (!microphone)
            matchBy = start + kAudioSettleMs;
        else if (running)
            matchBy = qMax(start, runningSince) + SoundPlacement::kLongestPieceMs;
        if (skipSamples < 0 && start >= 0 && matchBy >= 0 && now >= matchBy)
            matchPicture(start);
        if (pieces.empty())
            addSilence(placement.silenceSoFar(now));
        if (skipSamples >= 0)
            encodeUpTo(m_picturesEndMs.load() * rate / 1000, false);
    }
    const qint64 endMs = m_soundEndMs.load();
    const qint64 start = m_startTime;
    if (endMs >= 0 && start >= 0) {
        const qint64 end = endMs * rate / 1000;
        // The sound of the last moments may still be on its way, up to a fragment of the
        // server's later.
        if (microphone && running) {
            const qint64 drainUntil = monotonicMs() + m_soundPeriodMs.load() + SoundPlacement::kGapMs;
            while ((!placement.hasOrigin() || placement.placed() - placement.sampleAt(start) < end)
                   && monotonicMs() < drainUntil) {
                for (const MicrophoneInput::Piece& piece : microphone->take(kAudioPollMs))
                    place(piece);
            }
        }
        if (skipSamples < 0)
            matchPicture(start);
        // Nothing before the first picture comes any more.
        skipSamples = 0;
        const qint64 held = samples + pending.size() / bytesPerFrame;
        if (held < end)
            addSilence(end - held);
        else
            pending.truncate(int(qMax<qint64>(0, end - samples) * bytesPerFrame));
        encodeUpTo(end, true);
    }
    microphone.reset();
    if (avcodec_send_frame(m_audioContext, nullptr) >= 0)
        writeAudioPackets(packet);
    release();
}

void ScreenshotEncoder::queueFrame(qint64 timestamp, const QImage& image) { emit encodeRequest(timestamp, image); }

bool ScreenshotEncoder::fillFrame(const QImage& image, AVFrame* frame, bool cheap)
{
    if (!m_codecContext || !m_rescaler) {
        qWarning() << "ScreenshotEncoder::encodeInternal failed, encoder is null";
        return false;
    }
    QImage source = image;
    if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32
        && source.format() != QImage::Format_ARGB32_Premultiplied)
        source = source.convertToFormat(QImage::Format_RGB32);
    const int width = m_frameSize.width();
    const int height = m_frameSize.height();
    // A smaller picture is padded with black; of a larger one only the top-left part is read.
    if (source.width() < width || source.height() < height) {
        QImage padded(width, height, QImage::Format_RGB32);
        padded.fill(Qt::black);
        QPainter(&padded).drawImage(0, 0, source);
        source = padded;
    }
    if (av_frame_make_writable(frame) < 0) {
        qWarning() << "can't allocate AVFrame buffer";
        return false;
    }
    av_frame_unref(m_source);
    m_source->format = AV_PIX_FMT_BGR0;
    m_source->width = width;
    m_source->height = height;
    m_source->linesize[0] = int(source.bytesPerLine());
    auto* bits = const_cast<uchar*>(source.constBits());
    // A reference the rescaler can hold without copying the picture; `source` outlives it.
    m_source->buf[0] = av_buffer_create(bits, int(source.sizeInBytes()), noFree, nullptr, AV_BUFFER_FLAG_READONLY);
    m_source->data[0] = bits;
    if (!m_source->buf[0])
        return false;
    const int r = sws_scale_frame(cheap ? m_cheapRescaler : m_rescaler, frame, m_source);
    av_frame_unref(m_source);
    if (r < 0) {
        qDebug() << "ScreenshotEncoder::sws_scale returned" << r << "img width" << image.width() << "height"
                 << image.height() << "encoder width" << width << "height" << height;
        return false;
    }
    return true;
}

AVFrame* ScreenshotEncoder::takeSpareFrame()
{
    {
        QMutexLocker lock(&m_sending.mutex);
        if (!m_sending.spare.empty()) {
            AVFrame* frame = m_sending.spare.back();
            m_sending.spare.pop_back();
            return frame;
        }
    }
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = m_frameSize.width();
    frame->height = m_frameSize.height();
    if (av_frame_get_buffer(frame, 0) < 0)
        av_frame_free(&frame);
    return frame;
}

void ScreenshotEncoder::encode(qint64 timestamp, const QImage& image)
{
    if (m_sending.failed.load() || !m_sending.converter)
        return;
    // Conversion and encoding run on threads of their own, so the caller is free again at once:
    // the recorder's processing hands each picture on within its interval even while a
    // conversion runs long. A full queue holds the caller back: frames are only ever given up
    // by the recorder's rules.
    QMutexLocker lock(&m_sending.mutex);
    while (m_sending.pictures.size() >= size_t(kPictureQueueLimit) && !m_sending.failed.load())
        m_sending.space.wait(&m_sending.mutex);
    if (m_sending.failed.load())
        return;
    m_sending.pictures.push_back({timestamp, image});
    ++m_sending.pending;
    m_picturesEndMs = std::max(m_picturesEndMs.load(), timestamp + qMax(1, 1000 / m_fps));
    m_sending.convert.wakeOne();
}

void ScreenshotEncoder::waitUntilSent()
{
    QMutexLocker lock(&m_sending.mutex);
    while (m_sending.pending > 0 && m_sending.thread && !m_sending.failed.load())
        m_sending.space.wait(&m_sending.mutex);
}

void ScreenshotEncoder::convertLoop()
{
    for (;;) {
        Picture picture;
        bool behind = false;
        {
            QMutexLocker lock(&m_sending.mutex);
            while (m_sending.pictures.empty() && !m_sending.convertEnding)
                m_sending.convert.wait(&m_sending.mutex);
            if (m_sending.pictures.empty())
                return;
            picture = std::move(m_sending.pictures.front());
            m_sending.pictures.pop_front();
            m_sending.space.wakeAll();
            behind = m_sending.pictures.size() >= 2 || m_sending.queue.size() >= size_t(kCheapMark);
        }
        AVFrame* frame = m_sending.failed.load() ? nullptr : takeSpareFrame();
        const qint64 began = monotonicMs();
        const bool cheap = began < m_cheapUntilMs;
        const bool filled = frame && fillFrame(picture.image, frame, cheap);
        // The picture may be a view of a grabbed frame that lives as long as it does.
        picture.image = QImage();
        QMutexLocker lock(&m_sending.mutex);
        if (!filled) {
            av_frame_free(&frame);
            --m_sending.pending;
            m_sending.space.wakeAll();
            if (m_sending.failed.load())
                continue;
            lock.unlock();
            qWarning() << "ScreenshotEncoder::encodeInternal returned null frame";
            emit recordingInterrupted();
            continue;
        }
        frame->pts = picture.timestamp;
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        while (m_sending.queue.size() >= size_t(kSendQueueLimit) && !m_sending.failed.load())
            m_sending.space.wait(&m_sending.mutex);
        // Behind: pictures pile up before the conversion or the encoder, or this one took more
        // than half its interval. Effort goes before frames do: the cheaper conversion for a while.
        if (behind || (monotonicMs() - began) * 2 * m_fps > 1000) {
            if (!cheap)
                ++m_cheapSpells;
            m_cheapUntilMs = monotonicMs() + kCheapHoldMs;
        }
        m_sending.queue.push_back(frame);
        m_sending.work.wakeOne();
    }
}

void ScreenshotEncoder::sendLoop()
{
    beNicer();
    for (;;) {
        AVFrame* frame = nullptr;
        {
            QMutexLocker lock(&m_sending.mutex);
            while (m_sending.queue.empty() && !m_sending.ending)
                m_sending.work.wait(&m_sending.mutex);
            if (m_sending.queue.empty())
                return;
            frame = m_sending.queue.front();
            m_sending.queue.pop_front();
            m_sending.space.wakeAll();
            // Fewer bits while far behind, the full quality again once nothing waits.
            if (m_sending.queue.size() + 1 >= kLighterMark)
                setLighter(true);
            else if (m_sending.queue.empty())
                setLighter(false);
        }
        const int r = m_sending.failed.load() ? 0 : encodeInternal(frame);
        {
            QMutexLocker lock(&m_sending.mutex);
            if (m_sending.queue.size() <= 1 && m_sending.spare.size() >= size_t(kSpareKeep))
                av_frame_free(&frame);
            else
                m_sending.spare.push_back(frame);
            --m_sending.pending;
            m_sending.space.wakeAll();
        }
        if (r != 0 && !m_sending.failed.exchange(true)) {
            qWarning() << "ScreenshotEncoder::encodeInternal returned" << r;
            {
                QMutexLocker lock(&m_sending.mutex);
                m_sending.space.wakeAll();
            }
            emit recordingInterrupted();
        }
    }
}

void ScreenshotEncoder::setLighter(bool lighter)
{
    if (lighter == m_lighter || !m_codecContext)
        return;
    // libx264 hands a changed factor to x264 with the next picture; its other effort settings
    // cannot change while it runs.
    if (av_opt_set_int(m_codecContext->priv_data, "crf", lighter ? kLighterCrf : kCrf, 0) < 0)
        return;
    m_lighter = lighter;
    if (lighter)
        ++m_lighterSpells;
}

void ScreenshotEncoder::startSending()
{
    m_sending.ending = false;
    m_sending.convertEnding = false;
    m_sending.failed = false;
    m_sending.pending = 0;
    m_sending.thread.reset(QThread::create([this] { sendLoop(); }));
    m_sending.thread->setObjectName(QStringLiteral("encoder input"));
    m_sending.thread->start();
    m_sending.converter.reset(QThread::create([this] { convertLoop(); }));
    m_sending.converter->setObjectName(QStringLiteral("encoder colours"));
    m_sending.converter->start();
}

void ScreenshotEncoder::finishSending()
{
    if (m_sending.converter) {
        {
            QMutexLocker lock(&m_sending.mutex);
            m_sending.convertEnding = true;
            m_sending.convert.wakeAll();
        }
        m_sending.converter->wait();
        m_sending.converter.reset();
    }
    if (!m_sending.thread)
        return;
    {
        QMutexLocker lock(&m_sending.mutex);
        m_sending.ending = true;
        m_sending.work.wakeAll();
    }
    m_sending.thread->wait();
    m_sending.thread.reset();
    QMutexLocker lock(&m_sending.mutex);
    m_sending.pictures.clear();
    for (AVFrame* frame : m_sending.queue)
        av_frame_free(&frame);
    m_sending.queue.clear();
    for (AVFrame* frame : m_sending.spare)
        av_frame_free(&frame);
    m_sending.spare.clear();
}

int ScreenshotEncoder::encodeInternal(AVFrame* frame)
{
    if (!m_codecContext) {
        qWarning() << "ScreenshotEncoder::encodeInternal failed, encoder is null";
        return -1;
    }
    if (frame) {
        ++m_framesGiven;
        // A time at or before the last one would break the file's index.
        if (m_lastInputPts != -1 && frame->pts <= m_lastInputPts) {
            qInfo() << "ScreenshotEncoder::encodeInternal input frame" << m_framesGiven << "pts" << frame->pts
                    << " duplicate, pict_type" << frame->pict_type << ", skipping";
            return 0;
        }
        m_lastInputPts = frame->pts;
    }
    int r = avcodec_send_frame(m_codecContext, frame);
    if (r < 0) {
        qWarning().noquote() << "ScreenshotEncoder::encodeInternal avcodec_send_frame failed with code" << r
                             << avErrorText(r);
        return r;
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return AVERROR(ENOMEM);
    const qint64 frameDuration = qMax(1, 1000 / m_fps);
    auto deliver = [&](AVPacket* out) -> int {
        // A replay's packets keep the codec's time base until the save has written the header.
        av_packet_rescale_ts(out, m_codecContext->time_base,
                             m_continuous ? kBufferTimeBase : m_videoStream->time_base);
        out->stream_index = m_videoStream->index;
        if (out->dts == m_lastPacketDts)
            qInfo() << "ScreenshotEncoder::encodeInternal non-monotonicaly increasing packet dts" << out->dts;
        if (out->pts < out->dts)
            out->pts = out->dts;
        m_lastPacketDts = out->dts;
        if (m_continuous) {
            bool restartDue = false;
            const bool kept = m_packets.append(out, m_restartLimit, &restartDue);
            if (restartDue)
                emit restart();
            if (kept) {
                av_packet_unref(out);
                return 0;
            }
        }
        QMutexLocker lock(&m_mutex);
        if (m_continuous) {
            // After a save, what the encoder still held (its look-ahead) and what follows until
            // the stop goes straight into the saved file.
            if (m_saveOffset == kNoSave || !m_formatContext) {
                av_packet_unref(out);
                return 0;
            }
            av_packet_rescale_ts(out, kBufferTimeBase, m_videoStream->time_base);
            out->pts -= m_saveOffset;
            out->dts -= m_saveOffset;
        }
        const int written = av_interleaved_write_frame(m_formatContext, out);
        if (written < 0) {
            qWarning().noquote() << "ScreenshotEncoder::encodeInternal av_interleaved_write_frame failed with code"
                                 << written << avErrorText(written);
            av_packet_unref(out);
            return written;
        }
        ++m_videoPacketsWritten;
        return 0;
    };
    bool produced = false;
    // The drain hands over the codec's last packets at once; they go out together, the last
    // one lasting until the last picture's end. The file counts the video's length in decoding
    // times, which after pictures that came unevenly (a busy machine losing some) lag the
    // pictures' by more than at the start: the video would read shorter than its pictures and
    // its sound. A replay's file begins at a later packet; its length is left as it comes.
    std::vector<AVPacket*> drained;
    int failure = 0;
    for (;;) {
        const int received = avcodec_receive_packet(m_codecContext, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            break;
        if (received < 0) {
            qWarning().noquote() << avErrorText(received);
            failure = received;
            break;
        }
        produced = true;
        if (packet->duration <= 0)
            packet->duration = frameDuration;
        m_picturesEndPts = std::max<qint64>(m_picturesEndPts, packet->pts + packet->duration);
        if (m_firstPacketPts == AV_NOPTS_VALUE) {
            m_firstPacketPts = packet->pts;
            m_firstPacketDts = packet->dts;
        }
        AVPacket* kept = frame ? nullptr : av_packet_alloc();
        if (kept) {
            av_packet_move_ref(kept, packet);
            drained.push_back(kept);
            continue;
        }
        failure = deliver(packet);
        if (failure < 0)
            break;
    }
    if (!drained.empty() && !m_continuous) {
        AVPacket* last = drained.back();
        const qint64 reach = (m_picturesEndPts - m_firstPacketPts) - (last->dts - m_firstPacketDts);
        last->duration = std::max<qint64>(last->duration, reach);
    }
    for (AVPacket* kept : drained) {
        if (failure == 0)
            failure = deliver(kept);
        av_packet_free(&kept);
    }
    av_packet_free(&packet);
    if (failure < 0)
        return failure;
    if (frame && produced) {
        m_lastEncodedPts = frame->pts;
        emit frameEncoded(frame->pts);
    }
    return 0;
}

qint64 ScreenshotEncoder::replaySpanMs()
{
    QMutexLocker lock(&m_mutex);
    if (!m_videoStream)
        return 0;
    return av_rescale_q(m_packets.span(), kBufferTimeBase, AVRational{1, 1000});
}

void ScreenshotEncoder::stop()
{
    qInfo() << "ScreenshotEncoder::stop requested";
    emit stopRequest();
}

bool ScreenshotEncoder::requestBufferedSave()
{
    if (m_packets.check() != ReplayBuffer::TakeResult::Taken)
        return false;
    auto save = [this] {
        if (!writeBufferedPackets())
            m_saveFailed = true;
    };
    // Trimming only ever leaves more than enough packets, so the check still holds when the
    // write runs; queued ahead of any stop that follows.
    if (QThread::currentThread() == thread())
        save();
    else
        QMetaObject::invokeMethod(this, save, Qt::QueuedConnection);
    return true;
}

bool ScreenshotEncoder::writeBufferedPackets()
{
    // Held across the take, so the encoding thread's next packet is written after these.
    QMutexLocker lock(&m_mutex);
    QList<AVPacket*> packets;
    qint64 offset = 0;
    if (m_packets.take(&packets, &offset) != ReplayBuffer::TakeResult::Taken)
        return false;
    bool ok = m_formatContext && m_formatContext->pb;
    if (!ok)
        qWarning() << "ScreenshotEncoder::writeBufferedPackets the recording is already finished";
    if (ok && !m_headerWritten) {
        const qint64 start = m_startWallMs;
        const qint64 firstMs = av_rescale_q(offset, kBufferTimeBase, AVRational{1, 1000});
        const QDateTime date = start < 0 ? QDateTime::currentDateTime()
                                         : QDateTime::fromMSecsSinceEpoch(start + firstMs);
        const int r = writeHeader(date);
        if (r < 0) {
            qWarning().noquote() << "ScreenshotEncoder::writeBufferedPackets can't write the header:" << avErrorText(r);
            ok = false;
        }
    }
    // The muxer may have chosen a finer time base for the stream when the header was written.
    const AVRational streamTimeBase = m_videoStream ? m_videoStream->time_base : kBufferTimeBase;
    if (ok)
        m_saveOffset = av_rescale_q(offset, kBufferTimeBase, streamTimeBase);
    for (AVPacket* packet : qAsConst(packets)) {
        if (ok) {
            av_packet_rescale_ts(packet, kBufferTimeBase, streamTimeBase);
            const int r = av_interleaved_write_frame(m_formatContext, packet);
            if (r < 0) {
                qWarning().noquote() << "ScreenshotEncoder::writeBufferedPackets write failed:" << avErrorText(r);
                ok = false;
            } else {
                ++m_videoPacketsWritten;
            }
        }
        av_packet_free(&packet);
    }
    if (ok) {
        avio_flush(m_formatContext->pb);
        if (m_formatContext->pb->error < 0) {
            qWarning().noquote() << "ScreenshotEncoder::writeBufferedPackets flush failed:"
                                 << avErrorText(m_formatContext->pb->error);
            ok = false;
        }
    }
    return ok;
}

void ScreenshotEncoder::stopInternal()
{
    if (!m_open)
        return;
    m_open = false;
    // Every picture handed over is in; the sound ends where the last one does. Its thread waits
    // a fragment of the server's at most for the last sound, never on the server itself.
    m_soundEndMs = m_picturesEndMs.load();
    if (m_audioThread) {
        m_audioThread->wait();
        delete m_audioThread;
        m_audioThread = nullptr;
    }
    // Every picture handed over is encoded before the drain.
    finishSending();
    const int drained = m_sending.failed.load() ? AVERROR(EIO) : encodeInternal(nullptr);
    QString reason;
    bool complete = false;
    {
        QMutexLocker lock(&m_mutex);
        bool trailer = false;
        if (!m_headerWritten) {
            reason = QStringLiteral("nothing was saved");
        } else if (m_saveFailed) {
            reason = QStringLiteral("can't write the saved stretch");
        } else if (drained >= 0) {
            const int r = av_write_trailer(m_formatContext);
            trailer = r == 0;
            if (r != 0) {
                qWarning() << "ScreenshotEncoder::stop av_write_trailer failed with code" << r;
                reason = QStringLiteral("can't finish the file: %1").arg(avErrorText(r));
            }
        } else {
            reason = QStringLiteral("can't encode the last frames: %1").arg(avErrorText(drained));
        }
        const int closed = avio_closep(&m_formatContext->pb);
        if (closed != 0) {
            qWarning() << "ScreenshotEncoder::stop avio_closep failed with code" << closed;
            if (reason.isEmpty())
                reason = QStringLiteral("can't close the file: %1").arg(avErrorText(closed));
        }
        if (trailer && closed == 0 && m_videoPacketsWritten == 0)
            reason = QStringLiteral("the file holds no video frame");
        complete = trailer && closed == 0 && m_videoPacketsWritten > 0 && !m_saveFailed;
        freeContexts();
    }
    // A replay buffer of many small packets leaves its pages in the allocator's arenas.
    m_packets.reset(m_replayByteCap);
    releaseFreeHeap();
    qInfo() << "ScreenshotEncoder::stopInternal finished";
    if (complete)
        emit finished();
    else
        emit failed(reason);
}

#include "moc_ScreenshotEncoder.cpp"
