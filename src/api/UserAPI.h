#pragma once

#include "api/GetAPI.h"
#include "entities/User.h"

// One member of the current company by id. The reply's user lands in `user`; a reply without a
// user (or a body that is not JSON) leaves `user` cleared (id -1), so whoever copies it from
// there can tell that nothing came and keep what it has.
class UserAPI : public GetAPI
{
    Q_OBJECT
public:
    UserAPI(int id, QObject* parent = nullptr);

    int id() const { return m_id; }
    User* user() { return &m_user; }
    const User* user() const { return &m_user; }

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;

    // Fills `user` from the object, or clears it when there is none.
    void takeUser(const QJsonValue& value);

private:
    int m_id;
    User m_user;
};
