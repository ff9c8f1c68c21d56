#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

class BaseAPI;
class EntityCollection;
class TicketsAPI;

// What became of a ticket whose create failed.
//
// A create the service refused with its own error, or that never reached it, is not there.
// When the answer was lost after the request went out (`isOutcomeUnknown`: a time-out, a 408,
// any 5xx, a connection closed under it, a 2xx that does not hold the ticket), the service may
// have made the ticket, and creating it again would make two: `start` reads the project's
// newest tickets (newest made first) and looks for it. It counts as found when the list holds a
// ticket of that project made by the user since the create was sent (`kClockSlackSecs` before,
// on the service's clock), with the name sent (when one was) and the same words in its
// description, that the creator did not make before (`match`). `finished` tells the outcome:
// Created with the ticket's object, NotCreated, or Unknown when the list could not be read, or
// when what came back does not tell (`isListOf`: another project's tickets, not newest first, or
// more pages without reaching back to the send). Only a list that reaches back to the send can
// tell that the ticket is not there.
//
// A ticket the service makes only after the list was read is not found: the check reads once,
// when it is started. While the create may still reach the service (`mayStillArrive`: a time-out,
// a connection closed under it, a gateway's 504), NotCreated says only that it is not there yet.
// GUI thread only.
class TicketCreateCheck : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Created, NotCreated, Unknown };

    struct Sent {
        int projectId = -1;
        int authorId = -1;
        QString name;
        // The first comment's markup, as sent.
        QString html;
        // When the create went out, on this machine's clock (UTC).
        QDateTime sentAt;
        // Tickets the creator made before: never this one.
        QSet<int> madeBefore;
    };

    // Tickets read: the newest made of the project, as many as one look takes.
    static constexpr int kPerPage = 50;
    // Tickets made this long before the send still count. The service's clock is known to the
    // second from the last answer's date, and that answer took its time to come.
    static constexpr int kClockSlackSecs = 60;

    explicit TicketCreateCheck(QObject* parent = nullptr);

    // The request went out and its answer was lost: the service may have made the ticket.
    static bool isOutcomeUnknown(const BaseAPI& request);
    // The create may reach the service only after its failure was known (see CommentSendCheck).
    static bool mayStillArrive(const BaseAPI& request);
    // What happened to the create, as a clause ("the service's gateway answered with error 504",
    // "the service's answer does not hold the ticket", ...).
    static QString failureReason(const BaseAPI& request);
    // The earliest "dta_create" (the service's clock, UTC) the sent ticket can have.
    static QDateTime earliestCreation(const Sent& sent, int serverTimeDifference);
    // The sent ticket among `tickets` (the service's objects); an empty object when none is it.
    static QJsonObject match(const Sent& sent, const QJsonArray& tickets, const QDateTime& earliest);
    // Whether `tickets` tell if the sent ticket is there: all the project's, newest made first,
    // and either the whole list (`more` false) or reaching back before `earliest`.
    static bool isListOf(const Sent& sent, const QJsonArray& tickets, bool more, const QDateTime& earliest);
    // Why the last read said nothing of the ticket (Unknown); empty otherwise.
    QString readFailure() const { return m_readFailure; }
    // The list's read while it runs: a creator that waits for the check holds on to it.
    BaseAPI* request() const;

    // Reads the project's newest tickets and looks for the ticket; `finished` comes once, later.
    void start(const Sent& sent);

signals:
    void finished(TicketCreateCheck::Outcome outcome, const QJsonObject& ticket);

private:
    void onRead();

    EntityCollection* m_tickets;
    TicketsAPI* m_api;
    Sent m_sent;
    QString m_readFailure;
};
