#include "gallery/DisplayVideo.h"

#include "api/BaseAPI.h"
#include "api/ShareVideoAPI.h"
#include "capture_frame/LinkPreview.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "gallery/VideoFileSaver.h"
#include "gallery/VideoPlayerControls.h"
#include "gallery/WaitUpload.h"
#include "kits/WaitingSpinnerWidget.h"
#include "kits/WidgetRenderer.h"
#include "recording/Transcoder.h"
#include "shell/MainWindow.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

using QtAV::AVPlayer;

namespace {

// The video surface's own minimum; a smaller screen caps it, so the strip stays on screen.
constexpr int kSurfaceMinimum = 800;
constexpr int kHideAfterMs = 3000;

QScreen* screenUnderCursor()
{
    QScreen* screen = ScreenUtils::screenAt(ScreenUtils::cursorPos());
    return screen ? screen : ScreenUtils::primaryScreen();
}

} // namespace

DisplayVideo::DisplayVideo(AVPlayer* player, qint64 authorId, const QDateTime& date, QWidget* parent,
                           bool downloadButton, bool toolTipWindow)
    : FullScreenDisplayBase(authorId, date, parent, downloadButton, toolTipWindow)
    , m_player(player)
{
    setMouseTracking(true);

    auto* layout = new QVBoxLayout(this);
    m_renderer = new QtAV::WidgetRenderer(this);
    const QMargins margins = layout->contentsMargins();
    m_renderer->setMinimumSize(
        std::max(0, std::min(kSurfaceMinimum, width() - margins.left() - margins.right())),
        std::max(0, std::min(kSurfaceMinimum, height() - margins.top() - margins.bottom())));
    m_renderer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_renderer->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A video smaller than the screen shows at its own size, as a picture does.
    m_renderer->setMaximumScale(UiMetrics::scaleRatio);
    layout->addWidget(m_renderer);
    player->setRenderer(m_renderer);

    m_controls = new VideoPlayerControls(this, !downloadButton);
    QScreen* screen = screenUnderCursor();
    m_controls->setFixedWidth(screen ? std::min(UiMetrics::size(800),
                                                screen->geometry().width() - UiMetrics::size(130))
                                     : UiMetrics::size(800));
    m_controls->setDuration(player->duration());
    m_controls->setPaused(player->isPaused());

    m_hideTimer.setInterval(kHideAfterMs);
    connect(&m_hideTimer, &QTimer::timeout, this, &DisplayVideo::hidePlayerControls);

    player->setNotifyInterval(100);
    player->setSeekType(AVPlayer::AnyFrameSeek);
    m_controls->setPlayer(player);
    connect(m_controls, &VideoPlayerControls::fullScreenRequested, this, &DisplayVideo::toggleFullScreen);
    connect(player, &AVPlayer::started, this, &DisplayVideo::onStartedPlay);
    connect(player, &AVPlayer::stopped, this, &DisplayVideo::onStoppedPlay);
    connect(this, &FullScreenDisplayBase::clicked, player, &AVPlayer::togglePause);

    placeControls();
    m_controls->show();
    m_hideTimer.start();
    // A paused player needs no nudge: it hands its paused picture to a new renderer at once.

    m_spinner = new WaitingSpinnerWidget(this, true, true);
    m_spinner->setColor(Qt::white);
    const auto stopSpinner = [this] {
        m_spinner->stop();
        m_spinner->hide();
    };
    connect(player, &AVPlayer::started, m_spinner, stopSpinner);
    // A file that does not play would leave it turning (and the viewer disabled) for good.
    connect(player, &AVPlayer::error, m_spinner, stopSpinner);
    m_spinner->hide();
    if (!player->isPlaying()) {
        m_spinner->show();
        m_spinner->start();
    }
    connect(m_controls, &PlayerControlsBase::playStopRequested, this, [this] {
        if (m_player && !m_player->isPlaying() && m_player->state() == AVPlayer::StoppedState) {
            m_spinner->show();
            m_spinner->start();
            m_player->play();
        }
    });
    connect(this, &FullScreenDisplayBase::downloadSig, this, &DisplayVideo::saveVideo);

    // What keeps the video from playing (a file it cannot play, a sound server that does not
    // answer) is said in the middle, until it plays again.
    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("playerMessage"));
    QFont messageFont = m_messageLabel->font();
    messageFont.setPixelSize(UiMetrics::size(16));
    m_messageLabel->setFont(messageFont);
    m_messageLabel->setStyleSheet(QStringLiteral("color: white; background-color: rgba(0, 0, 0, 160); padding: %1px;")
                                      .arg(UiMetrics::size(10)));
    m_messageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_messageLabel->hide();
    connect(player, &AVPlayer::error, this, [this](const QString& message) { showPlayerMessage(message, false); });
    // The picture plays on under it: the words stand at its top.
    connect(player, &AVPlayer::soundUnavailable, this, [this](const QString& message) { showPlayerMessage(message, true); });
    connect(player, &AVPlayer::started, this, [this] {
        if (m_player && !m_player->isSoundUnavailable())
            m_messageLabel->hide();
    });

    if (!toolTipWindow && screen) {
        const QRect area = screen->geometry();
        move(area.width() / 2 - width() / 2, area.height() / 2 - sizeHint().height() / 2);
    }

    if (!downloadButton && QFileInfo(player->file()).isFile()) {
        m_controls->enableShareButton();
        m_controls->enableTrimmed();
        m_fileNameLabel = new QLabel(this);
        QFont font = m_fileNameLabel->font();
        font.setPixelSize(UiMetrics::size(12));
        m_fileNameLabel->setFont(font);
        setFileNameText(player->file());
        m_fileNameLabel->move(UiMetrics::size(10), UiMetrics::size(10));
        QTimer::singleShot(0, m_fileNameLabel, &QWidget::raise);
        connect(m_controls, &PlayerControlsBase::trimmed, this, [this](bool t) {
            if (!m_player)
                return;
            if (t) {
                m_player->setRepeat(-1);
            } else {
                m_player->setRepeat(0);
                m_player->setTimeRange(0, AVPlayer::kEndOfMedia);
            }
        });
        connect(m_controls, &VideoPlayerControls::trimVideo, this, &DisplayVideo::saveTrimmedVideo);
        connect(m_controls, &VideoPlayerControls::shareVideo, this, &DisplayVideo::shareVideo);
    }
}

