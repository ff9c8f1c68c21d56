#include "api/BaseAPI.h"

#include "api/LogMasking.h"
#include "api/NetworkManagerInstance.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "shell/MainWindow.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QTimerEvent>
#include <QUrl>
#include <QUrlQuery>
#include <QVersionNumber>

#include <climits>
#include <utility>

// The zero-copy download buffer of a reply (QNetworkRequest::DownloadBufferAttribute), under the
// name the network module gives it.
Q_DECLARE_METATYPE(QSharedPointer<char>)

namespace {

int g_defaultTimeoutMs = BaseAPI::kDefaultTimeoutMs;

// Fixed: the service's error body, {"name", "message", "code", "status"}.
bool isServiceErrorBody(const QByteArray& data, int status)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QJsonValue code = object.value(QLatin1String("code"));
    const QJsonValue said = object.value(QLatin1String("status"));
    return code.isDouble() && code.toDouble() == code.toInt()
        && (said.isUndefined() || (said.isDouble() && said.toInt() == status));
}

const char* networkErrorName(QNetworkReply::NetworkError code)
{
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return name ? name : "UnknownNetworkError";
}

} // namespace

BaseAPI::BaseAPI(QObject* parent)
    : QObject(parent)
    , m_timeoutMs(g_defaultTimeoutMs)
{
    // error and sslError carry the object: callers may connect them queued.
    static const int registered = qRegisterMetaType<BaseAPI*>("BaseAPI*");
    Q_UNUSED(registered)
    if (MainWindow* window = Globals::instance().mainWindow()) {
        connect(this, &BaseAPI::authenticationError, window, [this, window] {
            // A refusal of what an ended session sent (signed out, or in again with a new
            // token, while it was on its way) must not end the session that followed.
            if (m_sentToken != Globals::instance().options()->token()->value()) {
                qInfo().noquote() << className() << ": refusal of an earlier session's request, kept signed in";
                return;
            }
            window->onSessionRefused();
        });
    }
}

BaseAPI::~BaseAPI()
{
    // The reply is not aborted; it is only freed once it has ended.
    if (m_reply) {
        m_reply->disconnect(this);
        if (m_reply->isFinished())
            m_reply->deleteLater();
        else
            connect(m_reply, &QNetworkReply::finished, m_reply, &QObject::deleteLater);
    }
}

int BaseAPI::defaultTimeoutMs()
{
    return g_defaultTimeoutMs;
}

void BaseAPI::setDefaultTimeoutMs(int ms)
{
    g_defaultTimeoutMs = ms;
}

bool BaseAPI::isConnectionError() const
{
    switch (m_networkError) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::OperationCanceledError: // also our own time-out
    case QNetworkReply::UnknownNetworkError:
    // A service that is down or a connection lost on the way is as unreachable as an unknown
    // host: callers must go offline or retry, not take it as the service refusing the call.
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    // The connection closed before the answer, and a request sent once was not sent again.
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        // A server or gateway failure, a request time-out or a rate limit says nothing of the
        // call or the token: the same call may go through later.
        return (m_statusCode >= 500 && m_statusCode <= 599) || m_statusCode == 408 || m_statusCode == 429;
    }
}

QString BaseAPI::appVersionHeaderValue(const QVersionNumber& version)
{
    const double number = version.majorVersion() * 1000000.0 + version.minorVersion() * 1000.0
                          + version.microVersion();
    return QString::number(number, 'g', 6);
}

QString BaseAPI::encodeQueryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

void BaseAPI::addQueryItem(QUrlQuery& query, const QString& key, const QString& value)
{
    // Brackets stay readable in keys ("ids[]"); the service decodes them either way.
    query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key, "[]")), encodeQueryValue(value));
}

