#pragma once

#include "api/PostMultiPartAPI.h"

// Turns on the public link of a published item known by its hash: an empty form-data POST.
// The reply is not read. Without a meta-object of its own, its log lines and queue messages
// carry the base's class name.
class ActivateLinkAPI : public PostMultiPartAPI
{
public:
    explicit ActivateLinkAPI(QObject* parent = nullptr);

    void setParams(const QString& hash);
    QString hash() const { return m_hash; }

protected:
    QNetworkRequest buildRequest() override;
    QHttpMultiPart* body() override;
    void parseReply(const QByteArray& data) override;

private:
    QString m_hash;
};
