#pragma once

#include "api/GetAPI.h"
#include "entities/Ticket.h"

// One ticket by its number ("issues/view"). The query holds only "number": no paging items,
// so calling again asks for the same ticket again.
class TicketInfoAPI : public GetAPI
{
    Q_OBJECT
public:
    explicit TicketInfoAPI(QObject* parent = nullptr);

    // Clears the ticket of the last reply.
    void setParams(int number);

    int number() const { return m_number; }
    Ticket* ticket() const { return m_ticket; }

protected:
    QNetworkRequest buildRequest() override;
    void addQuery(QUrlQuery& query) override;
    void parseReply(const QByteArray& data) override;

private:
    int m_number = -1;
    Ticket* m_ticket;
};
