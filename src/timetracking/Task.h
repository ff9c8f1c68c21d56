#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

class TaskManager;
class Ticket;
class Timer;

// MD5 of "projectId.ticketId.note" (ids in decimal, -1 as "-1"), 32 lower-case hex digits: the
// identity of a task inside TaskManager.
QString taskKey(int projectId, int ticketId, const QString& note);
// MD5 of "projectId|ticketId|note" with -1 ids written as empty texts, 32 lower-case hex
// digits: the service's "note_hash" of the timers tracked on that task.
QString taskNoteHash(int projectId, int ticketId, const QString& note);
// "tag1   >   name" (either part alone when the other is empty); the short description when
// both are empty; empty for no ticket.
QString ticketTaskTitle(const Ticket* ticket);
// The ticket's description with whitespace simplified, cut at the last blank within 150
// characters when longer; empty for no ticket.
QString ticketShortDescription(const Ticket* ticket);
// The translated "Without task": the note of a project's task without ticket.
const QString& withoutTaskText();

// One unit of tracked work: a project, optionally one of its tickets, and a note. Owned by its
// TaskManager; everybody else holds plain pointers, valid while the manager lives.
// GUI thread only.
class Task
{
public:
    // manager may be null (a task outside any manager): ticket lookups then find nothing and
    // pulls ask nothing.
    Task(int projectId, int ticketId, const QString& note, TaskManager* manager);

    int projectId() const { return m_projectId; }
    int ticketId() const { return m_ticketId; }
    int ticketNum() const { return m_ticketNum; }
    QString note() const { return m_note; }
    QString originalNote() const { return m_originalNote; }
    QString userNote() const { return m_userNote; }
    QString noteHash() const { return m_noteHash; }
    QString description() const { return m_description; }
    QString key() const { return m_key; }
    int spentTime() const { return m_spentTime; }
    int bugTime() const { return m_bugTime; }
    TaskManager* manager() const { return m_manager; }

    void setSpentTime(int seconds) { m_spentTime = seconds; }
    void setBugTime(int seconds) { m_bugTime = seconds; }
    void setNoteHash(const QString& hash) { m_noteHash = hash; }
    void setBug(bool on) { m_isBug = on; }
    void toggleBug() { m_isBug = !m_isBug; }

    bool isValid() const { return m_projectId >= 0 || m_ticketId >= 0; }
    // Only a valid task can be bug work.
    bool isBug() const { return isValid() && m_isBug; }
    bool hasProjectAndTicket() const { return m_projectId >= 0 && m_ticketId >= 0; }

    // The loaded ticket with this task's ticket id (not necessarily of this project), or null.
    Ticket* ticket() const;
    QString ticketTitle() const;
    // "12. " for ticket number 12 ("-1. " while unknown); empty without ticket.
    QString numberPrefix() const;
    QString textWithUserNote() const;
    QString displayText() const;
    // The note as the user changed it: empty while it is still the ticket's title. What timers
    // and note changes send.
    QString editedNote() const;

    // Rewrites note, hash and key from the user's note, re-files the task under its new key in
    // its manager and asks the service for the seconds tracked on the new note.
    void setUserNote(const QString& userNote);
    void updateFromTicket(const Ticket* ticket);
    void copyFrom(const Task* source);
    void syncFromTicket();
    void refresh();

    // A timer run on this task: its start, each second, its end.
    void rememberTicketTimes();
    void showElapsedOnTicket(int seconds);
    void addTrackedSeconds(int seconds);
    // The last run's seconds (bug work or not) will never be counted by the service: they
    // leave the task's time, and its ticket shows what it had when that run started.
    void takeBackTrackedSeconds(int seconds, bool bug);

    // Seconds added by addTrackedSeconds since this object exists (never stored): a pull counts
    // what was added after it was sent on top of the service's answer.
    qint64 localSpentAdded() const { return m_localSpentAdded; }
    qint64 localBugAdded() const { return m_localBugAdded; }

    QVariant toVariant() const;
    void fromVariant(const QVariant& value);

private:
    // The loaded ticket when it is this task's ticket (same id and project), else null.
    Ticket* matchingTicket() const;
    void setTicketTimes(int spent, int bug);

    int m_projectId;
    int m_ticketId;
    int m_ticketNum = -1;
    TaskManager* m_manager;
    QString m_note;
    QString m_originalNote;
    QString m_noteHash;
    QString m_description;
    QString m_key;
    bool m_isBug = false;
    int m_spentTime = 0;
    int m_bugTime = 0;
    int m_ticketSpentAtStart = 0;
    int m_ticketBugAtStart = 0;
    QString m_userNote;
    qint64 m_localSpentAdded = 0;
    qint64 m_localBugAdded = 0;
};

Q_DECLARE_METATYPE(Task*)

// Fills a timer record from a task when a run starts: ticket id, project id, the bug test and
// the edited note.
void setTimerFromTask(Timer* timer, const Task* task);
