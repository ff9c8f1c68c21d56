#include "entities/OpenTicket.h"

#include "core/Globals.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"

#include <QMetaObject>
#include <QPointer>

namespace {

struct Held {
    // Deleted by `close`, never at exit: a thumbnail must not outlive the application object.
    Ticket* ticket = nullptr;
    QPointer<EntityCollection> followed;
    QMetaObject::Connection replaced;
};

Held& held()
{
    static Held instance;
    return instance;
}

Ticket* listed(int id)
{
    return qobject_cast<Ticket*>(Globals::instance().tickets()->byId(id));
}

// The list is about to let its tickets go: the open one keeps what they said of it last.
void takeListedState()
{
    Held& h = held();
    if (!h.ticket)
        return;
    if (const Ticket* current = listed(h.ticket->id()))
        h.ticket->updateFrom(*current);
}

} // namespace

Ticket* OpenTicket::find(int id)
{
    if (id <= 0)
        return nullptr;
    if (Ticket* ticket = listed(id))
        return ticket;
    Held& h = held();
    return h.ticket && h.ticket->id() == id ? h.ticket : nullptr;
}

void OpenTicket::show(const Ticket& ticket)
{
    Held& h = held();
    if (h.ticket == &ticket)
        return;
    if (!h.ticket)
        h.ticket = new Ticket();
    h.ticket->updateFrom(ticket);
    EntityCollection* tickets = Globals::instance().tickets();
    if (h.followed != tickets) {
        QObject::disconnect(h.replaced);
        h.followed = tickets;
        h.replaced = QObject::connect(tickets, &EntityCollection::beforeAllUpdated, tickets, &takeListedState);
    }
}

void OpenTicket::close()
{
    Held& h = held();
    delete h.ticket;
    h.ticket = nullptr;
}

int OpenTicket::id()
{
    const Held& h = held();
    return h.ticket ? h.ticket->id() : -1;
}
