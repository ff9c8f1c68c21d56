#pragma once

#include <QObject>
#include <QUrl>
#include <QVideoFrame>

namespace QtAV {

// What an AVPlayer asks of the backend that plays its file on a media thread: commands as queued
// calls, each with the player's epoch (which playback it belongs to: a new file, a start from
// stopped and a stop each begin one) and a serial. Every report carries the epoch of the last
// command taken, so the player can drop what an earlier playback still reports, and
// `acknowledged` carries the serial of each command done, so the player sees a command that does
// not come back.
//
// Two kinds: PlayerBackend plays over the media library, sound and picture, on the home media
// thread; PictureBackend plays a file's picture alone, on a thread the sound server never holds.
//
// Made on the player's thread, moved to its media thread; from `init` on every slot runs there.
// `takeFrame` is thread-safe.
class PlaybackBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The last frame the backend drew and the epoch it came in; the next frame is announced
    // again. Thread-safe.
    virtual QVideoFrame takeFrame(quint64* epoch) = 0;

public slots:
    // Readies the backend, in its thread.
    virtual void init() = 0;
    // An empty URL unloads. Without `sound` the file plays without sound output.
    virtual void load(quint64 epoch, quint64 serial, const QUrl& url, bool sound) = 0;
    virtual void play(quint64 epoch, quint64 serial) = 0;
    virtual void pause(quint64 epoch, quint64 serial) = 0;
    virtual void stop(quint64 epoch, quint64 serial) = 0;
    virtual void seek(quint64 epoch, quint64 serial, qint64 ms) = 0;
    virtual void setNotifyInterval(quint64 serial, int ms) = 0;
    // While on and playing, the position is reported closely (`rangeProbe`) for a range's end.
    virtual void watchRange(quint64 serial, bool on) = 0;
    // Frames are drawn for `takeFrame` from now on (until then decoded into nothing).
    virtual void attachSurface(quint64 serial) = 0;
    // Stops, lets go of what it holds and deletes the backend.
    virtual void shutdown() = 0;

signals:
    void acknowledged(quint64 serial);
    void positionChanged(quint64 epoch, qint64 position);
    void rangeProbe(quint64 epoch, qint64 position);
    void durationChanged(quint64 epoch, qint64 duration);
    // Enough is buffered to play.
    void buffered(quint64 epoch);
    // The backend stopped by itself: the end of the file (`cleanly`), or an error.
    void ended(quint64 epoch, qint64 position, bool cleanly);
    void failed(quint64 epoch, const QString& message);
    // The file loaded in `epoch` plays without sound output.
    void loadedWithoutSound(quint64 epoch);
    // A frame is there to take; not sent again until the player took it.
    void framePresented();
};

} // namespace QtAV
