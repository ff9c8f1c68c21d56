#pragma once

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
class PointerQuery;
class QAction;
class QThread;
class ScreenshotEncoder;

// One captured frame on its way from the capture thread to processing.
struct RecorderFrameData
{
    // Capture time in ms since the recording's first captured frame (when the picture was
    // grabbed); -1 marks the end of input.
    qint64 timestamp = -1;
    // When the capture thread handed the frame on, as `timestamp`; -1 for the same. The late
    // rule counts from here: a grab held up before it is the capture's delay, not processing's.
    qint64 handedOn = -1;
    // Device method: how long after its due time on the input's schedule the grab began (ms);
    // -1 when the input keeps no schedule.
    qint64 lateBy = -1;
    // Pointer in the frame area's logical points (already moved by the cursor's hot spot).
    QPoint cursorPos;
    // Capture times of the last press and release, as `timestamp`; -1 for none yet.
    qint64 pressTime = -1;
    qint64 releaseTime = -1;
    bool pressed = false;
    // Clicks whose ripple still runs: capture time of the press, press point relative to the
    // virtual desktop's top-left corner.
    QList<QPair<qint64, QPoint>> clicks;
    // Logical points relative to the virtual desktop's top-left corner.
    QRect area;
    // The picture: a decoded frame of the whole desktop (owned by the frame until processing
    // releases it) or a grabbed area.
    AVFrame* avFrame = nullptr;
    QImage image;

    bool isEndOfInput() const { return !avFrame && image.isNull(); }
};
Q_DECLARE_METATYPE(RecorderFrameData)

// Capture, stamping and processing shared by the screen recorder and the continuous recorder.
//
// The capture thread reads the whole desktop through x11grab (method 1) or grabs the area with Qt
// at a fixed rate, stamps each frame with the time the picture was taken (an X server that
// stalls answers a grab late, with the picture of then), the pointer (read over a display
// connection of its own), the pressed state and the pending clicks, and hands it on by a queued
// signal. x11grab's frames that were due before the capture began (grabbed back to back to catch
// up) are left out. At most kMaxFramesInFlight frames wait for processing; later ones are
// dropped at once and counted. The processing thread discards the first four frames, late ones
// (1.6 intervals or more after capture handed them on) and those whose slot of the frame-rate
// grid already holds one (output times are the slots' times, so they strictly increase and
// players see no two frames at one time), crops the desktop to the area without copying it,
// draws ripples and the cursor and hands the picture, which then owns the grabbed frame, to the
// encoder. The first loss of each kind in a recording is logged with its stage and reason; the
// rest are counted, summed up in one line a minute while they go on and in the recording's last
// line.
//
// Threads: `start`, `stop` and the destructor belong to the owner's thread; everything else runs
// in the capture or processing thread as marked. Cross-thread flags are atomics; stamping state
// belongs to the capture thread, processing state to the processing thread.
class ScreenRecorderBase : public QObject
{
    Q_OBJECT
public:
    using FrameData = RecorderFrameData;
    using Clock = std::function<qint64()>;
    using PacketReader = std::function<int(AVFormatContext*, AVPacket*)>;

    static constexpr int kSkipLimit = 4;
    static constexpr int kMaxFramesInFlight = 3;

    ~ScreenRecorderBase() override;

    bool isRecording() const { return m_active.load(); }
    QString fileName() const;
    ScreenshotEncoder* encoder() const { return m_encoder; }

    // Figures of the last recording (read them after it ended).
    qint64 keptFrames() const { return m_kept.load(); }
    qint64 droppedAtCapture() const { return m_droppedAtCapture.load(); }
    qint64 lateFrames() const { return m_late.load(); }
    // Frames whose slot of the frame-rate grid already had a picture (less than half an
    // interval after the last kept one, or after a late one).
    qint64 tooCloseFrames() const { return m_bunched.load(); }
    // Device method: frames the input had grabbed back to back to catch up with its schedule
    // before the capture began; one moment, not recorded and not lost.
    qint64 staleAtStart() const { return m_staleAtStart.load(); }
    // Device method: the longest the X server took to answer a grab (ms). A server that stalls
    // answers with the picture of then: the recording holds the one before meanwhile.
    qint64 longestServerWait() const { return m_longestServerWait.load(); }
    // Kept frames that show a click's ripple.
    qint64 rippleFrames() const { return m_rippleFrames.load(); }

    // Tests and benchmarks: the monotonic ms clock of capture times and the late rule, and the
    // reader of the device input. Set them before `start`.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setPacketReader(PacketReader reader) { m_packetReader = std::move(reader); }
    // Tests: the µs the capture thread has waited for a core so far (ThreadCoreWait).
    void setCoreWaitClock(Clock clock) { m_coreWaitClock = std::move(clock); }

    // Whether a frame captured at `captureMs` and processed at `nowMs` comes too late.
    static bool isLateFrame(qint64 captureMs, qint64 nowMs, int fps);

    static void registerMetaTypes();

public slots:
    // Capture thread; `globalPos` in logical points of the virtual desktop.
    void onMousePressed(const QPoint& globalPos);
    void onMouseReleased();
    void inputLoop();
    void processFrame(const RecorderFrameData& frame);

signals:
    void newCapturedImage(const RecorderFrameData& frame);
    void inputEOF();
    void recordingInterrupted();
    void recordingFinished();
    void recordingFailed(const QString& reason);

protected:
    ScreenRecorderBase(const QString& logName, bool deviceMethod, QObject* parent);

