#include "api/TicketWatchersAPI.h"

#include "api/TicketReply.h"
#include "core/Utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TicketWatchersAPI::TicketWatchersAPI(QObject* parent)
    : PutAPI(parent)
{
}

void TicketWatchersAPI::setParams(int id, const QList<int>& excludeAdd, const QList<int>& excludeDel)
{
    m_id = id;
    m_excludeAdd = excludeAdd;
    m_excludeDel = excludeDel;
}

QNetworkRequest TicketWatchersAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/issues/watchers").arg(apiUrl()));
    QUrlQuery query;
    // Fixed: the service's query key.
    query.addQueryItem(QStringLiteral("id"), QString::number(m_id));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TicketWatchersAPI::body()
{
    // Fixed: the service's keys.
    const auto toArray = [](const QList<int>& ids) {
        QJsonArray array;
        for (int id : ids)
            array.append(id);
        return array;
    };
    // An empty list is left out: the service would read it as "no change" anyway.
    QJsonObject object;
    if (!m_excludeAdd.isEmpty())
        object.insert(QStringLiteral("id_watchers_exclude_add"), toArray(m_excludeAdd));
    if (!m_excludeDel.isEmpty())
        object.insert(QStringLiteral("id_watchers_exclude_del"), toArray(m_excludeDel));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

void TicketWatchersAPI::parseReply(const QByteArray& data)
{
    QJsonObject issue;
    if (!readIssueReply(className(), data, &issue))
        return;
    m_watchersExclude.clear();
    // Fixed: the service's keys.
    const QJsonArray watchers = issue.value(QLatin1String("watchersExclude")).toArray();
    for (const QJsonValue& watcher : watchers) {
        const int idUser = watcher.toObject().value(QLatin1String("id_user")).toInt(-1);
        if (idUser != -1)
            m_watchersExclude.append(idUser);
    }
}

#include "moc_TicketWatchersAPI.cpp"
