#pragma once

#include "api/GetAPI.h"

#include <QJsonArray>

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
    EntityCollection* m_comments;
    int m_number = 0;
    QString m_hash;
    int m_stars = 0;
    // The pages of a whole discussion read so far in the running call.
    QJsonArray m_pages;
    bool m_gathered = false;
    // The page size the owner asks for, and the one the service answered with last.
    int m_ownPerPage = -1;
    int m_answeredPerPage = -1;
};
