#pragma once

#include "comments/CommentSendCheck.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QTimer;

// Comments whose send ended without the composer knowing whether the service stored them: the
// answer was lost and the discussion could not be read to tell (CommentSendCheck's Unknown), or
// did not show the comment while the send may still reach the service (`notYet`). One
// per ticket, until a read of its discussion tells. The discussion is read again by itself after
// pauses that grow (kRetryMs), and at once when the composer asks (`checkNow`) before that
// ticket's comment may go again; `settled` tells each read's outcome. A comment found stored
// keeps its record (with the comment's id) until the composer has dropped the content that was
// sent, so it is never sent twice. GUI thread only.
class UnsettledComments : public QObject
{
    Q_OBJECT
public:
    struct Record {
        CommentSendCheck::Sent sent;
        // Why the send's answer was lost, as CommentSendCheck::failureReason says it.
        QString lost;
        // The comment the discussion showed to be the one sent; -1 while not known.
        int storedId = -1;
        // A read asked for by the user failed too: their next send goes without one.
        bool forced = false;
        // The send may still reach the service: a read without the comment leaves it unsettled,
        // unless the user's send asked for it.
        bool notYet = false;
    };

    // The pauses before the reads the composer does not ask for; the last one repeats, a few times.
    static constexpr int kRetryMs[] = {3000, 10000, 30000, 60000};
    static constexpr int kRetries = 8;

    explicit UnsettledComments(QObject* parent = nullptr);

    void add(const CommentSendCheck::Sent& sent, const QString& lost, bool notYet = false);
    bool contains(int ticketId) const { return m_records.contains(ticketId); }
    Record record(int ticketId) const { return m_records.value(ticketId).record; }
    void remove(int ticketId);
    void setForced(int ticketId);
    // Reads the ticket's discussion now for its comment; null when there is no record. The check
    // is deleted after its `settled`.
    CommentSendCheck* checkNow(int ticketId);
    // A read of the ticket's discussion runs.
    bool isChecking(int ticketId) const;

signals:
    // `asked`: the read was `checkNow`'s. With Stored the record stays, holding the comment's id;
    // with Unknown, `readFailure` says why the read told nothing.
    void settled(int ticketId, CommentSendCheck::Outcome outcome, int commentId, bool asked,
                 const QString& readFailure);

private:
    struct Watch {
        Record record;
        QTimer* timer = nullptr;
        int tries = 0;
        QPointer<CommentSendCheck> check;
        bool asked = false;
    };
    CommentSendCheck* read(int ticketId, bool asked);
    void scheduleRead(int ticketId);

    QHash<int, Watch> m_records;
};
