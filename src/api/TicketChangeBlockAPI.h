#pragma once

#include "api/PutAPI.h"

// Locks or unlocks a ticket's due date against changes; `isBlockDueOn` is what the service
// reports back.
class TicketChangeBlockAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit TicketChangeBlockAPI(QObject* parent = nullptr);

    void setParams(int id, bool isBlockDueOn);

    int id() const { return m_id; }
    bool isBlockDueOn() const { return m_isBlockDueOn; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_id = -1;
    bool m_isBlockDueOn = false;
};
