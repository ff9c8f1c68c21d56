#include "gallery/VideoPlayerControls.h"

#include "core/Globals.h"
#include "kits/QtAwesome.h"
#include "recording/TrimSlider.h"
#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

#include <QCursor>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kFullScreenGlyph = 0xF065;
const QChar kShareGlyph(0xE84F);
const QColor kButtonHover(160, 160, 160, 160);

} // namespace

QString VideoPlayerControls::shareText() { return QString(kShareGlyph) + QStringLiteral(" Share"); }

VideoPlayerControls::VideoPlayerControls(QWidget* parent, bool trimAndShare)
    : PlayerControlsBase(parent)
    , m_fullScreenButton(trimAndShare ? nullptr : new ClickableLabel)
    , m_positionLabel(new QLabel(this))
    , m_durationLabel(new QLabel(this))
    , m_shareButton(trimAndShare ? new ClickableLabel(this) : nullptr)
    , m_trimAndShare(trimAndShare)
{
    init();
}

VideoPlayerControls::~VideoPlayerControls() { delete m_fullScreenButton; }

void VideoPlayerControls::setPlayer(QtAV::AVPlayer* player)
{
    connect(this, &PlayerControlsBase::playStopRequested, player, &QtAV::AVPlayer::togglePause);
    PlayerControlsBase::setPlayer(player);
}

void VideoPlayerControls::init()
{
    if (m_trimAndShare)
        initTrimAndShare();
    else
        initCompact();
    PlayerControlsBase::init();
}

void VideoPlayerControls::scaleTimeFonts()
{
    QFont font = m_durationLabel->font();
    font.setPixelSize(qRound(0.75 * QFontInfo(font).pixelSize()));
    m_positionLabel->setFont(font);
    m_durationLabel->setFont(font);
}

void VideoPlayerControls::initTrimAndShare()
{
    const int s7 = UiMetrics::size(7);
    auto* layout = new QHBoxLayout(m_innerWidget);
    layout->setSpacing(s7);
    layout->setContentsMargins(UiMetrics::size(15), s7, UiMetrics::size(15), s7);

    auto* playRow = new QHBoxLayout;
    playRow->addWidget(m_playButton);
    layout->addLayout(playRow);

    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(0);
    timeRow->setContentsMargins(0, 0, 0, 0);
    timeRow->addWidget(m_trimSlider, 1, Qt::AlignVCenter);
    timeRow->addSpacing(UiMetrics::size(10));
    timeRow->addWidget(m_positionLabel);
    timeRow->addSpacing(UiMetrics::size(5));
    timeRow->addWidget(new QLabel(QStringLiteral("/"), m_innerWidget));
    timeRow->addSpacing(UiMetrics::size(5));
    timeRow->addWidget(m_durationLabel);
    timeRow->addSpacing(UiMetrics::size(5));
    layout->addLayout(timeRow);

    auto* shareRow = new QHBoxLayout;
    shareRow->setContentsMargins(0, 0, 0, 0);
    shareRow->addWidget(m_shareButton);
    layout->addLayout(shareRow);
    m_shareButton->setEnabled(false);
    m_shareButton->hide();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_innerWidget);
    m_innerWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QTimer::singleShot(0, this, [this] {
        m_innerWidget->setObjectName(QStringLiteral("playerControlsWidget"));
        m_innerWidget->setStyleSheet(
            QStringLiteral(".QWidget#playerControlsWidget { background-color: #a0202020; border: 0px "
                           "solid transparent; border-radius: %1px; } QWidget { color: #f0f0f0; }")
                .arg(UiMetrics::size(10)));
        setFixedHeight(sizeHint().height());
    });

    setMinimumWidth(UiMetrics::size(150));
    m_playButton->setBackgroundColor(Qt::transparent);
    m_playButton->setHoverBackgroundColor(kButtonHover);
    setIcon(m_playButton, kPlayGlyph);
    scaleTimeFonts();
}

