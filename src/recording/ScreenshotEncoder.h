#pragma once

#include <QAudioDeviceInfo>
#include <QDateTime>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>
#include <limits>

#include "recording/ReplayBuffer.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

// Writes one MP4 file from timed pictures: H.264 (libx264) video and, for manual recordings,
// AAC sound from the microphone.
//
// Direct mode writes every packet at once, interleaved with the sound. Continuous mode keeps the
// packets in a ReplayBuffer instead, and `writeBufferedPackets` writes them (from the first key
// frame, times starting at 0) into the file; the packets that come out of the encoder after that
// (the frames its look-ahead still held) follow them into the file until `stop` finishes it.
// There is no sound in continuous mode. Pictures are converted with BT.601's coefficients into
// the video range, whatever their size, and the stream says so: players then read every size
// alike (untagged, they take HD for BT.709).
//
// A recording ends in exactly one of `finished` (trailer written, file closed, at least one video
// frame in it) or `failed`. Start failures return false and store a negative FFmpeg code.
//
// Threads: the object lives in its recorder's processing thread, where `encode`, `stopInternal`
// and `queueFrame` run; `encode` hands the picture to a conversion thread of the encoder's own
// (at most kPictureQueueLimit waiting; more hold the caller back), which converts it and hands it
// to a sending thread (at most kSendQueueLimit waiting), which feeds x264 and writes or buffers
// the packets, so conversion and encoding overlap and the caller is free at once. A picture may
// be a view of memory it owns (a grabbed frame freed with it). When the encoder falls behind
// (pictures waiting for it, or a picture taking more than half its interval) the pictures are
// converted the cheap way for a while, and further behind x264 is asked for fewer bits until its
// queue has drained: effort is given up before frames are. `start` runs before any frame, from
// the owner's thread. `stop`, `setStartTime` and `writeBufferedPackets` are thread-safe. The
// sound is made on a thread of its own from what the microphone (MicrophoneInput, on another)
// took; it and the sending thread write packets into the file under one mutex. The sound is
// placed by when it was taken (SoundPlacement), with silence where the source gave nothing, and
// ends where the last picture does, so sound and pictures cover one span. A microphone the sound
// server does not let start within seconds is given up and `error` says so: the recording goes on
// with silence. Nothing here waits on the sound server for more than moments.
class ScreenshotEncoder : public QObject
{
    Q_OBJECT
public:
    explicit ScreenshotEncoder(QObject* parent = nullptr);
    ~ScreenshotEncoder() override;

    // size in pixels (odd sides are cut to even: H.264 4:2:0 needs them even); `error` (may be
    // null) receives a negative code on failure.
    bool start(QSize size, const QString& file, int fps, int* error, bool continuous);
    // Encodes now when called from the encoder's thread.
    void queueFrame(qint64 timestamp, const QImage& image);
    // The monotonic time (ms) at which the first kept frame was captured: sound starts there.
    void setStartTime(qint64 ms);
    void stop();
    // Writes the replay buffer from its first key frame on into the file, in the caller's
    // thread; false when there is too little to save or the writing failed.
    bool writeBufferedPackets();
    // The same, in the encoder's thread: true when the buffer holds enough to save, which is
    // then written before anything queued after this call (such as the stop). A failed write
    // makes the recording end in `failed`. Any thread; returns at once.
    bool requestBufferedSave();
    // Blocks until every picture handed over has been through the encoder (tests, benchmarks).
    void waitUntilSent();

    QString fileName() const { return m_fileName; }
    QSize frameSize() const { return m_frameSize; }
    // Before `start`: the replay buffer's byte cap.
    void setReplayByteCap(qint64 bytes) { m_replayByteCap = bytes; }
    const ReplayBuffer& replayBuffer() const { return m_packets; }
    // The replay buffer's span in ms (any thread; 0 when the recording is not open).
    qint64 replaySpanMs();
    // Frames given and packets written, for log lines and tests.
    qint64 framesGiven() const { return m_framesGiven; }
    qint64 videoPacketsWritten() const { return m_videoPacketsWritten.load(); }
    // How often the encoder fell behind and gave up conversion effort for a while.
    int cheapSpells() const { return m_cheapSpells.load(); }
    // How often it fell further behind and x264 was asked for fewer bits (less work per
    // picture) until its queue had drained.
    int lighterSpells() const { return m_lighterSpells.load(); }
    // The fragment (ms) the sound server hands the microphone's sound over in, once it runs; 0
    // before that or without one.
    qint64 soundPeriodMs() const { return m_soundPeriodMs.load(); }

    // Clock of `setStartTime` and of the microphone's alignment (monotonic ms).
    static qint64 monotonicMs();
    static QString avErrorText(int code);

public slots:
    void encode(qint64 timestamp, const QImage& image);
    void stopInternal();

signals:
    void encodeRequest(qint64 timestamp, const QImage& image);
    void frameEncoded(qint64 pts);
    void stopRequest();
    void recordingInterrupted();
    void finished();
    void failed(const QString& reason);
    void restart();
    void error(const QString& text);

private:
    int encodeInternal(AVFrame* frame);
    // Date and creation time (the movie header's), options, header; a negative code on failure.
    int writeHeader(const QDateTime& date);
    bool fillFrame(const QImage& image, AVFrame* frame, bool cheap);
    static SwsContext* makeRescaler(const QSize& size, int flags, int* result);
    // A picture buffer of the encoder's size, kept ones first.
    AVFrame* takeSpareFrame();
    void convertLoop();
    void sendLoop();
    void startSending();
    // Encodes what is queued and ends the sending thread.
    void finishSending();
    void setCodecOption(const char* name, const char* value);
    bool addAudioStream();
    void startAudioThread();
    void recordAudio();
    void writeAudioPackets(AVPacket* packet);
    int fail(int code, const char* what);
    void freeContexts();

