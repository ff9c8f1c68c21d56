#pragma once

#include "kits/PlaybackBackend.h"

#include <QMediaPlayer>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>

#include <memory>

namespace QtAV {

class FrameRelay;

// The media backend (Qt Multimedia over GStreamer) of one AVPlayer, on the home media thread, not
// the GUI thread (PlaybackBackend says how the player speaks to it).
// Every call into the backend can wait on the sound server: pausing and stopping cork and flush
// the server's stream and wait for its answers, tearing down disconnects it, and a server that
// stalls holds each of them for up to half a minute. Here such a wait holds only this thread.
//
// A file without a sound track (MediaTracks), or one loaded without its sound, plays on a media
// player without sound output, which never speaks to the sound server: its picture plays whatever
// the server does. Each kind of media player is made when a file first wants it and then kept
// (the other kind set aside) until the backend ends: letting one go that played sound waits on
// the server too, so the backend's end waits until the server answers before it lets it go.
//
// Made on the player's thread, moved to the home media thread, the only thread that makes media
// players (makeMediaPlayer); from `init` on every slot runs there. `takeFrame` is thread-safe.
class PlayerBackend : public PlaybackBackend
{
    Q_OBJECT
public:
    PlayerBackend();
    ~PlayerBackend() override;

    QVideoFrame takeFrame(quint64* epoch) override;

public slots:
    // Makes the media player, in this thread.
    void init() override;
    void load(quint64 epoch, quint64 serial, const QUrl& url, bool sound) override;
    void play(quint64 epoch, quint64 serial) override;
    void pause(quint64 epoch, quint64 serial) override;
    void stop(quint64 epoch, quint64 serial) override;
    void seek(quint64 epoch, quint64 serial, qint64 ms) override;
    void setNotifyInterval(quint64 serial, int ms) override;
    void watchRange(quint64 serial, bool on) override;
    void attachSurface(quint64 serial) override;
    // Stops, lets the media players go (once the sound server answers) and deletes the backend.
    void shutdown() override;

private:
    // Reports from here on carry the epoch.
    void enter(quint64 epoch);
    void wirePlayer();
    // A media player of the kind the file wants: with sound output or without.
    void fitPlayerTo(const QUrl& url, bool sound);
    void forgetSeeks();
    void releasePlayer();
    void onState(QMediaPlayer::State state);
    void onPosition(qint64 position);
    void updateRangeWatch();

    std::unique_ptr<QMediaPlayer> m_player;
    // The other kind, set aside; null until a file wanted it.
    std::unique_ptr<QMediaPlayer> m_idlePlayer;
    FrameRelay* m_relay;
    bool m_surfaceAttached = false;
    // The media player has no sound output.
    bool m_silent = false;
    // The media player with sound output was given a file: it may have spoken to the server.
    bool m_soundPlayerUsed = false;
    int m_notifyInterval = 1000;
    quint64 m_epoch = 0;
    bool m_stopping = false;
    // The loaded file's container could not be read: playing it fails at once.
    bool m_unreadable = false;
    bool m_seeking = false;
    bool m_watchRange = false;
    QTimer* m_rangeWatch = nullptr;
    // A seek asked before the backend knows the media is seekable: it would drop it silently.
    qint64 m_pendingSeek = -1;
    // A seek asked while paused: the backend may drop it while its change to paused is still
    // under way, and a paused backend reports no progress that would show it. Checked, and sent
    // again a few times.
    QTimer* m_pausedSeekCheck = nullptr;
    qint64 m_pausedSeekTarget = -1;
    int m_pausedSeekTries = 0;
};

} // namespace QtAV
