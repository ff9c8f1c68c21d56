#pragma once

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>

class Comment;
class CommentFile;

// One row of a ticket's discussion: a plain value, copied freely, that travels in a QVariant
// (meta type "CommentItem"). A row is a piece of a comment: its author header, one section of its
// HTML, a notice, an edit marker, or one of the two rows at the ends of the list. The pointers
// are not owned: they point into the comment collection and stay valid until its next full
// update, which always rebuilds the rows (CommentsModel).
//
// `html` is the row's markup already reduced to what rows may show (CommentMarkup); lay it out
// only with SafeTextDocument.
class CommentItem
{
public:
    // The row types. Fixed: the model, the delegate and the view share them as plain ints.
    enum Type {
        HeaderRow = 1,  // the author line before a comment whose author or depth differs
        HtmlRow = 2,    // a text section, or the whole text of a comment without sections
        ImageRow = 3,
        VideoRow = 4,
        AudioRow = 5,   // a voice message
        NoticeRow = 6,  // a deleted comment, or a system comment without sections
        LastRow = 8,    // after every comment: the composer's place and the typing notice
        FirstRow = 9,   // before every comment
        RuleRow = 10,
        EditedRow = 11, // after the rows of an edited comment
    };

    // One anchor of a row's markup, as the row shows it.
    struct Hyperlink {
        QString url;            // the href with its entities decoded ("&amp;" is "&")
        QString text;           // the anchor's text as laid out: entities decoded, inner tags dropped
        bool hasClass = false;  // the anchor carries a non-empty class attribute
        QList<QRectF> areas;    // empty in the cache; a hit test fills a copy with the link's lines

        bool operator==(const Hyperlink& other) const
        {
            return url == other.url && text == other.text && hasClass == other.hasClass
                   && areas == other.areas;
        }
        bool operator!=(const Hyperlink& other) const { return !(*this == other); }
    };

    CommentItem() = default;
    explicit CommentItem(Comment* comment) : comment(comment) {}

    // What the row's links and media widgets are kept under: its comment's id and section uid,
    // or for a row without uid its own key (its comment and place). A uid comes from whoever
    // wrote the comment, so it names a section only within that comment: a uid repeating
    // another comment's, or shaped like a row key, reaches nothing of another comment. Never
    // sent to the service; `dataUid` stays what the service gave.
    QString key() const;

    Comment* comment = nullptr;
    int type = 0;
    QString html;
    QString dataUid;
    CommentFile* file = nullptr;
    // ImageRow, VideoRow: `html` holds a caption with visible text.
    bool hasCaption = false;
    // The row closes a run: the delegate adds the block spacing after it.
    bool lastInBlock = false;
    // What laying out `html` costs, in DiscussionBudget's units; 0 for rows of fixed markup.
    int cost = 0;
    // A text too long for one layout is shown in pieces, one row each: the piece's number, from
    // 0. A piece after the first is kept under a key of its own.
    int piece = 0;
    // NoticeRow: the notice of a comment shown in part, whose click shows more of it.
    bool opensMore = false;
    // Set by the model for every row: "<comment id>/<row of the comment>" behind a character no
    // uid holds.
    QString rowKey;
};

Q_DECLARE_METATYPE(CommentItem)
