#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

// Names typed in the discussion header that have not reached the service, one per ticket: a
// rename that failed after the user went on to another ticket, or a name still being typed when
// the session ended (a sign-out, a quit). The header shows a ticket's draft, and why it is
// there, when the ticket is entered next. The main form keeps them in the per-user cache between
// sessions. GUI thread only.
class TicketNameDrafts
{
public:
    struct Draft {
        QString name;
        // Why the name did not reach the service; empty for a name typed when the session ended.
        QString reason;
    };

    void keep(int ticketId, const QString& name, const QString& reason);
    // The ticket's draft, no longer kept here; an empty name when there is none.
    Draft take(int ticketId);
    bool contains(int ticketId) const { return m_drafts.contains(ticketId); }
    bool isEmpty() const { return m_drafts.isEmpty(); }

    // The cache form: a list of {"id", "name", "reason"}. Fixed: stored in users' files.
    QVariant toVariant() const;
    // Adds the drafts of a cache form; anything else in it is passed over.
    void fromVariant(const QVariant& value);

private:
    QHash<int, Draft> m_drafts;
};
