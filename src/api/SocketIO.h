#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <cstdint>

class QJsonObject;

// The live channel to the service: Engine.IO 3 text framing over one web socket, Socket.IO events
// on top. The service announces changes and asks for instant screenshots; the program sends its
// activity, its typing notices and the answer to an instant screenshot. Once connected, the
// channel keeps itself up: it pings at the interval the service announced, reconnects when a
// ping goes unanswered for the announced time-out and 1 s after any error, until `disconnect`.
//
// Frames the service should never send (bad JSON, unknown packet types, payloads of the wrong
// type) are logged and dropped; members that are missing or of the wrong type read as 0, false
// or an empty text.
//
// GUI thread only.
class SocketIO : public QObject
{
    Q_OBJECT
public:
    explicit SocketIO(QObject* parent = nullptr);
    ~SocketIO() override;

    bool isConnected() const;

    // Event "activity" {"is_active"}.
    void sendActivity(bool isActive);
    // Event "typing" {"id_issue", "type", "user": {"avatar_url", "id", "name"}}.
    void sendTyping(int userId, const QString& name, const QString& avatarUrl, int idIssue, const QString& type);
    // Event "instant_screen_done" {"data": {"id_screen"}, "id_recipients": [idRecipient]}.
    void sendInstantScreenDone(int idScreen, int idRecipient);

    // The keep-alive as the service's last open packet set it, in ms, and whether it runs.
    int pingInterval() const { return m_pingTimer.interval(); }
    int pingTimeout() const { return m_pingTimeoutTimer.interval(); }
    bool isPinging() const { return m_pingTimer.isActive(); }

public slots:
    // Opens the channel with the current token and company (dropping an open one), and keeps
    // it up from then on.
    void connect();
    // Closes the channel and stops every timer: nothing reaches the service until the next
    // `connect`.
    void disconnect();
    // Nothing to do: the channel reconnects by itself after errors and lost pings.
    void reconnect();

signals:
    void socketConnected();
    void socketClosed();
    void instantScreenRequested();
    void dashboardEvent();
    void dashboardEventRead();
    // Also emitted by the comment composer after posting a comment, to fetch it.
    void newIssueCommentRequested(int64_t idComment, int64_t idIssue, bool isEndList);
    void typingComment(int64_t idIssue, const QString& name);
    void projectChanged();
    void userActivated();
    void userChangeOnline(int64_t userId, bool isOnline, bool isTimerOnline, const QString& dtaActivity);

private:
    void init();
    static QUrl channelUrl();

    void onTextMessageReceived(const QString& message);
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onPingTimer();
    void onPingTimeout();

    void handleOpenPacket(const QString& message);
    void handleEventPacket(const QString& message);
    void dispatch(const QString& name, const QJsonObject& payload, bool payloadIsObject, const QString& message);
    void sendEvent(const QString& name, const QJsonObject& payload);

    QWebSocket m_webSocket;
    QTimer m_pingTimer;
    QTimer m_pingTimeoutTimer;
    bool m_disconnectLogged = true;
    bool m_errorLogged = true;
    // One pending retry after errors, so that a burst of errors reconnects once and
    // `disconnect` can call it off.
    QTimer m_retryTimer;
    // Between `connect` and `disconnect`: only then do errors and lost pings reconnect.
    bool m_wanted = false;
};
