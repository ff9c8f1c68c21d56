#include "api/LogSendAPI.h"

#include "core/Utils.h"

#include <QHttpMultiPart>
#include <QUrl>

LogSendAPI::LogSendAPI(QObject* parent)
    : PostMultiPartAPI(parent)
{
}

void LogSendAPI::setParams(const QByteArray& archive, const QString& name)
{
    m_archive = archive;
    m_name = name;
}

QNetworkRequest LogSendAPI::buildRequest()
{
    return QNetworkRequest(QUrl(QStringLiteral("%1/tech/log-tracker").arg(apiUrl())));
}

QHttpMultiPart* LogSendAPI::body()
{
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // Fixed: the service's part name and file name pattern.
    addBytesPart(multipart, QStringLiteral("base_name"), QStringLiteral("logs-%1.zip").arg(m_name),
                 "application/zip", m_archive);
    return multipart;
}

void LogSendAPI::parseReply(const QByteArray& data)
{
    Q_UNUSED(data)
}

#include "moc_LogSendAPI.cpp"
