#include "gallery/AudioPlayerControlsAdv.h"

#include "gallery/AudioWaveLabel.h"
#include "gallery/WaveformBars.h"
#include "recording/TrimSlider.h"
#include "widgets/ClickableLabel.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QAction>
#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

AudioPlayerControlsAdv::AudioPlayerControlsAdv(const QColor& color, const QColor& backgroundColor,
                                               QWidget* parent)
    : PlayerControlsBase(parent)
    , m_rightWidget(new QWidget(this))
    , m_progressLabel(new QLabel(this))
    , m_durationLabel(new QLabel(this))
    , m_captionLabel(new QLabel(this))
    , m_color(color)
    , m_backgroundColor(backgroundColor)
    , m_waveLabel(new AudioWaveLabel(this))
{
    m_captionLabel->setText(QString());
    m_trimSlider->hide();
    init();
    m_downloadAction = new QAction(tr("Download"), this);
    addAction(m_downloadAction);
    connect(m_downloadAction, &QAction::triggered, this, &AudioPlayerControlsAdv::openFile);
}

void AudioPlayerControlsAdv::init()
{
    const int s3 = UiMetrics::size(3);
    const int s4 = UiMetrics::size(4);
    const int s10 = UiMetrics::size(10);

    m_playButton->setIconFont(UiMetrics::size(25));
    m_playButton->setTextColor(Qt::black);
    m_playButton->setBackgroundColor(Qt::transparent);
    m_playButton->setHoverBackgroundColor(QColor(0xec, 0xec, 0xec));
    m_playButton->setCornerRadius(ClickableLabel::TopLeft | ClickableLabel::BottomLeft, s3);
    m_playButton->setContentsMargins(s10, s10, s10, s10);

    m_rightWidget->setCursor(Qt::PointingHandCursor);
    m_rightWidget->setObjectName(QStringLiteral("audioRightWidget"));
    m_rightWidget->setStyleSheet(
        QStringLiteral(".QWidget#audioRightWidget {background-color:rgba(0,0,0,0); }"));

    m_progressLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = m_progressLabel->font();
    font.setPixelSize(qRound(0.8 * QFontInfo(font).pixelSize()));
    m_textPixelSize = font.pixelSize();
    for (QLabel* label : {m_progressLabel, m_durationLabel, m_captionLabel})
        label->setFont(font);
    m_durationLabel->setStyleSheet(textSheet(QStringLiteral("color: #999999;")));
    m_progressLabel->setStyleSheet(textSheet(QStringLiteral("color: #999999;")));
    m_captionLabel->setStyleSheet(textSheet(QStringLiteral("color: #999999;font-style: italic;font-weight: normal;")));
    const int textHeight = m_durationLabel->sizeHint().height();
    m_progressLabel->setMinimumHeight(textHeight);
    m_captionLabel->setMinimumHeight(textHeight);
    m_captionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The times keep their width; the caption (or a notice) takes the rest of the row.
    m_captionLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_durationLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* textRow = new QHBoxLayout;
    textRow->setContentsMargins(0, 0, 0, 0);
    textRow->setSpacing(s4);
    textRow->addWidget(m_durationLabel);
    textRow->addWidget(m_progressLabel);
    textRow->addWidget(m_captionLabel);

    m_waveLabel->setAlignment(Qt::AlignCenter);
    auto* right = new QVBoxLayout(m_rightWidget);
    right->setContentsMargins(s10, 0, s10, 0);
    right->setSpacing(0);
    right->addSpacing(s4);
    right->addWidget(m_waveLabel, 0, Qt::AlignLeft);
    right->addSpacing(0);
    right->addLayout(textRow);
    right->addSpacing(s4 / 2);
    m_waveLabel->setContentsMargins(0, s4, 0, s4);
    updateWaveform();

    auto* inner = new QHBoxLayout(m_innerWidget);
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(m_playButton);
    inner->addWidget(m_rightWidget);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_innerWidget);

    setIcon(m_playButton, kPlayGlyph);
    m_innerWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QTimer::singleShot(0, this, [this, s3] {
        m_innerWidget->setObjectName(QStringLiteral("playerControlsWidget"));
        m_innerWidget->setStyleSheet(
            QStringLiteral(".QWidget#playerControlsWidget { background-color: %1; border: 1px solid "
                           "%2; border-radius: %3px; } ")
                .arg(m_backgroundColor.name(QColor::HexArgb), QColor(0xde, 0xde, 0xde).name(QColor::HexArgb))
                .arg(s3));
        const int height = sizeHint().height();
        setFixedHeight(height);
        m_playButton->setFixedWidth(height);
    });

    connect(m_waveLabel, &AudioWaveLabel::audioFormClicked, this, &AudioPlayerControlsAdv::onWaveClicked,
            Qt::UniqueConnection);
    setMinimumWidth(UiMetrics::size(150));
    m_durationLabel->show();
    m_progressLabel->hide();
    PlayerControlsBase::init();
}

