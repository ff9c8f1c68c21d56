#pragma once

#include "api/BaseAPI.h"

// A POST endpoint with a byte body (JSON for most).
class PostAPI : public BaseAPI
{
    Q_OBJECT
public:
    explicit PostAPI(QObject* parent = nullptr);

protected:
    virtual QByteArray body() = 0;
    QNetworkReply* sendRequest() override;
};
