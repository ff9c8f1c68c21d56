#include "gallery/PlayerControlsBase.h"

#include "recording/TrimSlider.h"
#include "widgets/ClickableLabel.h"

#include <algorithm>
#include <limits>

PlayerControlsBase::PlayerControlsBase(QWidget* parent)
    : QWidget(parent)
    , m_innerWidget(new QWidget(this))
    , m_playButton(new ClickableLabel)
    , m_trimSlider(new TrimSlider(Qt::Horizontal))
{
    connect(m_trimSlider, &TrimSlider::trimmed, this, &PlayerControlsBase::trimmed);
}

PlayerControlsBase::~PlayerControlsBase()
{
    delete m_playButton;
    delete m_trimSlider;
}

void PlayerControlsBase::init()
{
    resetTimes();
    connect(m_playButton, &ClickableLabel::clicked, this, &PlayerControlsBase::playStopRequested,
            Qt::UniqueConnection);
    connect(m_trimSlider, &QSlider::sliderMoved, this, &PlayerControlsBase::sliderMoved,
            Qt::UniqueConnection);
}

void PlayerControlsBase::resetTimes()
{
    m_duration = 0;
    m_position = 0;
    updatePositionText();
    updateDurationText();
    m_trimSlider->setMinimum(0);
    m_trimSlider->setMaximum(0);
}

void PlayerControlsBase::setPlayer(QtAV::AVPlayer* player)
{
    using QtAV::AVPlayer;
    connect(player, &AVPlayer::positionChanged, this, &PlayerControlsBase::setPosition);
    connect(player, &AVPlayer::started, this, &PlayerControlsBase::onStarted);
    connect(player, &AVPlayer::paused, this, &PlayerControlsBase::setPaused);
    connect(player, &AVPlayer::stoppedAt, this, &PlayerControlsBase::onStoppedAt);
    connect(player, &AVPlayer::durationChanged, this, &PlayerControlsBase::setDuration);
    connect(this, &PlayerControlsBase::currentPositionChanged, player, &AVPlayer::setPosition);
    connect(m_trimSlider, &TrimSlider::pause, player, &AVPlayer::pause, Qt::DirectConnection);
    connect(m_trimSlider, &TrimSlider::trimmedRange, player,
            [player](qint64 left, qint64 right) { player->setTimeRange(left, right); },
            Qt::DirectConnection);
    player->setSeekType(AVPlayer::AnyFrameSeek);
    TrimSlider* slider = m_trimSlider;
    connect(player, &AVPlayer::stateChanged, slider,
            [slider](AVPlayer::State state) { slider->updateTrimPos(int(state)); },
            Qt::DirectConnection);
    connect(m_trimSlider, &TrimSlider::play, player, QOverload<>::of(&AVPlayer::play),
            Qt::DirectConnection);
}

QString PlayerControlsBase::formatTime(qint64 ms) const
{
    const qint64 s = std::min(ms, m_duration) / 1000;
    QString text;
    if (s >= 3600 || m_timeFormat == 2)
        text = QStringLiteral("%1:").arg(s / 3600);
    if ((s % 3600) >= 60 || !text.isEmpty() || m_timeFormat == 1)
        text += QStringLiteral("%1:").arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
    text += QStringLiteral("%1").arg(s % 60, text.isEmpty() ? 1 : 2, 10, QLatin1Char('0'));
    return text;
}

void PlayerControlsBase::applyDuration(qint64 duration)
{
    m_duration = duration;
    m_trimSlider->setMaximum(int(std::min<qint64>(duration, std::numeric_limits<int>::max())));
    m_timeFormat = duration / 1000 > 3599 ? 2 : 1;
    updateDurationText();
}

void PlayerControlsBase::setDuration(qint64 duration)
{
    if (duration == 0)
        return;
    applyDuration(duration);
}

void PlayerControlsBase::setPosition(qint64 pos)
{
    if (pos == m_position)
        return;
    m_position = pos;
    if (pos != 0 && pos > m_duration)
        applyDuration(pos);
    m_trimSlider->setValueTrim(int(std::min<qint64>(pos, std::numeric_limits<int>::max())));
    updatePositionText();
}

void PlayerControlsBase::onStarted() { setIcon(m_playButton, kPauseGlyph); }

void PlayerControlsBase::setPaused(bool on) { setIcon(m_playButton, kPauseGlyph - (on ? 1 : 0)); }

void PlayerControlsBase::onStoppedAt(qint64) { setIcon(m_playButton, kPlayGlyph); }

void PlayerControlsBase::enableTrimmed() { m_trimSlider->initTrimSlider(); }

void PlayerControlsBase::resetTrim() { m_trimSlider->resetTrim(); }

void PlayerControlsBase::sliderMoved(int pos)
{
    m_position = pos;
    emit currentPositionChanged(pos);
}

#include "moc_PlayerControlsBase.cpp"
