#include "recording/ScreenRecorderBase.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "platform/ScreenGrabInput.h"
#include "platform/ThreadCoreWait.h"
#include "recording/ClickEffectFrames.h"
#include "recording/ScreenshotEncoder.h"
#include "timetracking/KeyMouseEventsTracker.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/version_major.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

namespace {

// The cursor picture's hot spot sits 2 points inside its top-left corner.
const QPoint kHotSpot(2, 2);
constexpr int kReferenceScreenHeight = 1080;
constexpr int kPulseMs = 250;
// A busy machine loses frames all along a recording: the first loss of each kind is logged with
// its details, the rest are counted and summed up once a minute while they happen, and at the end.
constexpr qint64 kLossSummaryMs = 60000;
constexpr qint64 kNoLossSummaryYet = std::numeric_limits<qint64>::min();
// A time stamp of the input further back than this is on another clock than the ones tried.
constexpr int64_t kMaxGrabAgeUs = 5 * 1000 * 1000;

// How long ago (µs) the input began the grab of a packet stamped `pts` (µs). x11grab stamps each
// packet with the wall clock (newer releases may use the monotonic one) when it asks the X
// server for the picture, which the server takes when it gets to the request.
int64_t grabAgeUs(int64_t pts)
{
    if (pts == AV_NOPTS_VALUE)
        return 0;
    for (const int64_t clock : {av_gettime(), av_gettime_relative()}) {
        const int64_t age = clock - pts;
        if (age >= 0 && age < kMaxGrabAgeUs)
            return age;
    }
    return 0;
}

// When a grab's picture was taken: the read began at `readUs` and returned at `returnedUs`, the
// grab was asked for at `askedUs`, and the reading thread waited `waitedForCoreUs` for a core
// meanwhile. The server takes the picture between the ask and its reply. A server that stalls
// holds the reply back, and the picture is of when it answered: the return. A thread that came
// back late because it waited for a core had its picture that much earlier, but never before it
// asked; a wait just before the ask counts as one after it, a few ms at most. A grab asked for
// before the read began (the one the input made when it was opened) is of its ask.
int64_t grabTimeUs(int64_t readUs, int64_t askedUs, int64_t returnedUs, int64_t waitedForCoreUs)
{
    // The two clocks are read to the ms.
    if (askedUs < readUs - 1000)
        return askedUs;
    return returnedUs - std::clamp<int64_t>(waitedForCoreUs, 0, std::max<int64_t>(0, returnedUs - askedUs));
}

// A grab less than this many intervals after its due time keeps the slot of its due time.
constexpr double kRetimeLimit = 0.9;

void printLine(const char* text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// libavdevice drags in a tree of device, filter and speech libraries worth megabytes of memory;
// only a capture through the device method needs it, so it is loaded when one first opens and
// kept, as the devices it registers live in it.
void registerAvDevices()
{
    static const bool loaded = [] {
        void* library = dlopen("libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR), RTLD_NOW | RTLD_GLOBAL);
        auto registerAll = library ? reinterpret_cast<void (*)()>(dlsym(library, "avdevice_register_all")) : nullptr;
        if (!registerAll) {
            qWarning() << "can't load libavdevice:" << dlerror();
            return false;
        }
        registerAll();
        return true;
    }();
    Q_UNUSED(loaded)
}

} // namespace

void ScreenRecorderBase::registerMetaTypes()
{
    qRegisterMetaType<RecorderFrameData>();
    qRegisterMetaType<RecorderFrameData>("NativeScreenRecorder::FrameData");
    qRegisterMetaType<RecorderFrameData>("ContinuosRecorder::FrameData");
    qRegisterMetaType<QList<QPair<qint64, QPoint>>>("QList<QPair<qint64,QPoint>>");
    qRegisterMetaType<AVFrame*>("AVFrame*");
}

ScreenRecorderBase::ScreenRecorderBase(const QString& logName, bool deviceMethod, QObject* parent)
    : QObject(parent)
    , m_logName(logName)
    , m_deviceMethod(deviceMethod)
{
    registerMetaTypes();
    m_captureThread = new QThread();
    m_captureThread->setObjectName(logName + QStringLiteral(" capture"));
    m_processingThread = new QThread();
    m_processingThread->setObjectName(logName + QStringLiteral(" processing"));

    m_encoder = new ScreenshotEncoder();
    m_encoder->moveToThread(m_processingThread);
    m_processingContext = new QObject();
    m_processingContext->moveToThread(m_processingThread);
    m_captureContext = new QObject();
    m_captureContext->moveToThread(m_captureThread);
    m_processingThread->start();

    m_cursor = QImage(QStringLiteral(":/assets/images/arrow_cursor.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (m_cursor.isNull())
        qWarning() << m_logName << "can't load the cursor picture";
    buildClickEffectFrames();

    connect(m_captureThread, &QThread::started, m_captureContext, [this] { inputLoop(); }, Qt::DirectConnection);
    connect(this, &ScreenRecorderBase::newCapturedImage, m_processingContext,
            [this](const RecorderFrameData& frame) { processFrame(frame); });
    // An encoding failure ends the capture; the file is then finished like any other.
    connect(m_encoder, &ScreenshotEncoder::recordingInterrupted, m_processingContext, [this] {
        if (!m_encodeFailed.exchange(true))
            m_stop = 1;
    }, Qt::DirectConnection);
    connect(m_encoder, &ScreenshotEncoder::finished, this, &ScreenRecorderBase::recordingFinished);
    connect(m_encoder, &ScreenshotEncoder::failed, this, &ScreenRecorderBase::recordingFailed);

    auto* tracker = KeyMouseEventsTracker::instance();
    connect(tracker, &KeyMouseEventsTracker::mousePressed, m_captureContext,
            [this](QPoint pos, int, uint16_t) { onMousePressed(pos); });
    connect(tracker, &KeyMouseEventsTracker::mouseReleased, m_captureContext, [this] { onMouseReleased(); });
}

ScreenRecorderBase::~ScreenRecorderBase()
{
    // The subclass ran shutdown; this only frees what is left.
    delete m_encoder;
    delete m_captureContext;
    delete m_processingContext;
    delete m_captureThread;
    delete m_processingThread;
    closeInput();
}

void ScreenRecorderBase::shutdown()
{
    m_stop = 1;
    if (m_captureThread->isRunning()) {
        m_captureThread->quit();
        m_captureThread->wait();
    }
    // The end-of-input marker may still wait in the queue: the file is finished before the
    // processing thread ends.
    if (m_processingThread->isRunning()) {
        QMetaObject::invokeMethod(m_processingContext, [this] { finish(); }, Qt::BlockingQueuedConnection);
        m_processingThread->quit();
        m_processingThread->wait();
    }
    disconnect(KeyMouseEventsTracker::instance(), nullptr, m_captureContext, nullptr);
}

QString ScreenRecorderBase::fileName() const { return m_encoder->fileName(); }

qint64 ScreenRecorderBase::now() const { return m_clock ? m_clock() : ScreenshotEncoder::monotonicMs(); }

bool ScreenRecorderBase::isLateFrame(qint64 captureMs, qint64 nowMs, int fps)
{
    const float interval = 1000.0f / float(fps);
    return float(captureMs - nowMs) / interval + 1.0f <= -0.6f;
}

bool ScreenRecorderBase::startRecording(const QRect& area, const QString& file, int* error, double dpr,
                                        bool continuous)
{
    int ignored = 0;
    if (!error)
        error = &ignored;
    if (m_active || m_captureThread->isRunning()) {
        qWarning() << m_logName << "start: a recording is still running";
        *error = AVERROR(EBUSY);
        return false;
    }
    Settings* settings = Globals::instance().settings();
    m_fps = qMax(1, settings->videorecMaxFPS());
    m_dpr = dpr > 0 ? dpr : 1.0;
    m_continuous = continuous;
    m_skipped = 0;
    m_pressTime = m_releaseTime = -1;
    m_clicks.clear();
    m_pressed = false;
    m_stop = 0;
    m_ownerStopped = false;
    m_encodeFailed = false;
    m_area = area;
    m_lastTimestamp = 0;
    m_recordStart = -1;
    m_firstTimestamp = -1;
    m_firstKept = false;
    m_finished = false;
    m_inFlight = 0;
    m_kept = m_droppedAtCapture = m_late = m_bunched = m_staleAtStart = m_longestServerWait = m_rippleFrames = 0;
    m_loggedLossKinds = 0;
    m_lossSummaryAt = kNoLossSummaryYet;
    m_summarised = LossCounts();
    m_lastSlot = -1;
    m_desk = ScreenUtils::virtualDesktopRect(false);
    m_screens.clear();
    for (QScreen* screen : QGuiApplication::screens())
        m_screens.append(screen->geometry());
    m_captureVideoAction = Globals::instance().trayActions()->captureVideoAction();
    if (!m_deviceMethod)
        Globals::instance().setDesktopWidget();

    if (area.width() < 2 || area.height() < 2) {
        qWarning() << m_logName << "start: the area is empty" << area;
        *error = AVERROR(EINVAL);
        return false;
    }
    if (m_deviceMethod && !openInput(error))
        return false;
    const QSize size(qRound(area.width() * m_dpr), qRound(area.height() * m_dpr));
    m_encoder->setReplayByteCap(settings->replayBufferMaxMB() * 1024LL * 1024LL);
    if (!m_encoder->start(size, file, m_fps, error, continuous)) {
        if (*error >= 0)
            *error = AVERROR_UNKNOWN;
        closeInput();
        return false;
    }
    m_active = true;
    return true;
}

bool ScreenRecorderBase::openInput(int* error)
{
    closeInput();
    registerAvDevices();
    const QPoint deviceOffset(qRound(m_desk.x() * m_dpr), qRound(m_desk.y() * m_dpr));
    QSize deviceSize(qRound(m_desk.width() * m_dpr), qRound(m_desk.height() * m_dpr));
    // x11grab refuses to read past the root window.
    const QSize root = rootWindowSize();
    if (root.isValid())
        deviceSize = deviceSize.boundedTo(QSize(root.width() - deviceOffset.x(), root.height() - deviceOffset.y()));
    m_inputSize = deviceSize;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "framerate", QByteArray::number(m_fps).constData(), 0);
    av_dict_set(&options, "video_size",
                QStringLiteral("%1x%2").arg(deviceSize.width()).arg(deviceSize.height()).toLatin1().constData(), 0);
    // We draw the cursor ourselves.
    av_dict_set(&options, "draw_mouse", "0", 0);
    const AVInputFormat* format = av_find_input_format("x11grab");
    const QByteArray name = x11grabInputName(deviceOffset).toLocal8Bit();
    int r = format ? avformat_open_input(&m_input, name.constData(), format, &options) : AVERROR_DEMUXER_NOT_FOUND;
    av_dict_free(&options);
    auto failed = [&](const char* text, int code) {
        printLine(text);
        *error = code < 0 ? code : AVERROR_UNKNOWN;
        closeInput();
        return false;
    };
    if (r < 0)
        return failed("Couldn't open input stream.", r);
    r = avformat_find_stream_info(m_input, nullptr);
    if (r < 0)
        return failed("Couldn't find stream information.", r);
    m_videoStream = -1;
    for (unsigned i = 0; i < m_input->nb_streams; ++i) {
        if (m_input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            m_videoStream = int(i);
            break;
        }
    }
    if (m_videoStream < 0)
        return failed("Didn't find a video stream.", AVERROR_STREAM_NOT_FOUND);
    const AVCodec* codec = avcodec_find_decoder(m_input->streams[m_videoStream]->codecpar->codec_id);
    if (!codec)
        return failed("Codec not found.", AVERROR_DECODER_NOT_FOUND);
    m_decoder = avcodec_alloc_context3(codec);
    if (!m_decoder)
        return failed("Could not open codec.", AVERROR(ENOMEM));
    avcodec_parameters_to_context(m_decoder, m_input->streams[m_videoStream]->codecpar);
    r = avcodec_open2(m_decoder, codec, nullptr);
    if (r < 0)
        return failed("Could not open codec.", r);
    if (m_decoder->pix_fmt != AV_PIX_FMT_BGR0) {
        qInfo() << "setting up sws rescaler" << deviceSize << ", dpr" << m_dpr << ","
                << av_get_pix_fmt_name(m_decoder->pix_fmt) << "->" << av_get_pix_fmt_name(AV_PIX_FMT_BGR0);
        // One size in and out: bicubic keeps every column in place (fast bilinear does not).
        m_inputRescaler = sws_getContext(m_decoder->width, m_decoder->height, m_decoder->pix_fmt, m_decoder->width,
                                         m_decoder->height, AV_PIX_FMT_BGR0, SWS_BICUBIC, nullptr, nullptr,
                                         nullptr);
        if (!m_inputRescaler)
            return failed("Could not open codec.", AVERROR(EINVAL));
    }
    return true;
}

void ScreenRecorderBase::closeInput()
{
    avformat_close_input(&m_input);
    avcodec_free_context(&m_decoder);
    sws_freeContext(m_inputRescaler);
    m_inputRescaler = nullptr;
}

void ScreenRecorderBase::startCaptureThread() { m_captureThread->start(); }

void ScreenRecorderBase::finishLater()
{
    m_ownerStopped = true;
    QMetaObject::invokeMethod(m_processingContext, [this] { finish(); });
}

bool ScreenRecorderBase::requestStop()
{
    if (!m_captureThread->isRunning() || m_stop.load())
        return false;
    m_ownerStopped = true;
    m_stop = 1;
    m_captureThread->quit();
    return true;
}

void ScreenRecorderBase::inputLoop()
{
    captureStarting();
    if (m_deviceMethod)
        deviceLoop();
    else
        grabLoop();
    emitFrame(RecorderFrameData());
    // The loop may end by itself: the thread must not wait in its event loop for a quit.
    m_captureThread->quit();
}

void ScreenRecorderBase::deviceLoop()
{
    PointerQuery pointer;
    ThreadCoreWait ownCoreWait;
    auto coreWait = [&] { return m_coreWaitClock ? m_coreWaitClock() : ownCoreWait.waitedUs(); };
    AVPacket* packet = av_packet_alloc();
    AVFrame* decoded = av_frame_alloc();
    RecorderFrameData frame;
    frame.area = m_area;
    const AVRational timeBase = m_input && m_videoStream >= 0 ? m_input->streams[m_videoStream]->time_base : AV_TIME_BASE_Q;
    bool caughtUp = false;
    // x11grab's schedule: read n is due one step after read n - 1, from when it was opened. A
    // grab begins at its due time or, when this thread asked late, at once; the earliest grab
    // against its place in the schedule tells the schedule's phase.
    const int64_t stepUs = av_rescale_q(1, AVRational{1, m_fps}, AV_TIME_BASE_Q);
    int64_t phaseUs = std::numeric_limits<int64_t>::max();
    int64_t reads = 0;
    const int64_t loopStartUs = now() * 1000;
    while (!m_stop.load() && packet && decoded) {
        QCoreApplication::processEvents();
        const qint64 waitedBefore = coreWait();
        const int64_t readUs = now() * 1000;
        int r = m_packetReader ? m_packetReader(m_input, packet) : av_read_frame(m_input, packet);
        if (r == AVERROR(EAGAIN)) {
            QThread::msleep(1);
            continue;
        }
        if (r < 0) {
            qDebug().noquote() << QStringLiteral("%1:: av_read_frame error").arg(m_logName) << r
                               << ScreenshotEncoder::avErrorText(r);
            readFailed(r);
            break;
        }
        if (packet->stream_index != m_videoStream) {
            av_packet_unref(packet);
            continue;
        }
        // Timed by when the X server took the picture, not by when the grab was asked for nor by
        // when it came through.
        const int64_t pts = packet->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(packet->pts, timeBase, AV_TIME_BASE_Q);
        const qint64 waitedAfter = coreWait();
        const int64_t returnedUs = now() * 1000;
        const int64_t askedUs = returnedUs - grabAgeUs(pts);
        const int64_t grabUs = grabTimeUs(readUs, askedUs, returnedUs,
                                          waitedBefore >= 0 && waitedAfter >= 0 ? waitedAfter - waitedBefore : 0);
        if ((grabUs - askedUs) / 1000 > m_longestServerWait.load())
            m_longestServerWait = (grabUs - askedUs) / 1000;
        r = avcodec_send_packet(m_decoder, packet);
        av_packet_unref(packet);
        if (r < 0) {
            qDebug().noquote() << m_logName << "can't decode a captured packet:" << ScreenshotEncoder::avErrorText(r);
            break;
        }
        for (;;) {
            r = avcodec_receive_frame(m_decoder, decoded);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0) {
                std::printf("Decode Error. %i: %s\n", r, ScreenshotEncoder::avErrorText(r).toUtf8().constData());
                std::fflush(stdout);
                break;
            }
            const qint64 time = grabUs / 1000;
            const int64_t index = reads++;
            phaseUs = std::min(phaseUs, grabUs - index * stepUs);
            frame.lateBy = (grabUs - phaseUs - index * stepUs) / 1000;
            // The input grabs on a schedule of its own from the moment it was opened: the frames
            // due before this loop began come back to back, all of one moment, after the one the
            // opening read (grabbed then, long before). The recording starts with the first
            // frame grabbed half a step or more after the loop began, so its time sits on the
            // schedule and so does the grid of output times. Which frames those are follows from
            // when they were grabbed, not from the gaps between grabs: a thread starved of a core
            // or an X server slow to answer grabs every frame late, and each of those is a
            // picture of its own moment.
            if (!caughtUp) {
                if (grabUs < loopStartUs + stepUs / 2) {
                    ++m_staleAtStart;
                    av_frame_unref(decoded);
                    continue;
                }
                caughtUp = true;
            }
            qint64 start = -1;
            m_recordStart.compare_exchange_strong(start, time);
            frame.timestamp = time - m_recordStart.load();
            stamp(frame, pointer);
            if (m_inFlight.load() >= kMaxFramesInFlight) {
                ++m_droppedAtCapture;
                logLoss(LossDroppedAtCapture, "dropped at capture, processing holds three", frame.timestamp);
                av_frame_unref(decoded);
                continue;
            }
            RecorderFrameData copy = frame;
            copy.avFrame = decoded;
            copy.handedOn = now() - m_recordStart.load();
            emitFrame(copy);
            decoded = av_frame_alloc();
            if (!decoded)
                break;
        }
    }
    av_frame_free(&decoded);
    av_packet_free(&packet);
}

void ScreenRecorderBase::grabLoop()
{
    PointerQuery pointer;
    const int interval = 1000 / m_fps;
    RecorderFrameData frame;
    frame.area = m_area;
    QElapsedTimer elapsed;
    while (!m_stop.load()) {
        QCoreApplication::processEvents();
        elapsed.restart();
        // The area is relative to the virtual desktop; the grab to the root window.
        QImage image = CaptureFrame::videorecImpl(frame.area.translated(m_desk.topLeft())).toImage();
        const qint64 time = now();
        qint64 start = -1;
        m_recordStart.compare_exchange_strong(start, time);
        frame.timestamp = time - m_recordStart.load();
        stamp(frame, pointer);
        if (m_inFlight.load() >= kMaxFramesInFlight) {
            ++m_droppedAtCapture;
            logLoss(LossDroppedAtCapture, "dropped at capture, processing holds three", frame.timestamp);
        } else {
            RecorderFrameData copy = frame;
            copy.image = image.isNull() ? QImage(1, 1, QImage::Format_RGB32) : image;
            emitFrame(copy);
        }
        const qint64 spent = elapsed.elapsed();
        if (spent < interval)
            QThread::msleep(static_cast<unsigned long>(interval - spent));
    }
}

void ScreenRecorderBase::emitFrame(RecorderFrameData frame)
{
    if (!frame.isEndOfInput())
        ++m_inFlight;
    emit newCapturedImage(frame);
}

void ScreenRecorderBase::stamp(RecorderFrameData& frame, PointerQuery& pointer)
{
    m_lastTimestamp = frame.timestamp;
    frame.pressTime = m_pressTime;
    frame.releaseTime = m_releaseTime;
    frame.pressed = m_pressed;
    frame.area = m_area;
    frame.clicks.clear();
    if (!m_clicks.isEmpty()) {
        frame.clicks = m_clicks;
        m_clicks.erase(std::remove_if(m_clicks.begin(), m_clicks.end(),
                                      [this](const QPair<qint64, QPoint>& click) {
                                          return clickEffectFinished(m_fps, m_lastTimestamp - click.first);
                                      }),
                       m_clicks.end());
    }
    QPoint root;
    if (pointer.position(&root)) {
        const QPoint global(qRound(root.x() / m_dpr), qRound(root.y() / m_dpr));
        frame.cursorPos = global - m_desk.topLeft() - frame.area.topLeft() - kHotSpot;
    }
}

qint64 ScreenRecorderBase::nextFrameTime() const
{
    return m_lastTimestamp + (m_fps > 0 ? 1000 / m_fps : 0);
}

void ScreenRecorderBase::onMousePressed(const QPoint& globalPos)
{
    if (m_recordStart.load() < 0 || !m_captureThread->isRunning())
        return;
    const QPoint point = globalPos - m_desk.topLeft();
    if (!m_area.contains(point))
        return;
    m_pressed = true;
    m_pressTime = nextFrameTime();
    m_clicks.append(qMakePair(m_lastTimestamp, point));
}

void ScreenRecorderBase::onMouseReleased()
{
    if (m_recordStart.load() < 0 || !m_captureThread->isRunning())
        return;
    m_pressed = false;
    m_releaseTime = nextFrameTime();
}

void ScreenRecorderBase::processFrame(const RecorderFrameData& frame)
{
    if (frame.isEndOfInput()) {
        emit inputEOF();
        if (m_finished || !m_active.load())
            return;
        // Not asked for: the input failed, or encoding did.
        const bool ownerStopped = m_ownerStopped.load();
        if (!ownerStopped)
            emit recordingInterrupted();
        if (ownerStopped || m_encodeFailed.load() || finishWhenInputEnds())
            finish();
        return;
    }
    AVFrame* decoded = frame.avFrame;
    auto release = [&] {
        av_frame_free(&decoded);
        --m_inFlight;
    };
    if (m_finished || m_encodeFailed.load() || (dropsFramesAfterStop() && m_stop.load())) {
        release();
        return;
    }
    summariseLosses();
    if (frame.timestamp != -1) {
        if (m_skipped < kSkipLimit) {
            ++m_skipped;
            release();
            return;
        }
        const qint64 processed = now();
        const qint64 handedOn = m_recordStart.load() + (frame.handedOn >= 0 ? frame.handedOn : frame.timestamp);
        if (isLateFrame(handedOn, processed, m_fps)) {
            ++m_skipped;
            ++m_late;
            logLoss(LossLate, qPrintable(QStringLiteral("late, %1 ms after capture handed it on (grabbed %2 ms before that)")
                                   .arg(processed - handedOn)
                                   .arg(handedOn - m_recordStart.load() - frame.timestamp)),
                    frame.timestamp);
            release();
            return;
        }
    }
    // Output times sit on the frame rate's grid, one picture a slot: a stalled grab catches up
    // with frames 1-2 ms apart, and a late frame shares its slot with the next. Players and
    // ffmpeg read the file on that grid (the stream says its rate), where two pictures in one
    // slot are two frames with one time stamp. The first in a slot stays. A grab that began
    // less than kRetimeLimit intervals after its due time on the input's schedule takes the slot
    // of that due time, so a grab held up by a busy machine is kept rather than sharing the
    // next one's slot; the grid sits half that limit after the schedule, so no picture is
    // shown more than half an interval away from when it was grabbed.
    const double interval = 1000.0 / m_fps;
    const bool onSchedule = frame.lateBy >= 0 && frame.lateBy < kRetimeLimit * interval;
    const qint64 gridTime = onSchedule ? frame.timestamp - frame.lateBy : frame.timestamp;
    const qint64 slot = m_firstKept ? std::llround((gridTime - m_firstTimestamp) / interval) : 0;
    if (m_firstKept && slot <= m_lastSlot) {
        ++m_bunched;
        logLoss(LossTooClose, qPrintable(QStringLiteral("too close, slot %1 already holds a picture").arg(slot)), frame.timestamp);
        release();
        return;
    }
    // From here the picture owns the decoded frame (when it is a view of it).
    QImage picture = pictureOf(frame, &decoded);
    if (picture.isNull()) {
        release();
        return;
    }
    if (!m_firstKept) {
        m_firstKept = true;
        // The grid starts where the slots of the later frames are counted from: a first frame
        // placed at its due time while it came well after it stood alone for as long as it was
        // late, all later frames counted from its grab.
        m_firstTimestamp = gridTime;
        // Sound starts with the first picture the file shows.
        m_encoder->setStartTime(m_recordStart.load() + m_firstTimestamp
                                + (onSchedule ? std::llround(kRetimeLimit / 2 * interval) : 0));
    }
    picture.setDevicePixelRatio(m_dpr);
    const bool ripple = paintOverlays(picture, frame);
    paintExtras(picture, m_recordStart.load() + frame.timestamp);
    if (dropsFramesAfterStop() && m_stop.load()) {
        release();
        return;
    }
    m_encoder->queueFrame(std::llround(slot * 1000.0 / m_fps), picture);
    m_lastSlot = slot;
    if (ripple)
        ++m_rippleFrames;
    ++m_kept;
    release();
}

QImage ScreenRecorderBase::pictureOf(const RecorderFrameData& frame, AVFrame** owned)
{
    if (!frame.avFrame)
        return frame.image;
    AVFrame* decoded = frame.avFrame;
    if (decoded->width != m_inputSize.width() || decoded->height <= 0) {
        qDebug() << m_logName << "dropping a frame of" << decoded->width << "x" << decoded->height << "for"
                 << m_inputSize;
        return {};
    }
    const uchar* bits = decoded->data[0];
    int stride = decoded->linesize[0];
    int rows = decoded->height;
    QImage converted;
    if (m_inputRescaler) {
        // The encoder converts the picture later, on a thread of its own: the kept buffer serves
        // again only once no picture shares it.
        if (m_converted.size() != QSize(decoded->width, decoded->height) || !m_converted.isDetached())
            m_converted = QImage(decoded->width, decoded->height, QImage::Format_RGB32);
        uint8_t* dst[4] = {m_converted.bits(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {int(m_converted.bytesPerLine()), 0, 0, 0};
        const int out = sws_scale(m_inputRescaler, decoded->data, decoded->linesize, 0, decoded->height, dst, dstStride);
        if (out != decoded->height) {
            qDebug() << QStringLiteral("%1::sws_scale returned").arg(m_logName) << out << "for width" << decoded->width
                     << "height" << decoded->height;
            return {};
        }
        converted = m_converted;
        bits = converted.constBits();
        stride = int(converted.bytesPerLine());
        rows = converted.height();
    }
    // The crop never reaches past the picture: a picture shorter than the desktop gives a shorter
    // crop, which the encoder pads.
    const QRect crop = QRect(qRound(frame.area.x() * m_dpr) + qRound(-m_desk.x() * m_dpr),
                             qRound(frame.area.y() * m_dpr) + qRound(-m_desk.y() * m_dpr),
                             qRound(frame.area.width() * m_dpr), qRound(frame.area.height() * m_dpr))
                           .intersected(QRect(0, 0, decoded->width, rows));
    if (crop.isEmpty())
        return {};
    uchar* first = const_cast<uchar*>(bits) + qsizetype(crop.y()) * stride + crop.x() * 4;
    if (!converted.isNull()) {
        // A view that keeps the converted picture alive; drawing on it copies nothing.
        auto* keep = new QImage(converted);
        return QImage(first, crop.width(), crop.height(), stride, QImage::Format_RGB32,
                      [](void* info) { delete static_cast<QImage*>(info); }, keep);
    }
    // A view of the decoded picture, which it takes over: drawing on it changes the grabbed
    // frame, which is freed when the last copy of the picture goes (after the encoder's
    // conversion), with no copy of the desktop made on the way.
    *owned = nullptr;
    return QImage(first, crop.width(), crop.height(), stride, QImage::Format_RGB32,
                  [](void* info) {
                      auto* grabbed = static_cast<AVFrame*>(info);
                      av_frame_free(&grabbed);
                  },
                  decoded);
}

int ScreenRecorderBase::screenHeightAt(const QPoint& global) const
{
    for (const QRect& screen : m_screens) {
        if (screen.contains(global))
            return screen.height();
    }
    return 0;
}

bool ScreenRecorderBase::paintOverlays(QImage& picture, const RecorderFrameData& frame)
{
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Globals& globals = Globals::instance();
    bool rippled = false;
    if (globals.clickEffectOnVideo()) {
        for (const auto& click : frame.clicks) {
            // Both times are capture times, so the ripple runs its full course.
            const QPixmap ripple = clickEffectFrame(m_fps, frame.timestamp - click.first);
            if (ripple.isNull())
                continue;
            painter.drawPixmap(click.second.x() - frame.area.x() - kHotSpot.x() - qRound(ripple.width() * 0.5),
                               click.second.y() - frame.area.y() - kHotSpot.y() - qRound(ripple.height() * 0.5),
                               ripple);
            rippled = true;
        }
    }
    if (m_cursor.isNull())
        return rippled;
    if (!globals.cursorEffectOnVideo() || frame.pressTime == -1) {
        painter.drawImage(frame.cursorPos, m_cursor);
        return rippled;
    }
    // By capture time: a machine too busy to grab every frame still plays the pulse at its speed.
    const qint64 since = frame.timestamp - (frame.pressed ? frame.pressTime : frame.releaseTime);
    const int ms = int(qMax<qint64>(0, since));
    const double phase = (frame.pressed ? 0.0 : M_PI) + (ms > kPulseMs ? M_PI : ms * M_PI / kPulseMs);
    double scale = 0.85 + 0.15 * std::cos(phase);
    const QPoint global = frame.cursorPos + kHotSpot + frame.area.topLeft() + m_desk.topLeft();
    const int height = screenHeightAt(global);
    if (height > 0)
        scale *= float(height) / float(kReferenceScreenHeight);
    const QImage scaled = m_cursor.scaled(qRound(m_cursor.width() * scale), qRound(m_cursor.height() * scale),
                                          Qt::KeepAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(frame.cursorPos, scaled);
    return rippled;
}

void ScreenRecorderBase::logLoss(LossKind kind, const char* why, qint64 timestamp)
{
    const int bit = 1 << kind;
    if (m_loggedLossKinds.fetch_or(bit) & bit)
        return;
    qInfo().noquote() << QStringLiteral("%1: frame grabbed at %2 ms %3; more such losses are counted")
                             .arg(m_logName)
                             .arg(timestamp)
                             .arg(QLatin1String(why));
}

ScreenRecorderBase::LossCounts ScreenRecorderBase::lossCounts() const
{
    return {m_droppedAtCapture.load(), m_late.load(), m_bunched.load()};
}

void ScreenRecorderBase::summariseLosses()
{
    const qint64 at = now();
    if (m_lossSummaryAt == kNoLossSummaryYet) {
        m_lossSummaryAt = at;
        return;
    }
    if (at - m_lossSummaryAt < kLossSummaryMs)
        return;
    m_lossSummaryAt = at;
    const LossCounts counts = lossCounts();
    const LossCounts fresh{counts.droppedAtCapture - m_summarised.droppedAtCapture, counts.late - m_summarised.late,
                           counts.tooClose - m_summarised.tooClose};
    m_summarised = counts;
    if (fresh.droppedAtCapture + fresh.late + fresh.tooClose == 0)
        return;
    qInfo().noquote() << QStringLiteral("%1: frames lost in the last minute: %2 dropped at capture, %3 late, %4 too close")
                             .arg(m_logName)
                             .arg(fresh.droppedAtCapture)
                             .arg(fresh.late)
                             .arg(fresh.tooClose);
}

void ScreenRecorderBase::finish()
{
    if (m_finished || !m_active.load())
        return;
    m_finished = true;
    closeInput();
    qInfo().noquote() << QStringLiteral("%1: %2 frames kept, %3 dropped at capture, %4 late, %5 too close, %6 skipped,"
                                        " %7 due before the capture began; the X server took up to %8 ms to answer")
                             .arg(m_logName)
                             .arg(m_kept.load())
                             .arg(m_droppedAtCapture.load())
                             .arg(m_late.load())
                             .arg(m_bunched.load())
                             .arg(m_skipped)
                             .arg(m_staleAtStart.load())
                             .arg(m_longestServerWait.load());
    m_encoder->stop();
    m_active = false;
}

#include "moc_ScreenRecorderBase.cpp"
