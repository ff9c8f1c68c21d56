#pragma once

#include "kits/WidgetRenderer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTransform>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>

#include <deque>

#include <limits>
#include <memory>

namespace QtAV {

class PlaybackBackend;

// A media player for one file at a time, over Qt Multimedia (GStreamer). On top of the plain
// player it keeps a time range (start and stop positions) and a repeat count, and enforces both
// itself: playback starts at the start position, and on reaching the stop position (or the end
// of the file) it jumps back to the start while repeats are left, else it stops.
//
// States: stopped (nothing loaded or playback ended), playing, paused. `isPlaying` is true while
// a file is loaded, playing or paused. The state changes at once on `play`, `pause` and `stop`.
// Signals: `started` once playback from stopped really runs (the first frame, position or full
// buffer; at the latest before a `paused`),
// `paused` on every pause and resume, `stoppedAt` (the position) then `stopped` when playback
// ends, `stateChanged` after each of them, `positionChanged` every notify interval while playing
// and after each seek, `durationChanged` once the file's length is known.
//
// The backend runs on a media thread (PlayerBackend), not the GUI thread: no call here waits on
// it, and so none waits on the sound server, which holds the backend's pause, stop and teardown
// for up to half a minute when it stalls. The position and duration are the last the backend
// reported. Each start from stopped of a file with sound, a command the backend has not taken
// after a second and a half, and playback that reports nothing for as long, have the sound server
// asked whether it answers (on a worker too); when it does not, the player gives that
// backend up (it ends whenever the server lets it) and says "Sound is not available...": a file
// with a picture plays on without its sound, from where it was, on a backend that decodes its
// picture alone (PictureBackend) on a thread of its own (`soundUnavailable`); any other stops
// (`error`). The next play from
// stopped tries the sound again, on a new backend, on the media thread once the server lets it.
// A file the backend plays without sound output (one without a sound track) is never given up so:
// the server holds nothing of it; when another backend's wait on the server holds it up, its
// picture moves to that thread of its own too.
//
// Only regular files on this machine are played, and the backend is kept from following what a
// file names (restrictMediaBackend): stopping or deleting a player never waits on a read that
// blocks.
//
// The picture goes to the renderer set with `setRenderer` (none: decoded and dropped).
// GUI thread only; every signal is emitted on it.
class AVPlayer : public QObject
{
    Q_OBJECT
public:
    // Fixed: the trim slider and the strips take them as plain numbers.
    enum State { StoppedState = 0, PlayingState = 1, PausedState = 2 };
    Q_ENUM(State)
    // Kept for callers that choose one; seeks are as exact as the backend makes them.
    enum SeekType { AnyFrameSeek = 0, KeyFrameSeek = 1, AccurateSeek = 2 };
    Q_ENUM(SeekType)

    static constexpr qint64 kEndOfMedia = std::numeric_limits<qint64>::max();

    explicit AVPlayer(QObject* parent = nullptr);
    ~AVPlayer() override;

    // A local path or file: URL of a regular file whose first bytes are a media container
    // (MediaSignature); anything else (a web address, a FIFO, a device, a playlist) is refused:
    // `play` then reports `error` and the player stays stopped. Stops playback of the previous
    // file first, and clears the renderer's picture of it.
    void setFile(const QString& path);
    QString file() const { return m_file; }

    State state() const { return m_state; }
    bool isPlaying() const { return m_state != StoppedState; }
    bool isPaused() const { return m_state == PausedState; }
    qint64 position() const { return m_position; }
    // 0 until the file's length is known.
    qint64 duration() const { return m_duration; }

    // The stretch that plays: from `start` to `stop` (kEndOfMedia: to the end). While a file is
    // loaded a position outside the new range moves to its start.
    void setTimeRange(qint64 start, qint64 stop = kEndOfMedia);
    void setStartPosition(qint64 start) { setTimeRange(start, m_stopPosition); }
    void setStopPosition(qint64 stop) { setTimeRange(m_startPosition, stop); }
    qint64 startPosition() const { return m_startPosition; }
    // The stop position as set; kEndOfMedia stands for the end of the file.
    qint64 stopPosition() const { return m_stopPosition; }
    // The stop position in the file: the duration for kEndOfMedia or beyond (once known).
    qint64 effectiveStopPosition() const;

    // -1 repeats for ever, 0 plays once, n plays n + 1 times.
    void setRepeat(int max);
    int repeat() const { return m_repeat; }
    // Repeats done since playback started.
    int currentRepeat() const { return m_currentRepeat; }

    void setNotifyInterval(int ms);
    int notifyInterval() const { return m_notifyInterval; }
    void setSeekType(SeekType type) { m_seekType = type; }
    SeekType seekType() const { return m_seekType; }

    // Where the picture goes; null detaches the current renderer.
    void setRenderer(WidgetRenderer* renderer);
    WidgetRenderer* renderer() const { return m_renderer; }

