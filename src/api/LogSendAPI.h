#pragma once

#include "api/PostMultiPartAPI.h"

// Uploads the zipped log files as "logs-<name>.zip". The reply body is not read.
class LogSendAPI : public PostMultiPartAPI
{
    Q_OBJECT
public:
    explicit LogSendAPI(QObject* parent = nullptr);

    void setParams(const QByteArray& archive, const QString& name);

protected:
    QNetworkRequest buildRequest() override;
    QHttpMultiPart* body() override;
    void parseReply(const QByteArray& data) override;

private:
    QByteArray m_archive;
    QString m_name;
};
