#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <QVariantMap>

#include <memory>

// The local stand-in of the service (service/server.js) as a child process of a test, plus
// synchronous calls of its control API. Each object runs its own service on a free port; the
// destructor stops it.
//
// The service's certificate is made once per certificate folder: $TOVI_CERT_DIR, or
// <build>/certs. Requests made here trust the folder's ca.pem and nothing else is relaxed;
// `trustCa` lets the code under test trust it too.
//
// The control helpers spin a local event loop until the reply arrives (at most 10 s), so
// queued signals of other objects are delivered meanwhile. Not thread-safe: use an object
// from the thread that made it.
class LocalService
{
public:
    LocalService();
    // Another server of the service folder with the same command line and control API shape,
    // for example "test-support/sio2/server.js".
    explicit LocalService(const QString& script);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // Starts the service and waits (up to timeoutMs) for it to listen. True when it does or
    // already did; on failure errorString() says why and the service's own messages are on
    // the test's stderr. extraArguments go to server.js as they are (for example
    // "--ping-interval", "300"). The default bound only catches a hang: beside a second copy of
    // the test command and busy loops node took 17 to 25 s to listen.
    bool start(int timeoutMs = 60000, const QStringList& extraArguments = {});
    // Talks to a service another process runs on `port` (a run command's) with the certificates
    // of this object's folder: the control and API calls only; stop() leaves it alone.
    bool attach(int port);
    // Terminates the service, then kills it when it does not end in time.
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    int port() const { return m_port; }
    QString apiUrl() const;    // "https://127.0.0.1:PORT/v2"
    QString socketUrl() const; // "wss://127.0.0.1:PORT"
    QString baseUrl() const;   // "https://127.0.0.1:PORT"
    QString certDir() const { return m_certDir; }
    QString caFile() const;

    // The demo account of the service's demo data. demoToken() is valid from the start and
    // after every reset, so tests can skip the sign-in.
    static QString demoEmail() { return QStringLiteral("demo@tovi.test"); }
    static QString demoPassword() { return QStringLiteral("demo-password"); }
    static QString demoToken() { return QStringLiteral("tovi-demo-token"); }

    // Adds the CA certificate(s) in the PEM file to QSslConfiguration::defaultConfiguration,
    // so every later TLS connection of the process trusts the service. False when the file
    // holds no certificate.
    static bool trustCa(const QString& caFile);

    // Control API. The bool helpers answer whether the service confirmed the call.
    // Restores the demo data, drops queued replies, the request log and recorded socket events.
    bool reset();
    // Serves the next `times` (-1: every) requests of method and path (for example
    // "/v2/auth/init"; method "*" matches any; query items in the path, "...?id=7", must be in the
    // request with those values) with this reply after delayMs. An
    // undefined body sends no body; a string body is sent as it is, anything else as JSON. A
    // header given a null QVariant is taken away (for example "Company-Current-Date").
    bool queueReply(const QString& method, const QString& path, int status,
                    const QJsonValue& body = QJsonValue(QJsonValue::Undefined),
                    const QVariantMap& headers = {}, int delayMs = 0, int times = 1);
    // Like queueReply, but the service handles the requests as usual and only their answers are
    // replaced: a gateway that lost the service's reply (the timer is created, the client sees
    // the 502).
    bool queueReplyAfterHandling(const QString& method, const QString& path, int status,
                                 const QJsonValue& body = QJsonValue(QJsonValue::Undefined), int times = 1);
    // The next answer of method and path does not reach the client as the service's: `loss` is
    // "closed" (the connection closes without an answer), "time-out" (an answer comes `lateMs`
    // late) or a status ("504", "200 ...") with `body`, a front's page when none is given. With
    // `handled` the service acts on the request first.
    bool queueLostAnswer(const QString& method, const QString& path, const QString& loss, bool handled, int lateMs,
                         const QJsonValue& body = QJsonValue(QJsonValue::Undefined));
    // The next request of method and path reaches the service only at passOnHeld(): a slow front
    // that keeps it. The client meanwhile gets `loss` as queueLostAnswer gives it ("closed", a
    // status with a front's page), or, for "time-out", nothing: it waits until it gives up.
    bool queueHeldByFront(const QString& method, const QString& path, const QString& loss);
    // The requests held so (of method and path, when given) reach the service now; how many, -1
    // on failure.
    int passOnHeld(const QString& method = {}, const QString& path = {});
    // Like queueReply, but the connection is closed without any reply after delayMs. Qt sends
    // a request again (up to four tries, more on a reused connection) while the connection
    // closes before any byte came back: for a failure the client sees (RemoteHostClosedError,
    // no status) give times -1 and call clearReplies() afterwards. With `handled` the service
    // handles each request as usual first: the answer is lost after the service acted.
    bool queueDrop(const QString& method, const QString& path, int delayMs = 0, int times = -1,
                   bool handled = false);
    // Holds the next `times` requests of method and path `delayMs` each, then lets the service
    // handle and answer them as usual: a slow front that passes them on late.
    bool queueHold(const QString& method, const QString& path, int delayMs, int times = 1);
    // Lets the service handle the next `times` requests of method and path at once, and sends
    // their own answers `delayMs` later: the service has acted while the client still waits.
    bool queueLateAnswer(const QString& method, const QString& path, int delayMs, int times = 1);
    // Drops every queued reply that has not been used up.
    bool clearReplies();
    // The /v2 requests received since the last reset or clear, oldest first: objects with
    // method, path, query, headers (lower-case names), body (raw text), json (or null),
    // body_size, body_truncated, time, status. Only those of `path` when given.
    QJsonArray requests(const QString& path = {});
    // Those of `path` made with `method` ("PUT").
    QList<QJsonObject> requests(const QString& path, const QString& method);
    // The newest of those requests; an empty object when there is none.
    QJsonObject lastRequest(const QString& path = {});
    bool clearRequests();
    // Emits a Socket.IO event to the connected sockets, only those whose handshake uid is
    // `uid` when given. An undefined data sends the event without payload. Returns how many
    // sockets it went to, -1 on failure.
    // `times` sends it that many times in a row (at most 10000); with `everyMs`, `batch` at a
    // time, one batch every that many ms, the call answering at once.
    int emitEvent(const QString& event, const QJsonValue& data = QJsonValue(QJsonValue::Undefined),
                  const QString& uid = {}, int times = 1, int batch = 0, int everyMs = 0);
    // Sends a text frame exactly as given (no framing) to the matching sockets.
    int sendRawFrame(const QString& text, const QString& uid = {});
    // Closes the matching sockets from the service's side.
    int disconnectSockets(const QString& uid = {});
    // The matching sockets get nothing more from the service (pongs included) while muted:
    // a silent service as the client sees it.
    int muteSockets(bool muted = true, const QString& uid = {});
    // From now on every upgrade to the channel is answered with this HTTP error status before
    // socket.io sees it; 0 lets them through again (so does a reset).
    bool refuseSockets(int status);
    // From now on the connection of every upgrade to the channel is closed without an answer, as
    // a proxy that lets no web socket through does; REST requests are answered. False lets them
    // through again (so does a reset).
    bool dropSockets(bool drop);
    // The service forgets the token (its REST requests get 401, its channel is refused at the
    // upgrade with 400) and closes the sockets opened with it. Returns how many it closed, -1
    // on failure. A reset brings the demo token back.
    int revokeToken(const QString& token = demoToken());
    // The connected sockets: objects with id, query (the handshake query), id_user, protocol,
    // connected, connected_at, events (each {event, args, time}) the client sent, and pings (how
    // many "2" keep-alives arrived).
    QJsonArray sockets();
    // The log archives the service received, oldest first: objects with file_name, size and
    // entries ({name, size, data: base64}), or error when one could not be unpacked.
    QJsonArray logUploads();

