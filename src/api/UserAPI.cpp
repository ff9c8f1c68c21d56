#include "api/UserAPI.h"

#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

UserAPI::UserAPI(int id, QObject* parent)
    : GetAPI(parent)
    , m_id(id)
{
}

QNetworkRequest UserAPI::buildRequest()
{
    return QNetworkRequest(QUrl(QStringLiteral("%1/users/%2").arg(apiUrl()).arg(m_id)));
}

void UserAPI::takeUser(const QJsonValue& value)
{
    if (value.isObject()) {
        m_user.fromJson(value.toObject());
        return;
    }
    // What an earlier reply brought must not pass for this one's.
    qInfo().noquote() << className() << "reply holds no user, id" << m_id;
    m_user.clear();
}

void UserAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << className() << "reply is not JSON:" << error.errorString();
        takeUser(QJsonValue());
        return;
    }
    // Fixed: the service's key.
    takeUser(document.object().value(QLatin1String("user")));
}

#include "moc_UserAPI.cpp"