    // Owner's thread. `area` in logical points relative to the virtual desktop's top-left.
    bool startRecording(const QRect& area, const QString& file, int* error, double dpr, bool continuous);
    void startCaptureThread();
    // Owner's thread: the capture ends after its current step; the end-of-input marker follows.
    bool requestStop();
    // Owner's thread: finishes the file of a recording whose capture already ended.
    void finishLater();
    // Called by the subclass destructor: ends the capture, finishes the file, frees the threads.
    void shutdown();

    // Capture thread, before the first read.
    virtual void captureStarting() {}
    // Capture thread: a read error other than "try again"; the capture ends after it.
    virtual void readFailed(int code) { Q_UNUSED(code); }
    // Processing thread: whether frames arriving after a stop request are dropped.
    virtual bool dropsFramesAfterStop() const { return false; }
    // Processing thread: the capture ended without a stop request or an encoding failure.
    // True finishes the file now.
    virtual bool finishWhenInputEnds() const { return true; }
    // Processing thread: drawing after the cursor. `capturedMs`: when the frame was grabbed, on
    // now()'s clock.
    virtual void paintExtras(QImage& picture, qint64 capturedMs)
    {
        Q_UNUSED(picture);
        Q_UNUSED(capturedMs);
    }

    void setArea(const QRect& area) { m_area = area; }
    double dpr() const { return m_dpr; }
    int fps() const { return m_fps; }
    qint64 now() const;
    // Capture thread: the time the next frame is due, as RecorderFrameData::timestamp.
    qint64 nextFrameTime() const;
    QThread* captureThread() const { return m_captureThread; }
    QThread* processingThread() const { return m_processingThread; }
    QObject* captureContext() const { return m_captureContext; }
    bool stopRequested() const { return m_stop.load() != 0; }

    ScreenshotEncoder* m_encoder = nullptr;
    QAction* m_captureVideoAction = nullptr;

private:
    bool openInput(int* error);
    void closeInput();
    void deviceLoop();
    void grabLoop();
    void stamp(RecorderFrameData& frame, PointerQuery& pointer);
    void emitFrame(RecorderFrameData frame);
    // The frame's picture cropped to its area. A view of the decoded frame takes it over:
    // `*owned` is then set to null.
    QImage pictureOf(const RecorderFrameData& frame, AVFrame** owned);
    // Whether a click's ripple was drawn.
    bool paintOverlays(QImage& picture, const RecorderFrameData& frame);
    void finish();
    enum LossKind { LossDroppedAtCapture, LossLate, LossTooClose };
    struct LossCounts {
        qint64 droppedAtCapture = 0;
        qint64 late = 0;
        qint64 tooClose = 0;
    };
    // A lost frame, for the log; `timestamp` as RecorderFrameData::timestamp. Any thread.
    void logLoss(LossKind kind, const char* why, qint64 timestamp);
    LossCounts lossCounts() const;
    // Processing thread: the summary line of the losses since the last one, once a minute.
    void summariseLosses();
    int screenHeightAt(const QPoint& global) const;

    const QString m_logName;
    const bool m_deviceMethod;
    QThread* m_captureThread = nullptr;
    QThread* m_processingThread = nullptr;
    QObject* m_captureContext = nullptr;
    QObject* m_processingContext = nullptr;
    Clock m_clock;
    PacketReader m_packetReader;
    Clock m_coreWaitClock;

    // Set by start, read by every thread afterwards.
    int m_fps = 30;
    double m_dpr = 1.0;
    QRect m_desk;
    QSize m_inputSize;
    QVector<QRect> m_screens;
    QImage m_cursor;
    bool m_continuous = false;

    std::atomic<int> m_stop{0};
    std::atomic<bool> m_ownerStopped{false};
    std::atomic<bool> m_encodeFailed{false};
    std::atomic<bool> m_active{false};
    std::atomic<qint64> m_recordStart{-1};
    std::atomic<int> m_inFlight{0};
    std::atomic<qint64> m_kept{0};
    std::atomic<qint64> m_droppedAtCapture{0};
    std::atomic<qint64> m_late{0};
    std::atomic<qint64> m_bunched{0};
    std::atomic<qint64> m_staleAtStart{0};
    std::atomic<qint64> m_longestServerWait{0};
    std::atomic<qint64> m_rippleFrames{0};
    // Bits of LossKind already logged in detail this recording.
    std::atomic<int> m_loggedLossKinds{0};

    // Capture thread.
    QRect m_area;
    qint64 m_pressTime = -1;
    qint64 m_releaseTime = -1;
    QList<QPair<qint64, QPoint>> m_clicks;
    qint64 m_lastTimestamp = 0;
    bool m_pressed = false;

    // Processing thread.
    // When the last summary of losses was made (now()'s clock); the lowest qint64 before the first.
    qint64 m_lossSummaryAt = 0;
    LossCounts m_summarised;
    qint64 m_skipped = 0;
    qint64 m_firstTimestamp = -1;
    bool m_firstKept = false;
    // The frame-rate grid slot of the last kept picture; the grid starts at m_firstTimestamp.
    qint64 m_lastSlot = -1;
    bool m_finished = false;
    QImage m_converted;

    // Device input; opened by start, used by the capture thread, closed by processing.
    AVFormatContext* m_input = nullptr;
    int m_videoStream = -1;
    AVCodecContext* m_decoder = nullptr;
    SwsContext* m_inputRescaler = nullptr;
};
