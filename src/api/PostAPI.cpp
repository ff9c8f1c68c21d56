#include "api/PostAPI.h"

#include "api/LogMasking.h"

#include <QNetworkAccessManager>

namespace {

// The body of a request that is sent once: it cannot be rewound, and Qt sends a request again
// only after it has rewound its body. Not a QBuffer on purpose: Qt reads a QBuffer's bytes
// directly, and would rewind those itself.
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(const QByteArray& bytes)
        : m_bytes(bytes)
    {
    }

    qint64 size() const override { return m_bytes.size(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, qint64(m_bytes.size()) - pos());
        if (count <= 0)
            return 0;
        memcpy(data, m_bytes.constData() + pos(), size_t(count));
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
};

} // namespace

PostAPI::PostAPI(QObject* parent)
    : BaseAPI(parent)
{
}

QNetworkReply* PostAPI::sendRequest()
{
    QNetworkRequest request = prepareRequest();
    const QByteArray data = body();
    qInfo().noquote() << className() << maskedUrl(request.url());
    // A body with credentials is not logged at all, masked or not, nor what the user wrote.
    if (!isBodyLogged())
        qInfo().noquote() << className() << "data:" << data.size() << "bytes, not logged";
    else if (!data.contains("\"password\""))
        qInfo().noquote() << className() << "data: " << maskSecrets(QString::fromUtf8(data));
    if (!m_sentOnce)
        return networkManager()->post(request, data);

    auto* device = new OneShotBody(data);
    device->open(QIODevice::ReadOnly);
    // Read as it goes out rather than copied first, so the rewind Qt asks for is ours to refuse.
    request.setHeader(QNetworkRequest::ContentLengthHeader, data.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    QNetworkReply* reply = networkManager()->post(request, device);
    device->setParent(reply);
    return reply;
}

#include "moc_PostAPI.cpp"
