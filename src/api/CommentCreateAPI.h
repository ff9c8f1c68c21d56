#pragma once

#include "api/PostAPI.h"

// A new comment on a ticket. id holds the id of the last comment created (-1 before the first);
// a failed call leaves it as it was. A reply that does not name the stored comment ends in
// `error`, keeping its 2xx status: whether the comment was stored is not known.
class CommentCreateAPI : public PostAPI
{
    Q_OBJECT
public:
    explicit CommentCreateAPI(QObject* parent = nullptr);

    void setParams(int idIssue, const QString& text);

    int idIssue() const { return m_idIssue; }
    int id() const { return m_id; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_idIssue = -1;
    QString m_text;
    int m_id = -1;
};
