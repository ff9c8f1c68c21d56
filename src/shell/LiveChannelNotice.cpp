#include "shell/LiveChannelNotice.h"

#include "api/SocketIO.h"

#include <QDebug>
#include <QLabel>
#include <QWidget>

namespace {

// A break that the first retry after a loss mends (a pause of a second, then a connection that
// takes a busy machine a second or two) passes unseen; a channel down longer than this is said.
constexpr int kMomentMs = 5000;

} // namespace

LiveChannelNotice::LiveChannelNotice(QWidget* window, QLabel* label, SocketIO* socket)
    : QObject(window)
    , m_window(window)
    , m_label(label)
    , m_socket(socket)
{
    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, &LiveChannelNotice::updateText);
    m_moment.setSingleShot(true);
    m_moment.setInterval(kMomentMs);
    connect(&m_moment, &QTimer::timeout, this, [this] {
        if (!m_socket->isConnected() && !isShown())
            say(Reason::Unreachable);
    });
    connect(socket, &SocketIO::socketConnected, this, &LiveChannelNotice::clear);
    connect(socket, &SocketIO::refused, this, [this] {
        // A busy service turned the channel away for now; only a refused session calls for a
        // new sign-in.
        const int status = m_socket->refusalStatus();
        say(status >= 500 || status == 429 || status == 408 ? Reason::Busy : Reason::Refused);
    });
    connect(socket, &SocketIO::reconnectScheduled, this, [this](int delayMs, bool wasUp) {
        // A refusal says what it is right after: not "not connected" first.
        if (m_socket->refusalStatus() < 0 && (!wasUp || delayMs > kMomentMs))
            say(Reason::Unreachable);
        else if (isShown())
            updateText();
        else if (m_socket->refusalStatus() < 0 && !m_moment.isActive())
            m_moment.start();
    });
}

void LiveChannelNotice::setActive(bool active)
{
    m_active = active;
    clear();
}

bool LiveChannelNotice::isShown() const
{
    return !m_label->isHidden();
}

void LiveChannelNotice::say(Reason reason)
{
    if (!m_active)
        return;
    if (m_reason != reason) {
        qInfo().noquote() << "MainWindow: live updates are paused,"
                          << (reason == Reason::Refused ? "the service refused the live channel"
                              : reason == Reason::Busy  ? "the service is busy"
                                                        : "the live channel cannot connect");
    }
    m_reason = reason;
    m_label->show();
    updateText();
}

void LiveChannelNotice::clear()
{
    m_reason = Reason::None;
    m_tick.stop();
    m_moment.stop();
    m_label->hide();
    fitWindow();
}

void LiveChannelNotice::updateText()
{
    if (m_reason == Reason::None)
        return;
    QString next;
    // A coarse timer may say a little more than its whole pause just after it started.
    const int remainingMs = m_socket->isReconnectPending()
                                ? qMin(m_socket->reconnectRemainingMs(), m_socket->reconnectDelayMs())
                                : -1;
    if (remainingMs >= 0) {
        next = tr("Next try in %1 s.").arg((remainingMs + 999) / 1000);
        // Just after the shown number of seconds has passed.
        m_tick.start(remainingMs % 1000 + 1);
    } else {
        next = tr("Trying again now.");
        m_tick.stop();
    }
    const QString meanwhile = tr("Tickets, comments and refreshes work as usual; what changed meanwhile comes when "
                                 "it is back.");
    if (m_reason == Reason::Refused) {
        m_label->setText(tr("Live updates are paused: the service refused this session's live channel. %1 %2 "
                            "Signing in again may help.")
                             .arg(meanwhile, next));
    } else if (m_reason == Reason::Busy) {
        m_label->setText(tr("Live updates are paused: the service is busy and did not take the live channel. %1 %2")
                             .arg(meanwhile, next));
    } else {
        m_label->setText(tr("Live updates are paused: the live channel is not connected. %1 %2").arg(meanwhile, next));
    }
    fitWindow();
}

void LiveChannelNotice::fitWindow()
{
    if (!m_window)
        return;
    // The pages keep their room: the window grows by the strip rather than cutting them.
    const int height = isShown() ? m_label->heightForWidth(m_window->width()) : 0;
    const int change = height - m_addedHeight;
    if (change == 0)
        return;
    m_addedHeight = height;
    m_window->setMinimumHeight(m_window->minimumHeight() + change);
    if (change > 0 && !m_window->isMaximized() && !m_window->isFullScreen()
        && m_window->height() < m_window->minimumHeight())
        m_window->resize(m_window->width(), m_window->minimumHeight());
}
