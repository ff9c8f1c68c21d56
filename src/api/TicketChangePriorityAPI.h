#pragma once

#include "api/PutAPI.h"
#include "entities/Ticket.h"

// Sets a ticket's priority weight. After a reply `priorityWeight` holds the priority level the
// service reports back (weight minus 21, Ticket::priorityLevel), not the weight that was sent;
// a reply that is not JSON leaves -1. The reply also updates the shared ticket and `ticket`.
class TicketChangePriorityAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit TicketChangePriorityAPI(QObject* parent = nullptr);

    void setParams(int id, int priorityWeight);

    int id() const { return m_id; }
    int priorityWeight() const { return m_priorityWeight; }
    Ticket* ticket() const { return m_ticket; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_id = -1;
    int m_priorityWeight = -1;
    Ticket* m_ticket;
};
