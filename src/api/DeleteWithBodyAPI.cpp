#include "api/DeleteWithBodyAPI.h"

#include "api/LogMasking.h"

#include <QNetworkAccessManager>

DeleteWithBodyAPI::DeleteWithBodyAPI(QObject* parent)
    : BaseAPI(parent)
{
}

QNetworkReply* DeleteWithBodyAPI::sendRequest()
{
    const QNetworkRequest request = prepareRequest();
    const QByteArray data = body();
    qInfo().noquote() << "DeleteWithBodyAPI url:" << maskedUrl(request.url());
    return networkManager()->sendCustomRequest(request, "DELETE", data);
}

#include "moc_DeleteWithBodyAPI.cpp"
