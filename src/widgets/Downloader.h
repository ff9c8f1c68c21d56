#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

// One HTTP GET of an address into the caller's byte array, with a network access manager of its
// own (a BoundedNetworkManager: the answers of other hosts than the service's are read within
// bounds) or one the caller shares between downloads (its connections and TLS sessions are then
// reused). It sends the bare request: none of the service's headers go with it. Only http and
// https addresses are fetched (Qt's manager would read file:, qrc:, data: and ftp: as well):
// any other scheme fails at once with QNetworkReply::ProtocolUnknownError. A body larger than
// `maximumBytes` is abandoned as soon as it is known to be (QNetworkReply::UnknownContentError).
// It asks for the bytes as they are (Accept-Encoding: identity) and refuses an answer that comes
// compressed all the same (QNetworkReply::UnknownContentError), so the cap counts what is held;
// the body is read as it arrives, with the network thread reading at most kReadAheadBytes ahead,
// so no more than the cap and that is ever held, however fast the server sends.
// A server cannot hold a download for ever: besides the stall time-out (nothing at all for a
// while), a download can be given an overall deadline and a minimum rate, checked over windows
// of its own length, so a byte now and then does not keep it alive; all three fail as
// QNetworkReply::TimeoutError.
// Signals: `error` (possibly) then `finished`, once; `updateProgress` as bytes arrive.
// GUI thread (or the thread it lives in) only.
class Downloader : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kReadAheadBytes = 256 * 1024;

    explicit Downloader(QObject* parent = nullptr);
    // `manager` must outlive the download; null: a manager of its own.
    explicit Downloader(QNetworkAccessManager* manager, QObject* parent = nullptr);
    ~Downloader() override;

    // Starts the download; the body goes into *output (which must outlive the download) as it
    // arrives, and *output is empty again when the download fails.
    void get(const QUrl& url, QByteArray* output);
    QNetworkReply::NetworkError errorCode() const { return m_errorCode; }

    // A download that receives nothing for `ms` milliseconds is aborted and reported as
    // QNetworkReply::TimeoutError. 0 (the default) waits for ever. Takes effect at `get`.
    void setStallTimeout(int ms) { m_stallTimeoutMs = ms; }
    int stallTimeout() const { return m_stallTimeoutMs; }

    // The longest a download may take from `get` to its last byte; 0 (the default) has no
    // deadline. Takes effect at `get`.
    void setDeadline(int ms) { m_deadlineMs = ms; }
    int deadline() const { return m_deadlineMs; }
    // The fewest body bytes that must arrive in each window of `windowMs` milliseconds, counted
    // from `get`, or the download is abandoned; 0 bytes (the default) asks for no rate. Takes
    // effect at `get`.
    void setMinimumRate(qint64 bytesPerSecond, int windowMs);
    qint64 minimumRate() const { return m_minimumRate; }

    // The largest body accepted; 0 (the default) takes any. Takes effect at `get`.
    void setMaximumBytes(qint64 bytes) { m_maximumBytes = bytes; }
    qint64 maximumBytes() const { return m_maximumBytes; }

    static bool isFetchable(const QUrl& url);
    // Whether a Content-Encoding header value leaves the body as it is (empty, or "identity").
    static bool isIdentityEncoding(const QByteArray& contentEncoding);

signals:
    void error(QNetworkReply::NetworkError code, const QString& errorString);
    void updateProgress(qint64 readBytes, qint64 totalBytes);
    void finished();

private slots:
    void onError(QNetworkReply::NetworkError code);
    void onFinished();

private:
    void onStalled();
    void onDeadline();
    void checkRate();
    void onProgress(qint64 received, qint64 total);
    void onMetaData();
    void onReadyRead();
    // Counts body bytes and keeps them; false (and the download failed) past the cap.
    bool takeBody(const QByteArray& bytes);
    void failTooLarge();
    void fail(QNetworkReply::NetworkError code, const QString& text);

    QNetworkAccessManager* m_manager = nullptr;
    std::unique_ptr<QNetworkAccessManager> m_ownManager;
    QPointer<QNetworkReply> m_reply;
    QByteArray* m_output = nullptr;
    QNetworkReply::NetworkError m_errorCode = QNetworkReply::NoError;
    QTimer m_stallTimer;
    int m_stallTimeoutMs = 0;
    QTimer m_deadlineTimer;
    int m_deadlineMs = 0;
    QTimer m_rateTimer;
    qint64 m_minimumRate = 0;
    int m_rateWindowMs = 0;
    // Body bytes received in all, and when the current rate window began.
    qint64 m_received = 0;
    // Body bytes read from the reply.
    qint64 m_taken = 0;
    qint64 m_receivedAtWindowStart = 0;
    qint64 m_maximumBytes = 0;
    // Set once this downloader gave up on the reply itself (stall, size); later reply errors
    // are the abort's own.
    bool m_abandoned = false;
};
