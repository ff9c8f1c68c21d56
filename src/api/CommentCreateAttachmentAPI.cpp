#include "api/CommentCreateAttachmentAPI.h"

#include "core/Utils.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QUrl>

CommentCreateAttachmentAPI::CommentCreateAttachmentAPI(QObject* parent)
    : PostMultiPartAPI(parent)
{
}

void CommentCreateAttachmentAPI::setParams(const QString& filePath, const QByteArray& data)
{
    m_filePath = filePath;
    m_data = data;
    m_commentFile = QJsonObject();
}

QNetworkRequest CommentCreateAttachmentAPI::buildRequest()
{
    return QNetworkRequest(QUrl(QStringLiteral("%1/comments/create-attachments").arg(apiUrl())));
}

QHttpMultiPart* CommentCreateAttachmentAPI::body()
{
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // Fixed: the service's field name, and the name and type of pasted pictures.
    const QString field = QStringLiteral("files[]");
    if (!m_data.isNull()) {
        addBytesPart(multipart, field, QStringLiteral("screenshot.png"), "image/png", m_data);
        return multipart;
    }
    const QByteArray type = QMimeDatabase().mimeTypeForFile(m_filePath).name().toUtf8();
    if (!addFilePart(multipart, field, m_filePath, type)) {
        delete multipart;
        return nullptr;
    }
    return multipart;
}

void CommentCreateAttachmentAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << className() << "reply is not JSON:" << error.errorString();
        return;
    }
    // Fixed: the service's key.
    const QJsonArray files = document.object().value(QLatin1String("comment_files")).toArray();
    if (!files.isEmpty())
        m_commentFile = files.first().toObject();
}

#include "moc_CommentCreateAttachmentAPI.cpp"
