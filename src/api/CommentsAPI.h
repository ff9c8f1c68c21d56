#pragma once

#include "api/GetAPI.h"

#include <QJsonArray>
#include <QString>
#include <QVector>

class EntityCollection;

// The discussion of a ticket, page by page, into a collection of comments: by the ticket's
// number, or once by a share hash (a shared ticket); the next call without a new hash goes back
// to the number. Page 1 replaces the collection, later pages extend it.
//
// A whole discussion (the owner does not page it) comes from a service that caps its page size
// in as many pages as it takes; they are gathered and replace the collection once, after the
// last, so its models reset once and never see a discussion half read (a page that fails leaves
// the collection as it was). Each call asks for the owner's page size again, whatever size the
// service answered before.
//
// A reply of more than kReadNowBytes is read on a worker thread (the JSON parse of a discussion
// of long comments takes the GUI thread a tenth of a second a megabyte, and more with every
// text copied out of it); the object stays busy meanwhile, and `abort` or a new call drop
// what the reading brings. A reply that cannot be read (not JSON, no list of comments) fails the
// call with `error`, leaving the collection as it was: it is never an empty discussion.
class CommentsAPI : public GetAPI
{
    Q_OBJECT
public:
    // The collection (comments) is the caller's and must outlive this object.
    CommentsAPI(EntityCollection* comments, QObject* parent = nullptr);

    void setParams(int number);
    void setParams(const QString& hash);
    void call() override;

    int number() const { return m_number; }
    QString hash() const { return m_hash; }

    // Replies up to this size are read at once, in the GUI thread (a few milliseconds).
    static constexpr int kReadNowBytes = 256 * 1024;
    // Replies up to this size come into a buffer the network's thread writes: the GUI thread
    // copies none of it (the page faults of a fresh 8 MB buffer alone take it tens of ms).
    static constexpr qint64 kMaxReplyBytes = 64 * 1024 * 1024;
    // One page of the discussion, read: its comments, their texts and the starred sections.
    struct Page {
        bool readable = false;
        QString problem;
        QJsonArray comments;
        // The comments' texts copied out, in order (for the collection's comments).
        QVector<QString> texts;
        int stars = 0;
    };
    // Thread-safe.
    static Page readPage(const QByteArray& data);

signals:
    // The starred sections of the page just read.
    void countCommentsStar(int count);

protected:
    QNetworkRequest buildRequest() override;
    void addQuery(QUrlQuery& query) override;
    void parseReply(const QByteArray& data) override;
    bool continueAfterReply() override;
    void onReplyHeaders(QNetworkReply* reply) override;

private:
    void takePage(const Page& page);
    // The collection becomes `comments`, each comment given its text read already.
    void fill(const QJsonArray& comments, const QVector<QString>& texts, bool replace);

    EntityCollection* m_comments;
    int m_number = 0;
    QString m_hash;
    int m_stars = 0;
    // The pages of a whole discussion read so far in the running call.
    QJsonArray m_pages;
    QVector<QString> m_pageTexts;
    bool m_gathered = false;
    // The page size the owner asks for, and the one the service answered with last.
    int m_ownPerPage = -1;
    int m_answeredPerPage = -1;
};
