#pragma once

#include "api/GetAPI.h"

class EntityCollection;

// One comment by id (a new one announced by the socket channel), appended to the discussion.
class CommentGetAPI : public GetAPI
{
    Q_OBJECT
public:
    // The collection (comments) is the caller's and must outlive this object.
    CommentGetAPI(EntityCollection* comments, QObject* parent = nullptr);

    void setParams(int id);
    int id() const { return m_id; }

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;

private:
    EntityCollection* m_comments;
    int m_id = 0;
};
