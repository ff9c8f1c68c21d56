#include "api/CommentGetAPI.h"

#include "core/Utils.h"
#include "entities/EntityBase.h"
#include "entities/EntityCollection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

CommentGetAPI::CommentGetAPI(EntityCollection* comments, QObject* parent)
    : GetAPI(parent)
    , m_comments(comments)
{
}

void CommentGetAPI::setParams(int id)
{
    m_id = id;
}

QNetworkRequest CommentGetAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/comments/%2").arg(apiUrl()).arg(m_id));
    QUrlQuery query;
    addQuery(query);
    url.setQuery(query);
    return QNetworkRequest(url);
}

void CommentGetAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << className() << "reply is not JSON:" << error.errorString();
        return;
    }
    // Fixed: the service's key.
    const QJsonObject comment = document.object().value(QLatin1String("comment")).toObject();
    const int id = comment.value(QLatin1String("id")).toInt();
    const int row = m_comments->indexOf(id);
    // The socket may announce a comment the discussion loaded already; a second row of it would
    // show it twice. It is refreshed in place instead.
    if (row >= 0 && id > 0) {
        EntityBase* existing = m_comments->at(row);
        existing->fromJson(comment);
        emit existing->dataUpdated();
        return;
    }
    m_comments->append(comment);
}

#include "moc_CommentGetAPI.cpp"
