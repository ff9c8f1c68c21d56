#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QHash>
#include <QList>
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
// (Content-Encoding, say). Every connection is closed after its reply. Use it from the thread
// that made it.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    enum Mode { Answer, Hold, Trickle, StallAfterHeaders, Silent, Endless, Drip };
    struct Route
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        Mode mode = Answer;
        // Trickle: the body in this many chunks, one per interval.
        int chunks = 10;
        // Drip: this many bytes per interval.
        int dripBytes = 1;
        int intervalMs = 100;
        // More header lines, each ending in "\r\n".
        QByteArray headers;
    };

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
    // Body bytes an Endless route of `path` wrote into its connections so far.
    qint64 sentBytes(const QString& path) const { return m_sent.value(path); }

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
    void sendEndlessly(QTcpSocket* socket, const QString& path, const Route& route);
    void drip(QTcpSocket* socket, const Route& route);
    void forget(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QTcpSocket*, QByteArray> m_pendingInput;
    QList<Waiting> m_waiting;
    QStringList m_requests;
    QHash<QString, QByteArray> m_lastHeads;
    QHash<QString, qint64> m_sent;
    int m_maxInFlight = 0;
};
