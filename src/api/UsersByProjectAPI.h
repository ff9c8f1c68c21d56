#pragma once

#include "api/GetAPI.h"

#include <QJsonArray>

// The users of the current company (project id -1), or of one project, all of them (every page
// the service makes of them). The users cache reads `users` on finished.
class UsersByProjectAPI : public GetAPI
{
    Q_OBJECT
public:
    explicit UsersByProjectAPI(QObject* parent = nullptr);

    void setParams(int projectId);
    int projectId() const { return m_projectId; }
    QJsonArray users() const { return m_users; }

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_projectId = -1;
    QJsonArray m_users;
};