DisplayVideo::~DisplayVideo()
{
    if (m_player) {
        // The player outlives the viewer: nothing of it may call back into a viewer half gone.
        disconnect(m_player, nullptr, this, nullptr);
        disconnect(m_player, nullptr, m_spinner, nullptr);
        disconnect(m_player, nullptr, m_messageLabel, nullptr);
        m_player->stop();
        m_player->setRepeat(0);
        m_player->setTimeRange(0, AVPlayer::kEndOfMedia);
    }
    emit aboutToClose();
}

void DisplayVideo::detachPlayerAndDeleteLater()
{
    m_player = nullptr;
    deleteLater();
}

void DisplayVideo::setFileNameText(const QString& path)
{
    m_fileNameLabel->setText(QStringLiteral("<html><b><font color=\"white\">%1</font></b></html>")
                                 .arg(QFileInfo(path).completeBaseName().toHtmlEscaped()));
    m_fileNameLabel->adjustSize();
}

void DisplayVideo::setVideo(const QString& path)
{
    if (!m_player || !QFileInfo(path).isFile())
        return;
    m_controls->resetTrim();
    m_player->stop();
    m_player->setRepeat(0);
    m_player->setTimeRange(0, AVPlayer::kEndOfMedia);
    m_player->setFile(path);
    m_controls->resetTrim();
    m_controls->setPaused(true);
    // A length of 0 is ignored by the strip only so a late report does not wipe a known one of
    // the same file; another file's strip starts empty.
    m_controls->resetTimes();
    m_controls->setDuration(m_player->duration());
    if (m_fileNameLabel)
        setFileNameText(path);
    m_player->play();
}

void DisplayVideo::showPlayerMessage(const QString& message, bool atTop)
{
    m_messageAtTop = atTop;
    m_messageLabel->setText(message);
    m_messageLabel->adjustSize();
    placeMessage();
    m_messageLabel->show();
    m_messageLabel->raise();
}

void DisplayVideo::placeMessage()
{
    if (!m_messageLabel)
        return;
    const int y = m_messageAtTop ? UiMetrics::size(40) : (height() - m_messageLabel->height()) / 2;
    m_messageLabel->move((width() - m_messageLabel->width()) / 2, y);
}

void DisplayVideo::placeControls()
{
    const int x = (width() - 1) / 2 - (m_controls->width() - 1) / 2;
    const int y = height() - m_controls->sizeHint().height() - UiMetrics::size(30);
    m_controls->move(x, y);
}

void DisplayVideo::resizeEvent(QResizeEvent* event)
{
    FullScreenDisplayBase::resizeEvent(event);
    placeControls();
    placeMessage();
}

void DisplayVideo::showPlayerControls()
{
    m_controls->show();
    m_hideTimer.start();
}

void DisplayVideo::hidePlayerControls()
{
    if (m_controls->isMouseOutside())
        m_controls->hide();
}

void DisplayVideo::onStartedPlay()
{
    placeControls();
    m_controls->show();
}

void DisplayVideo::onStoppedPlay()
{
    if (m_player)
        m_player->seek(0);
}

void DisplayVideo::toggleFullScreen() { close(); }

