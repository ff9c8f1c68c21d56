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
// own or one the caller shares between downloads (its connections and TLS sessions are then
// reused). It sends the bare request: none of the service's headers go with it. Only http and
// https addresses are fetched (Qt's manager would read file:, qrc:, data: and ftp: as well):
// any other scheme fails at once with QNetworkReply::ProtocolUnknownError. A body larger than
// `maximumBytes` is abandoned as soon as it is known to be (QNetworkReply::UnknownContentError).
// Signals: `error` (possibly) then `finished`, once; `updateProgress` as bytes arrive.
// GUI thread (or the thread it lives in) only.
class Downloader : public QObject
{
    Q_OBJECT
public:
    explicit Downloader(QObject* parent = nullptr);
    // `manager` must outlive the download; null: a manager of its own.
    explicit Downloader(QNetworkAccessManager* manager, QObject* parent = nullptr);
    ~Downloader() override;

    // Starts the download; the body goes into *output (which must outlive the download) when
    // the reply finishes.
    void get(const QUrl& url, QByteArray* output);
    QNetworkReply::NetworkError errorCode() const { return m_errorCode; }

    // A download that receives nothing for `ms` milliseconds is aborted and reported as
    // QNetworkReply::TimeoutError. 0 (the default) waits for ever. Takes effect at `get`.
    void setStallTimeout(int ms) { m_stallTimeoutMs = ms; }
    int stallTimeout() const { return m_stallTimeoutMs; }

    // The largest body accepted; 0 (the default) takes any. Takes effect at `get`.
    void setMaximumBytes(qint64 bytes) { m_maximumBytes = bytes; }
    qint64 maximumBytes() const { return m_maximumBytes; }

    static bool isFetchable(const QUrl& url);

signals:
    void error(QNetworkReply::NetworkError code, const QString& errorString);
    void updateProgress(qint64 readBytes, qint64 totalBytes);
    void finished();

private slots:
    void onError(QNetworkReply::NetworkError code);
    void onFinished();

private:
    void onStalled();
    void onProgress(qint64 received, qint64 total);
    void fail(QNetworkReply::NetworkError code, const QString& text);

    QNetworkAccessManager* m_manager = nullptr;
    std::unique_ptr<QNetworkAccessManager> m_ownManager;
    QPointer<QNetworkReply> m_reply;
    QByteArray* m_output = nullptr;
    QNetworkReply::NetworkError m_errorCode = QNetworkReply::NoError;
    QTimer m_stallTimer;
    int m_stallTimeoutMs = 0;
    qint64 m_maximumBytes = 0;
    // Set once this downloader gave up on the reply itself (stall, size); later reply errors
    // are the abort's own.
    bool m_abandoned = false;
};