void BaseAPI::call()
{
    m_busy = true;
    m_timeoutTimer.start(m_timeoutMs, this);
    m_statusCode = -1;
    m_errorName.clear();
    m_errorMessage.clear();
    m_errorBody.clear();
    m_errorBodySize = 0;
    m_errorCode = 0;
    m_serviceError = false;
    m_requestErrorName.clear();
    m_requestErrorMessage.clear();
    m_aborted = false;
    m_timedOut = false;
    m_bodySent = false;
    m_body.clear();
    m_replyBuffer.reset();
    // A body still read elsewhere belongs to the call this one replaces.
    m_deferred = false;
    const quint64 serial = ++m_callSerial;

    QNetworkReply* reply = sendRequest();
    m_reply = reply;
    const bool announce = m_announceStart;
    if (!reply) {
        // Reported like a reply that failed at once, after the caller got control back.
        m_timeoutTimer.stop();
        QMetaObject::invokeMethod(this, [this, serial]() { failWithoutReply(serial); }, Qt::QueuedConnection);
        if (announce)
            emit started();
        return;
    }

    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (reply != m_reply)
            return;
        restartTimeoutTimer();
        emit downloadProgress(received, total);
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this, reply](qint64 sent, qint64 total) {
        if (reply != m_reply)
            return;
        // Once the body is all sent the service works on it: a later report must not shorten
        // the wait for its answer.
        if (m_busy && total > 0 && sent >= total && !m_bodySent) {
            m_bodySent = true;
            m_timeoutTimer.start(answerTimeoutMs(total), this);
        } else if (!m_bodySent) {
            restartTimeoutTimer();
        }
        emit uploadProgress(sent, total);
    });
    // The body is taken as it comes: taken whole at the end, megabytes arrive in a chunk list
    // that readAll copies and joins at once (a tenth of a second for 8 MB on the GUI thread).
    connect(reply, &QIODevice::readyRead, this, [this, reply]() {
        if (reply == m_reply)
            takeBody(reply);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { onReplyFinished(reply); });
    connect(reply, &QNetworkReply::errorOccurred, this,
            [this, reply](QNetworkReply::NetworkError code) { onReplyError(reply, code); });
    connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError>& errors) {
        if (reply == m_reply)
            onSslErrors(errors);
    });
    if (announce)
        emit started();
}

void BaseAPI::continueCall()
{
    m_announceStart = false;
    BaseAPI::call();
    m_announceStart = true;
}

void BaseAPI::abort()
{
    if (!m_busy)
        return;
    m_aborted = true;
    m_timeoutTimer.stop();
    if (m_deferred) {
        // The reply has ended; its body is being read elsewhere. The call ends here, as an
        // aborted reply does, and what the reading brings is dropped.
        m_deferred = false;
        m_busy = false;
        m_statusCode = -2;
        m_networkError = QNetworkReply::OperationCanceledError;
        m_errorMessage = tr("Operation canceled");
        qInfo().noquote() << className() << "aborted while its reply was read";
        const QPointer<BaseAPI> self(this);
        emit error(this);
        if (!self)
            return;
        if (!m_busy)
            m_manager.clear();
        runNextQueued();
        return;
    }
    if (m_reply)
        m_reply->abort();
}

void BaseAPI::restartTimeoutTimer()
{
    if (m_busy)
        m_timeoutTimer.start(m_timeoutMs, this);
}

void BaseAPI::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timeoutTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timeoutTimer.stop();
    if (m_busy && m_reply) {
        qInfo() << className() << "sendRequest(): request timeout" << m_reply.data();
        m_timedOut = true;
        m_reply->abort();
    }
}

int BaseAPI::answerTimeoutMs(qint64) const
{
    return m_timeoutMs;
}

void BaseAPI::onSslErrors(const QList<QSslError>& errors)
{
    qInfo() << "BaseAPI::onSslErrors" << errors;
    emit sslError(this);
}

QNetworkRequest BaseAPI::prepareRequest()
{
    QNetworkRequest request = buildRequest();
    // QUrlQuery leaves "+" as it is, which the service reads as a blank; each item is encoded
    // again from its decoded form so every value arrives as the endpoint gave it.
    QUrl url = request.url();
    if (url.hasQuery()) {
        const QUrlQuery query(url);
        QUrlQuery encoded;
        for (const auto& item : query.queryItems(QUrl::FullyDecoded))
            addQueryItem(encoded, item.first, item.second);
        url.setQuery(encoded);
        request.setUrl(url);
    }
    setHeaders(request);
    return request;
}

