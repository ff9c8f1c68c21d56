#include "api/TicketChangeBlockAPI.h"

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
    if (readIssue(className(), data, &issue))
        m_isBlockDueOn = issue.value(QLatin1String("is_block_due_on")).toBool(false);
}
