#pragma once

#include <QByteArray>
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
// chunks at an interval, or stall: send its headers and half of the body, or nothing at all,
// and then stay silent. Every connection is
// closed after its reply. Use it from the thread that made it.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    enum Mode { Answer, Hold, Trickle, StallAfterHeaders, Silent };
    struct Route
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        Mode mode = Answer;
        // Trickle: the body in this many chunks, one per interval.
        int chunks = 10;
        int intervalMs = 100;
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    bool listen();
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
    int maxInFlight() const { return m_maxInFlight; }
    int requestCount(const QString& path) const { return m_requests.count(path); }
    QStringList requests() const { return m_requests; }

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
    void forget(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QTcpSocket*, QByteArray> m_pendingInput;
    QList<Waiting> m_waiting;
    QStringList m_requests;
    int m_maxInFlight = 0;
};
