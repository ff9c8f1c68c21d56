#pragma once

#include <QBasicTimer>
#include <QByteArray>
#include <QDebug>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QSslError>
#include <QString>

#include <functional>
#include <type_traits>

class QJsonObject;
class QNetworkAccessManager;
class QUrlQuery;
class QVersionNumber;

// One endpoint of the service's REST API. An object is reused for every call of its endpoint
// and has at most one request in flight; calls made meanwhile wait in its own queue (see
// enqueueApiRequest). It adds the service's headers, an inactivity time-out, the error fields
// read from the service's error bodies, and the sign-out path: an HTTP 401 emits
// authenticationError, which is connected to the main window's sign-out when the request went
// out with the session's current token.
//
// Outcome of the last request: statusCode() -1 for success (or still running), -2 for a
// failure without HTTP status (network, TLS, time-out, abort, a body that could not be made),
// otherwise the failing HTTP status.
//
// GUI thread only. busy is already false when finished and error fire.
class BaseAPI : public QObject
{
    Q_OBJECT
public:
    explicit BaseAPI(QObject* parent = nullptr);
    ~BaseAPI() override;

    int statusCode() const { return m_statusCode; }
    int networkError() const { return m_networkError; }
    int errorCode() const { return m_errorCode; }
    // The failed reply's body is the service's own error object: JSON with its numeric "code"
    // (and the reply's status, when it names one). A page of a proxy, a filter or a gateway in
    // front of the service is not, whatever its status: the service may never have seen the
    // request.
    bool isServiceError() const { return m_serviceError; }
    QString errorName() const { return m_errorName; }
    QString errorMessage() const { return m_errorMessage; }
    // The failed reply's body as it came, at most its first kKeptErrorBody bytes, and its whole
    // size: what the service (or whatever answered for it) said, for callers that tell the user.
    // Empty for failures without a body or without HTTP status.
    static constexpr int kKeptErrorBody = 4096;
    const QByteArray& errorBody() const { return m_errorBody; }
    qint64 errorBodySize() const { return m_errorBodySize; }
    bool isBusy() const { return m_busy; }

    // The service could not be reached or did not answer (a network failure or time-out, a 5xx,
    // 408 or 429 status): the answer says nothing of the call or the token, so callers go on
    // offline or retry later.
    bool isConnectionError() const;

    // Off for requests whose body is the user's own writing (a comment, a ticket): the log then
    // gives its size only.
    void setBodyLogged(bool logged) { m_bodyLogged = logged; }
    bool isBodyLogged() const { return m_bodyLogged; }

    // The company the object's requests are made for ("Client-Company"); empty, the default:
    // the current company at the time each request is sent.
    void setCompanyUid(const QString& uid) { m_companyUid = uid; }
    QString companyUid() const { return m_companyUid; }

    // Starts the request now, whether busy or not; callers that may overlap use
    // enqueueApiRequest.
    virtual void call();
    // Cancels the request in flight: it fails at once (OperationCanceledError) and the next
    // queued call starts. Nothing when idle.
    void abort();
    // How the last request ended when it failed with OperationCanceledError: `abort` was called
    // (the caller's own cancel), or the time-out ended it (a failure the caller did not ask for).
    bool wasAborted() const { return m_aborted; }
    bool timedOut() const { return m_timedOut; }
    // Drops the calls waiting in this object's queue unsent (see enqueueApiRequest).
    void clearQueue() { m_queue.clear(); }
    int queuedCalls() const { return m_queue.size(); }

    // Time without any progress of the reply after which it is cancelled (also once the whole
    // body is sent: see answerTimeoutMs). Objects take the default when they are built; tests
    // shorten it.
    static constexpr int kDefaultTimeoutMs = 8000;
    static int defaultTimeoutMs();
    static void setDefaultTimeoutMs(int ms);
    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // "Timetracker-App-Ver": major * 1000000 + minor * 1000 + patch, as a double in format 'g'
    // with 6 digits (0.1.446 gives 1446, 1.2.3 gives 1.002e+06).
    static QString appVersionHeaderValue(const QVersionNumber& version);

    // A query value percent-encoded so that any text (with &, =, +, #, blanks, non-ASCII)
    // arrives unchanged; for URLs built as text.
    static QString encodeQueryValue(const QString& value);
    // Adds an item that arrives exactly as given.
    static void addQueryItem(QUrlQuery& query, const QString& key, const QString& value);

signals:
    void started();
    void finished();
    void error(BaseAPI* api);
    void sslError(BaseAPI* api);
    void authenticationError();
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);

public slots:
    void onSslErrors(const QList<QSslError>& errors);
    void restartTimeoutTimer();

