#pragma once

#include "platform/SessionEnd.h"

#include <QObject>
#include <QPointer>
#include <QString>

class DeliveryWait;
class MainForm;
class MainWindow;
class TimeManager;

// How a signed-in session ends while time may be tracked: the user's sign-out, the service's
// refusal of the session (a 401 to any request), and the end of the desktop session (SIGTERM,
// SIGHUP, SIGINT, or the application quitting while the timer runs). The running interval stops
// the way the user stops it; then, as at a quit, its STOP has the queue's last moment to reach
// the service (DeliveryWait):
// - a sign-out sends it with the session's token before the token is dropped. The sign-in page
//   shows at once, its sign-in held back until then, and the session's form stays out of sight
//   (with its queue and database) until the wait ended; a refused session can send nothing and
//   goes at once;
// - the desktop session's end waits for it before the program goes on out.
// A STOP that does not get through stays queued in its account's database, to go with that
// account's next sign-in here; until then the sign-in page says so and names the account
// (UnsentStop). A lost display (also one the toolkit's exit() finds, and one that goes while the
// STOP is awaited) waits the same way, without the event loop; an exit() from inside the toolkit
// with the display still there (its connection cut by a window manager's kill) only queues the
// STOP.
//
// It is the window's own sign-out: it takes down the window's signed-in members itself. GUI
// thread only.
class SessionClose : public QObject
{
    Q_OBJECT
public:
    explicit SessionClose(MainWindow* window);

    // Signs the window's user out (once a session: the window keeps count). `refused`: the
    // service no longer takes the session.
    void signOut(bool refused);
    // The service refused the session while its sign-out waits: nothing more can get through.
    void refusedWhileSigningOut();
    // A sign-out has not ended yet: its STOP waits, or its session's form is still to go.
    bool isSigningOut() const { return m_signingOut; }
    // The last sign-out was the service's refusal (until the next sign-in).
    bool wasRefused() const { return m_refused; }
    // A new session: its account's owed STOP is forgotten once its queue delivers it.
    void watch(MainForm* form);
    // Ends a sign-out under way now: the window goes.
    void finishNow();
    // The sign-in page says what it must of the last session: that the service refused it, and
    // which accounts' STOPs this computer still owes the service; its sign-in waits for a
    // sign-out under way.
    void updateLoginPage();
    // The address of the signed-in account: its user's, else that of the last sign-in, whose
    // token the session runs on.
    static QString account();

private:
    void onSessionEnding(SessionEnd::Reason reason);
    // The process ends in the middle of the session's end (SessionEnd::exiting): its STOP's wait
    // goes on, or begins, without the event loop.
    void onExiting();
    // The session's end waits for the STOP of the timer's last interval; `withoutEventLoop`: the
    // process is already ending.
    void waitForStop(TimeManager* timer, bool withoutEventLoop);
    // `now`: the session's form may go at once (no object of it is on the stack).
    void finishSignOut(bool now);
    // The session's token and shared data go.
    void dropSession();

    MainWindow* m_window;
    // The signed-out session's form while its STOP waits.
    QPointer<MainForm> m_retiring;
    DeliveryWait* m_wait = nullptr;
    // The session's end's wait while it runs; whether it began.
    QPointer<DeliveryWait> m_endWait;
    bool m_endWaited = false;
    QString m_account;
    bool m_signingOut = false;
    bool m_refused = false;
};
