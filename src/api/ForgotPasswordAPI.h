#pragma once

#include "api/PostAPI.h"

// Asks the service to mail a password-reset link to an address. The reply body is not read:
// finished or error is all the sign-in form needs.
class ForgotPasswordAPI : public PostAPI
{
    Q_OBJECT
public:
    explicit ForgotPasswordAPI(QObject* parent = nullptr);

    void setParams(const QString& email);
    QString email() const { return m_email; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    QString m_email;
};
