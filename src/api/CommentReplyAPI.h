#pragma once

#include "api/PostAPI.h"

// A reply to a comment, or to one section of it when uidSection is given. The service answers
// the stored reply: its id (`id`, -1 until a reply told it) names the comment to fetch so that
// the discussion shows it. An answer that does not name it ends in `error`, keeping its 2xx
// status: whether the reply was stored is not known.
class CommentReplyAPI : public PostAPI
{
    Q_OBJECT
public:
    explicit CommentReplyAPI(QObject* parent = nullptr);

    void setParams(int idIssue, int idComment, const QString& uidSection, const QString& text);

    int idIssue() const { return m_idIssue; }
    int idComment() const { return m_idComment; }
    int id() const { return m_id; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_idIssue = 0;
    int m_idComment = -1;
    QString m_uidSection;
    QString m_text;
    int m_id = -1;
};
