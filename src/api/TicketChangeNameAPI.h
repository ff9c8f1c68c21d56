#pragma once

#include "api/PutAPI.h"

// Renames a ticket ("issues/<id>"). `isPending` is true from setParams until a reply has updated
// the ticket (the listed one, or the open one the list no longer holds: OpenTicket); a failure, a
// reply that is not JSON or a ticket neither holds leave it true. `isAnswered` tells whether the
// reply held the renamed ticket at all: a reply without it confirms nothing.
class TicketChangeNameAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit TicketChangeNameAPI(QObject* parent = nullptr);

    // The id is kept as its decimal text, which is also what the body carries.
    void setParams(int id, const QString& name);

    QString id() const { return m_id; }
    QString name() const { return m_name; }
    bool isPending() const { return m_isPending; }
    bool isAnswered() const { return m_isAnswered; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    QString m_id;
    QString m_name;
    bool m_isPending = false;
    bool m_isAnswered = false;
};
