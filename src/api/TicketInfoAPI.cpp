#include "api/TicketInfoAPI.h"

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
    if (readIssue(className(), data, &issue))
        m_ticket->fromJson(issue);
}
