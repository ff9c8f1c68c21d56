#include "api/PostAPI.h"

#include "api/LogMasking.h"

#include <QNetworkAccessManager>

PostAPI::PostAPI(QObject* parent)
    : BaseAPI(parent)
{
}

QNetworkReply* PostAPI::sendRequest()
{
    const QNetworkRequest request = prepareRequest();
    const QByteArray data = body();
    qInfo().noquote() << className() << maskedUrl(request.url());
    // A body with credentials is not logged at all, masked or not, nor what the user wrote.
    if (!isBodyLogged())
        qInfo().noquote() << className() << "data:" << data.size() << "bytes, not logged";
    else if (!data.contains("\"password\""))
        qInfo().noquote() << className() << "data: " << maskSecrets(QString::fromUtf8(data));
    return networkManager()->post(request, data);
}

#include "moc_PostAPI.cpp"
