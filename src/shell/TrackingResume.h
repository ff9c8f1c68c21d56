#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class MainForm;
class TicketInfoAPI;

// Tracking that a restart of the program interrupted goes on in the new process: the old one
// stores the task (company, project, ticket and its number) in the runtime database before it
// restarts and stops the timer at its last tick as every exit does; the new one, once signed in,
// starts that ticket's task again whatever project its window opens: with the ticket the form
// has, else with the ticket asked of the service by its number. When the ticket is gone, or
// cannot be had within a minute, the user is told that tracking did not go on. The stored task
// is read once and removed, so a program that keeps failing never restarts tracking twice. GUI
// thread only.
class TrackingResume : public QObject
{
    Q_OBJECT
public:
    // Stores the running task of `form`, if its timer runs.
    static void remember(MainForm* form);
    // Takes the stored task and, when there is one of this company, starts it on `form` as soon
    // as the form has its ticket. Deletes itself when done.
    static void resumeOn(MainForm* form);

private:
    TrackingResume(MainForm* form, int ticketId, int ticketNumber);
    void check();
    void askService();
    void onTicketFound();
    void onTicketFailed();
    // `gone`: the service says the ticket is no more; else it could not be had in time.
    void giveUp(bool gone);

    QPointer<MainForm> m_form;
    int m_ticketId;
    // -1 when the restart did not store it (an older version).
    int m_ticketNumber;
    TicketInfoAPI* m_ticketApi = nullptr;
    QTimer m_giveUp;
    QTimer m_askAgain;
};
