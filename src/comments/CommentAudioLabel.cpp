#include "comments/CommentAudioLabel.h"

#include "comments/AudioPlaybackGroup.h"
#include "comments/MediaFileCache.h"
#include "comments/SafeTextDocument.h"
#include "entities/CommentFile.h"
#include "gallery/AudioPlayerControlsAdv.h"
#include "gallery/WaveformBars.h"
#include "kits/AVPlayer.h"
#include "kits/WaitingSpinnerWidget.h"
#include "platform/MediaBackend.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>

using QtAV::AVPlayer;

CommentAudioLabel::CommentAudioLabel(QWidget* parent)
    : QFrame(parent)
    , m_controls(new AudioPlayerControlsAdv(Qt::black, QColor(0xf8, 0xf8, 0xf8), this))
{
    setMaximumWidth(UiMetrics::size(330));
    setMinimumWidth(UiMetrics::size(290));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_controls);
    connect(m_controls, &PlayerControlsBase::playStopRequested, this, &CommentAudioLabel::onPlayPauseButton);
    connect(m_controls, &PlayerControlsBase::currentPositionChanged, this,
            &CommentAudioLabel::onCurrentPositionChanged);
    const int height = m_controls->sizeHint().height() + UiMetrics::size(2);
    setFixedHeight(height);
    setMinimumHeight(height);
    addActions(m_controls->actions());
    setGroup(AudioPlaybackGroup::shared());
    // A voice message on the screen may be played soon: the media backend starts meanwhile.
    warmUpMediaBackend();
}

CommentAudioLabel::~CommentAudioLabel()
{
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
    }
}

void CommentAudioLabel::setGroup(AudioPlaybackGroup* group)
{
    if (m_group) {
        disconnect(this, &CommentAudioLabel::startedPlaying, m_group, &AudioPlaybackGroup::started);
        disconnect(m_group, &AudioPlaybackGroup::started, this, &CommentAudioLabel::onOtherStartedPlaying);
    }
    m_group = group;
    if (group) {
        connect(this, &CommentAudioLabel::startedPlaying, group, &AudioPlaybackGroup::started);
        connect(group, &AudioPlaybackGroup::started, this, &CommentAudioLabel::onOtherStartedPlaying);
    }
}

void CommentAudioLabel::setFile(CommentFile* file)
{
    const QString url = file ? file->fileUrl() : QString();
    m_url = SafeTextDocument::isWebUrl(url) ? url : QString();
    m_fileId = file ? file->id() : 0;
    m_localFile.clear();
    // Read straight from the comment's JSON and thinned to the picture as it is read: a wave form
    // of any length costs the same. Fixed: the service's key.
    const QJsonArray wave = file ? file->json().value(QLatin1String("audio_wave_form")).toArray() : QJsonArray();
    m_controls->setAudio(m_url, file ? file->duration() : 0,
                         WaveformBars::fitted(wave, AudioPlayerControlsAdv::waveBars()));
}

bool CommentAudioLabel::ensurePlayer()
{
    if (m_url.isEmpty()) {
        qInfo() << "CommentAudioLabel: nothing to play, the voice message has no web address";
        return false;
    }
    if (m_player)
        return true;
    m_player = new AVPlayer(this);
    m_player->setNotifyInterval(100);
    m_player->setSeekType(AVPlayer::AnyFrameSeek);
    m_controls->setPlayer(m_player);
    connect(m_player, &AVPlayer::started, this, &CommentAudioLabel::onStartedPlay);
    connect(m_player, &AVPlayer::stopped, this, &CommentAudioLabel::onStoppedPlay);
    connect(m_player, &AVPlayer::error, this, [this](const QString& message) {
        qWarning().noquote() << "CommentAudioLabel: the voice message does not play:" << message;
        stopLoading();
        if (m_player->isSoundUnavailable())
            m_controls->setNotice(tr("Sound is not available"), message);
    });
    return true;
}

void CommentAudioLabel::showLoading()
{
    if (!m_spinner) {
        m_spinner = new WaitingSpinnerWidget(this, true, true);
        m_spinner->setInnerRadius(UiMetrics::size(7));
        m_spinner->setLineLength(UiMetrics::size(7));
        m_spinner->setLineWidth(UiMetrics::size(1));
    }
    m_spinner->start();
}

void CommentAudioLabel::stopLoading()
{
    if (m_spinner)
        m_spinner->stop();
}

void CommentAudioLabel::playFromStopped()
{
    m_started = false;
    m_controls->setNotice(QString());
    showLoading();
    emit startedPlaying(m_fileId);
    if (!m_localFile.isEmpty() && QFileInfo::exists(m_localFile)) {
        m_player->play();
        return;
    }
    if (m_fetching)
        return;
    m_fetching = true;
    MediaFileCache::instance().fetch(m_url, MediaFileCache::Kind::Voice, this,
                                     [this](const QString& path, const QString& error) { onFetched(path, error); });
}

void CommentAudioLabel::onFetched(const QString& path, const QString& error)
{
    m_fetching = false;
    if (path.isEmpty()) {
        qWarning().noquote() << "CommentAudioLabel: the voice message could not be loaded:" << error;
        stopLoading();
        m_controls->setNotice(tr("Cannot be played"), error);
        return;
    }
    if (path != m_localFile) {
        m_localFile = path;
        m_player->setFile(path);
    }
    m_player->play();
}

bool CommentAudioLabel::waitForBackend(std::function<void()> retry)
{
    if (m_player || m_url.isEmpty() || isMediaBackendWarm())
        return false;
    // The first player waits for the media backend to come up on its own thread; the spinner
    // turns meanwhile and further presses change nothing.
    if (!m_waitingForBackend) {
        m_waitingForBackend = true;
        showLoading();
        whenMediaBackendWarm(this, [this, retry = std::move(retry)] {
            m_waitingForBackend = false;
            stopLoading();
            retry();
        });
    }
    return true;
}

void CommentAudioLabel::onPlayPauseButton()
{
    if (waitForBackend([this] { onPlayPauseButton(); }))
        return;
    if (!ensurePlayer())
        return;
    if (m_player->isPlaying()) {
        if (m_player->isPaused())
            emit startedPlaying(m_fileId);
        m_player->togglePause();
        return;
    }
    playFromStopped();
}

void CommentAudioLabel::onCurrentPositionChanged(qint64 position)
{
    m_startPosition = position;
    if (waitForBackend([this, position] { onCurrentPositionChanged(position); }))
        return;
    if (!ensurePlayer())
        return;
    if (!m_player->isPlaying()) {
        playFromStopped();
    } else if (m_player->isPaused()) {
        m_player->pause(false);
        emit startedPlaying(m_fileId);
    }
}

void CommentAudioLabel::onStartedPlay()
{
    m_started = true;
    m_player->setPosition(m_startPosition);
    stopLoading();
}

void CommentAudioLabel::onStoppedPlay()
{
    // A stop before playback began (a file that does not play) must not leave the label
    // disabled under a turning spinner.
    if (!m_started)
        stopLoading();
    m_started = false;
}

void CommentAudioLabel::onOtherStartedPlaying(int fileId)
{
    if (fileId != m_fileId && m_player && m_player->isPlaying() && !m_player->isPaused())
        m_player->pause(true);
}

#include "moc_CommentAudioLabel.cpp"
