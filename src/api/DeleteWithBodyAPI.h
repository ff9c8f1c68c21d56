#pragma once

#include "api/BaseAPI.h"

// A DELETE endpoint that carries a byte body (the service reads the ids to delete from it).
class DeleteWithBodyAPI : public BaseAPI
{
    Q_OBJECT
public:
    explicit DeleteWithBodyAPI(QObject* parent = nullptr);

protected:
    virtual QByteArray body() = 0;
    QNetworkReply* sendRequest() override;
};