    // The last error text; empty when none.
    QString errorString() const { return m_errorString; }
    // Whether the sound server failed to answer since the last start from stopped.
    bool isSoundUnavailable() const { return m_soundUnavailable; }
    // Whether the file set plays without sound: it has none, or the server did not answer.
    bool playsWithoutSound() const { return m_mediaSilent || m_soundDropped; }

    // How long a command or a playing backend may keep silent before the sound server is asked.
    static constexpr int kAnswerMs = 1500;

public slots:
    // From stopped: loads and plays from the start position. Paused: resumes. Playing: nothing.
    void play();
    void play(const QString& path);
    // Pauses (true) or resumes (false) a loaded file; nothing while stopped.
    void pause(bool p = true);
    void togglePause();
    void stop();
    void setPosition(qint64 ms);
    void seek(qint64 ms) { setPosition(ms); }

signals:
    void started();
    void stopped();
    void stoppedAt(qint64 position);
    void paused(bool p);
    void positionChanged(qint64 position);
    void durationChanged(qint64 duration);
    void stateChanged(QtAV::AVPlayer::State state);
    // The file could not be played, or the sound server does not answer; the player is stopped.
    void error(const QString& message);
    // The sound server does not answer: the file's picture plays on (or stays paused) without its
    // sound.
    void soundUnavailable(const QString& message);

private:
    // The backend, made (on its thread) when there is none.
    PlaybackBackend* backend();
    // Hands the file set (m_media) to the backend: a playback of its own.
    void load();
    // Queues a call to the backend's slot with the next serial (and, where it takes one, the epoch).
    template <typename Call>
    void send(Call call);
    // Lets the backend go (it ends on its own thread).
    void abandonBackend();
    void setState(State state);
    void onBackendEnded(quint64 epoch, qint64 position, bool cleanly);
    // Gives up on sound when the sound server does not answer, unless another playback began
    // meanwhile.
    void askSoundServer();
    // Hands the file to a new backend where it stood, playing or paused.
    void moveToNewBackend();
    void onBackendPosition(quint64 epoch, qint64 position);
    void onBackendFailed(quint64 epoch, const QString& message);
    void onFramePresented();
    void onAcknowledged(quint64 serial);
    // Applies range and repeat to a position the backend reports; true when it acted.
    bool enforceRange(qint64 position);
    void updateRangeWatch();
    void finishPlayback(qint64 position);
    void emitStarted();
    bool hasRange() const;
    // Begins another playback: reports of earlier ones are dropped from now on.
    void nextEpoch() { ++m_epoch; }
    void heardFromBackend() { m_lastReport.restart(); }
    void checkBackend();
    void onSoundServerAnswer(bool answers);
    void giveUpOnSound();

    PlaybackBackend* m_backend = nullptr;
    QString m_file;
    // What the backend plays: empty when the file is refused.
    QUrl m_media;
    QPointer<WidgetRenderer> m_renderer;
    QVideoFrame m_lastFrame;
    // How the file's pictures are turned for display (the media framework does not say).
    QTransform m_turn;
    State m_state = StoppedState;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    qint64 m_startPosition = 0;
    qint64 m_stopPosition = kEndOfMedia;
    int m_repeat = 0;
    int m_currentRepeat = 0;
    int m_notifyInterval = 100;
    SeekType m_seekType = AccurateSeek;
    bool m_surfaceWanted = false;
    // Whether the current backend was handed the file.
    bool m_mediaLoaded = false;
    bool m_rangeWatched = false;
    // `started` waits for the first sign of playback: a frame, a position, the buffer filled.
    bool m_startPending = false;
    // The last position told to listeners.
    qint64 m_lastPosition = -1;
    quint64 m_epoch = 1;
    // The epoch in which the current file was handed over: its length and errors count from it.
    quint64 m_loadEpoch = 1;
    quint64 m_serial = 0;
    // A seek or pause not yet taken by the backend: the positions it reports until then are of
    // the playback before it.
    quint64 m_awaitedMove = 0;
    // Commands sent and not yet taken, oldest first, with when they were sent.
    struct Sent
    {
        quint64 serial;
        qint64 at;
    };
    std::deque<Sent> m_unanswered;
    QElapsedTimer m_clock;
    QElapsedTimer m_lastReport;
    QTimer m_watchdog;
    bool m_probing = false;
    qint64 m_probeAnsweredAt = -1;
    bool m_soundUnavailable = false;
    // The backend plays the file set without sound output.
    bool m_withoutSound = false;
    // The file set has no sound track; has a picture track (MediaTracks).
    bool m_mediaSilent = false;
    bool m_mediaPicture = false;
    // The file's sound was given up on: its picture plays without it.
    bool m_soundDropped = false;
    // The next backend is made on the picture thread, without sound output.
    bool m_pictureWanted = false;
    bool m_backendOnPicture = false;
    QString m_errorString;
    // Why the file set is not played; empty when it may be.
    QString m_refusal;
};

} // namespace QtAV
