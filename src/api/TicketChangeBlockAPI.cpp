#include "api/TicketChangeBlockAPI.h"

#include "api/TicketReply.h"
#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TicketChangeBlockAPI::TicketChangeBlockAPI(QObject* parent)
    : PutAPI(parent)
{
}

void TicketChangeBlockAPI::setParams(int id, bool isBlockDueOn)
{
    m_id = id;
    m_isBlockDueOn = isBlockDueOn;
}

QNetworkRequest TicketChangeBlockAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/issues/change-block-due-on").arg(apiUrl()));
    QUrlQuery query;
    // Fixed: the service's query key.
    query.addQueryItem(QStringLiteral("id"), QString::number(m_id));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TicketChangeBlockAPI::body()
{
    // Fixed: the service's keys.
    return QJsonDocument(QJsonObject{{QStringLiteral("is_block_due_on"), m_isBlockDueOn}})
        .toJson(QJsonDocument::Indented);
}

void TicketChangeBlockAPI::parseReply(const QByteArray& data)
{
    QJsonObject issue;
    if (readIssueReply(className(), data, &issue))
        m_isBlockDueOn = issue.value(QLatin1String("is_block_due_on")).toBool(false);
}

#include "moc_TicketChangeBlockAPI.cpp"
