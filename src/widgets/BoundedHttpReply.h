#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QTimer>

class QTcpSocket;

// One HTTP/1.1 GET of an http or https address over a connection of its own, as a QNetworkReply
// (BoundedNetworkManager hands it out for the addresses of other people's servers), whose
// answer's head is read within bounds.
//
// Why not Qt's own reply: Qt's network layer reads an answer's head a byte at a time into one
// buffer without any bound, on its own thread, and an aborted reply whose head has not ended
// goes on being read there: a server that sends header lines without end, one header line that
// never ends, interim "100 Continue" answers without end or hundreds of thousands of headers grew
// the program's memory by megabytes a second, for good, and held one of the network layer's six
// connections to that host each, so none of its other pictures was asked for. Nothing outside
// that layer sees those bytes, so neither a time bound nor an abort from here can bound them;
// this class owns its socket instead and reads the head itself:
// - the heads of an answer (its interim answers and the trailer of a chunked body included)
//   hold at most kMaxHeadBytes and kMaxFields fields, or the download fails with
//   QNetworkReply::ProtocolFailure;
// - the body must begin within the head time-out (from the start: connecting, the TLS handshake
//   and the head), or it fails with QNetworkReply::TimeoutError;
// - its socket holds at most kSocketBufferBytes and the reply at most its read buffer size of
//   body (`setReadBufferSize`), so a server that sends faster than the caller reads waits;
// - `abort` (and the reply's deletion) closes the connection at once: nothing more is read.
// What it leaves to its caller: the body's size and pace (Downloader), redirects (not followed,
// as Qt's replies do not by default), compression (it asks for nothing, and passes on what the
// answer says). Each download has its connection ("Connection: close"): no connection or TLS
// session is reused, a cost the pictures of other servers can bear. TLS is that of QSslSocket's
// default configuration, as for Qt's replies. An answer of status 400 or more fails with the code
// Qt's replies give it, after its body.
//
// GUI thread (or the thread it lives in) only.
class BoundedHttpReply : public QNetworkReply
{
    Q_OBJECT
public:
    static constexpr int kMaxHeadBytes = 64 * 1024;
    static constexpr int kMaxFields = 256;
    // A chunk's size line: the size, and extensions nobody sends.
    static constexpr int kMaxChunkLine = 1024;
    static constexpr qint64 kSocketBufferBytes = 64 * 1024;
    // A picture server begins its answer within a second or two; twenty leave a slow line and
    // a TLS handshake room.
    static constexpr int kDefaultHeadTimeoutMs = 20000;

    BoundedHttpReply(const QNetworkRequest& request, int headTimeoutMs, QObject* parent = nullptr);
    ~BoundedHttpReply() override;

    // http and https addresses with a host.
    static bool handles(const QUrl& url);

    void abort() override;
    qint64 bytesAvailable() const override;
    void setReadBufferSize(qint64 size) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    enum class State { Connecting, Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };

    void sendRequest();
    // Reads what the socket holds, as far as the reader has room.
    void pull();
    void schedulePull();
    // One line of a head or of a chunked body's framing, into m_line; false while it has not
    // ended (or the download failed).
    bool readLine(int maxBytes);
    void headLine(const QByteArray& line);
    void headEnded();
    void takeBody(qint64 maxBytes);
    void onSocketClosed();
    void onSocketError();
    void complete();
    void fail(QNetworkReply::NetworkError code, const QString& text);
    void endConnection();

    QTcpSocket* m_socket = nullptr;
    QTimer m_headTimer;
    State m_state = State::Connecting;
    QByteArray m_line;
    qint64 m_headBytes = 0;
    bool m_haveStatus = false;
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_fields;
    // Body bytes still to come of the length the answer gave (-1: until the connection ends),
    // of the current chunk, and received in all.
    qint64 m_remaining = -1;
    qint64 m_total = -1;
    qint64 m_received = 0;
    QByteArray m_body;
    bool m_pullQueued = false;
    bool m_remoteClosed = false;
};
