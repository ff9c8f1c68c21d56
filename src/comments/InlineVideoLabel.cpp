#include "comments/InlineVideoLabel.h"

#include "comments/MediaFileCache.h"
#include "comments/SafeTextDocument.h"
#include "gallery/DisplayVideo.h"
#include "gallery/VideoPlayerControls.h"
#include "kits/AVPlayer.h"
#include "kits/WaitingSpinnerWidget.h"
#include "kits/WidgetRenderer.h"
#include "platform/MediaBackend.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QFileInfo>
#include <QLabel>

#include <algorithm>
#include <limits>

using QtAV::AVPlayer;

InlineVideoLabel::InlineVideoLabel(QBoxLayout::Direction direction, int controlsHideMs, QWidget* parent)
    : CommentImageLabel(parent)
    , m_playIcon(new QLabel(this))
    , m_loadingPanel(new QLabel(this))
{
    setMouseTracking(true);
    connect(this, &CommentImageLabel::clicked, this, &InlineVideoLabel::startPlay);

    const int side = std::min({width() / 2, height() / 2, UiMetrics::size(100)});
    setPlayIconSize(QSize(side, side));
    m_playIcon->setAlignment(Qt::AlignCenter);
    m_playIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_playIcon->setAttribute(Qt::WA_TranslucentBackground);

    m_layout = new QBoxLayout(direction, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_playIcon);
    m_layout->addWidget(m_loadingPanel);
    m_loadingPanel->setStyleSheet(
        QStringLiteral("background-color: #a0202020; border-radius: %1px;").arg(UiMetrics::size(3)));
    m_loadingPanel->hide();

    m_controlsTimer.setInterval(controlsHideMs);
    connect(&m_controlsTimer, &QTimer::timeout, this, &InlineVideoLabel::hidePlayerControls);
    // A video on the screen may be clicked soon: the media backend starts meanwhile.
    warmUpMediaBackend();
}

InlineVideoLabel::~InlineVideoLabel()
{
    // Nothing of the player may call back into a label half gone.
    if (m_player)
        m_player->disconnect(this);
    // The viewer must not outlive the player it borrowed, whoever deletes this label.
    if (m_fullScreen) {
        m_fullScreen->disconnect(this);
        if (m_player)
            m_player->stop();
        m_fullScreen->hide();
        m_fullScreen->detachPlayerAndDeleteLater();
    }
    if (m_player)
        m_player->stop();
}

DisplayVideo* InlineVideoLabel::fullScreenViewer() const
{
    return m_fullScreen;
}

void InlineVideoLabel::setPlayIconSize(const QSize& size)
{
    m_playIcon->setPixmap(PixmapUtils::svgIcon(QStringLiteral(":/assets/images/playIcon.svg"), size, false,
                                               devicePixelRatioF()));
}

void InlineVideoLabel::setVideoUrl(const QString& url)
{
    if (url != m_url) {
        m_localFile.clear();
        if (m_player && !m_player->isPlaying())
            m_player->setFile(QString());
    }
    m_url = url;
}

void InlineVideoLabel::setupPlayer()
{
    m_firstPlay = false;
    m_renderer = new QtAV::WidgetRenderer(this);
    m_renderer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_renderer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_renderer->hide();
    m_layout->addWidget(m_renderer);

    if (!m_player)
        m_player = new AVPlayer(this);
    m_player->setRenderer(m_renderer);
    m_player->setNotifyInterval(50);
    m_player->setSeekType(AVPlayer::AnyFrameSeek);

    m_controls = new VideoPlayerControls(this, false);
    m_controls->setPlayer(m_player);
    m_controls->hide();

    connect(m_controls, &VideoPlayerControls::fullScreenRequested, this, &InlineVideoLabel::displayFullScreen);
    connect(m_player, &AVPlayer::started, this, &InlineVideoLabel::onStartedPlay);
    connect(m_player, &AVPlayer::stopped, this, &InlineVideoLabel::onStoppedPlay);
    connect(m_player, &AVPlayer::error, this, &InlineVideoLabel::onError);
    connect(m_player, &AVPlayer::soundUnavailable, this, [this](const QString& message) {
        qWarning().noquote() << "CommentVideoLabel: the video plays without its sound:" << message;
        showNotice(tr("Sound is not available"), message);
    });
    connect(m_player, &AVPlayer::paused, this, &InlineVideoLabel::disableLoop);
    connect(m_player, &AVPlayer::stopped, this, &InlineVideoLabel::disableLoop);
    connect(m_controls, &PlayerControlsBase::playStopRequested, this, [this] {
        if (!m_player->isPlaying() && m_player->state() == AVPlayer::StoppedState) {
            showLoading();
            playWhenReady();
        }
    });
}

bool InlineVideoLabel::ensurePlayer()
{
    if (!SafeTextDocument::isWebUrl(m_url)) {
        qInfo() << "InlineVideoLabel: nothing to play, the video has no web address";
        return false;
    }
    if (m_firstPlay)
        setupPlayer();
    return true;
}

void InlineVideoLabel::startPlay()
{
    // A click while the video loads changes nothing: it would pause what is about to start.
    if (m_loading)
        return;
    if (!SafeTextDocument::isWebUrl(m_url)) {
        qInfo() << "InlineVideoLabel: nothing to play, the video has no web address";
        return;
    }
    if (m_firstPlay) {
        // The spinner at once, and the copy fetched meanwhile: making the player waits for the
        // media backend to come up, which its first time takes a while, on a thread of its own.
        showLoading();
        playWhenReady();
        whenMediaBackendWarm(this, [this] {
            // Failed or stopped meanwhile.
            if (!m_loading)
                return;
            ensurePlayer();
            m_player->setRepeat(0);
            playWhenReady();
        });
        return;
    }
    m_player->setRepeat(0);
    if (m_player->isPlaying()) {
        m_player->pause(!m_player->isPaused());
        return;
    }
    showLoading();
    playWhenReady();
}

