#pragma once

#include "comments/CommentItem.h"

#include <QStyledItemDelegate>

// Paints the discussion rows. For now a stand-in: the calls and signals the main form wires, and
// rows that show nothing (the model's display text describes a row for debugging, not for users).
class CommentItemCacheDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void invalidateRow(int) {}
    void resetCache() {}
    void deleteMediaPlayers() {}

    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}

signals:
    void commentRead(const CommentItem& item);
    void commentStar(const CommentItem& item);
    void commentReply(const CommentItem& item);
    void commentItemContentActivate(const CommentItem& item);
    void commentHyperlinkActivated(const QString& url);
};
