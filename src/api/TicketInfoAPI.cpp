#include "api/TicketInfoAPI.h"

#include "api/TicketReply.h"
#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TicketInfoAPI::TicketInfoAPI(QObject* parent)
    : GetAPI(parent)
    , m_ticket(new Ticket(this))
{
}

void TicketInfoAPI::setParams(int number)
{
    m_number = number;
    m_ticket->clear();
}

QNetworkRequest TicketInfoAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/issues/view").arg(apiUrl()));
    QUrlQuery query;
    addQuery(query);
    url.setQuery(query);
    return QNetworkRequest(url);
}

void TicketInfoAPI::addQuery(QUrlQuery& query)
{
    // Fixed: the service's query key.
    query.addQueryItem(QStringLiteral("number"), QString::number(m_number));
}

void TicketInfoAPI::parseReply(const QByteArray& data)
{
    QJsonObject issue;
    if (readIssueReply(className(), data, &issue))
        m_ticket->fromJson(issue);
}

#include "moc_TicketInfoAPI.cpp"
