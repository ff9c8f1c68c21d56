#include "api/UserForeignAPI.h"

#include "core/Utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

UserForeignAPI::UserForeignAPI(int id, QObject* parent)
    : UserAPI(id, parent)
{
    setFollowsPages(true);
}

QNetworkRequest UserForeignAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/users/foreign").arg(apiUrl()));
    QUrlQuery query;
    addQuery(query);
    // Fixed: the service's query item.
    query.addQueryItem(QStringLiteral("ids"), QString::number(id()));
    url.setQuery(query);
    return QNetworkRequest(url);
}

void UserForeignAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << className() << "reply is not JSON:" << error.errorString();
        takeUser(QJsonValue());
        return;
    }
    // Fixed: the service's key. An empty list fills the user from an empty object: id -1. The
    // first user of the list counts, on whichever page it came.
    const QJsonArray users = document.object().value(QLatin1String("users")).toArray();
    if (currentPage() == 1 || (user()->id() == -1 && !users.isEmpty()))
        takeUser(users.isEmpty() ? QJsonValue(QJsonObject()) : users.first());
}

#include "moc_UserForeignAPI.cpp"
