#include "api/CategoriesDeletePutAPI.h"

#include "core/Utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

CategoriesDeletePutAPI::CategoriesDeletePutAPI(QObject* parent)
    : PutAPI(parent)
{
}

void CategoriesDeletePutAPI::setParams(const QStringList& ids)
{
    m_ids = ids;
}

QNetworkRequest CategoriesDeletePutAPI::buildRequest()
{
    QNetworkRequest request(QUrl(QStringLiteral("%1/categories/delete").arg(apiUrl())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray CategoriesDeletePutAPI::body()
{
    // Fixed: the service's key; the ids go as strings, not numbers.
    return QJsonDocument(QJsonObject{{QStringLiteral("ids"), QJsonArray::fromStringList(m_ids)}})
        .toJson(QJsonDocument::Indented);
}

void CategoriesDeletePutAPI::parseReply(const QByteArray& data)
{
    Q_UNUSED(data)
}

#include "moc_CategoriesDeletePutAPI.cpp"
