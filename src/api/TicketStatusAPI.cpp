#include "api/TicketStatusAPI.h"

#include "api/TicketReply.h"
#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TicketStatusAPI::TicketStatusAPI(QObject* parent)
    : PutAPI(parent)
    , m_ticket(new Ticket(this))
{
}

void TicketStatusAPI::setParams(int id, const QString& status)
{
    m_id = id;
    m_status = status;
}

QNetworkRequest TicketStatusAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/issues/status").arg(apiUrl()));
    QUrlQuery query;
    // Fixed: the service's query key.
    query.addQueryItem(QStringLiteral("id"), QString::number(m_id));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TicketStatusAPI::body()
{
    // Fixed: the service's keys.
    return QJsonDocument(QJsonObject{{QStringLiteral("status"), m_status}}).toJson(QJsonDocument::Indented);
}

void TicketStatusAPI::parseReply(const QByteArray& data)
{
    QJsonObject issue;
    if (!readIssueReply(className(), data, &issue))
        return;
    m_ticket->fromJson(issue);
    m_status = issue.value(QLatin1String("status")).toString();
}

#include "moc_TicketStatusAPI.cpp"
