#pragma once

#include "api/PutAPI.h"

// Stars or unstars one section of a comment ("comments/starred-section"); the reply is not read.
class TicketChangeStaredCommentAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit TicketChangeStaredCommentAPI(QObject* parent = nullptr);

    void setParams(int id, const QString& uidSection, bool isStarred);

    int id() const { return m_id; }
    bool isStarred() const { return m_isStarred; }
    QString uidSection() const { return m_uidSection; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_id = -1;
    bool m_isStarred = false;
    QString m_uidSection;
};
