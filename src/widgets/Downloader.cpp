#include "widgets/Downloader.h"

#include "widgets/BoundedNetworkManager.h"

#include <QNetworkRequest>

#include <algorithm>

Downloader::Downloader(QObject* parent) : Downloader(nullptr, parent) {}

Downloader::Downloader(QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    if (!m_manager) {
        m_ownManager = std::make_unique<BoundedNetworkManager>();
        m_manager = m_ownManager.get();
    }
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &Downloader::onStalled);
    m_deadlineTimer.setSingleShot(true);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &Downloader::onDeadline);
    connect(&m_rateTimer, &QTimer::timeout, this, &Downloader::checkRate);
}

void Downloader::setMinimumRate(qint64 bytesPerSecond, int windowMs)
{
    m_minimumRate = std::max<qint64>(0, bytesPerSecond);
    m_rateWindowMs = std::max(0, windowMs);
}

Downloader::~Downloader()
{
    // A shared manager outlives this download: its reply must not run on.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        if (!m_reply->isFinished())
            m_reply->abort();
        m_reply->deleteLater();
    }
}

bool Downloader::isFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void Downloader::get(const QUrl& url, QByteArray* output)
{
    m_output = output;
    if (!isFetchable(url)) {
        // Reported from the event loop, as a reply's failure would be.
        QTimer::singleShot(0, this, [this, scheme = url.scheme()] {
            m_errorCode = QNetworkReply::ProtocolUnknownError;
            emit error(m_errorCode, tr("Addresses of the scheme \"%1\" are not fetched").arg(scheme));
            emit finished();
        });
        return;
    }
    if (m_output)
        m_output->clear();
    QNetworkRequest request(url);
    // The bytes as they are sent: asked for nothing else, the network layer asks for compressed
    // answers and inflates each one whole before a byte of it is counted here.
    request.setRawHeader("Accept-Encoding", "identity");
    m_reply = m_manager->get(request);
    // The network thread reads this far ahead of us at most, so the cap bounds what is held.
    m_reply->setReadBufferSize(kReadAheadBytes);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &Downloader::onError);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Downloader::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &Downloader::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &Downloader::onProgress);
    connect(m_reply, &QNetworkReply::finished, this, &Downloader::onFinished);
    if (m_stallTimeoutMs > 0) {
        m_stallTimer.setInterval(m_stallTimeoutMs);
        // Any bytes arriving count as progress.
        connect(m_reply, &QNetworkReply::readyRead, &m_stallTimer, qOverload<>(&QTimer::start));
        connect(m_reply, &QNetworkReply::downloadProgress, &m_stallTimer,
                qOverload<>(&QTimer::start));
        m_stallTimer.start();
    }
    if (m_deadlineMs > 0) {
        m_deadlineTimer.setInterval(m_deadlineMs);
        m_deadlineTimer.start();
    }
    if (m_minimumRate > 0 && m_rateWindowMs > 0) {
        m_rateTimer.setInterval(m_rateWindowMs);
        m_rateTimer.start();
    }
}

void Downloader::onDeadline()
{
    if (!m_reply || m_reply->isFinished() || m_abandoned)
        return;
    fail(QNetworkReply::TimeoutError, tr("Not received within %1 s").arg(m_deadlineMs / 1000.0));
}

void Downloader::checkRate()
{
    if (!m_reply || m_reply->isFinished() || m_abandoned)
        return;
    const qint64 inWindow = m_received - m_receivedAtWindowStart;
    const qint64 wanted = m_minimumRate * m_rateWindowMs / 1000;
    m_receivedAtWindowStart = m_received;
    if (inWindow < wanted) {
        fail(QNetworkReply::TimeoutError,
             tr("%1 bytes in %2 s, fewer than %3 bytes a second")
                 .arg(inWindow)
                 .arg(m_rateWindowMs / 1000.0)
                 .arg(m_minimumRate));
    }
}

void Downloader::onStalled()
{
    if (!m_reply || m_reply->isFinished() || m_abandoned)
        return;
    fail(QNetworkReply::TimeoutError, tr("No data received for %1 s").arg(m_stallTimeoutMs / 1000.0));
}

void Downloader::onMetaData()
{
    if (!m_reply || m_abandoned)
        return;
    // A server may compress although asked not to: such bytes are nothing this downloader's
    // callers read, and inflated they could be any size.
    if (!isIdentityEncoding(m_reply->rawHeader("Content-Encoding"))) {
        fail(QNetworkReply::UnknownContentError,
             tr("The answer is compressed (%1), which is not accepted")
                 .arg(QString::fromLatin1(m_reply->rawHeader("Content-Encoding").left(40))));
        return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (m_maximumBytes > 0 && length.isValid() && length.toLongLong() > m_maximumBytes)
        failTooLarge();
}

void Downloader::onReadyRead()
{
    if (!m_reply || m_abandoned)
        return;
    const QByteArray bytes = m_reply->readAll();
    takeBody(bytes);
}

bool Downloader::takeBody(const QByteArray& bytes)
{
    m_taken += bytes.size();
    m_received = std::max(m_received, m_taken);
    if (m_maximumBytes > 0 && m_taken > m_maximumBytes) {
        failTooLarge();
        return false;
    }
    if (m_output)
        m_output->append(bytes);
    return true;
}

void Downloader::failTooLarge()
{
    fail(QNetworkReply::UnknownContentError, tr("The file is larger than %1 bytes").arg(m_maximumBytes));
}

bool Downloader::isIdentityEncoding(const QByteArray& contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    return encoding.isEmpty() || encoding == "identity";
}

void Downloader::onProgress(qint64 received, qint64 total)
{
    if (m_abandoned)
        return;
    m_received = std::max(m_received, received);
    if (m_maximumBytes > 0 && (received > m_maximumBytes || total > m_maximumBytes)) {
        failTooLarge();
        return;
    }
    emit updateProgress(received, total);
}

void Downloader::fail(QNetworkReply::NetworkError code, const QString& text)
{
    m_abandoned = true;
    m_stallTimer.stop();
    m_deadlineTimer.stop();
    m_rateTimer.stop();
    m_errorCode = code;
    emit error(code, text);
    // Abort reports OperationCanceledError, which this error replaces, then finishes.
    m_reply->abort();
}

void Downloader::onError(QNetworkReply::NetworkError code)
{
    if (m_abandoned)
        return;
    m_errorCode = code;
    emit error(code, m_reply->errorString());
}

void Downloader::onFinished()
{
    m_stallTimer.stop();
    m_deadlineTimer.stop();
    m_rateTimer.stop();
    QNetworkReply* reply = m_reply;
    if (!m_abandoned)
        takeBody(reply->readAll());
    if (m_output && m_abandoned)
        m_output->clear();
    // Scheduled before the signal: a receiver may delete this downloader.
    reply->deleteLater();
    emit finished();
}

#include "moc_Downloader.cpp"