void BaseAPI::setHeaders(QNetworkRequest& request)
{
    Options* options = Globals::instance().options();
    // Fixed: the service's header names and values.
    request.setRawHeader("Client-Device", "timetracker");
    const QString company = m_companyUid.isEmpty() ? options->companyUid() : m_companyUid;
    if (!company.isEmpty())
        request.setRawHeader("Client-Company", company.toUtf8());
    m_sentToken = options->token()->value();
    request.setRawHeader("Authorization", "Bearer " + m_sentToken.toLatin1());
    for (const QByteArray& name : request.rawHeaderList()) {
        if (!name.toLower().contains("authorization"))
            qInfo().noquote() << QString::fromLatin1(name) << maskSecrets(QString::fromUtf8(request.rawHeader(name)));
    }
    request.setRawHeader("Timetracker-App-Ver", appVersionHeaderValue(Globals::versionNumber()).toLatin1());
    request.setRawHeader("Timetracker-App-Sem-Ver", Globals::version().toUtf8());
    request.setRawHeader("Timetracker-Os", "linux");
}

QNetworkAccessManager* BaseAPI::networkManager()
{
    if (!NetworkManagerInstance::instance())
        NetworkManagerInstance::renew();
    m_manager = NetworkManagerInstance::instance();
    return m_manager.data();
}

void BaseAPI::setRequestError(const QString& name, const QString& message)
{
    m_requestErrorName = name;
    m_requestErrorMessage = message;
}

void BaseAPI::setErrorFields(const QString& name, const QString& message, int code)
{
    m_errorName = name;
    m_errorMessage = message;
    m_errorCode = code;
}

void BaseAPI::onReplyError(QNetworkReply* reply, QNetworkReply::NetworkError code)
{
    if (reply != m_reply)
        return;
    m_busy = false;
    m_timeoutTimer.stop();
    // An aborted reply is closed already and has no body.
    const QByteArray data = takeWholeBody(reply);
    // The start of the body says what it is; a page of megabytes would fill the log.
    const QString logged = maskSecrets(QString::fromUtf8(data.left(kKeptErrorBody)));
    if (data.size() > kKeptErrorBody)
        qInfo().noquote() << className() << "Error code " << networkErrorName(code) << logged << "... of"
                          << data.size() << "bytes";
    else
        qInfo().noquote() << className() << "Error code " << networkErrorName(code) << logged;

    const QVariant httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt's error text quotes the URL, query and all: masked before anyone logs or shows it.
    const QString errorText = maskSecrets(reply->errorString(), reply->url());
    int status = -2;
    if (httpStatus.isValid())
        status = httpStatus.toInt();
    else if (m_timedOut)
        m_errorMessage = tr("The server did not answer in time.");
    else
        m_errorMessage = errorText;
    qInfo().noquote() << className() << "status code " << status << errorText;
    m_statusCode = status;
    m_networkError = code;

    if (status == 401) {
        qInfo() << "BaseAPI: authetication error";
        emit authenticationError();
        return;
    }

    m_serviceError = isServiceErrorBody(data, status);
    // A deep copy: the body may lie in the reply's own buffer.
    m_errorBody = QByteArray(data.constData(), qMin(data.size(), kKeptErrorBody));
    m_errorBodySize = data.size();
    parseError(data);
    const QSharedPointer<QNetworkAccessManager> manager = m_manager;
    const QPointer<BaseAPI> self(this);
    emit error(this);
    if (!self)
        return;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const bool notAccessible = manager && manager->networkAccessible() == QNetworkAccessManager::NotAccessible;
    QT_WARNING_POP
    // Another request may have renewed it already.
    if (notAccessible && manager == NetworkManagerInstance::instance()) {
        NetworkManagerInstance::renew();
        qInfo() << className() << ": renewing network manager";
    }
}

