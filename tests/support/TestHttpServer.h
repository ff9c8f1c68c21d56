#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QHash>
#include <QList>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A small plain-HTTP server on 127.0.0.1 for download tests. GET requests are answered by path
// (without query) from a table of routes; an unknown path gets 404. A route can answer at once,
// wait until the test releases it (to hold downloads open and count them), trickle its body in
// chunks at an interval, drip it a few bytes at an interval (Drip: counted in flight until the
// last byte or until the client goes), or stall: send its headers and half of the body, or nothing
// at all, and then stay silent; or send its body over and over, without end, as fast as the
// client takes it (Endless, counting what it sent). A route may add header lines of its own
// (Content-Encoding, say), or write the answer's head itself: Raw sends `body` as the whole
// answer, head included, DripRaw drips it as Drip does; EndlessRaw sends `headers` and then `body`
// over and over, without end (a head that never ends), counted as Endless counts. Every connection is closed after its
// reply. Use it from the thread that made it.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    enum Mode { Answer, Hold, Trickle, StallAfterHeaders, Silent, Endless, Drip, Raw, EndlessRaw, DripRaw };
    struct Route
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        Mode mode = Answer;
        // Trickle: the body in this many chunks, one per interval.
        int chunks = 10;
        // Drip, DripRaw: this many bytes per interval.
        int dripBytes = 1;
        int intervalMs = 100;
        // More header lines, each ending in "\r\n".
        QByteArray headers;
    };

    // Answers whose head never ends or ends far past what a client should take, by name: header
    // lines of 8 KB without end, one header line without end, interim "100 Continue" answers
    // without end, and 200,000 header fields before `picture`.
    static QList<QPair<QString, Route>> hostileHeads(const QByteArray& picture);

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // On 127.0.0.1, or on another address of this machine.
    bool listen();
    bool listen(const QHostAddress& address);
    QString url(const QString& path) const;

    void setRoute(const QString& path, const Route& route);
    void setRoute(const QString& path, int status, const QByteArray& body, Mode mode = Answer,
                  const QByteArray& contentType = "application/octet-stream");

    // Answers the held requests of `path` (of every path for releaseAll) with their route.
    void release(const QString& path);
    void releaseAll();

    // Requests received and not answered yet (held, stalled or silent), and the most there
    // ever were at one time.
    int inFlight() const { return int(m_waiting.size()); }
    // The paths of those requests.
    QStringList inFlightPaths() const
    {
        QStringList paths;
        for (const Waiting& waiting : m_waiting)
            paths << waiting.path;
        return paths;
    }
    int maxInFlight() const { return m_maxInFlight; }
    int requestCount(const QString& path) const { return m_requests.count(path); }
    QStringList requests() const { return m_requests; }
    // A header of the last request of `path` (the name in any case); empty when it had none.
    QByteArray requestHeader(const QString& path, const QByteArray& name) const;
    // Bytes an Endless or EndlessRaw route of `path` wrote into its connections so far, and
    // how many of its connections are still open.
    qint64 sentBytes(const QString& path) const { return m_sent.value(path); }
    int openEndless(const QString& path) const { return m_endless.value(path); }

signals:
    void requestReceived(const QString& path);

private:
    struct Waiting
    {
        QPointer<QTcpSocket> socket;
        QString path;
    };

    void onConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Route& route);
    void trickle(QTcpSocket* socket, const Route& route);
    void sendEndlessly(QTcpSocket* socket, const QString& path, const QByteArray& head, const QByteArray& body);
    void drip(QTcpSocket* socket, const Route& route);
    void forget(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QTcpSocket*, QByteArray> m_pendingInput;
    QList<Waiting> m_waiting;
    QStringList m_requests;
    QHash<QString, QByteArray> m_lastHeads;
    QHash<QString, qint64> m_sent;
    QHash<QString, int> m_endless;
    int m_maxInFlight = 0;
};
