#include "api/ShareReply.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

bool ShareReply::parse(const QByteArray& data, ShareReply* reply)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject object = document.object();
    // Fixed: the service's keys.
    reply->hash = object.value(QLatin1String("hash")).toString();
    reply->dateTime = QDateTime::currentDateTime();
    reply->url = object.value(QLatin1String("info"))
                     .toObject()
                     .value(QLatin1String("file"))
                     .toObject()
                     .value(QLatin1String("url"))
                     .toString();
    reply->id = object.value(QLatin1String("id")).toInt(-1);
    reply->isShared = object.value(QLatin1String("is_shared")).toBool(false);
    if (reply->isShared)
        reply->sharedUrl = object.value(QLatin1String("shared_url")).toString();
    return true;
}

bool ShareReply::parseError(const QByteArray& data, QString* message)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    // Fixed: the service's keys.
    *message = document.object()
                   .value(QLatin1String("first_errors"))
                   .toObject()
                   .value(QLatin1String("img"))
                   .toString();
    return true;
}

void ShareReply::take(const QByteArray& data, const QString& requestName)
{
    ShareReply reply;
    reply.sharedUrl = sharedUrl;
    if (!parse(data, &reply)) {
        qInfo().noquote() << requestName << "reply is not JSON, no link for this item";
        hash.clear();
        url.clear();
        sharedUrl.clear();
        return;
    }
    *this = reply;
}
