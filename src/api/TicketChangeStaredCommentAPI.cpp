#include "api/TicketChangeStaredCommentAPI.h"

#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TicketChangeStaredCommentAPI::TicketChangeStaredCommentAPI(QObject* parent)
    : PutAPI(parent)
{
}

void TicketChangeStaredCommentAPI::setParams(int id, const QString& uidSection, bool isStarred)
{
    m_id = id;
    m_uidSection = uidSection;
    m_isStarred = isStarred;
}

QNetworkRequest TicketChangeStaredCommentAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/comments/starred-section").arg(apiUrl()));
    QUrlQuery query;
    // Fixed: the service's query key.
    query.addQueryItem(QStringLiteral("id"), QString::number(m_id));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TicketChangeStaredCommentAPI::body()
{
    // Fixed: the service's keys.
    return QJsonDocument(QJsonObject{{QStringLiteral("is_starred"), m_isStarred},
                                     {QStringLiteral("uid_section"), m_uidSection}})
        .toJson(QJsonDocument::Indented);
}

void TicketChangeStaredCommentAPI::parseReply(const QByteArray& data)
{
    Q_UNUSED(data)
}

#include "moc_TicketChangeStaredCommentAPI.cpp"
