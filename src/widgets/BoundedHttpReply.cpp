#include "widgets/BoundedHttpReply.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include <cstring>
#include <utility>

namespace {

// The codes Qt's replies give answers of these statuses.
QNetworkReply::NetworkError errorOfStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        return status >= 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

QNetworkReply::NetworkError errorOfSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::UnknownProxyError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

bool isHttps(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

BoundedHttpReply::BoundedHttpReply(const QNetworkRequest& request, int headTimeoutMs, QObject* parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_headTimer.setSingleShot(true);
    connect(&m_headTimer, &QTimer::timeout, this, [this] {
        fail(QNetworkReply::TimeoutError, tr("No answer within %1 s").arg(m_headTimer.interval() / 1000.0));
    });
    const QUrl url = request.url();
    if (!handles(url)) {
        // Reported from the event loop, as a reply's failure would be.
        QTimer::singleShot(0, this, [this, scheme = url.scheme()] {
            fail(QNetworkReply::ProtocolUnknownError,
                 tr("Addresses of the scheme \"%1\" are not fetched").arg(scheme));
        });
        return;
    }
    if (headTimeoutMs > 0)
        m_headTimer.start(headTimeoutMs);
    const bool tls = isHttps(url);
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (tls) {
        auto* socket = new QSslSocket(this);
        m_socket = socket;
        connect(socket, &QSslSocket::encrypted, this, &BoundedHttpReply::sendRequest);
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &BoundedHttpReply::sendRequest);
    }
    // Full, the socket stops reading: the server waits until the reader takes what came.
    m_socket->setReadBufferSize(kSocketBufferBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &BoundedHttpReply::pull);
    connect(m_socket, &QTcpSocket::disconnected, this, &BoundedHttpReply::onSocketClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &BoundedHttpReply::onSocketError);
    if (tls)
        static_cast<QSslSocket*>(m_socket)->connectToHostEncrypted(url.host(), port);
    else
        m_socket->connectToHost(url.host(), port);
}

BoundedHttpReply::~BoundedHttpReply()
{
    endConnection();
}

bool BoundedHttpReply::handles(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void BoundedHttpReply::sendRequest()
{
    const QUrl url = request().url();
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1 && url.port() != (isHttps(url) ? 443 : 80))
        host += ':' + QByteArray::number(url.port());
    QByteArray head = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool agent = false;
    for (const QByteArray& name : request().rawHeaderList()) {
        const QByteArray value = request().rawHeader(name);
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "connection" || name.contains('\r') || name.contains('\n')
            || value.contains('\r') || value.contains('\n'))
            continue;
        agent = agent || lower == "user-agent";
        head += name + ": " + value + "\r\n";
    }
    // Qt's replies say as much; some servers refuse a request without it.
    if (!agent)
        head += "User-Agent: Mozilla/5.0\r\n";
    head += "Connection: close\r\n\r\n";
    m_state = State::Head;
    m_socket->write(head);
}

bool BoundedHttpReply::readLine(int maxBytes)
{
    const bool head = m_state == State::Head || m_state == State::Trailer;
    while (m_socket->bytesAvailable() > 0) {
        const qint64 room = head ? kMaxHeadBytes - m_headBytes : maxBytes - m_line.size();
        if (room <= 0)
            break;
        // At most `room` bytes.
        const QByteArray part = m_socket->readLine(room + 1);
        if (part.isEmpty())
            return false;
        m_line += part;
        if (head)
            m_headBytes += part.size();
        if (m_line.endsWith('\n')) {
            m_line.chop(1);
            if (m_line.endsWith('\r'))
                m_line.chop(1);
            return true;
        }
    }
    if (head && m_headBytes >= kMaxHeadBytes)
        fail(QNetworkReply::ProtocolFailure, tr("The answer's head is larger than %1 bytes").arg(kMaxHeadBytes));
    else if (!head && m_line.size() >= maxBytes)
        fail(QNetworkReply::ProtocolFailure,
             tr("A chunk of the answer has a size line longer than %1 bytes").arg(maxBytes));
    return false;
}

