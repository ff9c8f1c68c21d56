#include "api/TicketStatusAPI.h"

#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The reply's "issue" object; false when the body is not JSON. *hasIssue tells whether the
// object was there at all (a missing one reads as an empty object).
bool readIssue(const char* className, const QByteArray& data, QJsonObject* issue, bool* hasIssue = nullptr)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << className << "reply is not JSON:" << error.errorString();
        return false;
    }
    // Fixed: the service's key.
    const QJsonValue value = document.object().value(QLatin1String("issue"));
    *issue = value.toObject();
    if (hasIssue)
        *hasIssue = value.isObject();
    return true;
}

} // namespace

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
    if (!readIssue(className(), data, &issue))
        return;
    m_ticket->fromJson(issue);
    m_status = issue.value(QLatin1String("status")).toString();
}