void DisplayVideo::mouseMoveEvent(QMouseEvent* event)
{
    FullScreenDisplayBase::mouseMoveEvent(event);
    showPlayerControls();
}

void DisplayVideo::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !rect().contains(event->pos())) {
        event->accept();
        close();
        return;
    }
    FullScreenDisplayBase::mousePressEvent(event);
}

void DisplayVideo::showEvent(QShowEvent* event)
{
    FullScreenDisplayBase::showEvent(event);
    if (m_player)
        m_player->play();
}

void DisplayVideo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        emit m_controls->playStopRequested();
        showPlayerControls();
    }
    FullScreenDisplayBase::keyPressEvent(event);
}

QPoint DisplayVideo::actionCentre() const
{
    const QRect area = isToolTipWindow() ? geometry()
                                         : ScreenUtils::screenGeometry(screenUnderCursor());
    return QPoint((area.left() + area.right()) / 2, (area.top() + area.bottom()) / 2);
}

QString DisplayVideo::proposedTrimPath(const QString& path)
{
    const QFileInfo info(path);
    QString base = info.completeBaseName();
    base.remove(QRegularExpression(QStringLiteral("_[0-9]{1,2}$")));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QDir folder = info.absoluteDir();
    int i = 1;
    for (; i <= 59; ++i) {
        if (!QFileInfo::exists(folder.filePath(QStringLiteral("%1_%2%3").arg(base).arg(i).arg(suffix))))
            break;
    }
    return folder.filePath(QStringLiteral("%1_%2%3").arg(base).arg(std::min(i, 60)).arg(suffix));
}

void DisplayVideo::saveVideo()
{
    close();
    if (!m_player)
        return;
    // The viewer may be gone once the dialog returns: what the save needs is taken first.
    const QString file = m_player->file();
    const QUrl source(file, QUrl::TolerantMode);
    const QUrl from = source.scheme().isEmpty() ? QUrl::fromLocalFile(file) : source;
    QString folder = Globals::instance().lastFolder().toLocalFile();
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString path = QFileDialog::getSaveFileName(
        nullptr, tr("Save Video"), folder + QLatin1Char('/') + safeFileName(m_fileName),
        tr("Video Files (*.mp4 *.avi);;All Files (*)"));
    if (path.isEmpty())
        return;
    (new VideoFileSaver(from, path))->start();
}

void DisplayVideo::saveTrimmedVideo()
{
    if (!m_player)
        return;
    const QString source = m_player->file();
    const QString proposed = proposedTrimPath(source);
    const qint64 start = m_player->startPosition();
    const qint64 stop = m_player->effectiveStopPosition();
    m_player->pause(true);
    m_player->setTimeRange(0, AVPlayer::kEndOfMedia);
    m_player->stop();
    const QPoint centre = actionCentre();

    // The dialog must be usable: the full-screen viewer (and its keyboard grab) goes first.
    hide();
    QString chosen = QFileDialog::getSaveFileName(nullptr, tr("Save trimmed video"), proposed,
                                                  tr("Videos (*.mp4)"));
    if (!chosen.isEmpty()) {
        if (QFileInfo(chosen).completeBaseName().isEmpty())
            chosen = proposed;
        QTimer::singleShot(1, [source, chosen, start, stop, centre] {
            if (start < stop)
                new Transcoder(source, chosen, start, stop, centre, nullptr);
        });
    }
    close();
}

void DisplayVideo::shareVideo()
{
    if (!m_player)
        return;
    auto* overlay = new WaitUpload(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QRect place = overlay->rect();
    place.moveCenter(actionCentre());
    overlay->move(place.topLeft());
    overlay->show();
    QPointer<WaitUpload> guard(overlay);

    auto* request = new ShareVideoAPI(nullptr);
    connect(request, &BaseAPI::finished, request, [request] {
        if (request->isShared()) {
            auto* popup = new LinkPreview(nullptr);
            popup->setAttribute(Qt::WA_DeleteOnClose);
            popup->hide();
            popup->setLink(request->link());
            popup->showWindow();
        }
        request->deleteLater();
    });
    connect(request, &BaseAPI::error, request, [request] {
        request->deleteLater();
        QObject* context = Globals::instance().mainWindow();
        QTimer::singleShot(100, context ? context : qApp, [] {
            QMessageBox::warning(nullptr, tr("Server error"), tr("Upload failed"), QMessageBox::Close);
        });
    });
    connect(request, &QObject::destroyed, [guard, request] {
        if (guard)
            guard->close();
        if (!QObject::disconnect(request, nullptr, nullptr, nullptr))
            qDebug() << "ShareVideoAPI obj isn't disconnected";
    });
    enqueueApiRequest(request, m_player->file(), true);
    close();
}

#include "moc_DisplayVideo.cpp"
