#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QLabel;
class QWidget;
class SocketIO;

// The strip above the pages that says, while a user is signed in, that the live channel is
// down: live updates are paused. Everything else goes on over the requests (tickets open,
// comments and tickets go out); what the channel would have told comes when it is back. The
// strip says whether the service refused the session's channel, was too busy to take it (a 5xx
// answer), or could not be reached, and when the next try is; it goes when the channel connects.
// A channel that was up and is lost shows nothing for a moment, so a short break of the network
// that the first quick retry mends does not shake the window; a longer pause before the next
// try, or an attempt that takes longer, is said.
//
// The window grows by the strip rather than cutting its pages. GUI thread only.
class LiveChannelNotice : public QObject
{
    Q_OBJECT
public:
    LiveChannelNotice(QWidget* window, QLabel* label, SocketIO* socket);

    // While signed in the channel's state is said; otherwise the strip stays away.
    void setActive(bool active);
    bool isShown() const;
    bool isRefusal() const { return m_reason == Reason::Refused; }

private:
    enum class Reason { None, Unreachable, Refused, Busy };

    void say(Reason reason);
    void clear();
    void updateText();
    // What the strip adds to the window's minimum height follows its text's height.
    void fitWindow();

    QPointer<QWidget> m_window;
    QLabel* m_label;
    SocketIO* m_socket;
    // Counts down to the next try while the strip shows.
    QTimer m_tick;
    // A channel that was up is lost: still down when this ends, it is said.
    QTimer m_moment;
    Reason m_reason = Reason::None;
    bool m_active = false;
    // What the strip added to the window's minimum height.
    int m_addedHeight = 0;
};