    qint64 m_framesGiven = 0;
    AVCodecContext* m_codecContext = nullptr;
    AVFormatContext* m_formatContext = nullptr;
    AVStream* m_videoStream = nullptr;
    SwsContext* m_rescaler = nullptr;
    SwsContext* m_cheapRescaler = nullptr;
    // Until then (monotonicMs) pictures are converted the cheap way.
    static constexpr qint64 kCheapHoldMs = 2000;
    qint64 m_cheapUntilMs = 0;
    std::atomic<int> m_cheapSpells{0};
    // x264's quality factor, and the lighter one used while its queue holds kLighterMark
    // pictures or more (sending thread).
    static constexpr int kCrf = 23;
    static constexpr int kLighterCrf = 30;
    bool m_lighter = false;
    std::atomic<int> m_lighterSpells{0};
    void setLighter(bool lighter);
    AVFrame* m_source = nullptr;
    // Converted pictures on their way to the encoder's sending thread, and buffers to reuse.
    // Deep enough to ride out a burst of a few hundred ms at 60 fps without holding processing
    // back (which would make the recorder drop frames as late); effort is given up as it fills:
    // the conversion at kCheapMark waiting, x264's at kLighterMark. Buffers beyond kSpareKeep
    // are given back once the queue has drained.
    static constexpr int kSendQueueLimit = 16;
    static constexpr int kCheapMark = 3;
    static constexpr int kLighterMark = 8;
    static constexpr int kSpareKeep = 4;
    // Pictures waiting for the conversion; each may hold a grabbed frame of the whole desktop.
    static constexpr int kPictureQueueLimit = 6;
    struct Picture
    {
        qint64 timestamp = 0;
        QImage image;
    };
    struct Sending
    {
        QMutex mutex;
        // Pictures to convert, converted pictures to encode, and room in either (or a picture
        // through the encoder).
        QWaitCondition convert;
        QWaitCondition work;
        QWaitCondition space;
        std::deque<Picture> pictures;
        bool convertEnding = false;
        std::unique_ptr<QThread> converter;
        std::deque<AVFrame*> queue;
        std::vector<AVFrame*> spare;
        bool ending = false;
        // Handed over and not through the encoder yet.
        int pending = 0;
        std::atomic<bool> failed{false};
        std::unique_ptr<QThread> thread;
    } m_sending;
    QString m_fileName;
    QSize m_frameSize;
    qint64 m_lastEncodedPts = 0;
    qint64 m_lastPacketDts = 0;
    qint64 m_lastInputPts = -1;
    // In the codec's time base: where the last picture given to it ends, and the times of its
    // first packet, where the file's video begins (no pts before it comes).
    qint64 m_picturesEndPts = 0;
    qint64 m_firstPacketPts = 0;
    qint64 m_firstPacketDts = 0;
    int m_fps = 0;
    ReplayBuffer m_packets;
    qint64 m_replayByteCap = ReplayBuffer::kDefaultByteCap;
    bool m_continuous = false;
    qint64 m_restartLimit = 0;
    QThread* m_audioThread = nullptr;
    // The microphone asked for, and the one the sound thread found for it.
    QString m_audioDeviceName;
    QAudioDeviceInfo m_audioDevice;
    AVCodecContext* m_audioContext = nullptr;
    AVStream* m_audioStream = nullptr;
    // Guards the output context: packets, trailer, closing.
    QMutex m_mutex;
    // Where the sound ends (ms from the first picture), set by the stop; kSoundRuns until then,
    // kSoundEndsNow when the encoder goes without a stop.
    static constexpr qint64 kSoundRuns = -2;
    static constexpr qint64 kSoundEndsNow = -1;
    std::atomic<qint64> m_soundEndMs{kSoundEndsNow};
    // The end of the last picture handed over (ms from the first), and the microphone's fragment.
    std::atomic<qint64> m_picturesEndMs{0};
    std::atomic<qint64> m_soundPeriodMs{0};
    std::atomic<qint64> m_startTime{-1};
    std::atomic<qint64> m_videoPacketsWritten{0};
    // The time shift of the saved replay; written and read under m_mutex.
    static constexpr qint64 kNoSave = std::numeric_limits<qint64>::min();
    qint64 m_saveOffset = kNoSave;
    bool m_open = false;
    bool m_encodeFailed = false;
    // Direct mode writes its header at start, continuous mode at the save.
    bool m_headerWritten = false;
    bool m_saveFailed = false;
    // Wall-clock ms (since the epoch) of the first kept picture; -1 before it.
    std::atomic<qint64> m_startWallMs{-1};
};
