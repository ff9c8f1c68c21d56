#include "kits/PlayerBackend.h"

#include "kits/MediaTracks.h"
#include "platform/MediaBackend.h"
#include "platform/SoundServerProbe.h"

#include <QAbstractVideoSurface>
#include <QFile>
#include <QMutexLocker>
#include <QThread>

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <utility>

namespace QtAV {

namespace {

// A range end is checked this often while playing: the backend's own position reports come only
// every notify interval, which would let a trimmed stretch overshoot by up to that much.
constexpr int kRangeWatchMs = 20;
constexpr int kPausedSeekCheckMs = 250;
constexpr int kPausedSeekSlackMs = 100;
constexpr int kPausedSeekTries = 8;
// How long the sound server is given to take a client, as the player gives it (AVPlayer), and how
// long a stalled one is left before it is asked again.
constexpr int kServerAnswerMs = 3000;
constexpr int kServerAgainMs = 1000;

// Whether the file's container can be read and holds a stream. The backend learns that a file
// cannot (a recording cut off before its index was written) on threads of its own, and now and
// then that error never reached the player, which then waited for ever: such a file is found
// here, before the backend is given it.
bool containerReadable(const QString& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return false;
    const bool streams = format->nb_streams > 0;
    avformat_close_input(&format);
    return streams;
}

} // namespace

// The one surface the backend draws into for the backend's whole life. It keeps the last frame
// for the player to take on the GUI thread, and tells the player once per frame taken, so frames
// never queue up on a busy GUI thread. Packed 32-bit RGB only: the backend converts on its own
// thread, the GUI thread just paints.
class FrameRelay : public QAbstractVideoSurface
{
public:
    // A child of the backend: it moves to the backend's thread with it.
    explicit FrameRelay(PlayerBackend* backend)
        : QAbstractVideoSurface(backend)
        , m_backend(backend)
    {
    }

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType type = QAbstractVideoBuffer::NoHandle) const override
    {
        if (type != QAbstractVideoBuffer::NoHandle)
            return {};
        return {QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32, QVideoFrame::Format_ARGB32_Premultiplied};
    }

    bool present(const QVideoFrame& frame) override
    {
        if (QVideoFrame::imageFormatFromPixelFormat(frame.pixelFormat()) == QImage::Format_Invalid) {
            setError(IncorrectFormatError);
            return false;
        }
        {
            QMutexLocker lock(&m_mutex);
            m_frame = frame;
            m_frameEpoch = epoch;
        }
        if (!m_announced.exchange(true))
            emit m_backend->framePresented();
        return true;
    }

    QVideoFrame take(quint64* frameEpoch)
    {
        m_announced = false;
        QMutexLocker lock(&m_mutex);
        if (frameEpoch)
            *frameEpoch = m_frameEpoch;
        return m_frame;
    }

    // Set on the backend's thread, where frames are presented too.
    quint64 epoch = 0;

private:
    PlayerBackend* m_backend;
    QMutex m_mutex;
    QVideoFrame m_frame;
    quint64 m_frameEpoch = 0;
    std::atomic<bool> m_announced{false};
};

PlayerBackend::PlayerBackend()
    : m_relay(new FrameRelay(this))
{
}

PlayerBackend::~PlayerBackend()
{
    releasePlayer();
}

void PlayerBackend::releasePlayer()
{
    m_stopping = true;
    const bool spokeToServer = m_soundPlayerUsed;
    for (std::unique_ptr<QMediaPlayer>* player : {&m_player, &m_idlePlayer}) {
        if (!*player)
            continue;
        (*player)->stop();
        (*player)->setVideoOutput(static_cast<QAbstractVideoSurface*>(nullptr));
    }
    // Deleting the media player with sound output waits on the server for a minute when it stalls,
    // and holds every other thread's players meanwhile (destroyMediaPlayer): this thread waits
    // for the server instead, alone.
    if (spokeToServer && !soundServerAnswers(kServerAnswerMs)) {
        qWarning() << "PlayerBackend: the sound server does not answer; the media player is let go once it does";
        do
            QThread::msleep(kServerAgainMs);
        while (!soundServerAnswers(kServerAnswerMs));
    }
    for (std::unique_ptr<QMediaPlayer>* player : {&m_player, &m_idlePlayer})
        destroyMediaPlayer(player->release());
}

