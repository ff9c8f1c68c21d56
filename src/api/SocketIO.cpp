#include "api/SocketIO.h"

#include "api/LogMasking.h"
#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMetaType>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QSslConfiguration>
#include <QWebSocketProtocol>

#include <cmath>
#include <limits>

namespace {

ReconnectBackoff::Times g_defaultBackoff;

// Until the service's open packet says otherwise; the service's own defaults.
constexpr int defaultPingIntervalMs = 25000;
constexpr int defaultPingTimeoutMs = 20000;
// Enough of a bad frame to recognise it in the log without copying a whole payload there.
constexpr int loggedFrameLength = 160;
// What one turn of the event loop reads and decrypts of the channel at most; a frame must fit
// in it whole (with its header), so a longer one closes the channel. Unbounded, a turn took
// whatever the kernel held (up to 32 MB here): 0.7 s and more of typing notices in a row. 512 KB
// holds a notice of a member whose name is 60,000 characters of control characters (each sent
// as six) and is 3,000 short notices, about 10 ms of the GUI thread.
constexpr qint64 maxFrameBytes = 512 * 1024;
constexpr qint64 readBufferBytes = maxFrameBytes + 16 * 1024;

QString excerpt(const QString& message)
{
    QString text = message.left(loggedFrameLength);
    if (message.size() > loggedFrameLength)
        text += QStringLiteral("...");
    return maskSecrets(text);
}

// A whole JSON number that a double holds exactly; anything else reads as 0.
int64_t readInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    if (std::trunc(number) != number || std::fabs(number) > exactLimit)
        return 0;
    return static_cast<int64_t>(number);
}

// A positive whole number of milliseconds that fits a timer, or 0.
int readInterval(const QJsonValue& value)
{
    const int64_t ms = readInt(value);
    return ms > 0 && ms <= std::numeric_limits<int>::max() ? static_cast<int>(ms) : 0;
}

} // namespace

SocketIO::SocketIO(QObject* parent)
    : QObject(parent)
    , m_webSocket(QString(), QWebSocketProtocol::Version13)
    , m_backoff(g_defaultBackoff)
{
    qRegisterMetaType<int64_t>("int64_t");
    m_pingTimer.setInterval(defaultPingIntervalMs);
    m_pingTimeoutTimer.setInterval(defaultPingTimeoutMs);
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(g_defaultBackoff.firstMs);
    init();
}

void SocketIO::setDefaultBackoff(const ReconnectBackoff::Times& times)
{
    g_defaultBackoff = times;
}

ReconnectBackoff::Times SocketIO::defaultBackoff()
{
    return g_defaultBackoff;
}

SocketIO::~SocketIO()
{
    // The web socket is destroyed after this object's own members are gone: nothing it
    // signals on the way out may reach the handlers.
    QObject::disconnect(&m_webSocket, nullptr, this, nullptr);
    m_webSocket.abort();
}

void SocketIO::init()
{
    m_webSocket.setMaxAllowedIncomingFrameSize(maxFrameBytes);
    m_webSocket.setReadBufferSize(readBufferBytes);
    QObject::connect(&m_webSocket, &QWebSocket::textMessageReceived, this, &SocketIO::onTextMessageReceived);
    QObject::connect(&m_webSocket, &QWebSocket::connected, this, &SocketIO::onConnected);
    QObject::connect(&m_webSocket, &QWebSocket::disconnected, this, &SocketIO::onDisconnected);
    QObject::connect(&m_webSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                     &SocketIO::onError);
    QObject::connect(&m_webSocket, &QWebSocket::bytesWritten, this, [this] { m_attemptSentBytes = true; });
    QObject::connect(&m_pingTimer, &QTimer::timeout, this, &SocketIO::onPingTimer);
    QObject::connect(&m_pingTimeoutTimer, &QTimer::timeout, this, &SocketIO::onPingTimeout);
    QObject::connect(&m_retryTimer, &QTimer::timeout, this, &SocketIO::connect);
}

bool SocketIO::isConnected() const
{
    return m_joined && m_webSocket.state() == QAbstractSocket::ConnectedState;
}

