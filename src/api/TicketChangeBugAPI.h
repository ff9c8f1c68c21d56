#pragma once

#include "api/PutAPI.h"

// Marks a ticket as a bug or not ("issues/<id>"). The reply updates the ticket in the shared
// collection and `isBug` (0 or 1) is then its flag; for a ticket the collection does not hold,
// or a reply that is not JSON, `isBug` is inverted.
class TicketChangeBugAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit TicketChangeBugAPI(QObject* parent = nullptr);

    // The id is kept as its decimal text, which is also what the body carries.
    void setParams(int id, bool isBug);

    QString id() const { return m_id; }
    int isBug() const { return m_isBug; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    QString m_id;
    int m_isBug = 0;
};
