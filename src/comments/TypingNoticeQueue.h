#pragma once

#include <QHash>
#include <QString>
#include <QObject>
#include <QString>

#include <cstdint>

// Hands the live channel's typing notices to the composer on a later turn of the event loop, as
// a queued connection does, but the notices that came meanwhile as one: each ticket's newest
// name. A queued connection posts an event a notice, and a storm of thousands a second filled
// whole turns of the event loop with them (10,000 in one stall of 200 ms). GUI thread only.
class TypingNoticeQueue : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A notice of `name` typing in ticket `ticketId`; `delivered` follows on a later turn.
    void post(int64_t ticketId, const QString& name);

signals:
    void delivered(int64_t ticketId, const QString& name);

private:
    void deliver();

    QHash<int64_t, QString> m_newest;
    bool m_scheduled = false;
};
