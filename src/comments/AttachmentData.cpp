#include "comments/AttachmentData.h"

#include "api/BaseAPI.h"

#include <QFileInfo>
#include <QJsonValue>
#include <QNetworkReply>

AttachmentData::AttachmentData(const QString& path, CommentCreateAttachmentAPI* api)
    : api(api)
    , fileName(QFileInfo(path).fileName())
{
}

void AttachmentData::readJson(const QJsonObject& file)
{
    api = nullptr;
    // Fixed keys of the service's comment file.
    id = file.value(QLatin1String("id")).toInt(-1);
    mimeType = file.value(QLatin1String("mime_type")).toString();
    isVideo = file.value(QLatin1String("is_video")).toBool(false);
    isImage = file.value(QLatin1String("is_image")).toBool(false);
    const QJsonObject info = file.value(QLatin1String("info")).toObject();
    const QJsonObject original = info.value(QLatin1String("file")).toObject();
    url = original.value(QLatin1String("url")).toString();
    const QJsonObject sizes = original.value(QLatin1String("sizes")).toObject();
    width = sizes.value(QLatin1String("w")).toInt(-1);
    height = sizes.value(QLatin1String("h")).toInt(-1);
    const QJsonObject medium = info.value(QLatin1String("medium")).toObject();
    mediumUrl = medium.value(QLatin1String("url")).toString();
    const QJsonObject mediumSizes = medium.value(QLatin1String("sizes")).toObject();
    mediumWidth = mediumSizes.value(QLatin1String("w")).toInt(-1);
    mediumHeight = mediumSizes.value(QLatin1String("h")).toInt(-1);
}

void AttachmentData::restart(CommentCreateAttachmentAPI* request)
{
    const QString name = fileName;
    const QString kept = caption;
    *this = AttachmentData();
    fileName = name;
    caption = kept;
    api = request;
}

void AttachmentData::fail(const QString& message)
{
    api = nullptr;
    failed = true;
    error = message;
}

QString AttachmentData::failureOf(const BaseAPI& request)
{
    const int status = request.statusCode();
    if (request.timedOut())
        return tr("the service did not answer in time");
    if (status < 0) {
        // No answer: the file could not be sent at all, or the service was not reached.
        if (request.networkError() == QNetworkReply::UnknownContentError)
            return tr("the file could not be read");
        return request.isConnectionError() ? tr("the service cannot be reached")
                                           : tr("the connection to the service failed");
    }
    if (status >= 200 && status < 300)
        return tr("the service's answer could not be read");
    if (status == 413)
        return tr("the file is too large for the service");
    if (status >= 500)
        return tr("the service had a problem (error %1)").arg(status);
    return tr("the service refused the file (error %1)").arg(status);
}
