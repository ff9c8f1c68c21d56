#pragma once

#include "shell/DeliveryWait.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QPointer>

class InfoDialog;
class QDateTime;
class TimeManager;

// A quit the user asked for: the tray's Quit, the window's close button when it does not hide to
// the tray, a later launch's "quit". The windows and the tray icon go at once and the running
// interval is stopped; then the action queue has its last moment (DeliveryWait) to deliver what
// it holds, that STOP among it. What it cannot deliver in that time stays queued for the next
// run: in the database, or, what only memory holds (the database refused it), in the runtime
// folder (ActionQueue::keepUnwritten). When a STOP is among it, the user is told in a message of
// its own (the windows are gone) when the timer stopped and that the service will hear of it
// later; when tracked time that only memory holds could not be kept either, that this time is
// lost, and when, and that the service may show the timer as running meanwhile. The program
// ends when the message is closed, or at once should the STOP get through meanwhile. A later
// launch or the show-window hotkey meanwhile calls the quit off: the program stays, its timer
// stopped. The session's end (signals, a lost display) has its own way out (SessionClose). GUI
// thread only.
class UserQuit : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDeliveryMs = DeliveryWait::kDeliveryMs;

    // Starts the quit; nothing when one is under way.
    static void request();
    // Calls off a quit under way: true when there was one.
    static bool cancel();

    // The message of a quit whose STOP did not get through; null when none is shown.
    static InfoDialog* notice();

private:
    UserQuit(TimeManager* timer, bool trayShown);
    void finish(const char* why);
    void showNotice(const QString& text);
    // What the message says of tracked time only memory held (the database refused it, and the
    // runtime folder too) that the service did not get: it is lost with the program, never sent
    // later. `timerRunning`: the service may go on showing the timer as running. `mayHaveArrived`:
    // the STOP went without an answer, so the service may have the time after all.
    static QString lostTimeText(const QList<QPair<QDateTime, QDateTime>>& spans, bool timerRunning,
                                bool mayHaveArrived);

    DeliveryWait m_wait;
    QPointer<InfoDialog> m_notice;
    bool m_trayShown = false;
    bool m_finished = false;
    // The message says that tracked time is lost.
    bool m_toldLost = false;
};
