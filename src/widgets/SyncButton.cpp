#include "widgets/SyncButton.h"

#include "api/BaseAPI.h"
#include "core/Globals.h"
#include "kits/QtAwesome.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QEvent>
#include <QIcon>

#include <cmath>

namespace {

// A full turn is 20 steps of 18 degrees at 50 ms: one second.
constexpr int kStepMs = 50;
constexpr int kStepDegrees = 18;
// Work that starts again within this time keeps the spinner going.
constexpr int kStopDelayMs = 100;
// Font Awesome "refresh".
constexpr int kRefreshGlyph = 0xF021;

} // namespace

SyncButton::SyncButton(QWidget* parent)
    : ClickableLabel(parent, Qt::WindowFlags())
{
    setBackgroundColor(Qt::transparent);
    setMinimumSize(halfSize(buttonSize()));
    m_animationTimer.setInterval(kStepMs);
    connect(&m_animationTimer, &QTimer::timeout, this, &SyncButton::animationStep);

    ImageDownloader* downloader = Globals::instance().imageDownloader();
    connect(downloader, &ImageDownloader::downloadingStarted, this, &SyncButton::enterAnimation);
    connect(downloader, &ImageDownloader::downloadingFinished, this, &SyncButton::exitAnimation);

    drawIdleIcon();
}

QSize SyncButton::halfSize(const QSize& size)
{
    return QSize(int(std::floor(size.width() * 0.5 + 0.5)),
                 int(std::floor(size.height() * 0.5 + 0.5)));
}

QSize SyncButton::buttonSize()
{
    const int s33 = UiMetrics::size(33);
    int side = int(std::floor(1.5 * s33 + 0.5));
    if ((side - s33) % 2 != 0)
        ++side;
    return QSize(side, side);
}

void SyncButton::trackRequest(BaseAPI* request)
{
    connect(request, &BaseAPI::started, this, &SyncButton::enterAnimation);
    connect(request, &BaseAPI::finished, this, &SyncButton::exitAnimation);
    connect(request, &BaseAPI::error, this, &SyncButton::exitAnimation);
}

void SyncButton::setButtonEnabled(bool enabled)
{
    m_enabledState = enabled;
    if (!isAnimating())
        setEnabled(enabled);
}

void SyncButton::enterAnimation()
{
    if (m_senders.isEmpty()) {
        // Running first: the idle glyph stays as it is until the first frame replaces it.
        m_animationTimer.start();
        setEnabled(false);
        emit started();
    }
    m_senders.insert(sender());
}

void SyncButton::exitAnimation()
{
    m_senders.remove(sender());
    if (m_senders.isEmpty()) {
        QTimer::singleShot(kStopDelayMs, this, [this] {
            if (m_senders.isEmpty())
                stopAnimation();
        });
    }
}

void SyncButton::stopAnimation()
{
    m_senders.clear();
    m_animationTimer.stop();
    drawIdleIcon();
    setEnabled(m_enabledState);
    emit finished();
}

void SyncButton::animationStep()
{
    m_angle = m_angle <= 341 ? m_angle + kStepDegrees : 0;
    const int side = int(std::lround(UiMetrics::size(33) / 2.5));
    const QPixmap frame =
        PixmapUtils::spinnerFrame(QSize(side, side), m_angle, false, devicePixelRatioF());
    setIcon(frame, halfSize(buttonSize()));
}

void SyncButton::drawIdleIcon()
{
    const int s33 = UiMetrics::size(33);
    const QIcon glyph = Globals::instance().awesome()->icon(kRefreshGlyph);
    m_idlePixmap = glyph.pixmap(halfSize(QSize(s33, s33)), QIcon::Normal, QIcon::Off);
    // A disabled button shows a faded glyph: the style's own disabled picture is made against
    // the window colour, which the application style sheet makes transparent, and comes out as
    // dark as the enabled one.
    setIcon(isEnabled() ? m_idlePixmap : glyph.pixmap(halfSize(QSize(s33, s33)), QIcon::Disabled, QIcon::Off),
            halfSize(buttonSize()));
}

void SyncButton::changeEvent(QEvent* event)
{
    ClickableLabel::changeEvent(event);
    // While it spins the spinner shows; the idle glyph follows the enabled state.
    if (event->type() == QEvent::EnabledChange && !isAnimating())
        drawIdleIcon();
}

#include "moc_SyncButton.cpp"
