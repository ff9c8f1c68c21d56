#include "api/DeleteImageAPI.h"

#include "core/Utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

DeleteImageAPI::DeleteImageAPI(QObject* parent)
    : DeleteWithBodyAPI(parent)
{
}

void DeleteImageAPI::setParams(const QStringList& ids)
{
    m_ids = ids;
}

QNetworkRequest DeleteImageAPI::buildRequest()
{
    QNetworkRequest request(QUrl(QStringLiteral("%1/draw-screens/delete").arg(apiUrl())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray DeleteImageAPI::body()
{
    // Fixed: the service reads the ids as strings under "ids".
    return QJsonDocument(QJsonObject{{QStringLiteral("ids"), QJsonArray::fromStringList(m_ids)}})
        .toJson(QJsonDocument::Indented);
}

void DeleteImageAPI::parseReply(const QByteArray& data)
{
    Q_UNUSED(data)
}

#include "moc_DeleteImageAPI.cpp"