QVideoFrame PlayerBackend::takeFrame(quint64* epoch)
{
    return m_relay->take(epoch);
}

void PlayerBackend::init()
{
    m_player.reset(makeMediaPlayer(!m_silent));
    // The backend is up now that a player exists.
    restrictMediaBackend();
    m_rangeWatch = new QTimer(this);
    m_rangeWatch->setInterval(kRangeWatchMs);
    connect(m_rangeWatch, &QTimer::timeout, this, [this] { emit rangeProbe(m_epoch, m_player->position()); });
    m_pausedSeekCheck = new QTimer(this);
    m_pausedSeekCheck->setSingleShot(true);
    m_pausedSeekCheck->setInterval(kPausedSeekCheckMs);
    connect(m_pausedSeekCheck, &QTimer::timeout, this, [this] {
        if (m_player->state() != QMediaPlayer::PausedState || m_pausedSeekTarget < 0)
            return;
        if (qAbs(m_player->position() - m_pausedSeekTarget) <= kPausedSeekSlackMs
            || ++m_pausedSeekTries > kPausedSeekTries) {
            m_pausedSeekTarget = -1;
            return;
        }
        m_seeking = true;
        m_player->setPosition(m_pausedSeekTarget);
        m_seeking = false;
        m_pausedSeekCheck->start();
    });
    wirePlayer();
}

void PlayerBackend::wirePlayer()
{
    connect(m_player.get(), &QMediaPlayer::stateChanged, this, &PlayerBackend::onState);
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::BufferedMedia)
            emit buffered(m_epoch);
    });
    connect(m_player.get(), &QMediaPlayer::positionChanged, this, &PlayerBackend::onPosition);
    connect(m_player.get(), &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        if (!seekable || m_pendingSeek < 0 || m_player->state() == QMediaPlayer::StoppedState)
            return;
        const qint64 target = m_pendingSeek;
        m_pendingSeek = -1;
        m_seeking = true;
        m_player->setPosition(target);
        m_seeking = false;
    });
    connect(m_player.get(), &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        if (duration > 0)
            emit durationChanged(m_epoch, duration);
    });
    connect(m_player.get(), QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this,
            [this](QMediaPlayer::Error code) {
                if (code != QMediaPlayer::NoError)
                    emit failed(m_epoch, m_player->errorString());
            });
}

void PlayerBackend::fitPlayerTo(const QUrl& url, bool sound)
{
    if (url.isEmpty())
        return;
    const bool silent = !sound || (url.isLocalFile() && MediaTracks::hasNoSound(url.toLocalFile()));
    if (silent == m_silent)
        return;
    // The other kind's player is set aside, not torn down: tearing down one that played sound
    // waits on the sound server, which may not answer.
    disconnect(m_player.get(), nullptr, this, nullptr);
    if (m_surfaceAttached)
        m_player->setVideoOutput(static_cast<QAbstractVideoSurface*>(nullptr));
    std::swap(m_player, m_idlePlayer);
    m_silent = silent;
    if (!m_player)
        m_player.reset(makeMediaPlayer(!silent));
    m_player->setNotifyInterval(m_notifyInterval);
    if (m_surfaceAttached)
        m_player->setVideoOutput(m_relay);
    wirePlayer();
}

void PlayerBackend::enter(quint64 epoch)
{
    m_epoch = epoch;
    m_relay->epoch = epoch;
}

void PlayerBackend::forgetSeeks()
{
    m_pendingSeek = -1;
    m_pausedSeekTarget = -1;
    m_pausedSeekCheck->stop();
}

