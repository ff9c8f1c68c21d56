#include "api/TicketChangePriorityAPI.h"

#include "core/Globals.h"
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

TicketChangePriorityAPI::TicketChangePriorityAPI(QObject* parent)
    : PutAPI(parent)
    , m_ticket(new Ticket(this))
{
}

void TicketChangePriorityAPI::setParams(int id, int priorityWeight)
{
    m_id = id;
    m_priorityWeight = priorityWeight;
}

QNetworkRequest TicketChangePriorityAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/issues/priority").arg(apiUrl()));
    QUrlQuery query;
    // Fixed: the service's query key.
    query.addQueryItem(QStringLiteral("id"), QString::number(m_id));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TicketChangePriorityAPI::body()
{
    // Fixed: the service's keys.
    return QJsonDocument(QJsonObject{{QStringLiteral("priority_weight"), m_priorityWeight}})
        .toJson(QJsonDocument::Indented);
}

void TicketChangePriorityAPI::parseReply(const QByteArray& data)
{
    QJsonObject issue;
    bool hasIssue = false;
    if (!readIssue(className(), data, &issue, &hasIssue)) {
        m_priorityWeight = -1;
        return;
    }
    // A reply without a ticket must not blank the one the lists show.
    Ticket* shared = hasIssue ? Globals::instance().ticket(m_id) : nullptr;
    if (shared) {
        shared->fromJson(issue);
        m_ticket->fromJson(issue);
        m_priorityWeight = shared->priorityLevel();
    } else {
        m_ticket->fromJson(issue);
        m_priorityWeight = m_ticket->priorityLevel();
    }
}
