#include "api/CommentCreateAPI.h"

#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

CommentCreateAPI::CommentCreateAPI(QObject* parent)
    : PostAPI(parent)
{
    // What the user wrote stays out of the log.
    setBodyLogged(false);
    // Qt would send it again by itself after a connection closed without an answer, posting
    // the comment twice when the service had stored it: the failure comes to the composer,
    // which looks for the comment in the discussion first.
    setSentOnce(true);
}

void CommentCreateAPI::setParams(int idIssue, const QString& text)
{
    m_idIssue = idIssue;
    m_text = text;
}

QNetworkRequest CommentCreateAPI::buildRequest()
{
    // Fixed: the service's path and query item.
    QUrl url(QStringLiteral("%1/comments/create").arg(apiUrl()));
    QUrlQuery query;
    addQueryItem(query, QStringLiteral("id_issue"), QString::number(m_idIssue));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray CommentCreateAPI::body()
{
    // Fixed: the service's key.
    return QJsonDocument(QJsonObject{{QStringLiteral("text"), m_text}}).toJson(QJsonDocument::Indented);
}

void CommentCreateAPI::parseReply(const QByteArray& data)
{
    QJsonObject object;
    if (!readReplyObject(data, &object))
        return;
    // Fixed: the service's keys.
    const int id = object.value(QLatin1String("comment")).toObject().value(QLatin1String("id")).toVariant().toInt();
    // A 200 without the comment (a front's page, a cut-off body) does not say it was stored.
    if (id <= 0) {
        failParse(QStringLiteral("reply names no created comment"));
        return;
    }
    m_id = id;
}

#include "moc_CommentCreateAPI.cpp"
