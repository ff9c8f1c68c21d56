#include "api/ShareImageAPI.h"

#include "core/Utils.h"
#include "widgets/JpegExifWriter.h"
#include "widgets/UiPalette.h"

#include <QBuffer>
#include <QHttpMultiPart>
#include <QUrl>

ShareImageAPI::ShareImageAPI(QObject* parent)
    : PostMultiPartAPI(parent)
{
}

void ShareImageAPI::setParams(const QString& name, const QPixmap& image, bool isShared)
{
    m_name = name;
    m_image = image;
    m_share.isShared = isShared;
    m_share.id = -1;
}

QNetworkRequest ShareImageAPI::buildRequest()
{
    return QNetworkRequest(QUrl(QStringLiteral("%1/draw-screens/create").arg(apiUrl())));
}

QByteArray ShareImageAPI::encodeJpeg(const QPixmap& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    buffer.close();
    jpgExif(&buffer);
    return bytes;
}

QHttpMultiPart* ShareImageAPI::body()
{
    const QByteArray jpeg = encodeJpeg(m_image);
    if (jpeg.isEmpty()) {
        // A null pixmap encodes to nothing: an empty upload would only be refused later.
        setRequestError(tr("Can't encode image"), m_name);
        return nullptr;
    }
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // Fixed: the service's field names.
    addBytesPart(multipart, QStringLiteral("img"), m_name, UiPalette::jpegMimeType.toUtf8(), jpeg);
    addTextPart(multipart, QStringLiteral("is_shared"), m_share.isShared ? "1" : "0");
    return multipart;
}

void ShareImageAPI::parseReply(const QByteArray& data)
{
    m_share.take(data, className());
}

void ShareImageAPI::parseError(const QByteArray& data)
{
    QString message;
    if (ShareReply::parseError(data, &message))
        emit shareImageError(message);
}

#include "moc_ShareImageAPI.cpp"
