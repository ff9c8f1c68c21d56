#include "widgets/BoundedNetworkManager.h"

#include "widgets/ImageDownloader.h"

BoundedNetworkManager::BoundedNetworkManager(QObject* parent) : QNetworkAccessManager(parent) {}

QNetworkReply* BoundedNetworkManager::createRequest(Operation op, const QNetworkRequest& request,
                                                    QIODevice* outgoingData)
{
    if (op == GetOperation && BoundedHttpReply::handles(request.url())
        && !ImageDownloader::isServiceUrl(request.url().toString()))
        return new BoundedHttpReply(request, m_headTimeoutMs, this);
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
}
