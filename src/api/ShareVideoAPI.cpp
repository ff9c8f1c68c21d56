#include "api/ShareVideoAPI.h"

#include "api/ShareReply.h"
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
    m_isShared = isShared;
    m_id = -1;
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
    addTextPart(multipart, QStringLiteral("is_shared"), m_isShared ? "1" : "0");
    return multipart;
}

void ShareVideoAPI::parseReply(const QByteArray& data)
{
    ShareReply reply;
    reply.sharedUrl = m_sharedUrl;
    if (!ShareReply::parse(data, &reply)) {
        // The earlier item's link must not pass for this one's: the caller would hand it out.
        qInfo().noquote() << className() << "reply is not JSON, no link for this item";
        m_hash.clear();
        m_url.clear();
        m_sharedUrl.clear();
        return;
    }
    m_hash = reply.hash;
    m_dateTime = reply.dateTime;
    m_url = reply.url;
    m_id = reply.id;
    m_isShared = reply.isShared;
    m_sharedUrl = reply.sharedUrl;
}

void ShareVideoAPI::parseError(const QByteArray& data)
{
    QString message;
    if (ShareReply::parseError(data, &message))
        emit shareVideoError(message);
}