protected:
    void timerEvent(QTimerEvent* event) override;

    // The endpoint's URL (the API base URL read anew each time), query and content type.
    virtual QNetworkRequest buildRequest() = 0;
    // The service's headers of a successful reply: clock difference, company-change stamp.
    virtual void onReplyHeaders(QNetworkReply* reply);
    virtual void parseReply(const QByteArray& data) = 0;
    // Called from parseReply when a successful reply is unusable (for example no id of a created
    // object): the request then ends with `error` instead of `finished`, keeping the reply's
    // HTTP status, with errorName "Can't parse reply data" and `message`. Not a connection
    // error.
    void failParse(const QString& message);
    // For endpoints whose every answer is a JSON object: the reply's object in *object, or, for
    // any other body (a maintenance page or a portal's form served with 200), failParse and
    // false, so the caller learns that what the service did is unknown.
    bool readReplyObject(const QByteArray& data, QJsonObject* object);
    // Fills the error fields from a failed reply's body.
    virtual void parseError(const QByteArray& data);
    // Called after a reply was read successfully, before `finished`: true when the object has
    // sent a further request that continues this call (see continueCall), in which case
    // `finished` waits for that request's end.
    virtual bool continueAfterReply() { return false; }
    // Sends the request again as part of the running call: like call(), but without `started`.
    void continueCall();
    // Called from parseReply: the body is read elsewhere (on a worker) and the call ends when
    // endDeferred is given the ticket returned here, in the GUI thread. The object stays busy
    // until then; failParse may be called before it. `abort` and a new call drop the awaited
    // end: the call is then over (aborted) and awaitsEnd is false for its ticket.
    quint64 deferEnd();
    bool awaitsEnd(quint64 ticket) const { return m_deferred && ticket == m_callSerial; }
    // Ends the call as if its body had just been read: continueAfterReply, then `finished` or
    // `error`, then the queue. Nothing for a ticket no longer awaited.
    void endDeferred(quint64 ticket);
    virtual void setHeaders(QNetworkRequest& request);
    // Sends the request through networkManager(); null when it could not be sent (the reason
    // given to setRequestError), which fails the request without HTTP status.
    virtual QNetworkReply* sendRequest() = 0;
    // How long to wait for the answer once the whole body of `bytesSent` bytes is sent: the
    // time-out, unless the endpoint has more to do with a big body before it answers.
    virtual int answerTimeoutMs(qint64 bytesSent) const;

    // buildRequest with its query percent-encoded, then setHeaders: what the verb bases send.
    QNetworkRequest prepareRequest();
    // The process-wide manager, held by this object until its reply ends.
    QNetworkAccessManager* networkManager();
    // Why the request could not be sent (a body part that cannot be read, ...).
    void setRequestError(const QString& name, const QString& message);
    // For parseError overrides that read an endpoint's own error body.
    void setErrorFields(const QString& name, const QString& message, int code);
    QNetworkReply* reply() const { return m_reply; }
    // For an endpoint whose replies run to megabytes: the network's thread writes the body of a
    // reply up to `maxBytes` into a buffer of its own (zero-copy download), and parseReply gets
    // it without any copy on the GUI thread. The body then stays valid while `replyBuffer` is
    // held (an endpoint reading it elsewhere keeps a copy of that pointer); at most until the
    // next call otherwise.
    static void readsBodyInPlace(QNetworkRequest& request, qint64 maxBytes);
    QSharedPointer<char> replyBuffer() const { return m_replyBuffer; }
    const char* className() const { return metaObject()->className(); }

private:
    template <typename Api, typename... Args>
    friend bool enqueueApiRequest(Api* api, Args... args);

    void enqueueCall(std::function<void()> call) { m_queue.append(std::move(call)); }
    void onReplyError(QNetworkReply* reply, QNetworkReply::NetworkError code);
    void onReplyFinished(QNetworkReply* reply);
    // What of the body has come, added to m_body; the whole body, m_body emptied.
    void takeBody(QNetworkReply* reply);
    QByteArray takeWholeBody(QNetworkReply* reply);
    static constexpr qint64 kMaxReservedBody = 64 * 1024 * 1024;
    // After the body was read: the rest of the call, or its end. `status`: the reply's HTTP status.
    void endReply(const QVariant& status, bool redirected, quint64 serial);
    void failWithoutReply(quint64 serial);
    void runNextQueued();

    int m_statusCode = -1;
    int m_networkError = 0;
    int m_errorCode = 0;
    bool m_serviceError = false;
    QString m_errorName;
    QString m_errorMessage;
    QByteArray m_errorBody;
    qint64 m_errorBodySize = 0;
    bool m_busy = false;
    QPointer<QNetworkReply> m_reply;
    QBasicTimer m_timeoutTimer;
    QSharedPointer<QNetworkAccessManager> m_manager;
    QList<std::function<void()>> m_queue;

    int m_timeoutMs = kDefaultTimeoutMs;
    QString m_companyUid;
    // The token the last request went out with.
    QString m_sentToken;
    // Tells a call's own deferred failure from a later call's.
    quint64 m_callSerial = 0;
    QString m_requestErrorName;
    QString m_requestErrorMessage;
    bool m_parseFailed = false;
    QString m_parseFailMessage;
    bool m_announceStart = true;
    // parseReply asked for the end to wait (deferEnd) and it has not come.
    bool m_deferred = false;
    QVariant m_deferredStatus;
    bool m_aborted = false;
    bool m_timedOut = false;
    bool m_bodySent = false;
    bool m_bodyLogged = true;
    // The body of the reply in flight as far as it has come; or the buffer the network wrote it
    // into (see readsBodyInPlace), which the body handed to parseReply points into.
    QByteArray m_body;
    QSharedPointer<char> m_replyBuffer;
};

// Starts a request: with the arguments given to the class's setParams (none: no setParams
// call), now when the object is idle (returns true), otherwise after the calls queued before it
// (returns false). Queued calls run in order, each after the previous reply ended, whatever its
// outcome; they are dropped with the object.
template <typename Api, typename... Args>
bool enqueueApiRequest(Api* api, Args... args)
{
    static_assert(std::is_base_of<BaseAPI, Api>::value, "enqueueApiRequest starts request objects");
    if (api->isBusy()) {
        qDebug().noquote() << api->metaObject()->className() << "is busy, queueing api call...";
        api->enqueueCall([api, args...]() mutable {
            if constexpr (sizeof...(Args) > 0)
                api->setParams(args...);
            api->call();
        });
        return false;
    }
    if constexpr (sizeof...(Args) > 0)
        api->setParams(std::move(args)...);
    api->call();
    return true;
}