QUrl SocketIO::channelUrl()
{
    const QUrl address(socketUrl());
    Options* options = Globals::instance().options();
    // Fixed by the service: the query items and their order. Values are percent-encoded, so a
    // token or uid holding "&", "+" or "=" reaches the service unchanged. No protocol version
    // item: the service takes its absence as Engine.IO 3.
    const QString query = QStringLiteral("token=%1&uid=%2&transport=websocket")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(options->token()->value())),
                                   QString::fromLatin1(QUrl::toPercentEncoding(options->companyUid())));
    QUrl url;
    // Plain "ws" only where the configuration allows it, on a loopback host.
    url.setScheme(address.scheme() == QLatin1String("ws") ? QStringLiteral("ws") : QStringLiteral("wss"));
    url.setHost(address.host());
    url.setPort(address.port());
    url.setPath(QStringLiteral("/socket.io/"));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

void SocketIO::connect()
{
    m_wanted = true;
    m_retryTimer.stop();
    m_joined = false;
    m_joinedClock.invalidate();
    m_pingTimer.stop();
    m_pingTimeoutTimer.stop();
    // The web socket copied the TLS settings when it was made; the configured authorities may
    // have been added since.
    m_webSocket.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    m_attemptSentBytes = false;
    m_upgraded = false;
    m_webSocket.open(channelUrl());
}

void SocketIO::disconnect()
{
    m_wanted = false;
    m_joined = false;
    m_joinedClock.invalidate();
    m_backoff.reset();
    m_retryTimer.stop();
    m_pingTimer.stop();
    m_pingTimeoutTimer.stop();
    if (m_webSocket.state() == QAbstractSocket::ConnectedState)
        m_webSocket.close();
    else if (m_webSocket.state() != QAbstractSocket::UnconnectedState)
        m_webSocket.abort();
}

void SocketIO::reconnect()
{
    if (!m_wanted || m_retryTimer.isActive() || m_webSocket.state() != QAbstractSocket::UnconnectedState)
        return;
    m_retryTimer.start(m_backoff.next());
}

void SocketIO::reopen()
{
    if (!m_wanted)
        return;
    qInfo() << "SocketIO: reopening the channel for another company";
    if (m_webSocket.state() != QAbstractSocket::UnconnectedState) {
        // Not wanted for the moment, so the close the abort reports schedules no retry.
        m_wanted = false;
        m_reopening = true;
        m_webSocket.abort();
        m_reopening = false;
    }
    connect();
}

void SocketIO::channelLost(const char* why, bool refused)
{
    if (!m_wanted)
        return;
    const bool wasUp = m_joined;
    const bool held = m_joinedClock.isValid() && m_joinedClock.elapsed() >= m_backoff.times().heldMs;
    m_joined = false;
    m_joinedClock.invalidate();
    m_pingTimer.stop();
    m_pingTimeoutTimer.stop();
    if (held)
        m_backoff.reset();
    // The several signals of one loss (error, disconnected, the abort below) reconnect once.
    const bool scheduled = !m_retryTimer.isActive();
    // A new loss; the later signals of a refusal do not make it none.
    if (scheduled && !refused)
        m_refusalStatus = -1;
    if (scheduled) {
        m_retryTimer.start(m_backoff.next(refused));
        qDebug().noquote() << "SocketIO:" << why << "- next attempt in" << m_retryTimer.interval() << "ms";
    }
    // The abort reports the close it causes; that report finds the retry waiting.
    if (!m_aborting && m_webSocket.state() != QAbstractSocket::UnconnectedState) {
        m_aborting = true;
        m_webSocket.abort();
        m_aborting = false;
    }
    if (scheduled)
        emit reconnectScheduled(m_retryTimer.interval(), wasUp);
}

void SocketIO::sendActivity(bool isActive)
{
    // Fixed by the service: event and member names.
    sendEvent(QStringLiteral("activity"), QJsonObject{{QStringLiteral("is_active"), isActive}});
}

