#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class ActionQueue;
class InfoDialog;
class QDateTime;
class TimeManager;

// A quit the user asked for: the tray's Quit, the window's close button when it does not hide to
// the tray, a later launch's "quit". The windows and the tray icon go at once and the running
// interval is stopped; then the action queue has a moment, `kDeliveryMs` at most, to deliver
// what it holds (that STOP among it), so that the service and the colleagues do not see the user
// at work until the next launch. What it cannot deliver in that time stays queued for the next
// run. When a STOP is among it, the user is told in a message of its own (the windows are gone)
// when the timer stopped and that the service will hear of it later; the program ends when the
// message is closed, or at once should the STOP get through meanwhile. A later launch or the
// show-window hotkey meanwhile calls the quit off: the program stays, its timer stopped. The
// session's end (signals, a lost display) keeps its own fast way out (SessionEnd). GUI thread
// only.
class UserQuit : public QObject
{
    Q_OBJECT
public:
    // A STOP is one request, well under a second on a working connection; this also covers a
    // connection still being made (TLS) and a row that waited for its retry. The windows are gone
    // meanwhile, so the user does not wait on it.
    static constexpr int kDeliveryMs = 3000;

    // Starts the quit; nothing when one is under way.
    static void request();
    // Calls off a quit under way: true when there was one.
    static bool cancel();

    // The message of a quit whose STOP did not get through; null when none is shown.
    static InfoDialog* notice();

private:
    UserQuit(TimeManager* timer, bool trayShown);
    void finish(const char* why);
    void showNotice(const QDateTime& stoppedAt);

    QPointer<TimeManager> m_timer;
    QPointer<ActionQueue> m_queue;
    QPointer<InfoDialog> m_notice;
    QTimer m_bound;
    bool m_trayShown = false;
    bool m_finished = false;
};
