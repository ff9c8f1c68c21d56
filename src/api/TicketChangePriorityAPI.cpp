#include "api/TicketChangePriorityAPI.h"

#include "api/TicketReply.h"
#include "core/Globals.h"
#include "core/Utils.h"
#include "entities/OpenTicket.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TicketChangePriorityAPI::TicketChangePriorityAPI(QObject* parent)
    : PutAPI(parent)
    , m_ticket(new Ticket(this))
{
}

void TicketChangePriorityAPI::setParams(int id, int priorityWeight)
{
    m_id = id;
    m_priorityWeight = priorityWeight;
}

QNetworkRequest TicketChangePriorityAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/issues/priority").arg(apiUrl()));
    QUrlQuery query;
    // Fixed: the service's query key.
    query.addQueryItem(QStringLiteral("id"), QString::number(m_id));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TicketChangePriorityAPI::body()
{
    // Fixed: the service's keys.
    return QJsonDocument(QJsonObject{{QStringLiteral("priority_weight"), m_priorityWeight}})
        .toJson(QJsonDocument::Indented);
}

void TicketChangePriorityAPI::parseReply(const QByteArray& data)
{
    QJsonObject issue;
    bool hasIssue = false;
    if (!readIssueReply(className(), data, &issue, &hasIssue)) {
        m_priorityWeight = -1;
        return;
    }
    // A reply without this ticket (none, or another one) must not overwrite the one the lists show.
    Ticket* shared = hasIssue && isIssueOf(issue, m_id) ? OpenTicket::find(m_id) : nullptr;
    if (shared) {
        shared->fromJson(issue);
        m_ticket->fromJson(issue);
        m_priorityWeight = shared->priorityLevel();
    } else {
        m_ticket->fromJson(issue);
        m_priorityWeight = m_ticket->priorityLevel();
    }
}

#include "moc_TicketChangePriorityAPI.cpp"
