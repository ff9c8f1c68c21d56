#include "api/CommentReplyAPI.h"

#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

CommentReplyAPI::CommentReplyAPI(QObject* parent)
    : PostAPI(parent)
{
    // What the user wrote stays out of the log.
    setBodyLogged(false);
    // Qt would send it again by itself after a connection closed without an answer, posting
    // the comment twice when the service had stored it: the failure comes to the composer,
    // which looks for the comment in the discussion first.
    setSentOnce(true);
}

void CommentReplyAPI::setParams(int idIssue, int idComment, const QString& uidSection, const QString& text)
{
    m_idIssue = idIssue;
    m_idComment = idComment;
    m_uidSection = uidSection;
    m_text = text;
    m_id = -1;
}

QNetworkRequest CommentReplyAPI::buildRequest()
{
    // Fixed: the service's path and query items.
    QUrl url(QStringLiteral("%1/comments/reply").arg(apiUrl()));
    QUrlQuery query;
    addQueryItem(query, QStringLiteral("id_comment"), QString::number(m_idComment));
    if (!m_uidSection.isEmpty())
        addQueryItem(query, QStringLiteral("uid_section"), m_uidSection);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray CommentReplyAPI::body()
{
    // Fixed: the service's key.
    return QJsonDocument(QJsonObject{{QStringLiteral("text"), m_text}}).toJson(QJsonDocument::Indented);
}

void CommentReplyAPI::parseReply(const QByteArray& data)
{
    QJsonObject object;
    if (!readReplyObject(data, &object))
        return;
    // Fixed: the service's keys.
    const int id = object.value(QLatin1String("comment")).toObject().value(QLatin1String("id")).toVariant().toInt();
    // A 200 without the reply (a front's page, a cut-off body) does not say it was stored.
    if (id <= 0) {
        failParse(QStringLiteral("reply names no created comment"));
        return;
    }
    m_id = id;
}

#include "moc_CommentReplyAPI.cpp"
