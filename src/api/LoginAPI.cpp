#include "api/LoginAPI.h"

#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/User.h"

#include <QJsonDocument>
#include <QUrl>

LoginAPI::LoginAPI(QObject* parent)
    : PostAPI(parent)
{
}

void LoginAPI::setParams(const QString& email, const QString& password)
{
    m_email = email;
    m_password = password;
}

QByteArray LoginAPI::requestBody() const
{
    // Built by the JSON writer, never by pasting into a text: quotes and backslashes in a
    // password must not end or change the string. Fixed: the service's keys ("email" sorts
    // before "password", the order the service expects).
    const QJsonObject object{{QStringLiteral("email"), m_email}, {QStringLiteral("password"), m_password}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QNetworkRequest LoginAPI::buildRequest()
{
    QNetworkRequest request(QUrl(QStringLiteral("%1/auth/login").arg(apiUrl())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray LoginAPI::body()
{
    return requestBody();
}

void LoginAPI::parseReply(const QByteArray& data)
{
    m_appInit = QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // A sign-in without a token is no sign-in: storing an empty token would send the user on
    // to a main form whose every request fails.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        failParse(tr("The service's answer could not be read."));
        return;
    }
    const QJsonObject reply = document.object();
    // Fixed: the service's keys.
    const QString token = reply.value(QLatin1String("token")).toString();
    if (token.isEmpty()) {
        failParse(tr("The service's answer did not sign you in."));
        return;
    }
    Options* options = Globals::instance().options();
    options->token()->setValue(token);
    m_appInit = reply.value(QLatin1String("app_init")).toObject();
    options->user()->fromJson(m_appInit.value(QLatin1String("user")).toObject());
}

#include "moc_LoginAPI.cpp"