void BoundedHttpReply::pull()
{
    m_pullQueued = false;
    if (isFinished() || !m_socket)
        return;
    const qint64 before = m_received;
    bool more = true;
    while (more && !isFinished()) {
        switch (m_state) {
        case State::Connecting:
        case State::Done:
            more = false;
            break;
        case State::Head:
        case State::Trailer: {
            if (!readLine(kMaxHeadBytes)) {
                more = false;
                break;
            }
            const QByteArray line = std::exchange(m_line, QByteArray());
            if (m_state == State::Head)
                headLine(line);
            else if (line.isEmpty())
                m_state = State::Done;
            break;
        }
        case State::ChunkSize: {
            if (!readLine(kMaxChunkLine)) {
                more = false;
                break;
            }
            const QByteArray line = std::exchange(m_line, QByteArray());
            const int extension = line.indexOf(';');
            bool ok = false;
            const qint64 size = (extension < 0 ? line : line.left(extension)).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                fail(QNetworkReply::ProtocolFailure, tr("A chunk of the answer has no size"));
                break;
            }
            m_remaining = size;
            m_state = size == 0 ? State::Trailer : State::ChunkData;
            break;
        }
        case State::ChunkEnd: {
            if (!readLine(kMaxChunkLine)) {
                more = false;
                break;
            }
            if (!std::exchange(m_line, QByteArray()).isEmpty()) {
                fail(QNetworkReply::ProtocolFailure, tr("A chunk of the answer is longer than it said"));
                break;
            }
            m_state = State::ChunkSize;
            break;
        }
        case State::Body:
        case State::ChunkData: {
            const qint64 room = readBufferSize() > 0 ? readBufferSize() - m_body.size() : kSocketBufferBytes;
            qint64 take = std::min(room, m_socket->bytesAvailable());
            if (m_remaining >= 0)
                take = std::min(take, m_remaining);
            if (take <= 0) {
                more = false;
                break;
            }
            takeBody(take);
            if (m_remaining == 0)
                m_state = m_state == State::Body ? State::Done : State::ChunkEnd;
            break;
        }
        }
    }
    if (isFinished())
        return;
    if (m_received > before) {
        emit downloadProgress(m_received, m_total);
        // The reader may give the download up here.
        if (isFinished())
            return;
        emit readyRead();
        if (isFinished())
            return;
    }
    if (m_state == State::Done) {
        complete();
        return;
    }
    if (m_remoteClosed && m_socket->bytesAvailable() == 0) {
        // An answer without a length ends with its connection.
        if (m_state == State::Body && m_remaining < 0)
            complete();
        else
            fail(QNetworkReply::RemoteHostClosedError, tr("The server closed the connection before its answer ended"));
    }
}

void BoundedHttpReply::schedulePull()
{
    if (m_pullQueued)
        return;
    m_pullQueued = true;
    QMetaObject::invokeMethod(this, [this] { pull(); }, Qt::QueuedConnection);
}

void BoundedHttpReply::headLine(const QByteArray& line)
{
    if (!m_haveStatus) {
        // "HTTP/1.1 200 OK"
        bool ok = false;
        const int status = line.mid(9, 3).toInt(&ok);
        if (!line.startsWith("HTTP/1.") || line.size() < 12 || line.at(8) != ' ' || !ok || status < 100) {
            fail(QNetworkReply::ProtocolFailure, tr("The server's answer is not HTTP"));
            return;
        }
        m_status = status;
        m_reason = line.mid(12).trimmed();
        m_haveStatus = true;
        m_fields.clear();
        return;
    }
    if (line.isEmpty()) {
        headEnded();
        return;
    }
    // A field folded onto more lines.
    if (line.at(0) == ' ' || line.at(0) == '\t') {
        if (!m_fields.isEmpty())
            m_fields.last().second += ' ' + line.trimmed();
        return;
    }
    const int colon = line.indexOf(':');
    // Not a field: left out, as Qt's replies leave it.
    if (colon <= 0)
        return;
    if (m_fields.size() >= kMaxFields) {
        fail(QNetworkReply::ProtocolFailure, tr("The answer has more than %1 header fields").arg(kMaxFields));
        return;
    }
    m_fields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
}

