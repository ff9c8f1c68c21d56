#pragma once

#include "api/PutAPI.h"

// Moves a ticket to a category ("issues/<id>"; -1 = no category, sent as 0). `isPending` is
// true from setParams until a reply has updated the ticket in the shared collection.
class TicketChangeCategoryAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit TicketChangeCategoryAPI(QObject* parent = nullptr);

    // The id is kept as its decimal text, which is also what the body carries.
    void setParams(int id, int idCategory);

    QString id() const { return m_id; }
    int idCategory() const { return m_idCategory; }
    bool isPending() const { return m_isPending; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    QString m_id;
    bool m_isPending = false;
    int m_idCategory = -1;
};
