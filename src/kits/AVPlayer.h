#pragma once

#include "kits/WidgetRenderer.h"

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <limits>
#include <memory>

namespace QtAV {

class FrameRelay;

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
    // file first.
    void setFile(const QString& path);
    QString file() const { return m_file; }

    State state() const { return m_state; }
    bool isPlaying() const { return m_state != StoppedState; }
    bool isPaused() const { return m_state == PausedState; }
    qint64 position() const;
    // 0 until the file's length is known.
    qint64 duration() const;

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

    // The backend's last error text; empty when none.
    QString errorString() const { return m_errorString; }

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
    // The file could not be played; the player is stopped.
    void error(const QString& message);

private:
    void setState(State state);
    void onBackendState(QMediaPlayer::State state);
    void onMediaStatus(QMediaPlayer::MediaStatus status);
    void onBackendPosition(qint64 position);
    void onBackendError(QMediaPlayer::Error error);
    // Applies range and repeat to a position the backend reports; true when it acted.
    bool enforceRange(qint64 position);
    void updateRangeWatch();
    void finishPlayback(qint64 position);
    void emitStarted();
    bool hasRange() const;

    QMediaPlayer m_player;
    std::unique_ptr<FrameRelay> m_relay;
    bool m_outputSet = false;
    QString m_file;
    QPointer<WidgetRenderer> m_renderer;
    State m_state = StoppedState;
    qint64 m_startPosition = 0;
    qint64 m_stopPosition = kEndOfMedia;
    int m_repeat = 0;
    int m_currentRepeat = 0;
    int m_notifyInterval = 100;
    SeekType m_seekType = AccurateSeek;
    // The backend reports positions only every notify interval; a range end is watched closer.
    QTimer m_rangeWatch;
    // Set while the player itself stops the backend, so the backend's stop is not read as the
    // end of the file.
    bool m_stopping = false;
    bool m_seeking = false;
    // `started` waits for the first sign of playback: a frame, a position, the buffer filled.
    bool m_startPending = false;
    // The last position told to listeners.
    qint64 m_lastPosition = -1;
    // A seek asked before the backend knows the media is seekable: it would drop it silently.
    qint64 m_pendingSeek = -1;
    // A seek asked while paused: the backend may drop it while its change to paused is still
    // under way, and a paused backend reports no progress that would show it. Checked, and sent
    // again a few times.
    QTimer m_pausedSeekCheck;
    qint64 m_pausedSeekTarget = -1;
    int m_pausedSeekTries = 0;
    QString m_errorString;
    // Why the file set is not played; empty when it may be.
    QString m_refusal;
};

} // namespace QtAV
