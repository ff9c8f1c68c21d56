#include "api/CategoriesLivenUpPutAPI.h"

#include "core/Utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

CategoriesLivenUpPutAPI::CategoriesLivenUpPutAPI(QObject* parent)
    : PutAPI(parent)
{
}

void CategoriesLivenUpPutAPI::setParams(const QStringList& ids)
{
    m_ids = ids;
}

QNetworkRequest CategoriesLivenUpPutAPI::buildRequest()
{
    QNetworkRequest request(QUrl(QStringLiteral("%1/categories/liven-up").arg(apiUrl())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray CategoriesLivenUpPutAPI::body()
{
    // Fixed: the service's key; the ids go as strings, not numbers.
    return QJsonDocument(QJsonObject{{QStringLiteral("ids"), QJsonArray::fromStringList(m_ids)}})
        .toJson(QJsonDocument::Indented);
}

void CategoriesLivenUpPutAPI::parseReply(const QByteArray& data)
{
    Q_UNUSED(data)
}

#include "moc_CategoriesLivenUpPutAPI.cpp"
