#include "api/UsersByProjectAPI.h"

#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

UsersByProjectAPI::UsersByProjectAPI(QObject* parent)
    : GetAPI(parent)
{
    setFollowsPages(true);
}

void UsersByProjectAPI::setParams(int projectId)
{
    m_projectId = projectId;
    // Another project's list starts at its first page.
    resetPage();
}

QNetworkRequest UsersByProjectAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/users/by-project").arg(apiUrl()));
    QUrlQuery query;
    addQuery(query);
    // Fixed: without "id" the service lists the current company's users.
    if (m_projectId != -1)
        query.addQueryItem(QStringLiteral("id"), QString::number(m_projectId));
    url.setQuery(query);
    return QNetworkRequest(url);
}

void UsersByProjectAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        // The last reply's users would pass for this project's.
        qInfo().noquote() << className() << "reply is not JSON:" << error.errorString();
        m_users = QJsonArray();
        return;
    }
    const QJsonArray users = document.object().value(QLatin1String("users")).toArray();
    if (currentPage() == 1) {
        m_users = users;
        return;
    }
    for (const QJsonValue& user : users)
        m_users.append(user);
}

#include "moc_UsersByProjectAPI.cpp"
