#include "api/PutAPI.h"

#include "api/LogMasking.h"

#include <QNetworkAccessManager>

PutAPI::PutAPI(QObject* parent)
    : BaseAPI(parent)
{
}

QNetworkReply* PutAPI::sendRequest()
{
    const QNetworkRequest request = prepareRequest();
    const QByteArray data = body();
    qInfo().noquote() << "PutAPI url:" << maskedUrl(request.url()) << ", data: "
                      << maskSecrets(QString::fromUtf8(data));
    return networkManager()->put(request, data);
}

#include "moc_PutAPI.cpp"
