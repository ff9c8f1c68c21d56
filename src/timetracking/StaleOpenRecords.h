#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>

class ActionsTable;

// What becomes of an interval's open record when its STOP left the action queue from memory
// (delivered, or refused for good, while the database refused writes): the STOP that would have
// removed the record with its own row never reached the table, and a later run would stop the
// interval a second time, at its last stored tick. The record goes at once when the database
// lets it, else as soon as it takes writes again (tried every `retryMs`, and whenever the queue
// sees a write go through). A run that ends first leaves the record behind: the next run's STOP
// for it asks the service before it goes (ActionQueue). GUI thread only.
class StaleOpenRecords : public QObject
{
public:
    explicit StaleOpenRecords(ActionsTable* table, QObject* parent = nullptr);

    void setRetryMs(int ms) { m_retry.setInterval(ms); }
    // The interval of START `idStartAction` has no use for its open record any more.
    void drop(qint64 idStartAction);
    // Tries again now what the database refused.
    void retry();
    bool contains(qint64 idStartAction) const { return m_waiting.contains(idStartAction); }
    int count() const { return m_waiting.size(); }

private:
    ActionsTable* m_table;
    QSet<qint64> m_waiting;
    QTimer m_retry;
};
