#include "api/TicketChangeNameAPI.h"

#include "api/TicketReply.h"
#include "core/Utils.h"
#include "entities/OpenTicket.h"
#include "entities/Ticket.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

TicketChangeNameAPI::TicketChangeNameAPI(QObject* parent)
    : PutAPI(parent)
{
}

void TicketChangeNameAPI::setParams(int id, const QString& name)
{
    m_id = QString::number(id);
    m_name = name;
    m_isPending = true;
    m_isAnswered = false;
}

QNetworkRequest TicketChangeNameAPI::buildRequest()
{
    // Base URL and id filled in one step, so a "%2" in the base URL stays as it is; the id
    // text is a path segment of its own.
    QUrl url(QStringLiteral("%1/issues/%2")
                 .arg(apiUrl(), QString::fromLatin1(QUrl::toPercentEncoding(m_id))));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TicketChangeNameAPI::body()
{
    // Fixed: the service's keys.
    return QJsonDocument(QJsonObject{{QStringLiteral("id"), m_id}, {QStringLiteral("name"), m_name}})
        .toJson(QJsonDocument::Indented);
}

void TicketChangeNameAPI::parseReply(const QByteArray& data)
{
    QJsonObject issue;
    bool hasIssue = false;
    if (!readIssueReply(className(), data, &issue, &hasIssue) || !hasIssue)
        return;
    bool ok = false;
    const int id = m_id.toInt(&ok);
    if (!ok || id <= 0 || !isIssueOf(issue, id))
        return;
    m_isAnswered = true;
    Ticket* ticket = OpenTicket::find(id);
    if (!ticket)
        return;
    ticket->fromJson(issue);
    m_isPending = false;
}

#include "moc_TicketChangeNameAPI.cpp"