void VideoPlayerControls::initCompact()
{
    const int s7 = UiMetrics::size(7);
    auto* layout = new QHBoxLayout(m_innerWidget);
    layout->setSpacing(s7);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* playColumn = new QVBoxLayout;
    playColumn->addStretch();
    playColumn->addWidget(m_playButton);
    playColumn->addStretch();
    layout->addLayout(playColumn);

    auto* timesRow = new QHBoxLayout;
    timesRow->setContentsMargins(0, 0, 0, 0);
    timesRow->addWidget(m_positionLabel);
    timesRow->addStretch();
    timesRow->addWidget(m_durationLabel);

    auto* middle = new QVBoxLayout;
    middle->addSpacing(s7);
    middle->addLayout(timesRow);
    middle->addSpacing(s7);
    middle->addWidget(m_trimSlider);
    middle->addSpacing(s7 + UiMetrics::size(2));
    layout->addLayout(middle);

    auto* fullScreenColumn = new QVBoxLayout;
    fullScreenColumn->addStretch();
    fullScreenColumn->addWidget(m_fullScreenButton);
    fullScreenColumn->addStretch();
    layout->addLayout(fullScreenColumn);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_innerWidget);
    m_innerWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QTimer::singleShot(0, this, [this, layout] {
        const int h = m_innerWidget->sizeHint().height();
        m_innerWidget->setObjectName(QStringLiteral("playerControlsWidget"));
        m_innerWidget->setStyleSheet(
            QStringLiteral(".QWidget#playerControlsWidget { background-color: #a0202020; border: 1px "
                           "solid grey; border-radius: %1px; } QWidget { color: #f0f0f0; }")
                .arg(UiMetrics::size(3)));
        const int side = h / 2 - UiMetrics::size(7);
        layout->setContentsMargins(side, 0, side, 0);
        setFixedHeight(sizeHint().height());
    });

    setMinimumWidth(UiMetrics::size(150));
    connect(m_fullScreenButton, &ClickableLabel::clicked, this, &VideoPlayerControls::fullScreenRequested);
    for (ClickableLabel* button : {m_playButton, m_fullScreenButton}) {
        button->setBackgroundColor(Qt::transparent);
        button->setHoverBackgroundColor(kButtonHover);
    }
    setIcon(m_playButton, kPlayGlyph);
    setIcon(m_fullScreenButton, kFullScreenGlyph);
    scaleTimeFonts();
}

void VideoPlayerControls::setIcon(ClickableLabel* label, int glyph)
{
    if (!label)
        return;
    const int side = UiMetrics::size(30);
    const QPixmap picture = Globals::instance()
                                .awesome()
                                ->icon(glyph, {{QStringLiteral("color"), QColor(Qt::white)}})
                                .pixmap(side, side);
    const int square = qRound(1.5 * side);
    label->setIcon(picture, QSize(square, square));
}

void VideoPlayerControls::updatePositionText() { m_positionLabel->setText(formatTime(m_position)); }

void VideoPlayerControls::updateDurationText()
{
    if (m_duration == 0) {
        m_durationLabel->setText(QStringLiteral("--:--"));
        return;
    }
    const QString text = formatTime(m_duration);
    m_durationLabel->setText(text);
    if (m_trimAndShare)
        m_positionLabel->setMinimumWidth(QFontMetrics(m_durationLabel->font()).horizontalAdvance(text) + 2);
}

bool VideoPlayerControls::isMouseOutside() const
{
    return !m_innerWidget->rect().contains(m_innerWidget->mapFromGlobal(QCursor::pos()));
}

void VideoPlayerControls::enableShareButton()
{
    if (!m_trimAndShare || !m_shareButton || m_shareButton->isEnabled() || !m_shareButton->isHidden())
        return;
    QFont font = m_shareButton->font();
    font.setFamily(QStringLiteral("Fontello"));
    m_shareButton->setText(shareText());

    m_shareButton->setHoverTextColor(Qt::white);
    m_shareButton->setBackgroundColor(Qt::transparent);
    m_shareButton->setHoverBackgroundColor(Qt::darkGray);
    m_shareButton->setTextColor(Qt::gray);
    m_shareButton->setCornerRadius(ClickableLabel::AllCorners, UiMetrics::size(3));

    setFixedWidth(width() + UiMetrics::size(100));
    m_shareButton->setEnabled(true);

    const int h = sizeHint().height();
    const int w = int(h / 2.5);
    const int a = w / 3;
    font.setPixelSize(std::max(1, w - a));
    m_shareButton->setFont(font);
    m_shareButton->setContentsMargins(a / 2, a / 2, a / 2, a / 2);
    m_shareButton->setFixedSize(m_shareButton->sizeHint().width() + UiMetrics::size(10), w + 2 * (a / 2));
    m_shareButton->show();

    connect(m_shareButton, &ClickableLabel::clicked, this, [this] {
        if (m_trimmed) {
            m_trimSlider->updateTrimmedRange();
            emit trimVideo();
        } else {
            emit shareVideo();
        }
    });
    connect(this, &PlayerControlsBase::trimmed, this, [this](bool t) {
        m_shareButton->setText(t ? tr("Trim") : shareText());
        m_trimmed = t;
    });
}

#include "moc_VideoPlayerControls.cpp"
