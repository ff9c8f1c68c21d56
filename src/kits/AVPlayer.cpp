#include "kits/AVPlayer.h"

#include "kits/MediaSignature.h"
#include "kits/WidgetRenderer.h"

#include "api/LogMasking.h"
#include "platform/MediaBackend.h"

#include <QAbstractVideoSurface>
#include <QVideoFrame>

#include <functional>
#include <QDebug>
#include <QFileInfo>
#include <QUrl>

namespace QtAV {

namespace {

// A range end is checked this often while playing: the backend's own position reports come only
// every notify interval, which would let a trimmed stretch overshoot by up to that much.
constexpr int kRangeWatchMs = 20;
constexpr int kPausedSeekCheckMs = 250;
constexpr int kPausedSeekSlackMs = 100;
constexpr int kPausedSeekTries = 8;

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

} // namespace

// The one surface the backend draws into for the player's whole life. It hands each frame to the
// current renderer and keeps the last one, so a renderer can be switched at any time (the backend
// does not move a running pipeline to another surface) and a new one shows the paused picture.
// Packed 32-bit RGB only: the backend converts on its own thread, the GUI thread just paints.
class FrameRelay : public QAbstractVideoSurface
{
public:
    using QAbstractVideoSurface::QAbstractVideoSurface;

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType type = QAbstractVideoBuffer::NoHandle) const override
    {
        if (type != QAbstractVideoBuffer::NoHandle)
            return {};
        return {QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32,
                QVideoFrame::Format_ARGB32_Premultiplied};
    }

    bool present(const QVideoFrame& frame) override
    {
        if (QVideoFrame::imageFormatFromPixelFormat(frame.pixelFormat()) == QImage::Format_Invalid) {
            setError(IncorrectFormatError);
            return false;
        }
        lastFrame = frame;
        if (renderer)
            renderer->present(frame);
        if (onFrame)
            onFrame();
        return true;
    }

    QPointer<WidgetRenderer> renderer;
    QVideoFrame lastFrame;
    std::function<void()> onFrame;
};

AVPlayer::AVPlayer(QObject* parent)
    : QObject(parent)
    , m_player(nullptr, QMediaPlayer::VideoSurface)
    , m_relay(std::make_unique<FrameRelay>())
{
    m_relay->onFrame = [this] { emitStarted(); };
    // The backend is up now that the player exists.
    restrictMediaBackend();
    static const int registered = qRegisterMetaType<QtAV::AVPlayer::State>("QtAV::AVPlayer::State");
    Q_UNUSED(registered)
    m_player.setNotifyInterval(m_notifyInterval);
    m_rangeWatch.setInterval(kRangeWatchMs);
    connect(&m_rangeWatch, &QTimer::timeout, this, [this] { enforceRange(m_player.position()); });
    m_pausedSeekCheck.setSingleShot(true);
    m_pausedSeekCheck.setInterval(kPausedSeekCheckMs);
    connect(&m_pausedSeekCheck, &QTimer::timeout, this, [this] {
        if (m_state != PausedState || m_pausedSeekTarget < 0)
            return;
        if (qAbs(m_player.position() - m_pausedSeekTarget) <= kPausedSeekSlackMs
            || ++m_pausedSeekTries > kPausedSeekTries) {
            m_pausedSeekTarget = -1;
            return;
        }
        m_seeking = true;
        m_player.setPosition(m_pausedSeekTarget);
        m_seeking = false;
        m_pausedSeekCheck.start();
    });
    connect(&m_player, &QMediaPlayer::stateChanged, this, &AVPlayer::onBackendState);
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &AVPlayer::onMediaStatus);
    connect(&m_player, &QMediaPlayer::positionChanged, this, &AVPlayer::onBackendPosition);
    connect(&m_player, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        if (!seekable || m_pendingSeek < 0 || m_state == StoppedState)
            return;
        const qint64 target = m_pendingSeek;
        m_pendingSeek = -1;
        m_seeking = true;
        m_player.setPosition(target);
        m_seeking = false;
    });
    connect(&m_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        if (duration > 0)
            emit durationChanged(duration);
    });
    connect(&m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this,
            &AVPlayer::onBackendError);
}

AVPlayer::~AVPlayer()
{
    m_stopping = true;
    m_player.stop();
    m_player.setVideoOutput(static_cast<QAbstractVideoSurface*>(nullptr));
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
    m_player.setMedia(path.isEmpty() || !m_refusal.isEmpty() ? QMediaContent()
                                                             : QMediaContent(QUrl::fromLocalFile(local)));
}

qint64 AVPlayer::position() const { return m_player.position(); }

qint64 AVPlayer::duration() const { return std::max<qint64>(0, m_player.duration()); }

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
    const qint64 at = m_player.position();
    if (at < m_startPosition || at > effectiveStopPosition())
        setPosition(m_startPosition);
}

void AVPlayer::setRepeat(int max)
{
    m_repeat = max < 0 ? -1 : max;
}