void InlineVideoLabel::playWhenReady()
{
    if (!m_localFile.isEmpty() && QFileInfo::exists(m_localFile)) {
        // Without a player yet, the backend's arrival plays it.
        if (!m_player)
            return;
        if (m_player->file() != m_localFile)
            m_player->setFile(m_localFile);
        m_player->play();
        return;
    }
    m_playWhenFetched = true;
    if (m_fetching)
        return;
    m_fetching = true;
    MediaFileCache::instance().fetch(m_url, MediaFileCache::Kind::Video, this,
                                     [this](const QString& path, const QString& error) { onFetched(path, error); });
}

void InlineVideoLabel::onFetched(const QString& path, const QString& error)
{
    m_fetching = false;
    const bool play = m_playWhenFetched;
    m_playWhenFetched = false;
    if (path.isEmpty()) {
        onError(error);
        showNotice(tr("This video cannot be played"), error);
        return;
    }
    m_localFile = path;
    if (!m_player)
        return;
    if (m_player->file() != path)
        m_player->setFile(path);
    if (play)
        m_player->play();
}

void InlineVideoLabel::showNotice(const QString& text, const QString& detail)
{
    if (!m_notice) {
        m_notice = new QLabel(this);
        // Over the poster, as the loading panel is; a click goes through to the label, which tries
        // again.
        m_notice->setStyleSheet(QStringLiteral("background-color: #c0202020; color: #ffffff; border-radius: %1px; "
                                               "padding: %2px %3px;")
                                    .arg(UiMetrics::size(3))
                                    .arg(UiMetrics::size(4))
                                    .arg(UiMetrics::size(10)));
        m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_notice->setText(text);
    m_notice->setToolTip(detail);
    placeNotice();
    m_notice->show();
    m_notice->raise();
}

void InlineVideoLabel::placeNotice()
{
    if (!m_notice)
        return;
    // Under the play symbol, where the control strip stands while the video plays; over a picture
    // that plays, at its top, clear of the strip.
    const QSize size = m_notice->sizeHint().boundedTo(QSize(width() - 2 * UiMetrics::size(10), height()));
    const int margin = UiMetrics::size(15);
    const bool playing = m_player && m_player->isPlaying();
    m_notice->setGeometry(QRect(QPoint((width() - size.width()) / 2, playing ? margin : height() - size.height() - margin), size));
}

void InlineVideoLabel::showLoading()
{
    if (m_notice)
        m_notice->hide();
    if (!m_spinner) {
        m_spinner = new WaitingSpinnerWidget(m_loadingPanel, true, true);
        m_spinner->setColor(Qt::white);
    }
    m_loading = true;
    m_playIcon->hide();
    m_loadingPanel->show();
    m_spinner->start();
}

void InlineVideoLabel::hideLoading()
{
    m_loading = false;
    if (m_spinner)
        m_spinner->stop();
    m_loadingPanel->hide();
}

void InlineVideoLabel::stopPlay()
{
    if (m_player)
        m_player->stop();
}

void InlineVideoLabel::onStartedPlay()
{
    m_playIcon->hide();
    hideLoading();
    m_renderer->show();
    placeControls();
    m_controls->show();
    m_controls->raise();
    m_controlsTimer.start();
}

void InlineVideoLabel::onStoppedPlay()
{
    if (m_renderer)
        m_renderer->hide();
    if (m_controls)
        m_controls->hide();
    hideLoading();
    m_playIcon->show();
}

void InlineVideoLabel::onError(const QString& message)
{
    qWarning().noquote() << "CommentVideoLabel QtAV error" << message;
    if (m_player)
        m_player->stop();
    // A fetch that failed never started the player: the poster comes back for another try.
    onStoppedPlay();
}

void InlineVideoLabel::disableLoop()
{
    if (m_player)
        m_player->setRepeat(0);
}

void InlineVideoLabel::showPlayerControls()
{
    if (!m_controls)
        return;
    m_controls->show();
    m_controlsTimer.start();
}

void InlineVideoLabel::hidePlayerControls()
{
    if (m_controls && m_controls->isMouseOutside())
        m_controls->hide();
}

void InlineVideoLabel::placeControls()
{
    if (!m_controls)
        return;
    const int w = width();
    const int h = height();
    int inset = w / 10;
    if (w - 2 * inset < m_controls->minimumWidth())
        inset = (w - m_controls->minimumWidth()) / 2;
    const int bottom = h - 1 - UiMetrics::size(5);
    const int top = bottom - (m_controls->height() - 1);
    m_controls->setGeometry(QRect(QPoint(inset, top), QPoint(w - 1 - inset, bottom)));
}

void InlineVideoLabel::mouseMoveEvent(QMouseEvent* event)
{
    CommentImageLabel::mouseMoveEvent(event);
    showPlayerControls();
}

void InlineVideoLabel::resizeEvent(QResizeEvent* event)
{
    CommentImageLabel::resizeEvent(event);
    if (layout())
        layout()->invalidate();
    placeControls();
    placeNotice();
}

DisplayVideo* InlineVideoLabel::openFullScreen(qint64 authorId, const QDateTime& date)
{
    if (!m_player)
        return nullptr;
    auto* viewer = new DisplayVideo(m_player, authorId, date, nullptr, true, true);
    viewer->setFileName(m_fileName);
    connect(viewer, &DisplayVideo::aboutToClose, this, [this] {
        if (m_player)
            m_player->setRenderer(m_renderer);
    });
    m_fullScreen = viewer;
    return viewer;
}

#include "moc_InlineVideoLabel.cpp"
