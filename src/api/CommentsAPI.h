#pragma once

#include "api/GetAPI.h"

class EntityCollection;

// The discussion of a ticket, page by page, into a collection of comments: by the ticket's
// number, or once by a share hash (a shared ticket); the next call without a new hash goes back
// to the number. Page 1 replaces the collection, later pages extend it.
class CommentsAPI : public GetAPI
{
    Q_OBJECT
public:
    // The collection (comments) is the caller's and must outlive this object.
    CommentsAPI(EntityCollection* comments, QObject* parent = nullptr);

    void setParams(int number);
    void setParams(const QString& hash);

    int number() const { return m_number; }
    QString hash() const { return m_hash; }

signals:
    // The starred sections of the page just read.
    void countCommentsStar(int count);

protected:
    QNetworkRequest buildRequest() override;
    void addQuery(QUrlQuery& query) override;
    void parseReply(const QByteArray& data) override;

private:
    EntityCollection* m_comments;
    int m_number = 0;
    QString m_hash;
    int m_stars = 0;
};
