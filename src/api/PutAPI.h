#pragma once

#include "api/BaseAPI.h"

// A PUT endpoint with a byte body.
class PutAPI : public BaseAPI
{
    Q_OBJECT
public:
    explicit PutAPI(QObject* parent = nullptr);

protected:
    virtual QByteArray body() = 0;
    QNetworkReply* sendRequest() override;
};
