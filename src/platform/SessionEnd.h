#pragma once

#include <QObject>

class QSocketNotifier;
struct xcb_connection_t;

// The desktop session is ending for this process: SIGTERM, SIGHUP or SIGINT arrived, the
// application quits (the session manager's "die" goes through that too), the X display the
// session runs on went away, or the process is exiting without unwinding (a toolkit that gives
// up on a broken display calls exit()). Work that must be finished first, such as the work
// timer's running interval, listens to `ending` and finishes it there, in the GUI thread,
// before the process ends. `ending` comes once. An exit() in the GUI thread while the program
// runs ends the process right after `ending`, without static destructors or library clean-ups.
//
// After a signal or a lost display the notifier ends the application's event loops (unless told
// not to), so the program goes down its normal way out. Signals sent together end it as one: a
// process group's, the launcher's passing it on and a run command's clean-up, or a session
// manager's and then the system's, come within moments of each other, and each further one only
// joins the way out the first began. A signal of a kind that came before ends the process at
// once (its default action) only once `kTogetherMs` have passed since the first: the way out has
// had its moment, and whoever signals again wants it gone. The handler decides that itself, so a
// way out that hangs the GUI thread still ends. SIGPIPE is ignored from the first use on: a
// launcher that went away must not end this process in the middle of a write.
//
// A lost display leaves no event loop to wait in: Qt's X11 plugin calls exit() at the next turn
// of a loop that finds its connection broken, and its Xlib connection's break (met by any call
// on it, a window title's say) would exit() too. Work that must still finish once the display
// went (`displayLost`) runs without the event loop. An exit() of the toolkit, or that break,
// ends the process the way an exit() in the GUI thread does (finishNow); should it come while
// the way out is under way (waiting for a STOP after a signal, or stopping the interval), that
// work goes on in the listeners of `exiting`, without the event loop, and the process ends once
// they return. One that finds the display gone before the watcher did ends the session as a
// lost display.
//
// GUI thread only; the signal handlers only write to a pipe, pass the signal on or end the
// process.
class SessionEnd : public QObject
{
    Q_OBJECT
public:
    enum Reason {
        Terminated,   // SIGTERM
        HungUp,       // SIGHUP
        Interrupted,  // SIGINT
        Quit,         // the application quits
        DisplayLost,  // the X display went away
        ProcessExit,  // exit() without the application quitting
    };
    Q_ENUM(Reason)

    // Made and set up on first use, which needs the application object; lives as long as the
    // process.
    static SessionEnd* instance();

    // The way out waits up to 3 s for the last STOP to reach the service (DeliveryWait), a
    // request already on its way somewhat longer; signals sent together come milliseconds apart,
    // a second or so on a machine too busy to run the senders at once.
    static constexpr qint64 kTogetherMs = 5000;

    // From now on SIGTERM, SIGHUP and SIGINT go on to the process `pid`, each of its own kind as
    // it comes, and leave this one be (0: no longer). A launcher lives as long as its child, which
    // ends the way the signals ask; it takes the child's place for whoever signals it alone.
    // Thread-safe.
    static void relaySignalsTo(qint64 pid);

    bool hasEnded() const { return m_ended; }
    Reason reason() const { return m_reason; }
    // The X display went away: nothing may turn the event loop any more.
    bool displayLost() const { return m_displayLost; }

    // The GUI thread with the application object alive: where finishNow may run.
    static bool inGuiThread();
    // Ends the process with `status` the way an exit() from the toolkit does, without unwinding
    // (see above): the session ends, or `exiting` comes should it have ended, and then the
    // process goes, without static destructors or library clean-ups. GUI thread only.
    [[noreturn]] void finishNow(int status);
    // Whether a signal or a lost display ends the event loops after `ending` (on by default).
    void setQuitsApplication(bool quits) { m_quitsApplication = quits; }
    // exit() runs its handlers and the static destructors newest first: the work `ending` does
    // from inside exit() finds alive only the statics made before the handler was registered (at
    // the first instance()). A listener whose work relies on statics made later, on their first
    // use, calls this once they exist, so the handler runs again before their destructors.
    void renewExitHandler();

signals:
    void ending(SessionEnd::Reason reason);
    // The process ends (finishNow) after `ending`, with the objects alive, maybe in the middle
    // of the way out: what it still has to do finishes in the listener, without the event loop;
    // the process ends after.
    void exiting();

private:
    SessionEnd();
    void watchSignals();
    void watchDisplay();
    void onSignalPipe();
    void onDisplayActivity();
    // Whether the display watched is gone: reads what the server sent, its end included; with
    // `askMs`, asks the server and waits that long at most for its answer or its end.
    bool displayGone(int askMs = 0);
    void end(Reason reason, bool quit);
    static void onProcessExit(int status, void*);

    QSocketNotifier* m_signalNotifier = nullptr;
    QSocketNotifier* m_displayNotifier = nullptr;
    xcb_connection_t* m_display = nullptr;
    bool m_ended = false;
    bool m_displayLost = false;
    bool m_signalled = false;
    bool m_quitsApplication = true;
    Reason m_reason = Quit;
};