    // What the service stored for a timer: {"activity": [records], "screens": [screenshots
    // without their bytes]}, oldest first.
    QJsonObject timerRecords(int idTimer);

    // The largest "per-page" the service honours (100 after a reset).
    bool setMaxPerPage(int perPage);
    // "Company-Current-Date" as "zone" (the company's time with its offset, after a reset),
    // "local" (that time without a zone) or "missing".
    bool setCurrentDateForm(const QString& form);
    // The service's clock runs `seconds` ahead of this machine's (behind when negative; 0 after
    // a reset): "Company-Current-Date" says so as of each answer, however long it took.
    bool setClockOffset(int seconds);
    // A token of any user of the demo data, as signing in would give; empty on failure.
    QString tokenFor(int userId);
    // Adds `count` generated members (no avatar, no password) to the company; their ids.
    QList<int> addUsers(const QString& companyUid, int count);

    // A comment of a member at the end of a ticket's discussion, as their client would post it:
    // the other members count it unread and hear "new_issue_comment" and "dashboard_event". The
    // comment's id, -1 when the service refused.
    int postCommentAs(int userId, int ticketId, const QString& text);

    // A call of the service's own API as another client would make it (for example a timer
    // deleted on the web pages): verb, path under /v2 with its query, optional JSON body, the
    // token. Returns the HTTP status (-1 without one); the reply's JSON in *reply.
    int apiCall(const QByteArray& verb, const QString& pathAndQuery, const QJsonDocument& body = {},
                const QString& token = demoToken(), QJsonDocument* reply = nullptr);

    // One control call: verb, path under /_control, optional JSON body. Returns the parsed
    // reply; *ok tells whether it came with HTTP 200.
    QJsonDocument control(const QByteArray& verb, const QString& path,
                          const QJsonDocument& body = {}, const QUrlQuery& query = {},
                          bool* ok = nullptr);
    // One call of the REST API as the demo user: verb, path under /v2 ("/timers"), optional JSON
    // body and query. *ok tells whether it came with HTTP 200.
    QJsonDocument api(const QByteArray& verb, const QString& path, const QJsonDocument& body = {},
                      const QUrlQuery& query = {}, bool* ok = nullptr);

private:
    bool ensureCertificates();
    bool trustOwnCa();
    QJsonDocument send(const QByteArray& verb, const QUrl& url, const QJsonDocument& body, const QString& token,
                       bool* ok);
    QByteArray exchange(const QByteArray& verb, const QUrl& url, const QJsonDocument& body,
                        const QList<QPair<QByteArray, QByteArray>>& headers, int* status,
                        QNetworkReply::NetworkError* error);
    int countFrom(const QJsonDocument& reply, bool ok) const;

    QString m_script;
    QProcess m_process;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QSslConfiguration m_ssl;
    QString m_certDir;
    QString m_error;
    int m_port = 0;
    bool m_attached = false;
};
