#include "api/ForgotPasswordAPI.h"

#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

ForgotPasswordAPI::ForgotPasswordAPI(QObject* parent)
    : PostAPI(parent)
{
}

void ForgotPasswordAPI::setParams(const QString& email)
{
    m_email = email;
}

QNetworkRequest ForgotPasswordAPI::buildRequest()
{
    QNetworkRequest request(QUrl(QStringLiteral("%1/forgot-password").arg(apiUrl())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray ForgotPasswordAPI::body()
{
    // Fixed: the service's key.
    return QJsonDocument(QJsonObject{{QStringLiteral("email"), m_email}}).toJson(QJsonDocument::Indented);
}

void ForgotPasswordAPI::parseReply(const QByteArray& data)
{
    Q_UNUSED(data)
}

#include "moc_ForgotPasswordAPI.cpp"
