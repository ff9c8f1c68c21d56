#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

class EntityCollection;
class Task;
class Ticket;
class Timer;

// Owner of every task, indexed per company by key, with each company's recently tracked tasks
// (most recent first) and the pulls of tracked seconds from the service. The cache form
// (toVariant / fromVariant) is stored per user. GUI thread only.
class TaskManager : public QObject
{
    Q_OBJECT
public:
    // The collections are shared and not owned; any of them may be null (nothing loaded).
    TaskManager(EntityCollection* companies, EntityCollection* projects, EntityCollection* tickets,
                QObject* parent = nullptr);
    ~TaskManager() override;

    // Finds or creates the task of (project, ticket, note) in the company (the current one when
    // companyUid is empty, which then receives it). Null when both ids are -1.
    Task* getTask(bool* created, int projectId, int ticketId, const QString& note, QString& companyUid);
    // The current company's task; a new one is filled from its ticket, or from source.
    Task* taskFor(int projectId, int ticketId, const QString& note, const Task* source = nullptr);
    Task* taskForTicket(const Ticket* ticket);
    Task* taskForTicketId(int ticketId);
    Task* taskForProject(int projectId);
    // At most 10 queued tasks of the project (of every project for -1), in queue order.
    QList<Task*> projectTasksList(int projectId);
    Ticket* ticketById(int id) const;

    void moveToFront(Task* task);
    void pullTrackedTime(Task* task);
    void requestTrackedTime(Task* task, QMap<QString, QString> filters, bool bug);

    QVariant toVariant() const;
    void fromVariant(const QVariant& value);

    // Called by a task whose key changed: files it under its new key in the company that held
    // it under oldKey. When another task already holds the new key, the renamed task takes the
    // key and the other one leaves the index (still owned here) and the queues.
    void refileTask(Task* task, const QString& oldKey);

    // The task filed under key in the company, or null; the company's queue.
    Task* taskByKey(const QString& companyUid, const QString& key) const;
    QList<Task*> queue(const QString& companyUid) const { return m_queues.value(companyUid); }
    // The current company's month start in its time zone, as sent in "dta_from".
    static QString monthStartText();

public slots:
    void storeNoteHashOnTimerCreated(const Timer* timer);

signals:
    // A task's seconds were pulled from the service, or the pull failed.
    void taskUpdated(Task* task);

private:
    QString currentCompany() const;
    void pullWithFilters(Task* task);

    QHash<QString, QHash<QString, Task*>> m_tasks;
    QHash<QString, QList<Task*>> m_queues;
    EntityCollection* m_companies;
    EntityCollection* m_projects;
    EntityCollection* m_tickets;
    // Tasks that left the index (a rename onto a taken key, a replaced cache entry): owned
    // until the manager goes, since other objects may still point to them.
    QList<Task*> m_unfiled;
};
