#pragma once

#include "api/PostAPI.h"

#include <QJsonObject>

// Signs in with e-mail and password. On success the access token is stored, the current user
// filled, and the start-up data the reply carries ("app_init") kept for `appInit`, so the first
// start after signing in needs no second request.
class LoginAPI : public PostAPI
{
    Q_OBJECT
public:
    explicit LoginAPI(QObject* parent = nullptr);

    void setParams(const QString& email, const QString& password);
    QJsonObject appInit() const { return m_appInit; }

    // {"email": ..., "password": ...} as JSON text: any character of either arrives as typed.
    QByteArray requestBody() const;

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    QString m_email;
    QString m_password;
    QJsonObject m_appInit;
};
