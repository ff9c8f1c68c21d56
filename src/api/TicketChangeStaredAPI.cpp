#include "api/TicketChangeStaredAPI.h"

#include "api/TicketReply.h"
#include "core/Globals.h"
#include "core/Utils.h"
#include "entities/OpenTicket.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TicketChangeStaredAPI::TicketChangeStaredAPI(QObject* parent)
    : PutAPI(parent)
    , m_ticket(new Ticket(this))
{
}

void TicketChangeStaredAPI::setParams(int id, bool isStarred)
{
    m_id = id;
    m_isStarred = isStarred;
}

QNetworkRequest TicketChangeStaredAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/issues/starred").arg(apiUrl()));
    QUrlQuery query;
    // Fixed: the service's query key.
    query.addQueryItem(QStringLiteral("id"), QString::number(m_id));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TicketChangeStaredAPI::body()
{
    // Fixed: the service's keys.
    return QJsonDocument(QJsonObject{{QStringLiteral("is_starred"), m_isStarred}}).toJson(QJsonDocument::Indented);
}

void TicketChangeStaredAPI::parseReply(const QByteArray& data)
{
    QJsonObject issue;
    bool hasIssue = false;
    if (!readIssueReply(className(), data, &issue, &hasIssue)) {
        m_isStarred = !m_isStarred;
        return;
    }
    // A reply without this ticket (none, or another one) must not overwrite the one the lists show.
    Ticket* shared = hasIssue && isIssueOf(issue, m_id) ? OpenTicket::find(m_id) : nullptr;
    if (shared) {
        shared->fromJson(issue);
        m_ticket->fromJson(issue);
        m_isStarred = shared->isStarred();
    } else {
        m_ticket->fromJson(issue);
        m_isStarred = !m_isStarred;
    }
}

#include "moc_TicketChangeStaredAPI.cpp"
