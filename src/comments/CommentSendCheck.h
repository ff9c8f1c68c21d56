#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>

class BaseAPI;
class CommentsAPI;
class EntityCollection;

// What became of a comment whose send failed.
//
// A failure the service answered (it refused the comment with its own error), or a request that
// never reached it, is said as it is (`failureReason`). When the answer was lost after the
// request went out (`isOutcomeUnknown`: a time-out, a 408 or any 5xx, a connection closed under
// it, a 200 that is not the service's answer), the service may have stored the comment, and
// sending it again would post it twice:
// `start` reads the ticket's discussion and looks for it. It counts as found when the discussion
// holds the user's own comment, newer than any the discussion showed when it was sent, with the
// same text and files, under the same parent for a reply (`match`). `finished` tells the
// outcome: Stored with the comment's id, NotStored, or Unknown when the discussion could not be
// read: the read failed or was refused, the ticket's number is not known, or what came back is
// not this ticket's discussion (`isDiscussionOf`). Only a read of the ticket's own discussion can
// tell that the comment is not there.
//
// A comment the service stores only after the discussion was read is not found: the check reads
// once, as soon as the failure is known. While the request may still reach the service
// (`mayStillArrive`), NotStored says only that the comment is not there yet.
// GUI thread only.
class CommentSendCheck : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Stored, NotStored, Unknown };

    struct Sent {
        int ticketId = -1;
        // -1 when not known: nothing can be read.
        int ticketNumber = -1;
        // The comment replied to; -1 for a comment of the discussion's own level.
        int parentId = -1;
        int authorId = -1;
        // The newest comment the discussion showed when the comment was sent (0: none known).
        int newestKnownId = 0;
        QString html;
    };

    explicit CommentSendCheck(QObject* parent = nullptr);

    // The request went out and its answer was lost: the service may have acted on it.
    static bool isOutcomeUnknown(const BaseAPI& request);
    // The lost request may reach the service only after its failure was known: the client gave
    // up waiting, the connection closed under it, or a gateway gave up waiting for the service
    // (504). A read that does not show what it makes proves nothing yet.
    static bool mayStillArrive(const BaseAPI& request);
    // What happened to the request, as a clause: "the service answered “Database is down”
    // (error 500)", "the service cannot be reached (check the connection)", "the service did not
    // answer in time", ...
    static QString failureReason(const BaseAPI& request);
    // The same for a comment's send: a 200 without the comment says so.
    static QString sendFailureReason(const BaseAPI& request);
    // The id of the sent comment among `comments` (the service's objects), -1 when none is it.
    static int match(const Sent& sent, const QJsonArray& comments);
    // Whether `comments` (the service's objects) are the discussion the comment was sent to:
    // every one of them is that ticket's, and the newest comment shown at the send is there.
    static bool isDiscussionOf(const Sent& sent, const QJsonArray& comments);
    // Whether two comments' markup say the same: the same words and the same uploaded files.
    static bool sameComment(const QString& html, const QString& otherHtml);
    // Why the last read said nothing of the comment (Unknown); empty otherwise.
    QString readFailure() const { return m_readFailure; }
    // The discussion's read while it runs: a composer that waits for the check holds on to it.
    BaseAPI* request() const;

    // Reads the ticket's discussion and looks for the comment; `finished` comes once, later.
    void start(const Sent& sent);

signals:
    void finished(CommentSendCheck::Outcome outcome, int commentId);

private:
    void onRead();

    EntityCollection* m_comments;
    CommentsAPI* m_api;
    Sent m_sent;
    QString m_readFailure;
};
