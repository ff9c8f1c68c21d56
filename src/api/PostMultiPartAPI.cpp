#include "api/PostMultiPartAPI.h"

#include "platform/UserFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>

#include <algorithm>
#include <limits>

namespace {

// A name as browsers write it in a form upload, which is what servers' parsers read: UTF-8, with
// '"', CR and LF as %22, %0D and %0A, everything else (a backslash too) as it is.
QByteArray quoted(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return '"' + bytes + '"';
}

QByteArray disposition(const QString& name, const QString& fileName, bool withFileName)
{
    QByteArray text = "form-data; name=" + quoted(name);
    if (withFileName)
        text += "; filename=" + quoted(fileName);
    return text;
}

} // namespace

PostMultiPartAPI::PostMultiPartAPI(QObject* parent)
    : BaseAPI(parent)
{
}

QNetworkReply* PostMultiPartAPI::sendRequest()
{
    const QNetworkRequest request = prepareRequest();
    QHttpMultiPart* multipart = body();
    if (!multipart)
        return nullptr;
    QNetworkReply* reply = networkManager()->post(request, multipart);
    multipart->setParent(reply);
    return reply;
}

int PostMultiPartAPI::answerTimeoutMs(qint64 bytesSent) const
{
    if (!m_answerWaitFollowsSize)
        return BaseAPI::answerTimeoutMs(bytesSent);
    const qint64 periods = 4 + bytesSent / (qint64(8) << 20);
    return int(std::min<qint64>(periods * timeoutMs(), std::numeric_limits<int>::max()));
}

void PostMultiPartAPI::addTextPart(QHttpMultiPart* multipart, const QString& name, const QByteArray& value)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", disposition(name, {}, false));
    part.setBody(value);
    multipart->append(part);
}

void PostMultiPartAPI::addBytesPart(QHttpMultiPart* multipart, const QString& name, const QString& fileName,
                                    const QByteArray& contentType, const QByteArray& bytes)
{
    QHttpPart part;
    if (!contentType.isEmpty())
        part.setRawHeader("Content-Type", contentType);
    part.setRawHeader("Content-Disposition", disposition(name, fileName, true));
    part.setBody(bytes);
    multipart->append(part);
}

bool PostMultiPartAPI::addFilePart(QHttpMultiPart* multipart, const QString& name, const QString& filePath,
                                   const QByteArray& contentType, const QString& fileName)
{
    auto* file = new QFile(filePath, multipart);
    // Never waits on what the path names (a pipe, a device), and takes only a regular file.
    const UserFile::Check opened = UserFile::open(filePath, *file);
    if (!opened.ok) {
        setRequestError(tr("Can't open file"), QStringLiteral("%1: %2").arg(filePath, opened.reason));
        qWarning().noquote() << className() << "can't open upload file" << filePath << opened.reason;
        delete file;
        return false;
    }
    QHttpPart part;
    if (!contentType.isEmpty())
        part.setRawHeader("Content-Type", contentType);
    part.setRawHeader("Content-Disposition",
                      disposition(name, fileName.isEmpty() ? QFileInfo(filePath).fileName() : fileName, true));
    part.setBodyDevice(file);
    multipart->append(part);
    return true;
}

#include "moc_PostMultiPartAPI.cpp"
