#pragma once

#include "api/PutAPI.h"
#include "entities/Ticket.h"

// Sets a ticket's status; the reply's ticket fills `ticket` and its status `status`.
class TicketStatusAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit TicketStatusAPI(QObject* parent = nullptr);

    void setParams(int id, const QString& status);

    int id() const { return m_id; }
    QString status() const { return m_status; }
    Ticket* ticket() const { return m_ticket; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_id = -1;
    QString m_status;
    Ticket* m_ticket;
};
