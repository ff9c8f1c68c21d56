#include "kits/AVPlayer.h"

#include "kits/MediaSignature.h"
#include "kits/MediaTracks.h"
#include "kits/PictureBackend.h"
#include "kits/PlayerBackend.h"
#include "kits/VideoFrameExtractor.h"
#include "kits/WidgetRenderer.h"

#include "api/LogMasking.h"
#include "platform/SoundServerProbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace QtAV {

namespace {

constexpr int kWatchdogMs = 250;
// The server was asked and answered: asked again only after this long.
constexpr int kProbeAgainMs = 5000;
// A server that keeps a new client waiting this long holds the backend's streams too.
constexpr int kProbeTimeoutMs = 3000;
// What the application's end waits, in all, for backends still ending.
constexpr int kExitWaitMs = 3000;

// The local file a path or file: URL names; empty for anything else.
QString localFileOf(const QString& path)
{
    const QUrl url(path);
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        return url.toLocalFile();
    if (url.scheme().isEmpty() || url.scheme().size() == 1 || path.startsWith(QLatin1Char('/')))
        return path;
    return QString();
}

// The threads the backends run on until the application's end.
//
// Home: every PlayerBackend's, as they shared the GUI thread before. The media library keeps
// objects of its own in the thread that made its first player and parents each later player's
// objects to them: a player made in another thread would warn ("Cannot create children for a
// parent that is in a different thread") and leave one of its objects without an owner, so media
// players are made here alone. A stalled sound server holds the thread; backends made meanwhile
// wait behind it, and their players find the server stalled as the first one did.
//
// Picture: PictureBackends, for a picture that must play while the sound server holds the home
// thread (a video whose sound was given up, a silent one stuck behind another); they decode with
// the FFmpeg libraries and make nothing of the media library, and nothing there ever waits on the
// server. Made on the first such need.
//
// The application's end waits for the threads a little, so no backend is torn down by the
// process's exit in the middle of its own teardown; one held by a stalled sound server is left
// behind. GUI thread only.
class MediaThread
{
public:
    static QThread* home() { return started(s_home, "AVPlayer"); }
    static QThread* picture() { return started(s_picture, "AVPlayer picture"); }

private:
    static QThread* started(QThread*& thread, const char* name)
    {
        if (thread)
            return thread;
        thread = new QThread;
        thread->setObjectName(QString::fromLatin1(name));
        thread->start();
        static const bool registered = [] {
            qAddPostRoutine(end);
            return true;
        }();
        Q_UNUSED(registered)
        return thread;
    }

    static void end()
    {
        QDeadlineTimer deadline(kExitWaitMs);
        for (QThread** thread : {&s_home, &s_picture}) {
            if (!*thread)
                continue;
            (*thread)->quit();
            if ((*thread)->wait(deadline))
                delete *thread;
            else
                qWarning() << "AVPlayer: a media backend did not end in time; left behind";
            *thread = nullptr;
        }
    }

    static inline QThread* s_home = nullptr;
    static inline QThread* s_picture = nullptr;
};

} // namespace

AVPlayer::AVPlayer(QObject* parent)
    : QObject(parent)
{
    static const int registered = qRegisterMetaType<QtAV::AVPlayer::State>("QtAV::AVPlayer::State");
    Q_UNUSED(registered)
    m_clock.start();
    m_lastReport.start();
    m_watchdog.setInterval(kWatchdogMs);
    connect(&m_watchdog, &QTimer::timeout, this, &AVPlayer::checkBackend);
    backend();
}

AVPlayer::~AVPlayer()
{
    abandonBackend();
}

