#include "api/ActivateLinkAPI.h"

#include "core/Utils.h"

#include <QHttpMultiPart>
#include <QUrl>
#include <QUrlQuery>

ActivateLinkAPI::ActivateLinkAPI(QObject* parent)
    : PostMultiPartAPI(parent)
{
}

void ActivateLinkAPI::setParams(const QString& hash)
{
    m_hash = hash;
}

QNetworkRequest ActivateLinkAPI::buildRequest()
{
    // Fixed: the service's path and query item. The hash is an item of its own, so no text
    // in it (&, #, %N) can change the address.
    QUrl url(QStringLiteral("%1/draw-screens/activate").arg(apiUrl()));
    QUrlQuery query;
    addQueryItem(query, QStringLiteral("hash"), m_hash);
    url.setQuery(query);
    return QNetworkRequest(url);
}

QHttpMultiPart* ActivateLinkAPI::body()
{
    return new QHttpMultiPart(QHttpMultiPart::FormDataType);
}

void ActivateLinkAPI::parseReply(const QByteArray& data)
{
    Q_UNUSED(data)
}
