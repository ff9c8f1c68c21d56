#include "comments/CommentItem.h"

#include "entities/Comment.h"

QString CommentItem::key() const
{
    if (dataUid.isEmpty())
        return rowKey;
    // Row keys start with a control character and uid keys with the comment's id: they never meet.
    return QString::number(comment ? comment->id() : -1) + QLatin1Char(':') + dataUid;
}