void SocketIO::sendTyping(int userId, const QString& name, const QString& avatarUrl, int idIssue, const QString& type)
{
    // Fixed by the service: event and member names.
    const QJsonObject user{
        {QStringLiteral("avatar_url"), avatarUrl},
        {QStringLiteral("id"), userId},
        {QStringLiteral("name"), name},
    };
    sendEvent(QStringLiteral("typing"), QJsonObject{
                                            {QStringLiteral("id_issue"), idIssue},
                                            {QStringLiteral("type"), type},
                                            {QStringLiteral("user"), user},
                                        });
}

void SocketIO::sendInstantScreenDone(int idScreen, int idRecipient)
{
    // Fixed by the service: event and member names.
    sendEvent(QStringLiteral("instant_screen_done"),
              QJsonObject{
                  {QStringLiteral("data"), QJsonObject{{QStringLiteral("id_screen"), idScreen}}},
                  {QStringLiteral("id_recipients"), QJsonArray{idRecipient}},
              });
}

void SocketIO::sendEvent(const QString& name, const QJsonObject& payload)
{
    if (!isConnected()) {
        qDebug().noquote() << "SocketIO: not connected, event" << name << "not sent";
        return;
    }
    // Socket.IO event packet: "4" message, "2" event, then [name, payload]; QJsonObject keeps
    // its members sorted.
    const QByteArray json = QJsonDocument(QJsonArray{name, payload}).toJson(QJsonDocument::Compact);
    m_webSocket.sendTextMessage(QStringLiteral("42") + QString::fromUtf8(json));
}

void SocketIO::onTextMessageReceived(const QString& message)
{
    // Frames still in flight when the channel was closed.
    if (!m_wanted)
        return;
    // Any text from the service answers the last ping.
    m_pingTimeoutTimer.stop();

    if (message.isEmpty()) {
        qWarning().noquote() << "SocketIO: ignoring an empty frame";
        return;
    }
    // Engine.IO 3 packet types, fixed by the protocol.
    switch (message.at(0).unicode()) {
    case '0': // open
        handleOpenPacket(message);
        return;
    case '1': // close
        channelLost("the service closed the channel");
        return;
    case '2': // ping: only Engine.IO 4 services ping
    case '3': // pong
    case '5': // upgrade
    case '6': // noop
        return;
    case '4': // message, carrying a Socket.IO packet
        break;
    default:
        qWarning().noquote() << "SocketIO: ignoring a frame of unknown type:" << excerpt(message);
        return;
    }
    // Socket.IO packet types, fixed by the protocol.
    const QChar type = message.size() > 1 ? message.at(1) : QChar();
    if (type == QLatin1Char('2')) {
        handleEventPacket(message);
    } else if (type == QLatin1Char('0') || type == QLatin1Char('1') || type == QLatin1Char('4')) {
        handleNamespacePacket(message);
    } else {
        qWarning().noquote() << "SocketIO: ignoring a message packet that is not an event:" << excerpt(message);
    }
}

void SocketIO::handleNamespacePacket(const QString& message)
{
    // Packets of other namespaces name theirs ("40/chat,"); the program uses the default one.
    if (message.size() > 2 && message.at(2) == QLatin1Char('/'))
        return;
    switch (message.at(1).unicode()) {
    case '0': // connect: the service took the channel
        if (m_joined)
            return;
        m_joined = true;
        m_joinedClock.start();
        emit socketConnected();
        return;
    case '1': // disconnect: the web socket may stay open, but nothing reaches the program any more
        channelLost("the service left the channel");
        return;
    default: // '4', error: the service refused the channel
        qWarning().noquote() << "SocketIO: the service refused the channel:" << excerpt(message.mid(2));
        m_refusalStatus = 0;
        channelLost("refused by the service", true);
        emit refused();
        return;
    }
}