void BaseAPI::onReplyFinished(QNetworkReply* reply)
{
    reply->disconnect(this);
    reply->deleteLater();
    // A reply overtaken by a later call of this object (started from a slot of error, or a
    // page asked for meanwhile) is only freed.
    if (reply != m_reply)
        return;
    m_busy = false;
    m_timeoutTimer.stop();

    if (m_statusCode == -1) {
        const QPointer<BaseAPI> self(this);
        const QVariant httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A redirect ends without a network error, yet the request never reached the service (a
        // sign-in portal or a proxy in the way): a failure, and its body is not the service's.
        const bool redirected = httpStatus.isValid() && httpStatus.toInt() >= 300 && httpStatus.toInt() < 400;
        m_parseFailed = false;
        m_deferred = false;
        const quint64 serial = m_callSerial;
        if (redirected) {
            failParse(QStringLiteral("HTTP %1, redirected to %2")
                          .arg(httpStatus.toInt())
                          .arg(maskSecrets(QString::fromUtf8(reply->rawHeader("Location")))));
        } else {
            onReplyHeaders(reply);
            const QByteArray data = takeWholeBody(reply);
            parseReply(data);
        }
        if (!self)
            return;
        if (m_deferred && serial == m_callSerial) {
            // Busy until the body has been read; its end comes through endDeferred.
            m_busy = true;
            m_deferredStatus = httpStatus;
            return;
        }
        endReply(httpStatus, redirected, serial);
        return;
    }
    // A slot of finished may have started the object again; that request keeps its manager.
    if (m_reply == reply)
        m_manager.clear();
    runNextQueued();
}

void BaseAPI::takeBody(QNetworkReply* reply)
{
    // Written by the network's own thread into a buffer of the reply's: nothing to copy.
    if (!reply->isOpen() || reply->attribute(QNetworkRequest::DownloadBufferAttribute).isValid())
        return;
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return;
    if (m_body.isEmpty()) {
        // The whole body in one buffer, made once; a length beyond any reply is not believed.
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (length > 0 && length <= kMaxReservedBody)
            m_body.reserve(int(length));
    }
    // Read straight into the buffer: one copy.
    const int before = m_body.size();
    if (before + available > INT_MAX / 2)
        return;
    m_body.resize(before + int(available));
    const qint64 read = reply->read(m_body.data() + before, available);
    m_body.resize(before + int(qMax<qint64>(0, read)));
}

QByteArray BaseAPI::takeWholeBody(QNetworkReply* reply)
{
    const QVariant buffer = reply->attribute(QNetworkRequest::DownloadBufferAttribute);
    if (buffer.isValid() && reply->isOpen()) {
        m_replyBuffer = buffer.value<QSharedPointer<char>>();
        const qint64 size = reply->bytesAvailable();
        if (m_replyBuffer && size >= 0 && size <= INT_MAX)
            return QByteArray::fromRawData(m_replyBuffer.data(), int(size));
    }
    takeBody(reply);
    return std::exchange(m_body, QByteArray());
}

void BaseAPI::readsBodyInPlace(QNetworkRequest& request, qint64 maxBytes)
{
    request.setAttribute(QNetworkRequest::MaximumDownloadBufferSizeAttribute, maxBytes);
}

quint64 BaseAPI::deferEnd()
{
    m_deferred = true;
    return m_callSerial;
}

void BaseAPI::endDeferred(quint64 ticket)
{
    if (!awaitsEnd(ticket))
        return;
    m_deferred = false;
    m_busy = false;
    endReply(std::exchange(m_deferredStatus, QVariant()), false, ticket);
}

void BaseAPI::endReply(const QVariant& httpStatus, bool redirected, quint64 serial)
{
    const QPointer<BaseAPI> self(this);
    // The call goes on with the request just sent; `finished` waits for its end.
    if (!m_parseFailed && !redirected && continueAfterReply())
        return;
    if (m_parseFailed) {
        m_statusCode = httpStatus.isValid() ? httpStatus.toInt() : -2;
        // Not a connection error: an answer came, only not a usable one.
        m_networkError = QNetworkReply::UnknownContentError;
        m_errorName = redirected ? tr("Request redirected") : tr("Can't parse reply data");
        m_errorMessage = m_parseFailMessage;
        m_errorCode = 0;
        qInfo().noquote() << className() << "reply not usable:" << m_parseFailMessage;
        emit error(this);
    } else {
        qInfo() << className() << "Finished";
        emit finished();
    }
    if (!self)
        return;
    // A slot of finished may have started the object again; that request keeps its manager.
    if (serial == m_callSerial)
        m_manager.clear();
    runNextQueued();
}

void BaseAPI::failParse(const QString& message)
{
    m_parseFailed = true;
    m_parseFailMessage = message;
}

bool BaseAPI::readReplyObject(const QByteArray& data, QJsonObject* object)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        failParse(QStringLiteral("%1 reply is not a JSON object: %2")
                      .arg(className(), error.error != QJsonParseError::NoError ? error.errorString()
                                                                                : QStringLiteral("another JSON value")));
        return false;
    }
    *object = document.object();
    return true;
}