void AVPlayer::setNotifyInterval(int ms)
{
    m_notifyInterval = ms;
    m_player.setNotifyInterval(ms > 0 ? ms : 1000);
}

void AVPlayer::setRenderer(WidgetRenderer* renderer)
{
    m_renderer = renderer;
    m_relay->renderer = renderer;
    // Until a picture is wanted the backend decodes into nothing and converts no colours.
    if (renderer && !m_outputSet) {
        m_outputSet = true;
        m_player.setVideoOutput(m_relay.get());
    }
    if (renderer && m_relay->lastFrame.isValid() && m_state != StoppedState)
        renderer->present(m_relay->lastFrame);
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
    m_currentRepeat = 0;
    if (m_startPosition > 0)
        m_player.setPosition(m_startPosition);
    m_startPending = true;
    setState(PlayingState);
    m_player.play();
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
    if (p && m_state == PlayingState) {
        emitStarted();
        setState(PausedState);
        m_player.pause();
        emit paused(true);
    } else if (!p && m_state == PausedState) {
        m_pausedSeekTarget = -1;
        m_pausedSeekCheck.stop();
        setState(PlayingState);
        m_player.play();
        emit paused(false);
    }
}

void AVPlayer::togglePause() { pause(!isPaused()); }

void AVPlayer::stop()
{
    if (m_state == StoppedState)
        return;
    finishPlayback(m_player.position());
}

void AVPlayer::finishPlayback(qint64 position)
{
    m_startPending = false;
    m_pendingSeek = -1;
    m_pausedSeekTarget = -1;
    m_pausedSeekCheck.stop();
    m_stopping = true;
    m_player.stop();
    m_stopping = false;
    setState(StoppedState);
    emit stoppedAt(position);
    emit stopped();
}

void AVPlayer::setPosition(qint64 ms)
{
    const qint64 target = std::max<qint64>(0, ms);
    // The backend may report from inside the call, the old or the new place; listeners hear the
    // new one once.
    m_seeking = true;
    // A player that was started may not have reached the point where the backend can seek; it
    // would drop the request without a word (seen under load, right after the first frame).
    if (m_state != StoppedState && !m_player.isSeekable())
        m_pendingSeek = target;
    else
        m_pendingSeek = -1;
    m_player.setPosition(target);
    m_seeking = false;
    m_pausedSeekTarget = m_state == PausedState ? target : -1;
    m_pausedSeekTries = 0;
    if (m_pausedSeekTarget >= 0)
        m_pausedSeekCheck.start();
    else
        m_pausedSeekCheck.stop();
    m_lastPosition = target;
    emit positionChanged(target);
}

void AVPlayer::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    updateRangeWatch();
    emit stateChanged(state);
}

void AVPlayer::updateRangeWatch()
{
    if (m_state == PlayingState && hasRange())
        m_rangeWatch.start();
    else
        m_rangeWatch.stop();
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

void AVPlayer::onBackendPosition(qint64 position)
{
    if (m_seeking || (m_state == PlayingState && enforceRange(position)))
        return;
    if (m_state == PlayingState && position > 0)
        emitStarted();
    // The backend repeats a seek's target; listeners heard it already.
    if (m_state != StoppedState && position != m_lastPosition) {
        m_lastPosition = position;
        emit positionChanged(position);
    }
}

void AVPlayer::onBackendState(QMediaPlayer::State state)
{
    if (state != QMediaPlayer::StoppedState || m_stopping || m_state == StoppedState)
        return;
    // The backend stopped by itself: the end of the file (or an error, reported on its own).
    if (m_player.mediaStatus() == QMediaPlayer::EndOfMedia || m_player.error() == QMediaPlayer::NoError) {
        if (m_repeat < 0 || m_currentRepeat < m_repeat) {
            ++m_currentRepeat;
            // Not from inside the backend's own signal.
            QTimer::singleShot(0, this, [this] {
                if (m_state == StoppedState)
                    return;
                m_player.setPosition(m_startPosition);
                m_player.play();
                if (m_state == PausedState)
                    m_player.pause();
                m_lastPosition = m_startPosition;
                emit positionChanged(m_startPosition);
            });
            return;
        }
    }
    finishPlayback(effectiveStopPosition() == kEndOfMedia ? m_player.position() : effectiveStopPosition());
}

void AVPlayer::onMediaStatus(QMediaPlayer::MediaStatus status)
{
    if (status == QMediaPlayer::BufferedMedia && m_state == PlayingState)
        emitStarted();
    if (status == QMediaPlayer::InvalidMedia)
        qWarning().noquote() << "AVPlayer: cannot play" << maskSecrets(m_file);
}

void AVPlayer::onBackendError(QMediaPlayer::Error code)
{
    if (code == QMediaPlayer::NoError)
        return;
    m_errorString = m_player.errorString();
    qWarning().noquote() << "AVPlayer::error" << maskSecrets(m_errorString);
    if (m_state != StoppedState)
        finishPlayback(m_player.position());
    emit error(m_errorString);
}

} // namespace QtAV

#include "moc_AVPlayer.cpp"
