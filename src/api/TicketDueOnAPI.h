#pragma once

#include "api/PutAPI.h"

// Sets a ticket's due date (an empty text removes it); `dtaDueOn` is the date the service
// reports back.
class TicketDueOnAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit TicketDueOnAPI(QObject* parent = nullptr);

    void setParams(int id, const QString& dtaDueOn);

    int id() const { return m_id; }
    QString dtaDueOn() const { return m_dtaDueOn; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_id = -1;
    QString m_dtaDueOn;
};
