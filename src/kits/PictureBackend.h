#pragma once

#include "kits/PlaybackBackend.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTimer>

#include <atomic>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace QtAV {

// The backend of an AVPlayer whose picture plays without its sound, on a thread the sound server
// never holds: the FFmpeg libraries decode the file's video stream and hand each picture over at
// its time on the clock; no sound track is read. Nothing here speaks to the sound server or makes
// an object of the media library, whose objects may only be made on the thread that made its
// first player (the home media thread, which a stalled server holds).
//
// It reports as PlayerBackend does: positions every notify interval while playing (closely while
// a range is watched), the file's length once loaded, the end of the file, errors, and pictures
// in packed 32-bit RGB once a surface is attached (one larger than a 4K screen scaled down to
// that). A file without a picture plays as a clock to its end. A picture already late when its turn comes (a busy machine) is passed over, so the
// picture keeps its pace; every so often one is shown all the same.
//
// Made on the player's thread, moved to its media thread; from `init` on every slot runs there.
// `takeFrame` is thread-safe.
class PictureBackend : public PlaybackBackend
{
    Q_OBJECT
public:
    PictureBackend();
    ~PictureBackend() override;

    QVideoFrame takeFrame(quint64* epoch) override;

public slots:
    void init() override;
    // `sound` is not used: nothing is played but the picture.
    void load(quint64 epoch, quint64 serial, const QUrl& url, bool sound) override;
    void play(quint64 epoch, quint64 serial) override;
    void pause(quint64 epoch, quint64 serial) override;
    void stop(quint64 epoch, quint64 serial) override;
    void seek(quint64 epoch, quint64 serial, qint64 ms) override;
    void setNotifyInterval(quint64 serial, int ms) override;
    void watchRange(quint64 serial, bool on) override;
    void attachSurface(quint64 serial) override;
    void shutdown() override;

private:
    enum class State { Stopped, Playing, Paused };

    void close();
    // False, with the reason in m_error, when the file cannot be played.
    bool open(const QString& path);
    // The next picture of the stream into m_frame, with its time in m_frameMs; false at the end
    // of the stream or on an error (m_decodeFailed and m_error set).
    bool decodeNext();
    // The decoder at the picture shown at `ms`, which is presented.
    void seekTo(qint64 ms);
    // Converts m_frame and hands it over, once a surface is attached.
    void present();
    // Where playback is: on the clock while playing.
    qint64 clockPosition() const;
    void setState(State state);
    // Waits for the next picture's time, or for the end of the file.
    void scheduleNext();
    void onTick();
    void reachEnd();
    void updateTimers();
    // Reports from here on carry the epoch.
    void enter(quint64 epoch) { m_epoch = epoch; }

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_scaler = nullptr;
    // The video stream; -1 when the file has none (a clock alone).
    int m_stream = -1;
    // The stream's start, in its time base: positions count from it.
    qint64 m_streamStart = 0;
    bool m_loaded = false;
    bool m_inputEnded = false;
    // m_frame holds a decoded picture not shown yet.
    bool m_framePending = false;
    qint64 m_frameMs = 0;
    // The time between pictures, from the stream's rate; 40 ms when it does not say.
    qint64 m_frameSpacingMs = 40;
    qint64 m_duration = 0;
    QString m_error;
    bool m_decodeFailed = false;

    State m_state = State::Stopped;
    // The position while not playing, and where the clock started while playing.
    qint64 m_position = 0;
    QElapsedTimer m_clock;
    // The decoder must go to m_position before the next picture is taken from it.
    bool m_decoderAstray = false;
    QElapsedTimer m_sincePresented;

    QTimer* m_tick = nullptr;
    QTimer* m_notify = nullptr;
    QTimer* m_rangeWatch = nullptr;
    bool m_watchRange = false;
    int m_notifyInterval = 1000;
    bool m_surfaceAttached = false;
    quint64 m_epoch = 0;

    QMutex m_frameMutex;
    QVideoFrame m_shown;
    quint64 m_shownEpoch = 0;
    std::atomic<bool> m_announced{false};
};

} // namespace QtAV
