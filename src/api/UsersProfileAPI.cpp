#include "api/UsersProfileAPI.h"

#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

UsersProfileAPI::UsersProfileAPI(QObject* parent)
    : GetAPI(parent)
{
}

QNetworkRequest UsersProfileAPI::buildRequest()
{
    return QNetworkRequest(QUrl(QStringLiteral("%1/users/profile").arg(apiUrl())));
}

void UsersProfileAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return;
    // Fixed: the service's key.
    m_user.fromJson(document.object().value(QLatin1String("user")).toObject());
}

#include "moc_UsersProfileAPI.cpp"
