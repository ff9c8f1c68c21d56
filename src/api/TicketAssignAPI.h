#pragma once

#include "api/PutAPI.h"

// Assigns a ticket to a user; `idAssignedUser` is the assignee the service reports back.
class TicketAssignAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit TicketAssignAPI(QObject* parent = nullptr);

    void setParams(int id, int idAssignedUser);

    int id() const { return m_id; }
    int idAssignedUser() const { return m_idAssignedUser; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_id = -1;
    int m_idAssignedUser = 0;
};
