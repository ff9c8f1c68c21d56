#include "api/TicketDueOnAPI.h"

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
    if (readIssue(className(), data, &issue))
        m_dtaDueOn = issue.value(QLatin1String("dta_due_on")).toString();
}
