#include "TestHttpServer.h"

#include <QHostAddress>

#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

QByteArray headers(const TestHttpServer::Route& route, bool withLength = true)
{
    return "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reason(route.status) + "\r\n"
           "Content-Type: " + route.contentType + "\r\n"
           + (withLength ? "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n" : QByteArray())
           + route.headers + "Connection: close\r\n\r\n";
}

} // namespace

QList<QPair<QString, TestHttpServer::Route>> TestHttpServer::hostileHeads(const QByteArray& picture)
{
    const QByteArray ok("HTTP/1.1 200 OK\r\n");
    const auto endless = [](const QByteArray& opening, const QByteArray& repeated) {
        Route route;
        route.mode = EndlessRaw;
        route.headers = opening;
        route.body = repeated;
        return route;
    };
    Route fields;
    fields.mode = Raw;
    fields.body = ok;
    for (int i = 0; i < 200000; ++i)
        fields.body += "X-Field-" + QByteArray::number(i) + ": " + QByteArray::number(i) + "\r\n";
    fields.body += "Content-Type: image/png\r\nContent-Length: " + QByteArray::number(picture.size()) + "\r\n\r\n";
    fields.body += picture;
    return {{QStringLiteral("header lines of 8 KB"), endless(ok, "X-Filler: " + QByteArray(8192, 'a') + "\r\n")},
            {QStringLiteral("one header line"), endless(ok + "X-Filler: ", QByteArray(64 * 1024, 'a'))},
            {QStringLiteral("interim answers"),
             endless(QByteArray(), QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(2000))},
            {QStringLiteral("200,000 headers"), fields}};
}

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onConnection);
}

TestHttpServer::~TestHttpServer()
{
    for (const Waiting& waiting : m_waiting) {
        if (waiting.socket)
            waiting.socket->abort();
    }
}

bool TestHttpServer::listen() { return listen(QHostAddress::LocalHost); }

bool TestHttpServer::listen(const QHostAddress& address) { return m_server.listen(address, 0); }

QString TestHttpServer::url(const QString& path) const
{
    const QHostAddress address = m_server.serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("http://%1:%2%3").arg(host).arg(m_server.serverPort()).arg(path);
}

void TestHttpServer::setRoute(const QString& path, const Route& route) { m_routes.insert(path, route); }

void TestHttpServer::setRoute(const QString& path, int status, const QByteArray& body, Mode mode,
                              const QByteArray& contentType)
{
    Route route;
    route.status = status;
    route.body = body;
    route.mode = mode;
    route.contentType = contentType;
    setRoute(path, route);
}

void TestHttpServer::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            forget(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& input = m_pendingInput[socket];
    input += socket->readAll();
    const int end = input.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> requestLine = input.left(input.indexOf("\r\n")).split(' ');
    const QByteArray head = input.left(end);
    m_pendingInput.remove(socket);
    QString path = requestLine.size() >= 2 ? QString::fromUtf8(requestLine.at(1)) : QString();
    const int query = path.indexOf(QLatin1Char('?'));
    if (query >= 0)
        path.truncate(query);
    m_requests.append(path);
    m_lastHeads.insert(path, head);
    emit requestReceived(path);

    Route route;
    const auto it = m_routes.constFind(path);
    if (it == m_routes.constEnd()) {
        route.status = 404;
        route.body = "Not found";
        route.contentType = "text/plain";
    } else {
        route = *it;
    }
    if (route.mode == Answer) {
        answer(socket, route);
        return;
    }
    if (route.mode == Trickle) {
        trickle(socket, route);
        return;
    }
    if (route.mode == Endless) {
        const QByteArray body = route.body.isEmpty() ? QByteArray(64 * 1024, 'x') : route.body;
        sendEndlessly(socket, path, headers(route, false), body);
        return;
    }
    if (route.mode == EndlessRaw) {
        sendEndlessly(socket, path, route.headers, route.body);
        return;
    }
    if (route.mode == Raw) {
        socket->write(route.body);
        socket->disconnectFromHost();
        return;
    }
    m_waiting.append({socket, path});
    m_maxInFlight = std::max(m_maxInFlight, inFlight());
    if (route.mode == Drip || route.mode == DripRaw) {
        drip(socket, route);
        return;
    }
    if (route.mode == StallAfterHeaders) {
        socket->write(headers(route));
        socket->write(route.body.left(route.body.size() / 2));
    }
}

void TestHttpServer::answer(QTcpSocket* socket, const Route& route)
{
    socket->write(headers(route));
    socket->write(route.body);
    socket->disconnectFromHost();
}

void TestHttpServer::trickle(QTcpSocket* socket, const Route& route)
{
    socket->write(headers(route));
    const int chunk = std::max(1, (route.body.size() + route.chunks - 1) / std::max(1, route.chunks));
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, sent, chunk, body = route.body] {
        socket->write(body.mid(*sent, chunk));
        *sent += chunk;
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(route.intervalMs);
}

void TestHttpServer::drip(QTcpSocket* socket, const Route& route)
{
    if (route.mode != DripRaw)
        socket->write(headers(route));
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<int>(0);
    const int bytes = std::max(1, route.dripBytes);
    connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent, bytes, body = route.body] {
        socket->write(body.mid(*sent, bytes));
        *sent += bytes;
        if (*sent < body.size())
            return;
        timer->stop();
        forget(socket);
        socket->disconnectFromHost();
    });
    timer->start(route.intervalMs);
}

void TestHttpServer::sendEndlessly(QTcpSocket* socket, const QString& path, const QByteArray& head,
                                   const QByteArray& body)
{
    socket->write(head);
    ++m_endless[path];
    connect(socket, &QTcpSocket::disconnected, this, [this, path] { --m_endless[path]; });
    // A little queued at a time, more as the client takes it: the count is what left for it.
    const auto more = [this, socket, path, body] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 2 * body.size()) {
            socket->write(body);
            m_sent[path] += body.size();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

QByteArray TestHttpServer::requestHeader(const QString& path, const QByteArray& name) const
{
    const QList<QByteArray> lines = m_lastHeads.value(path).split('\n');
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

void TestHttpServer::forget(QTcpSocket* socket)
{
    m_pendingInput.remove(socket);
    for (int i = m_waiting.size() - 1; i >= 0; --i) {
        if (m_waiting.at(i).socket == socket || !m_waiting.at(i).socket)
            m_waiting.removeAt(i);
    }
}

void TestHttpServer::release(const QString& path)
{
    QList<QTcpSocket*> sockets;
    for (int i = m_waiting.size() - 1; i >= 0; --i) {
        if (m_waiting.at(i).path == path) {
            if (m_waiting.at(i).socket)
                sockets.prepend(m_waiting.at(i).socket);
            m_waiting.removeAt(i);
        }
    }
    const Route route = m_routes.value(path);
    for (QTcpSocket* socket : sockets)
        answer(socket, route);
}

void TestHttpServer::releaseAll()
{
    QStringList paths;
    for (const Waiting& waiting : m_waiting)
        paths.append(waiting.path);
    paths.removeDuplicates();
    for (const QString& path : paths)
        release(path);
}
