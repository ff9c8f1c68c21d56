#pragma once

#include <functional>

class QMediaPlayer;
class QObject;

// The media players play only files on this machine that the program fetched or made itself.
// The backend under Qt Multimedia (GStreamer) would also follow addresses named inside what it
// plays: a streaming playlist makes its demuxers fetch other web addresses and open local files
// and devices, outside the program's network layer and its bounds. This takes those parts out of
// the backend's registry for the whole process, once it is loaded: every source element for
// another scheme than file: (http, https, rtsp, ftp, ...) and the streaming (HLS, DASH, Smooth
// Streaming) demuxers. Nothing in the program streams from the backend itself.
//
// Also, from the moment the program is loaded, the backend's window and widget video sinks are
// inert (QT_GSTREAMER_WINDOW_VIDEOSINK and QT_GSTREAMER_WIDGET_VIDEOSINK, unless set): the
// program never shows video through them, and probing the desktop's sinks for them cost seconds
// per player. Programs started from this one inherit the two settings.
//
// Makes a media player that draws into a video surface. Without `sound` the backend gets no
// sound output at all, so the player never waits on the sound server: for files without a sound
// track, whose picture then plays whatever the server does. With it, the sound goes where the
// backend sends it (QT_GSTREAMER_PLAYBIN_AUDIOSINK, as set when the program started, or the
// desktop's choice).
// The media library keeps its players in a process-wide table that nothing guards: players are
// made here, and let go with `destroyMediaPlayer`, one at a time whatever thread asks. Its objects
// are parented to objects of its own made in the thread that made the first player: a player made
// in another thread warns ("Cannot create children for a parent that is in a different thread")
// and leaks one small object. Thread-safe.
QMediaPlayer* makeMediaPlayer(bool sound);
// Deletes a player made by `makeMediaPlayer`. Deleting one with sound output waits on the sound
// server (a stalled one holds it for a minute): stop it, and know the server answers, first.
// Thread-safe.
void destroyMediaPlayer(QMediaPlayer* player);

// Call from the GUI thread after the backend was brought up (a QMediaPlayer was made); calls
// after one that did its work do nothing. Returns how many elements were taken out (0 also when
// the backend is not GStreamer or not up yet).
// Thread-safe.
int restrictMediaBackend();

// Brings the backend up on a thread of its own, once, and restricts it: its first start reads
// the registry of its plugins (a second or more on a cold cache, several on a first run), which
// would otherwise fall on the GUI thread at the first click on a video or voice message. Call
// when a player may soon be wanted; returns at once.
void warmUpMediaBackend();
// Whether the warm-up has ended (its start asked for or not).
bool isMediaBackendWarm();
// Calls `done` on the GUI thread, from its event loop, once the warm-up has ended (starting it
// if needed), unless `context` is gone by then.
void whenMediaBackendWarm(QObject* context, std::function<void()> done);
