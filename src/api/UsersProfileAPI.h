#pragma once

#include "api/GetAPI.h"
#include "entities/User.h"

// The signed-in user's profile. The work timer makes one per refresh of the server time
// difference, which every successful reply's headers set.
class UsersProfileAPI : public GetAPI
{
    Q_OBJECT
public:
    explicit UsersProfileAPI(QObject* parent = nullptr);

    User* user() { return &m_user; }

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;

private:
    User m_user;
};
