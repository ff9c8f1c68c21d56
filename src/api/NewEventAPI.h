#pragma once

#include "api/GetAPI.h"

// The unread events per project of the current company, written into the shared projects; the
// total over the known projects is reported as countChanged after every successful reply.
class NewEventAPI : public GetAPI
{
    Q_OBJECT
public:
    explicit NewEventAPI(QObject* parent = nullptr);

signals:
    void countChanged(int total);

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;
};
