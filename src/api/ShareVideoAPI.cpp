#include "api/ShareVideoAPI.h"

#include "core/Utils.h"

#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QUrl>

ShareVideoAPI::ShareVideoAPI(QObject* parent)
    : PostMultiPartAPI(parent)
{
}

void ShareVideoAPI::setParams(const QString& filePath, bool isShared)
{
    m_filePath = filePath;
    m_share.isShared = isShared;
    m_share.id = -1;
}

QNetworkRequest ShareVideoAPI::buildRequest()
{
    return QNetworkRequest(QUrl(QStringLiteral("%1/draw-screens/create").arg(apiUrl())));
}

QHttpMultiPart* ShareVideoAPI::body()
{
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const QByteArray type = QMimeDatabase().mimeTypeForFile(m_filePath).name().toUtf8();
    // Fixed: the service's field names; a video goes under the same field as an image.
    if (!addFilePart(multipart, QStringLiteral("img"), m_filePath, type)) {
        delete multipart;
        return nullptr;
    }
    addTextPart(multipart, QStringLiteral("is_shared"), m_share.isShared ? "1" : "0");
    return multipart;
}

void ShareVideoAPI::parseReply(const QByteArray& data)
{
    m_share.take(data, className());
}

void ShareVideoAPI::parseError(const QByteArray& data)
{
    QString message;
    if (ShareReply::parseError(data, &message))
        emit shareVideoError(message);
}

#include "moc_ShareVideoAPI.cpp"
