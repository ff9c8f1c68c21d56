#include "comments/CommentItem.h"

#include "entities/Comment.h"

QString CommentItem::key() const
{
    // Row keys start with a control character and uid keys with the comment's id: they never meet.
    const QString own =
        dataUid.isEmpty() ? rowKey : QString::number(comment ? comment->id() : -1) + QLatin1Char(':') + dataUid;
    // The pieces of one text after the first, behind a control character the service's uids never hold.
    return piece > 0 ? own + QChar(0x2) + QString::number(piece) : own;
}
