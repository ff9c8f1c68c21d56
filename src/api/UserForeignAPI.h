#pragma once

#include "api/UserAPI.h"

// One user of another company by id, through the foreign-users list. Like UserAPI, `user` is
// cleared (id -1) when the reply lists no user.
class UserForeignAPI : public UserAPI
{
    Q_OBJECT
public:
    UserForeignAPI(int id, QObject* parent = nullptr);

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;
};
