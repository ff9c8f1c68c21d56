#pragma once

#include "api/GetAPI.h"

class EntityCollection;

// The unread-event counts of tickets, written into a ticket collection. Tickets missing from
// the reply keep their counts; a ticket whose count is unchanged is not touched.
class UnreadTicketCommentsAPI : public GetAPI
{
    Q_OBJECT
public:
    // The collection (tickets) is the caller's and must outlive this object.
    UnreadTicketCommentsAPI(EntityCollection* tickets, QObject* parent = nullptr);

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;

private:
    EntityCollection* m_tickets;
};
