#include "api/TicketAssignAPI.h"

#include "api/TicketReply.h"
#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TicketAssignAPI::TicketAssignAPI(QObject* parent)
    : PutAPI(parent)
{
}

void TicketAssignAPI::setParams(int id, int idAssignedUser)
{
    m_id = id;
    m_idAssignedUser = idAssignedUser;
}

QNetworkRequest TicketAssignAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/issues/assign").arg(apiUrl()));
    QUrlQuery query;
    // Fixed: the service's query key.
    query.addQueryItem(QStringLiteral("id"), QString::number(m_id));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TicketAssignAPI::body()
{
    // Fixed: the service's keys.
    return QJsonDocument(QJsonObject{{QStringLiteral("id_assigned_user"), m_idAssignedUser}})
        .toJson(QJsonDocument::Indented);
}

void TicketAssignAPI::parseReply(const QByteArray& data)
{
    QJsonObject issue;
    if (readIssueReply(className(), data, &issue))
        m_idAssignedUser = issue.value(QLatin1String("id_assigned_user")).toInt(0);
}

#include "moc_TicketAssignAPI.cpp"
