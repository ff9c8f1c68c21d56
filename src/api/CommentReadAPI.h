#pragma once

#include "api/PutAPI.h"

#include <QJsonObject>

// Marks the events of one comment as read. The reply is not read.
class CommentReadAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit CommentReadAPI(QObject* parent = nullptr);

    void setParams(int idComment);

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    QJsonObject m_body;
};
