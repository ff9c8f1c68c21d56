#include "api/CommentReadAPI.h"

#include "core/Utils.h"

#include <QJsonDocument>
#include <QUrl>

CommentReadAPI::CommentReadAPI(QObject* parent)
    : PutAPI(parent)
{
}

void CommentReadAPI::setParams(int idComment)
{
    // Fixed: the service's key; the id goes as a JSON string, not a number.
    m_body = QJsonObject{{QStringLiteral("id_comment"), QString::number(idComment)}};
}

QNetworkRequest CommentReadAPI::buildRequest()
{
    QNetworkRequest request(QUrl(QStringLiteral("%1/events/read-by-comment").arg(apiUrl())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray CommentReadAPI::body()
{
    return QJsonDocument(m_body).toJson(QJsonDocument::Indented);
}

void CommentReadAPI::parseReply(const QByteArray& data)
{
    Q_UNUSED(data)
}

#include "moc_CommentReadAPI.cpp"