void SocketIO::handleOpenPacket(const QString& message)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.mid(1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << "SocketIO: ignoring an open packet that is not a JSON object:" << excerpt(message);
        return;
    }
    // Fixed by the protocol: the keep-alive members of the open packet, in ms.
    const QJsonObject handshake = document.object();
    const int interval = readInterval(handshake.value(QStringLiteral("pingInterval")));
    const int timeout = readInterval(handshake.value(QStringLiteral("pingTimeout")));
    // A zero or missing interval would ping without pause; the last good values stay instead.
    if (interval > 0)
        m_pingTimer.setInterval(interval);
    if (timeout > 0)
        m_pingTimeoutTimer.setInterval(timeout);
    if (interval <= 0 || timeout <= 0) {
        qWarning().noquote() << "SocketIO: open packet without usable ping times, keeping" << m_pingTimer.interval()
                             << "and" << m_pingTimeoutTimer.interval() << "ms:" << excerpt(message);
    }
    m_pingTimer.start();
}

void SocketIO::handleEventPacket(const QString& message)
{
    if (message == m_lastTyping.frame) {
        emit typingComment(m_lastTyping.idIssue, m_lastTyping.name);
        return;
    }
    const int first = message.indexOf(QLatin1Char('['));
    const int last = message.lastIndexOf(QLatin1Char(']'));
    if (first < 0 || last < first) {
        qWarning().noquote() << "SocketIO: ignoring an event packet without an array:" << excerpt(message);
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.midRef(first, last - first + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        qWarning().noquote() << "SocketIO: ignoring an event packet that is not a JSON array:" << excerpt(message);
        return;
    }
    const QJsonArray event = document.array();
    if (event.isEmpty() || !event.at(0).isString()) {
        qWarning().noquote() << "SocketIO: ignoring an event packet without a name:" << excerpt(message);
        return;
    }
    // Events without a payload carry nothing the program acts on.
    if (event.size() < 2)
        return;
    const QJsonValue payload = event.at(1);
    dispatch(event.at(0).toString(), payload.toObject(), payload.isObject(), message);
}

void SocketIO::dispatch(const QString& name, const QJsonObject& payload, bool payloadIsObject, const QString& message)
{
    // Fixed by the service: event and member names.
    auto payloadUsable = [&] {
        if (!payloadIsObject)
            qWarning().noquote() << "SocketIO: ignoring event" << name << "whose payload is not an object:"
                                 << excerpt(message);
        return payloadIsObject;
    };

    if (name == QLatin1String("change_online")) {
        if (!payloadUsable())
            return;
        emit userChangeOnline(readInt(payload.value(QStringLiteral("id_user"))),
                              readInt(payload.value(QStringLiteral("is_online"))) != 0,
                              readInt(payload.value(QStringLiteral("is_timer_online"))) != 0,
                              payload.value(QStringLiteral("dta_activity")).toString());
    } else if (name == QLatin1String("typing")) {
        if (!payloadUsable())
            return;
        if (payload.value(QStringLiteral("type")).toString() != QLatin1String("comment"))
            return;
        m_lastTyping.frame = message;
        m_lastTyping.idIssue = readInt(payload.value(QStringLiteral("id_issue")));
        m_lastTyping.name = payload.value(QStringLiteral("user")).toObject().value(QStringLiteral("name")).toString();
        emit typingComment(m_lastTyping.idIssue, m_lastTyping.name);
    } else if (name == QLatin1String("instant_screen_request")) {
        emit instantScreenRequested();
    } else if (name == QLatin1String("new_issue_comment")) {
        if (!payloadUsable())
            return;
        qInfo("SocketIO:onNewIssueComment");
        emit newIssueCommentRequested(readInt(payload.value(QStringLiteral("id_comment"))),
                                      readInt(payload.value(QStringLiteral("id_issue"))),
                                      payload.value(QStringLiteral("is_end_list")).toBool(false));
    } else if (name == QLatin1String("dashboard_event")) {
        qInfo("SocketIO:onDashboardEvent");
        emit dashboardEvent();
    } else if (name == QLatin1String("dashboard_event_read")) {
        qInfo("SocketIO:onDashboardReadEvent");
        emit dashboardEventRead();
    } else if (name == QLatin1String("project_changed")) {
        qInfo("SocketIO:onProjectChanged");
        emit projectChanged();
    } else if (name == QLatin1String("user_activated")) {
        qInfo("SocketIO:onUserActivated");
        emit userActivated();
    }
}

void SocketIO::onConnected()
{
    m_upgraded = true;
    qDebug("web socket connected\n\n");
    m_disconnectLogged = false;
    m_errorLogged = false;
}

void SocketIO::onDisconnected()
{
    if (!m_disconnectLogged) {
        qDebug("web socket disconnected\n\n");
        m_disconnectLogged = true;
    }
    if (m_webSocket.closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        qWarning().noquote() << "SocketIO: the service sent a frame of more than" << maxFrameBytes
                             << "bytes; the channel is opened again";
    QString answer;
    if (!m_retryTimer.isActive() && upgradeRefused(QAbstractSocket::RemoteHostClosedError, &answer))
        refusedAtUpgrade(answer);
    else
        channelLost("the web socket closed");
    if (!m_reopening)
        emit socketClosed();
}

bool SocketIO::upgradeRefused(QAbstractSocket::SocketError error, QString* answer) const
{
    if (m_upgraded || !m_attemptSentBytes)
        return false;
    // Qt reports every answer to the upgrade request but a good "101" as a refused connection.
    // A connection refused below HTTP reports the same code, but before any byte went out.
    if (error == QAbstractSocket::ConnectionRefusedError) {
        *answer = maskSecrets(m_webSocket.errorString(), m_webSocket.requestUrl());
        return true;
    }
    // A service that answers and closes at once: the close may be reported before the web socket
    // read the answer, which then still waits in its connection (the web socket's child; the
    // last one made is this attempt's).
    const QList<QTcpSocket*> connections = m_webSocket.findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly);
    if (connections.isEmpty() || !connections.last()->isOpen())
        return false;
    const QByteArray head = connections.last()->peek(loggedFrameLength);
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/\\d\\.\\d ([1-5]\\d\\d)[^\\r\\n]*"));
    const QRegularExpressionMatch match = statusLine.match(QString::fromLatin1(head));
    if (!match.hasMatch() || match.capturedRef(1) == QLatin1String("101"))
        return false;
    *answer = match.captured(0);
    return true;
}

void SocketIO::refusedAtUpgrade(const QString& answer)
{
    qWarning().noquote() << "SocketIO: the service refused the channel at the upgrade:" << answer;
    // The status line ("HTTP/1.1 503 ...") or Qt's text of it ("... status code: 503 ...").
    static const QRegularExpression status(QStringLiteral("(?:HTTP/\\d\\.\\d |status code:? )([1-5]\\d\\d)\\b"));
    const QRegularExpressionMatch match = status.match(answer);
    m_refusalStatus = match.hasMatch() ? match.captured(1).toInt() : 0;
    channelLost("refused by the service", true);
    if (m_wanted)
        emit refused();
}

void SocketIO::onError(QAbstractSocket::SocketError error)
{
    QString answer;
    if (upgradeRefused(error, &answer)) {
        refusedAtUpgrade(answer);
        return;
    }
    // A network that is away answers every retry with the same error: logged once per outage.
    const bool outage = error == QAbstractSocket::HostNotFoundError || error == QAbstractSocket::NetworkError;
    if (!outage || !m_errorLogged) {
        qDebug().noquote() << "web socket error" << maskSecrets(m_webSocket.errorString(), m_webSocket.requestUrl()) << int(error);
        if (outage)
            m_errorLogged = true;
    }
    channelLost("web socket error");
}

void SocketIO::onPingTimer()
{
    if (isConnected())
        m_webSocket.sendTextMessage(QStringLiteral("2"));
    // Counted from the first unanswered ping: restarting it on every ping would never let it
    // fire where the time-out is longer than the interval.
    if (!m_pingTimeoutTimer.isActive())
        m_pingTimeoutTimer.start();
}

void SocketIO::onPingTimeout()
{
    if (!m_wanted)
        return;
    qDebug() << "SocketIO: no answer within" << m_pingTimeoutTimer.interval() << "ms, reconnecting";
    channelLost("no answer to the keep-alive");
}

#include "moc_SocketIO.cpp"