PlaybackBackend* AVPlayer::backend()
{
    if (m_backend)
        return m_backend;
    PlaybackBackend* made = m_pictureWanted ? static_cast<PlaybackBackend*>(new PictureBackend) : new PlayerBackend;
    made->moveToThread(m_pictureWanted ? MediaThread::picture() : MediaThread::home());
    m_backendOnPicture = m_pictureWanted;
    connect(made, &PlaybackBackend::acknowledged, this, &AVPlayer::onAcknowledged);
    connect(made, &PlaybackBackend::positionChanged, this, &AVPlayer::onBackendPosition);
    connect(made, &PlaybackBackend::rangeProbe, this, [this](quint64 epoch, qint64 position) {
        heardFromBackend();
        if (epoch == m_epoch && !m_awaitedMove)
            enforceRange(position);
    });
    connect(made, &PlaybackBackend::durationChanged, this, [this](quint64 epoch, qint64 duration) {
        heardFromBackend();
        if (epoch < m_loadEpoch || duration == m_duration)
            return;
        m_duration = duration;
        emit durationChanged(duration);
    });
    connect(made, &PlaybackBackend::buffered, this, [this](quint64 epoch) {
        heardFromBackend();
        if (epoch == m_epoch && m_state == PlayingState)
            emitStarted();
    });
    connect(made, &PlaybackBackend::loadedWithoutSound, this, [this](quint64 epoch) {
        heardFromBackend();
        if (epoch == m_loadEpoch)
            m_withoutSound = true;
    });
    connect(made, &PlaybackBackend::ended, this, &AVPlayer::onBackendEnded);
    connect(made, &PlaybackBackend::failed, this, &AVPlayer::onBackendFailed);
    connect(made, &PlaybackBackend::framePresented, this, &AVPlayer::onFramePresented);
    QMetaObject::invokeMethod(made, &PlaybackBackend::init, Qt::QueuedConnection);
    m_backend = made;
    m_rangeWatched = false;
    m_mediaLoaded = false;
    const int interval = m_notifyInterval;
    send([interval](PlaybackBackend* b, quint64 serial) { b->setNotifyInterval(serial, interval); });
    if (m_surfaceWanted)
        send([](PlaybackBackend* b, quint64 serial) { b->attachSurface(serial); });
    return m_backend;
}

template <typename Call>
void AVPlayer::send(Call call)
{
    PlaybackBackend* target = backend();
    const quint64 serial = ++m_serial;
    m_unanswered.push_back({serial, m_clock.elapsed()});
    QMetaObject::invokeMethod(target, [target, serial, call] { call(target, serial); }, Qt::QueuedConnection);
    if (!m_watchdog.isActive())
        m_watchdog.start();
}

void AVPlayer::abandonBackend()
{
    if (!m_backend)
        return;
    PlaybackBackend* gone = m_backend;
    m_backend = nullptr;
    disconnect(gone, nullptr, this, nullptr);
    QMetaObject::invokeMethod(gone, &PlaybackBackend::shutdown, Qt::QueuedConnection);
    m_unanswered.clear();
    m_awaitedMove = 0;
}

void AVPlayer::setFile(const QString& path)
{
    if (m_state != StoppedState)
        stop();
    m_file = path;
    m_errorString.clear();
    m_refusal.clear();
    const QString local = localFileOf(path);
    if (!path.isEmpty()) {
        // Not a FIFO or device either: reading one can block the backend's threads for good,
        // and stopping the player then waits on them. And only media containers, so that no
        // playlist makes the backend play what it names.
        if (!QFileInfo(local).isFile()) {
            m_refusal = tr("Only files on this computer are played");
            qWarning().noquote() << "AVPlayer: not played, not a regular local file:" << maskSecrets(path);
        } else if (MediaSignature::containerOf(MediaSignature::headOf(local)) == MediaSignature::Container::Unknown) {
            m_refusal = tr("The file is not a video or sound this program plays");
            qWarning().noquote() << "AVPlayer: not played, not a known media container:" << maskSecrets(path);
        }
    }
    m_media = path.isEmpty() || !m_refusal.isEmpty() ? QUrl() : QUrl::fromLocalFile(local);
    m_turn = m_media.isEmpty() ? QTransform() : VideoFrameExtractor::displayTransform(local);
    m_mediaSilent = !m_media.isEmpty() && MediaTracks::hasNoSound(local);
    m_mediaPicture = !m_media.isEmpty() && MediaTracks::hasPicture(local);
    m_soundDropped = false;
    m_duration = 0;
    m_position = 0;
    m_lastPosition = -1;
    m_lastFrame = QVideoFrame();
    // No picture of the file before stays under the next one, nor under what keeps it from
    // playing.
    if (m_renderer)
        m_renderer->clear();
    load();
}

void AVPlayer::load()
{
    // Sound plays only from the home thread.
    if (!playsWithoutSound()) {
        m_pictureWanted = false;
        if (m_backendOnPicture)
            abandonBackend();
    }
    nextEpoch();
    m_loadEpoch = m_epoch;
    m_withoutSound = false;
    const quint64 epoch = m_epoch;
    const QUrl media = m_media;
    const bool sound = !m_soundDropped;
    send([epoch, media, sound](PlaybackBackend* b, quint64 serial) { b->load(epoch, serial, media, sound); });
    m_mediaLoaded = true;
}

