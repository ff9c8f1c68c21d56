#include "api/CategoriesPutAPI.h"

#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

CategoriesPutAPI::CategoriesPutAPI(QObject* parent)
    : PutAPI(parent)
{
}

void CategoriesPutAPI::setParams(int id, const QString& name, int cntUse)
{
    m_id = id;
    m_name = name;
    m_cntUse = cntUse;
}

QNetworkRequest CategoriesPutAPI::buildRequest()
{
    // Base URL and id filled in one step, so a "%2" in the base URL stays as it is.
    QNetworkRequest request(QUrl(QStringLiteral("%1/categories/%2").arg(apiUrl(), QString::number(m_id))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray CategoriesPutAPI::body()
{
    // Fixed: the service's keys.
    return QJsonDocument(QJsonObject{{QStringLiteral("name"), m_name}, {QStringLiteral("cnt_use"), m_cntUse}})
        .toJson(QJsonDocument::Indented);
}

void CategoriesPutAPI::parseReply(const QByteArray& data)
{
    Q_UNUSED(data)
}

#include "moc_CategoriesPutAPI.cpp"