void BaseAPI::failWithoutReply(quint64 serial)
{
    if (serial != m_callSerial || !m_busy)
        return;
    m_busy = false;
    m_statusCode = -2;
    // Not a connection error: sending the same request again would fail the same way.
    m_networkError = QNetworkReply::UnknownContentError;
    m_errorName = m_requestErrorName.isEmpty() ? tr("Can't prepare request data") : m_requestErrorName;
    m_errorMessage = m_requestErrorMessage;
    m_errorCode = 0;
    qInfo().noquote() << className() << "request not sent:" << m_errorName << m_errorMessage;
    const QPointer<BaseAPI> self(this);
    emit error(this);
    if (!self)
        return;
    m_manager.clear();
    runNextQueued();
}

void BaseAPI::runNextQueued()
{
    if (m_busy || m_queue.isEmpty())
        return;
    const std::function<void()> next = m_queue.takeFirst();
    next();
}

void BaseAPI::parseError(const QByteArray& data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError && m_errorMessage.isEmpty()) {
        m_errorName = tr("Can't parse error data JSON");
        const int zero = data.indexOf('\0');
        m_errorMessage = QString::fromUtf8(zero < 0 ? data : data.left(zero));
    }
    const QJsonObject object = document.object();
    switch (m_statusCode) {
    case 400:
    case 403:
    case 404:
    case 405:
    case 410:
    case 500:
        // Fixed: the service's error body.
        m_errorName = object.value(QLatin1String("name")).toString();
        m_errorMessage = object.value(QLatin1String("message")).toString();
        m_errorCode = object.value(QLatin1String("code")).toInt();
        break;
    case 417: {
        // Field errors: the first field in sorted order (QJsonObject keeps its keys sorted).
        const QJsonObject fields = object.value(QLatin1String("first_errors")).toObject();
        if (!fields.isEmpty()) {
            m_errorName = fields.begin().key();
            m_errorMessage = fields.begin().value().toString();
        }
        break;
    }
    default:
        break;
    }
}

void BaseAPI::onReplyHeaders(QNetworkReply* reply)
{
    Options* options = Globals::instance().options();
    // Fixed: the service's header names.
    const QByteArray rawDate = reply->rawHeader("Company-Current-Date");
    const QDateTime date = QDateTime::fromString(QString::fromUtf8(rawDate), Qt::ISODate);
    const int difference = date.isValid() ? int(QDateTime::currentDateTimeUtc().secsTo(date)) : 0;
    options->setServerTimeDifference(difference);
    qInfo() << "Company-Current-Date:" << rawDate << date << ", serverTimeDifference =" << difference;

    const quint64 companyUpdated = reply->rawHeader("Company-Updated").toULongLong();
    if (companyUpdated != 0)
        options->setCompanyUpdated(companyUpdated);
}

#include "moc_BaseAPI.cpp"