qint64 AVPlayer::effectiveStopPosition() const
{
    const qint64 length = duration();
    if (length > 0 && m_stopPosition > length)
        return length;
    return m_stopPosition;
}

bool AVPlayer::hasRange() const
{
    return m_startPosition > 0 || m_stopPosition != kEndOfMedia;
}

void AVPlayer::setTimeRange(qint64 start, qint64 stop)
{
    m_startPosition = std::max<qint64>(0, start);
    m_stopPosition = stop;
    updateRangeWatch();
    if (m_state == StoppedState)
        return;
    if (m_position < m_startPosition || m_position > effectiveStopPosition())
        setPosition(m_startPosition);
}

void AVPlayer::setRepeat(int max)
{
    m_repeat = max < 0 ? -1 : max;
}

void AVPlayer::setNotifyInterval(int ms)
{
    m_notifyInterval = ms;
    send([ms](PlaybackBackend* b, quint64 serial) { b->setNotifyInterval(serial, ms); });
}

void AVPlayer::setRenderer(WidgetRenderer* renderer)
{
    m_renderer = renderer;
    if (renderer && !m_surfaceWanted) {
        m_surfaceWanted = true;
        send([](PlaybackBackend* b, quint64 serial) { b->attachSurface(serial); });
    }
    if (renderer)
        renderer->setDisplayTransform(m_turn);
    if (renderer && m_lastFrame.isValid() && m_state != StoppedState)
        renderer->present(m_lastFrame);
}

void AVPlayer::play(const QString& path)
{
    setFile(path);
    play();
}

void AVPlayer::play()
{
    if (m_state == PausedState) {
        pause(false);
        return;
    }
    if (m_state == PlayingState || m_file.isEmpty())
        return;
    if (!m_refusal.isEmpty()) {
        // Reported from the event loop, as the backend reports its errors.
        QTimer::singleShot(0, this, [this] {
            if (m_refusal.isEmpty())
                return;
            m_errorString = m_refusal;
            emit error(m_errorString);
        });
        return;
    }
    // The sound is tried again: the server may answer by now.
    if (m_soundDropped) {
        m_soundDropped = false;
        m_mediaLoaded = false;
    }
    // A backend given up on: the new one takes the file again.
    if (!m_backend || !m_mediaLoaded || (m_backendOnPicture && !playsWithoutSound()))
        load();
    m_soundUnavailable = false;
    m_currentRepeat = 0;
    nextEpoch();
    const quint64 epoch = m_epoch;
    if (m_startPosition > 0) {
        const qint64 start = m_startPosition;
        send([epoch, start](PlaybackBackend* b, quint64 serial) { b->seek(epoch, serial, start); });
        m_position = start;
    }
    m_startPending = true;
    heardFromBackend();
    setState(PlayingState);
    send([epoch](PlaybackBackend* b, quint64 serial) { b->play(epoch, serial); });
    // The media library plays on when the server refuses its sound output (a server whose queue
    // is full refuses at once), the sound going nowhere without a word: the server is asked
    // beside it.
    if (!playsWithoutSound())
        askSoundServer();
}

void AVPlayer::emitStarted()
{
    if (!m_startPending || m_state == StoppedState)
        return;
    m_startPending = false;
    emit started();
}

void AVPlayer::pause(bool p)
{
    if (m_state == StoppedState)
        return;
    const quint64 epoch = m_epoch;
    if (p && m_state == PlayingState) {
        emitStarted();
        setState(PausedState);
        send([epoch](PlaybackBackend* b, quint64 serial) { b->pause(epoch, serial); });
        m_awaitedMove = m_serial;
        emit paused(true);
    } else if (!p && m_state == PausedState) {
        heardFromBackend();
        setState(PlayingState);
        send([epoch](PlaybackBackend* b, quint64 serial) { b->play(epoch, serial); });
        emit paused(false);
    }
}

void AVPlayer::togglePause() { pause(!isPaused()); }

void AVPlayer::stop()
{
    if (m_state == StoppedState)
        return;
    finishPlayback(m_position);
}

