#include "api/UnreadTicketCommentsAPI.h"

#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

UnreadTicketCommentsAPI::UnreadTicketCommentsAPI(EntityCollection* tickets, QObject* parent)
    : GetAPI(parent)
    , m_tickets(tickets)
{
    // Each page's tickets are applied as it comes.
    setFollowsPages(true);
}

QNetworkRequest UnreadTicketCommentsAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/issues/with-unread-events").arg(apiUrl()));
    QUrlQuery query;
    addQuery(query);
    url.setQuery(query);
    return QNetworkRequest(url);
}

void UnreadTicketCommentsAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << className() << "reply is not JSON:" << error.errorString();
        return;
    }
    // Fixed: the service's keys.
    const QJsonArray issues = document.object().value(QLatin1String("issues")).toArray();
    for (const QJsonValue& item : issues) {
        const QJsonObject issue = item.toObject();
        auto* ticket = qobject_cast<Ticket*>(m_tickets->byId(issue.value(QLatin1String("id")).toInt()));
        if (!ticket)
            continue;
        const int unread = issue.value(QLatin1String("unread_events")).toInt();
        if (unread != ticket->unreadEvents())
            ticket->setUnreadEvents(unread);
    }
}

#include "moc_UnreadTicketCommentsAPI.cpp"
