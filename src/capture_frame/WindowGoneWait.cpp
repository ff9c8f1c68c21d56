#include "capture_frame/WindowGoneWait.h"

#include "core/ScreenUtils.h"
#include "platform/WindowActivation.h"
#include "platform/WindowCover.h"

#include <QDebug>
#include <QWidget>

#include <cstring>
#include <utility>

WindowGoneWait::WindowGoneWait(QWidget* window, const QPoint& origin, Grab grab, QObject* parent)
    : QObject(parent)
    , m_window(window->window()->winId())
    , m_grab(std::move(grab))
{
    m_clock.start();
    if (!hasEwmhWindowManager())
        m_goneBoundMs = kNoManagerBoundMs;
    m_region = WindowCover::uncovered(m_window).translated(-origin);
    if (!m_region.isEmpty())
        m_region &= QRect(QPoint(0, 0), ScreenUtils::nativeDesktopRect().size());
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &WindowGoneWait::poll);
}

void WindowGoneWait::whenGone(std::function<void()> done)
{
    m_done = std::move(done);
    m_timer.start();
}

void WindowGoneWait::cancel()
{
    m_timer.stop();
    m_done = nullptr;
    deleteLater();
}

QImage WindowGoneWait::shownPart()
{
    return m_grab().toImage().copy(m_region.boundingRect()).convertToFormat(QImage::Format_RGB32);
}

bool WindowGoneWait::differs(const QImage& a, const QImage& b) const
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return a.isNull() != b.isNull() || a.size() != b.size();
    const QPoint corner = m_region.boundingRect().topLeft();
    for (const QRect& rect : m_region) {
        const QRect part = rect.translated(-corner);
        const size_t bytes = size_t(part.width()) * 4;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            if (std::memcmp(a.constScanLine(y) + part.left() * 4, b.constScanLine(y) + part.left() * 4, bytes) != 0)
                return true;
        }
    }
    return false;
}

void WindowGoneWait::poll()
{
    if (!m_goneClock.isValid()) {
        if (WindowCover::onScreen(m_window)) {
            if (m_clock.elapsed() >= m_goneBoundMs)
                finish("is still on the screens");
            return;
        }
        m_goneClock.start();
        if (m_region.isEmpty()) {
            finish("is gone, nothing of it showed");
            return;
        }
        m_last = shownPart();
        m_stillClock.start();
        return;
    }
    const QImage now = shownPart();
    if (differs(now, m_last)) {
        m_last = now;
        m_stillClock.start();
    }
    if (m_stillClock.elapsed() >= kSettleMs)
        finish("is gone and its place painted again");
    else if (m_goneClock.elapsed() >= kPaintBoundMs)
        finish("is gone, but its place does not hold still");
}

void WindowGoneWait::finish(const char* how)
{
    m_timer.stop();
    qInfo().noquote() << QStringLiteral("WindowGoneWait: after %1 ms the minimised window %2")
                             .arg(m_clock.elapsed())
                             .arg(QLatin1String(how));
    m_last = QImage();
    if (auto done = std::exchange(m_done, nullptr))
        done();
}
