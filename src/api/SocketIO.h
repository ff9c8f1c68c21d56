#pragma once

#include "api/ReconnectBackoff.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <cstdint>

class QJsonObject;

// The live channel to the service: Engine.IO 3 text framing over one web socket, Socket.IO events
// on top. The service announces changes and asks for instant screenshots; the program sends its
// activity, its typing notices and the answer to an instant screenshot.
//
// Between `connect` and `disconnect` the channel keeps itself up. It is up once the service has
// taken it into the default namespace ("40"); it pings at the interval the service announced.
// Every way of losing it reconnects: an error, any close of the web socket (before or after the
// open packet), a ping unanswered for the announced time-out, the service leaving the namespace
// ("41") or refusing it ("44"), an Engine.IO close. The pauses back off (ReconnectBackoff: 1 s
// doubling to 60 s, 5 s at least after a refusal, afresh after a connection that held a minute).
//
// The service refuses either inside the channel ("44") or before it, answering the upgrade
// request with an HTTP error (a revoked token, a check in front of the service): both are a
// refusal. Any answer to the upgrade but a good "101" counts as one; a connection that could not
// be made at all (nothing listening, no network) is no refusal but a loss.
//
// Frames the service should never send (bad JSON, unknown packet types, payloads of the wrong
// type) are logged and dropped; members that are missing or of the wrong type read as 0, false
// or an empty text.
//
// A storm of typing notices (thousands a second, each maybe a frame of hundreds of KB for a long
// name) repeats one frame: a frame equal to the last typing notice's is not parsed again, so a
// notice costs a comparison here.
//
// GUI thread only.
class SocketIO : public QObject
{
    Q_OBJECT
public:
    explicit SocketIO(QObject* parent = nullptr);
    ~SocketIO() override;

    // The service took the channel into its default namespace and the web socket is open.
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
    // Whether a reconnect waits, its pause and what is left of it, in ms (-1 when none waits).
    // How the service refused the channel at its latest loss: the HTTP status of its answer to
    // the upgrade, 0 for a refusal inside the channel ("44") or an answer without a status; -1
    // when that loss was no refusal. Holds when `reconnectScheduled` and `refused` are emitted.
    int refusalStatus() const { return m_refusalStatus; }
    bool isReconnectPending() const { return m_retryTimer.isActive(); }
    int reconnectDelayMs() const { return m_retryTimer.interval(); }
    int reconnectRemainingMs() const { return m_retryTimer.remainingTime(); }

    // The pauses new channels take; tests shorten them.
    static void setDefaultBackoff(const ReconnectBackoff::Times& times);
    static ReconnectBackoff::Times defaultBackoff();

public slots:
    // Opens the channel with the current token and company (dropping an open one), and keeps
    // it up from then on.
    void connect();
    // Closes the channel and stops every timer: nothing reaches the service until the next
    // `connect`.
    void disconnect();
    // Brings a lost channel back after the backoff pause, unless it is up, on its way or a
    // reconnect already waits. The channel calls it itself on every loss.
    void reconnect();
    // The company changed: a wanted channel (up, on its way or waiting to reconnect) is opened
    // anew at once for the current token and company, since the service binds a channel to the
    // company it was opened with. The old connection's end is no loss: neither `socketClosed`
    // nor a reconnect pause. Nothing while no channel is wanted.
    void reopen();

signals:
    void socketConnected();
    void socketClosed();
    // The service refused the channel ("44" or an HTTP error answer to the upgrade: a token or
    // company it does not accept). The channel still asks again after the refusal pause.
    void refused();
    // The channel is down and the next attempt waits `delayMs`. `wasUp`: a channel the service
    // had taken was lost, rather than an attempt failing.
    void reconnectScheduled(int delayMs, bool wasUp);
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

    // The channel is gone or useless while a connection is wanted: drop it, reconnect later.
    void channelLost(const char* why, bool refused = false);
    // Whether this loss is the service's refusal of the upgrade request, and then a line saying
    // how it answered.
    bool upgradeRefused(QAbstractSocket::SocketError error, QString* answer) const;
    void refusedAtUpgrade(const QString& answer);
    void handleNamespacePacket(const QString& message);
    void handleOpenPacket(const QString& message);
    void handleEventPacket(const QString& message);
    void dispatch(const QString& name, const QJsonObject& payload, bool payloadIsObject, const QString& message);
    void sendEvent(const QString& name, const QJsonObject& payload);

    QWebSocket m_webSocket;
    // The last "typing" frame that emitted typingComment, and what it emitted.
    struct TypingFrame
    {
        QString frame;
        int64_t idIssue = 0;
        QString name;
    };
    TypingFrame m_lastTyping;
    QTimer m_pingTimer;
    QTimer m_pingTimeoutTimer;
    bool m_disconnectLogged = true;
    bool m_errorLogged = true;
    // One pending retry after a loss, so that the several signals of one loss reconnect once
    // and `disconnect` can call it off.
    QTimer m_retryTimer;
    ReconnectBackoff m_backoff;
    // Since the service took the channel into its namespace; invalid while it has not.
    QElapsedTimer m_joinedClock;
    // Between `connect` and `disconnect`: only then does a loss reconnect.
    bool m_wanted = false;
    bool m_joined = false;
    // Bytes went out on this attempt's connection: it was made, so a refusal now is the
    // service's answer to the upgrade.
    bool m_attemptSentBytes = false;
    // The service accepted this attempt's upgrade.
    bool m_upgraded = false;
    int m_refusalStatus = -1;
    bool m_aborting = false;
    // `reopen` drops the old connection: its close is not reported.
    bool m_reopening = false;
};