void PlayerBackend::load(quint64 epoch, quint64 serial, const QUrl& url, bool sound)
{
    enter(epoch);
    forgetSeeks();
    m_unreadable = url.isLocalFile() && !containerReadable(url.toLocalFile());
    if (!m_unreadable)
        fitPlayerTo(url, sound);
    if (m_silent && !url.isEmpty() && !m_unreadable)
        emit loadedWithoutSound(epoch);
    if (!m_silent && !url.isEmpty() && !m_unreadable)
        m_soundPlayerUsed = true;
    m_stopping = true;
    m_player->setMedia(url.isEmpty() || m_unreadable ? QMediaContent() : QMediaContent(url));
    m_stopping = false;
    emit acknowledged(serial);
}

void PlayerBackend::play(quint64 epoch, quint64 serial)
{
    enter(epoch);
    if (m_unreadable) {
        emit failed(epoch, tr("The file cannot be read: it is damaged or incomplete"));
        emit acknowledged(serial);
        return;
    }
    m_pausedSeekTarget = -1;
    m_pausedSeekCheck->stop();
    m_player->play();
    updateRangeWatch();
    emit acknowledged(serial);
}

void PlayerBackend::pause(quint64 epoch, quint64 serial)
{
    m_epoch = epoch;
    m_player->pause();
    updateRangeWatch();
    emit acknowledged(serial);
}

void PlayerBackend::stop(quint64 epoch, quint64 serial)
{
    enter(epoch);
    forgetSeeks();
    m_stopping = true;
    m_player->stop();
    m_stopping = false;
    updateRangeWatch();
    emit acknowledged(serial);
}

void PlayerBackend::seek(quint64 epoch, quint64 serial, qint64 ms)
{
    m_epoch = epoch;
    // The backend may report from inside the call, the old or the new place; the player told
    // its listeners the new one already.
    m_seeking = true;
    // A player that was started may not have reached the point where the backend can seek; it
    // would drop the request without a word (seen under load, right after the first frame).
    if (m_player->state() != QMediaPlayer::StoppedState && !m_player->isSeekable())
        m_pendingSeek = ms;
    else
        m_pendingSeek = -1;
    m_player->setPosition(ms);
    m_seeking = false;
    m_pausedSeekTarget = m_player->state() == QMediaPlayer::PausedState ? ms : -1;
    m_pausedSeekTries = 0;
    if (m_pausedSeekTarget >= 0)
        m_pausedSeekCheck->start();
    else
        m_pausedSeekCheck->stop();
    emit acknowledged(serial);
}

void PlayerBackend::setNotifyInterval(quint64 serial, int ms)
{
    m_notifyInterval = ms > 0 ? ms : 1000;
    m_player->setNotifyInterval(m_notifyInterval);
    emit acknowledged(serial);
}

void PlayerBackend::watchRange(quint64 serial, bool on)
{
    m_watchRange = on;
    updateRangeWatch();
    emit acknowledged(serial);
}

void PlayerBackend::attachSurface(quint64 serial)
{
    // Until a picture is wanted the backend decodes into nothing and converts no colours.
    if (!m_surfaceAttached) {
        m_surfaceAttached = true;
        m_player->setVideoOutput(m_relay);
    }
    emit acknowledged(serial);
}

void PlayerBackend::shutdown()
{
    releasePlayer();
    deleteLater();
}

void PlayerBackend::updateRangeWatch()
{
    if (m_watchRange && m_player->state() == QMediaPlayer::PlayingState)
        m_rangeWatch->start();
    else
        m_rangeWatch->stop();
}

void PlayerBackend::onPosition(qint64 position)
{
    if (m_seeking)
        return;
    emit positionChanged(m_epoch, position);
}

void PlayerBackend::onState(QMediaPlayer::State state)
{
    updateRangeWatch();
    if (state != QMediaPlayer::StoppedState || m_stopping)
        return;
    const bool cleanly = m_player->mediaStatus() == QMediaPlayer::EndOfMedia || m_player->error() == QMediaPlayer::NoError;
    emit ended(m_epoch, m_player->position(), cleanly);
}

} // namespace QtAV

#include "moc_PlayerBackend.cpp"