void AVPlayer::finishPlayback(qint64 position)
{
    m_startPending = false;
    nextEpoch();
    if (m_backend) {
        const quint64 epoch = m_epoch;
        send([epoch](PlaybackBackend* b, quint64 serial) { b->stop(epoch, serial); });
    }
    m_position = 0;
    m_lastPosition = -1;
    setState(StoppedState);
    emit stoppedAt(position);
    emit stopped();
}

void AVPlayer::setPosition(qint64 ms)
{
    const qint64 target = std::max<qint64>(0, ms);
    const quint64 epoch = m_epoch;
    send([epoch, target](PlaybackBackend* b, quint64 serial) { b->seek(epoch, serial, target); });
    // What the backend reports until it has taken the seek is of the old place.
    m_awaitedMove = m_serial;
    m_position = target;
    m_lastPosition = target;
    emit positionChanged(target);
}

void AVPlayer::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    updateRangeWatch();
    if (state == PlayingState && !m_watchdog.isActive())
        m_watchdog.start();
    emit stateChanged(state);
}

void AVPlayer::updateRangeWatch()
{
    const bool on = m_state == PlayingState && hasRange();
    if (on == m_rangeWatched || (!on && !m_backend))
        return;
    m_rangeWatched = on;
    send([on](PlaybackBackend* b, quint64 serial) { b->watchRange(serial, on); });
}

bool AVPlayer::enforceRange(qint64 position)
{
    if (m_state != PlayingState || !hasRange())
        return false;
    const qint64 stopAt = effectiveStopPosition();
    if (position < stopAt || (stopAt == kEndOfMedia))
        return false;
    if (m_repeat < 0 || m_currentRepeat < m_repeat) {
        ++m_currentRepeat;
        setPosition(m_startPosition);
        return true;
    }
    finishPlayback(stopAt);
    return true;
}

void AVPlayer::onAcknowledged(quint64 serial)
{
    heardFromBackend();
    while (!m_unanswered.empty() && m_unanswered.front().serial <= serial)
        m_unanswered.pop_front();
    if (m_awaitedMove && serial >= m_awaitedMove)
        m_awaitedMove = 0;
}

void AVPlayer::onBackendPosition(quint64 epoch, qint64 position)
{
    heardFromBackend();
    if (epoch != m_epoch || m_awaitedMove)
        return;
    if (m_state == PlayingState && enforceRange(position))
        return;
    if (m_state == PlayingState && position > 0)
        emitStarted();
    // The backend repeats a seek's target; listeners heard it already.
    if (m_state != StoppedState && position != m_lastPosition) {
        m_position = position;
        m_lastPosition = position;
        emit positionChanged(position);
    }
}

void AVPlayer::onFramePresented()
{
    heardFromBackend();
    if (!m_backend)
        return;
    quint64 epoch = 0;
    const QVideoFrame frame = m_backend->takeFrame(&epoch);
    if (epoch != m_epoch || !frame.isValid() || m_state == StoppedState)
        return;
    m_lastFrame = frame;
    if (m_renderer) {
        m_renderer->setDisplayTransform(m_turn);
        m_renderer->present(frame);
    }
    emitStarted();
}

void AVPlayer::onBackendEnded(quint64 epoch, qint64 position, bool cleanly)
{
    heardFromBackend();
    if (epoch != m_epoch || m_state == StoppedState)
        return;
    // The backend stopped by itself: the end of the file (or an error, reported on its own).
    if (cleanly && (m_repeat < 0 || m_currentRepeat < m_repeat)) {
        ++m_currentRepeat;
        const qint64 start = m_startPosition;
        const bool holdPaused = m_state == PausedState;
        send([epoch, start](PlaybackBackend* b, quint64 serial) { b->seek(epoch, serial, start); });
        m_awaitedMove = m_serial;
        send([epoch](PlaybackBackend* b, quint64 serial) { b->play(epoch, serial); });
        if (holdPaused)
            send([epoch](PlaybackBackend* b, quint64 serial) { b->pause(epoch, serial); });
        m_position = start;
        m_lastPosition = start;
        emit positionChanged(start);
        return;
    }
    finishPlayback(effectiveStopPosition() == kEndOfMedia ? position : effectiveStopPosition());
}

