#include "api/TicketDueOnAPI.h"

#include "api/TicketReply.h"
#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TicketDueOnAPI::TicketDueOnAPI(QObject* parent)
    : PutAPI(parent)
{
}

void TicketDueOnAPI::setParams(int id, const QString& dtaDueOn)
{
    m_id = id;
    m_dtaDueOn = dtaDueOn;
}

QNetworkRequest TicketDueOnAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/issues/due-on").arg(apiUrl()));
    QUrlQuery query;
    // Fixed: the service's query key.
    query.addQueryItem(QStringLiteral("id"), QString::number(m_id));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TicketDueOnAPI::body()
{
    // Fixed: the service's keys.
    // null, not an empty text, removes the date.
    const QJsonValue date = m_dtaDueOn.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_dtaDueOn);
    return QJsonDocument(QJsonObject{{QStringLiteral("dta_due_on"), date}}).toJson(QJsonDocument::Indented);
}

void TicketDueOnAPI::parseReply(const QByteArray& data)
{
    QJsonObject issue;
    if (readIssueReply(className(), data, &issue))
        m_dtaDueOn = issue.value(QLatin1String("dta_due_on")).toString();
}

#include "moc_TicketDueOnAPI.cpp"
