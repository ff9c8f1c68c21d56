#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class MainForm;

// Tracking that a restart of the program interrupted goes on in the new process: the old one
// stores the task (company, project, ticket) in the runtime database before it restarts and stops
// the timer at its last tick as every exit does; the new one, once signed in, waits until its
// main form shows that task and starts it again. The stored task is read once and removed, so a
// program that keeps failing never restarts tracking twice. GUI thread only.
class TrackingResume : public QObject
{
    Q_OBJECT
public:
    // Stores the running task of `form`, if its timer runs.
    static void remember(MainForm* form);
    // Takes the stored task and, when there is one of this company, starts it on `form` as soon
    // as the form has it (or gives up after a minute). Deletes itself when done.
    static void resumeOn(MainForm* form);

private:
    TrackingResume(MainForm* form, int projectId, int ticketId);
    void check();

    QPointer<MainForm> m_form;
    int m_projectId;
    int m_ticketId;
    QTimer m_giveUp;
};