void AudioPlayerControlsAdv::setPlayer(QtAV::AVPlayer* player)
{
    PlayerControlsBase::setPlayer(player);
    connect(player, &QtAV::AVPlayer::started, this, [this] {
        m_durationLabel->hide();
        m_progressLabel->show();
    });
    connect(player, &QtAV::AVPlayer::stopped, this, [this] {
        m_durationLabel->show();
        m_progressLabel->hide();
    });
}

void AudioPlayerControlsAdv::setIcon(ClickableLabel* label, int glyph)
{
    if (!label)
        return;
    const int inset = glyph == kPlayGlyph ? UiMetrics::size(5) : 0;
    const QPixmap icon = PixmapUtils::awesomeIcon(glyph, UiMetrics::size(25), Qt::white,
                                                  QMargins(inset, 0, 0, 0), false,
                                                  1.0 / label->devicePixelRatioF());
    const int side = UiMetrics::size(45);
    label->setPixmap(PixmapUtils::circleIcon(icon, QSize(side, side), m_color));
}

void AudioPlayerControlsAdv::setAudio(const QString& file, int durationMs, const QVector<int>& levels)
{
    m_file = file;
    // Thinned once here: the picture is drawn again as playback moves on.
    m_levels = WaveformBars::fitted(levels, waveBars());
    m_drawnPlayed = -1;
    m_audioDuration = durationMs;
    m_durationLabel->setText(formatDuration(durationMs));
    setDuration(durationMs);
}

void AudioPlayerControlsAdv::setNotice(const QString& text, const QString& detail)
{
    m_captionLabel->setText(text);
    m_captionLabel->setToolTip(detail);
    // Read first, right after the length: beside the play button.
    m_captionLabel->setAlignment((text.isEmpty() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    m_captionLabel->setStyleSheet(
        textSheet(text.isEmpty() ? QStringLiteral("color: #999999;font-style: italic;font-weight: normal;")
                                 : QStringLiteral("color: #b03a2e;font-style: normal;font-weight: normal;")));
}

QString AudioPlayerControlsAdv::textSheet(const QString& look) const
{
    // The size is said in the label's own sheet too: a sheet of a widget around the strip that
    // sets a font size (the discussion list's does) reaches every label in it and would make the
    // strip's small text as large as the list's, too wide for the strip.
    return look + QStringLiteral(" font-size: %1px;").arg(m_textPixelSize);
}

QString AudioPlayerControlsAdv::notice() const
{
    return m_captionLabel->text();
}

QString AudioPlayerControlsAdv::formatDuration(int ms)
{
    return QStringLiteral("%1:%2")
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg((ms % 60000) / 1000, 2, 10, QLatin1Char('0'));
}

void AudioPlayerControlsAdv::updatePositionText()
{
    updateTimeText();
    updateWaveform();
}

void AudioPlayerControlsAdv::updateDurationText()
{
    updateTimeText();
    updateWaveform();
}

void AudioPlayerControlsAdv::updateTimeText()
{
    m_progressLabel->setText(QStringLiteral("%1/%2").arg(formatTime(m_position), formatTime(m_duration)));
}

int AudioPlayerControlsAdv::playedCount() const
{
    if (m_position <= 0)
        return 0;
    const float ratio = std::max(1.0f, float(m_audioDuration) / float(m_position));
    return int(float(m_levels.size()) / ratio);
}

QSize AudioPlayerControlsAdv::waveSize()
{
    return QSize(UiMetrics::size(180), UiMetrics::size(28));
}

int AudioPlayerControlsAdv::waveBars()
{
    // A bar a step of PixmapUtils::audioLevelsPixmap.
    return waveSize().width() / UiMetrics::size(3);
}

void AudioPlayerControlsAdv::updateWaveform()
{
    if (m_levels.isEmpty())
        return;
    // Drawn again only when another bar turns opaque, not at every position playback reports.
    const int played = playedCount();
    if (played == m_drawnPlayed)
        return;
    m_drawnPlayed = played;
    m_waveLabel->setPixmap(PixmapUtils::audioLevelsPixmap(m_levels, waveSize(), m_color, played));
}

void AudioPlayerControlsAdv::onWaveClicked(int x)
{
    const QPixmap picture = m_waveLabel->pixmap(Qt::ReturnByValue);
    if (picture.isNull())
        return;
    const double width = picture.width() / picture.devicePixelRatioF();
    const qint64 target = qint64(double(m_audioDuration) * (x / width));
    setPosition(std::min(target, m_audioDuration));
    emit currentPositionChanged(m_position);
}

void AudioPlayerControlsAdv::openFile()
{
    const QUrl url(m_file, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        QDesktopServices::openUrl(url);
        return;
    }
    // Anything else opens only as a file that exists: a message's link must not start programs.
    const QString path = url.isLocalFile() ? url.toLocalFile() : (scheme.isEmpty() ? m_file : QString());
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return;
    }
    qInfo() << "AudioPlayerControlsAdv::openFile refused:" << url.scheme();
}

#include "moc_AudioPlayerControlsAdv.cpp"
