#pragma once

#include "api/PutAPI.h"
#include "entities/Ticket.h"

// Stars or unstars a ticket. The reply updates the ticket in the shared collection and `ticket`;
// `isStarred` then says the ticket's star as the service reports it. A reply for a ticket the
// collection does not hold, or a reply that is not JSON, inverts `isStarred`; a failed request
// keeps the requested value.
class TicketChangeStaredAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit TicketChangeStaredAPI(QObject* parent = nullptr);

    void setParams(int id, bool isStarred);

    int id() const { return m_id; }
    bool isStarred() const { return m_isStarred; }
    Ticket* ticket() const { return m_ticket; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_id = -1;
    bool m_isStarred = false;
    Ticket* m_ticket;
};