void BoundedHttpReply::headEnded()
{
    if (m_status < 200) {
        if (m_status == 101) {
            fail(QNetworkReply::ProtocolFailure, tr("The server switched to another protocol"));
            return;
        }
        // An interim answer: the answer follows, and the interim ones count to its head.
        m_haveStatus = false;
        m_fields.clear();
        return;
    }
    m_headTimer.stop();
    // Fields of one name as one, their values joined, as Qt's replies give them.
    QList<QPair<QByteArray, QByteArray>> fields;
    QHash<QByteArray, int> byName;
    for (const auto& field : qAsConst(m_fields)) {
        const QByteArray name = field.first.toLower();
        const auto known = byName.constFind(name);
        if (known == byName.constEnd()) {
            byName.insert(name, fields.size());
            fields.append(field);
        } else {
            fields[*known].second += ", " + field.second;
        }
    }
    m_fields.clear();
    for (const auto& field : qAsConst(fields))
        setRawHeader(field.first, field.second);
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(m_reason));
    const bool chunked = rawHeader("Transfer-Encoding").toLower().contains("chunked");
    if (!chunked && hasRawHeader("Content-Length")) {
        bool ok = false;
        const qint64 length = rawHeader("Content-Length").trimmed().toLongLong(&ok);
        if (!ok || length < 0) {
            fail(QNetworkReply::ProtocolFailure, tr("The answer's length is not a number"));
            return;
        }
        m_total = length;
        m_remaining = length;
    }
    if (m_status == 204 || m_status == 304 || (!chunked && m_remaining == 0))
        m_state = State::Done;
    else
        m_state = chunked ? State::ChunkSize : State::Body;
    emit metaDataChanged();
}

void BoundedHttpReply::takeBody(qint64 maxBytes)
{
    const QByteArray bytes = m_socket->read(maxBytes);
    m_body += bytes;
    m_received += bytes.size();
    if (m_remaining > 0)
        m_remaining -= bytes.size();
}

void BoundedHttpReply::onSocketClosed()
{
    m_remoteClosed = true;
    pull();
}

void BoundedHttpReply::onSocketError()
{
    if (isFinished())
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onSocketClosed();
        return;
    }
    fail(errorOfSocket(error), m_socket->errorString());
}

void BoundedHttpReply::complete()
{
    if (isFinished())
        return;
    m_headTimer.stop();
    endConnection();
    m_state = State::Done;
    if (m_status >= 400) {
        const QNetworkReply::NetworkError code = errorOfStatus(m_status);
        setError(code, tr("Error transferring %1 - server replied: %2")
                           .arg(url().toString(), QString::fromLatin1(m_reason)));
        setFinished(true);
        emit errorOccurred(code);
    } else {
        setFinished(true);
    }
    emit readChannelFinished();
    emit finished();
}

void BoundedHttpReply::fail(QNetworkReply::NetworkError code, const QString& text)
{
    if (isFinished())
        return;
    m_headTimer.stop();
    endConnection();
    m_state = State::Done;
    m_body.clear();
    setError(code, text);
    setFinished(true);
    emit errorOccurred(code);
    emit readChannelFinished();
    emit finished();
}

void BoundedHttpReply::endConnection()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    // At once: nothing more is read, whatever the server still sends.
    m_socket->abort();
}

void BoundedHttpReply::abort()
{
    fail(QNetworkReply::OperationCanceledError, tr("Operation canceled"));
}

qint64 BoundedHttpReply::bytesAvailable() const
{
    return m_body.size() + QNetworkReply::bytesAvailable();
}

void BoundedHttpReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    schedulePull();
}

qint64 BoundedHttpReply::readData(char* data, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, m_body.size());
    if (count <= 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, m_body.constData(), size_t(count));
    m_body.remove(0, int(count));
    // Room again: what waits in the socket comes in.
    if (!isFinished() && m_socket && m_socket->bytesAvailable() > 0)
        schedulePull();
    return count;
}