void AVPlayer::onBackendFailed(quint64 epoch, const QString& message)
{
    heardFromBackend();
    // The file's own errors come while it is loaded; a playback's end drops nothing of them.
    if (epoch < m_loadEpoch)
        return;
    m_errorString = message;
    qWarning().noquote() << "AVPlayer::error" << maskSecrets(m_errorString);
    if (m_state != StoppedState)
        finishPlayback(m_position);
    emit error(m_errorString);
}

void AVPlayer::askSoundServer()
{
    const quint64 epoch = m_epoch;
    probeSoundServer(this, kProbeTimeoutMs, [this, epoch](bool answers) {
        // Another playback meanwhile: this one's sound was judged already.
        if (!answers && epoch == m_epoch && m_state != StoppedState && !playsWithoutSound() && !m_withoutSound)
            giveUpOnSound();
    });
}

void AVPlayer::checkBackend()
{
    const qint64 now = m_clock.elapsed();
    const bool overdue = !m_unanswered.empty() && now - m_unanswered.front().at > kAnswerMs;
    const bool silent = m_state == PlayingState && m_backend
        && m_lastReport.elapsed() > std::max(kAnswerMs, 3 * m_notifyInterval);
    if (!overdue && !silent) {
        if (m_unanswered.empty() && m_state != PlayingState)
            m_watchdog.stop();
        return;
    }
    // Slow, not held by the server: nothing of this playback speaks to it. Unless another backend
    // on the same thread waits on the server: then the picture moves to a thread of its own.
    if ((m_withoutSound || playsWithoutSound()) && (m_backendOnPicture || m_state == StoppedState))
        return;
    if (m_probing || (m_probeAnsweredAt >= 0 && now - m_probeAnsweredAt < kProbeAgainMs))
        return;
    m_probing = true;
    probeSoundServer(this, kProbeTimeoutMs, [this](bool answers) { onSoundServerAnswer(answers); });
}

void AVPlayer::onSoundServerAnswer(bool answers)
{
    m_probing = false;
    if (answers) {
        m_probeAnsweredAt = m_clock.elapsed();
        return;
    }
    // Answered meanwhile after all: only slow.
    const bool overdue = !m_unanswered.empty() && m_clock.elapsed() - m_unanswered.front().at > kAnswerMs;
    const bool silent = m_state == PlayingState && m_backend
        && m_lastReport.elapsed() > std::max(kAnswerMs, 3 * m_notifyInterval);
    if (!overdue && !silent)
        return;
    if (m_withoutSound || playsWithoutSound()) {
        if (!m_backendOnPicture && m_state != StoppedState) {
            qWarning().noquote() << "AVPlayer: the media thread waits on the sound server; the picture of"
                                 << maskSecrets(m_file) << "moves to a thread of its own";
            m_pictureWanted = true;
            moveToNewBackend();
        }
        return;
    }
    giveUpOnSound();
}

void AVPlayer::moveToNewBackend()
{
    const State state = m_state;
    const qint64 at = m_position;
    abandonBackend();
    // A playback of its own from here.
    load();
    const quint64 epoch = m_epoch;
    heardFromBackend();
    if (state == PlayingState) {
        if (at > 0)
            send([epoch, at](PlaybackBackend* b, quint64 serial) { b->seek(epoch, serial, at); });
        send([epoch](PlaybackBackend* b, quint64 serial) { b->play(epoch, serial); });
    } else if (state == PausedState) {
        send([epoch](PlaybackBackend* b, quint64 serial) { b->pause(epoch, serial); });
        send([epoch, at](PlaybackBackend* b, quint64 serial) { b->seek(epoch, serial, at); });
        m_awaitedMove = m_serial;
    }
    updateRangeWatch();
}

void AVPlayer::giveUpOnSound()
{
    qWarning().noquote() << "AVPlayer: the sound server does not answer; playback of" << maskSecrets(m_file)
                         << "given up";
    abandonBackend();
    m_soundUnavailable = true;
    m_errorString = tr("Sound is not available: the sound server does not answer.");
    if (m_state != StoppedState && m_mediaPicture) {
        qInfo().noquote() << "AVPlayer: the picture of" << maskSecrets(m_file) << "plays on without its sound";
        m_soundDropped = true;
        m_pictureWanted = true;
        moveToNewBackend();
        emit soundUnavailable(m_errorString);
        return;
    }
    if (m_state != StoppedState)
        finishPlayback(m_position);
    emit error(m_errorString);
}

} // namespace QtAV

#include "moc_AVPlayer.cpp"
