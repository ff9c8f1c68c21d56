#include "api/TicketChangeBugAPI.h"

#include "api/TicketReply.h"
#include "core/Globals.h"
#include "core/Utils.h"
#include "entities/OpenTicket.h"
#include "entities/Ticket.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

TicketChangeBugAPI::TicketChangeBugAPI(QObject* parent)
    : PutAPI(parent)
{
}

void TicketChangeBugAPI::setParams(int id, bool isBug)
{
    m_id = QString::number(id);
    m_isBug = isBug ? 1 : 0;
}

QNetworkRequest TicketChangeBugAPI::buildRequest()
{
    // Base URL and id filled in one step, so a "%2" in the base URL stays as it is; the id
    // text is a path segment of its own.
    QUrl url(QStringLiteral("%1/issues/%2")
                 .arg(apiUrl(), QString::fromLatin1(QUrl::toPercentEncoding(m_id))));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TicketChangeBugAPI::body()
{
    // Fixed: the service's keys.
    return QJsonDocument(QJsonObject{{QStringLiteral("id"), m_id}, {QStringLiteral("is_bug"), m_isBug}})
        .toJson(QJsonDocument::Indented);
}

void TicketChangeBugAPI::parseReply(const QByteArray& data)
{
    QJsonObject issue;
    bool hasIssue = false;
    Ticket* shared = nullptr;
    if (readIssueReply(className(), data, &issue, &hasIssue) && hasIssue && isIssueOf(issue, m_id.toInt()))
        shared = OpenTicket::find(m_id.toInt());
    if (shared) {
        shared->fromJson(issue);
        m_isBug = shared->isBug() ? 1 : 0;
    } else {
        m_isBug = m_isBug ? 0 : 1;
    }
}

#include "moc_TicketChangeBugAPI.cpp"
