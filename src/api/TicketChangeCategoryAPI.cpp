#include "api/TicketChangeCategoryAPI.h"

#include "api/TicketReply.h"
#include "core/Globals.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/OpenTicket.h"
#include "entities/Ticket.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

TicketChangeCategoryAPI::TicketChangeCategoryAPI(QObject* parent)
    : PutAPI(parent)
{
}

void TicketChangeCategoryAPI::setParams(int id, int idCategory)
{
    m_id = QString::number(id);
    m_idCategory = idCategory;
    m_isPending = true;
}

QNetworkRequest TicketChangeCategoryAPI::buildRequest()
{
    // Base URL and id filled in one step, so a "%2" in the base URL stays as it is; the id
    // text is a path segment of its own.
    QUrl url(QStringLiteral("%1/issues/%2")
                 .arg(apiUrl(), QString::fromLatin1(QUrl::toPercentEncoding(m_id))));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TicketChangeCategoryAPI::body()
{
    // Fixed: the service's keys.
    // The service knows "no category" as 0.
    const int idCategory = m_idCategory == -1 ? 0 : m_idCategory;
    return QJsonDocument(QJsonObject{{QStringLiteral("id"), m_id}, {QStringLiteral("id_category"), idCategory}})
        .toJson(QJsonDocument::Indented);
}

void TicketChangeCategoryAPI::parseReply(const QByteArray& data)
{
    QJsonObject issue;
    bool hasIssue = false;
    if (!readIssueReply(className(), data, &issue, &hasIssue) || !hasIssue)
        return;
    bool ok = false;
    const int id = m_id.toInt(&ok);
    if (!ok || id <= 0 || !isIssueOf(issue, id))
        return;
    Ticket* ticket = OpenTicket::find(id);
    if (!ticket)
        return;
    ticket->fromJson(issue);
    m_isPending = false;
}

#include "moc_TicketChangeCategoryAPI.cpp"
