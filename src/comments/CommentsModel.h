#pragma once

#include "comments/CommentItem.h"
#include "comments/CommentMarkup.h"
#include "comments/DiscussionBudget.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QMultiHash>
#include <QPair>
#include <QSet>
#include <QVector>

#include <climits>
#include <functional>

class Comment;
class CommentFile;
class DelayedPixmap;
class EntityCollection;

// The rows of a ticket's discussion, built from the comment collection it is given (not owned):
// a first row, then for each comment its author header (when author or depth changes), one row
// per section of its HTML and an edit marker, then a last row (CommentItem). `data` hands out a
// row as a CommentItem under Qt::UserRole.
//
// Rebuilding: every full update of the collection re-reads every comment inside a model reset,
// announced by `parsingStarted` before and `parsingFinished` after (the main form freezes the
// list and the delegate drops what it keeps per row). A changed comment only reports its rows
// changed; appended comments get rows at the next full update (`invalidate` asks for one). A
// comment inserted into the collection (EntityCollection::insert, a live comment placed in its
// thread) gets its rows inserted where its place in the collection puts them, without a reset.
//
// Comment HTML comes from other people: row markup is reduced to the allow-list of CommentMarkup
// (lay it out only with SafeTextDocument), the section of a picture, video or voice message
// names its file only through "data-id", and content outside the section divs (text written
// before a picture, other clients' paragraphs) becomes text rows of its own, in order.
//
// Link detection does not hold up a rebuild: a text whose links are not known yet
// (LinkDetector) gets its rows at once without them, and when the links arrive its rows are
// replaced: in place, with dataChanged, when their number is the same (always, unless a link
// turns a comment without sections into one with them), else inside one more reset between
// `parsingStarted` and `parsingFinished`. Each row's links are parsed into Globals::hyperlinks
// under the row's key (CommentItem::key).
//
// What a discussion lays out is bounded (DiscussionBudget): walking from the newest comment,
// each comment's rows are held within its allowance (at most kCommentCost while the
// discussion's budget lasts, its beginning after that); what is left out is said by a notice
// row after the comment's rows, which the reader clicks to see the next part (showMore). A
// comment the composer could have written shows whole, whatever the budget, and a text too long
// for one layout is shown in pieces, one row each. Pictures beyond the discussion's distinct
// ones are left out the same way. Links of a row are parsed in what it shows, newest rows first, kBuildLinkChars of
// markup a build; the other rows' when the pointer comes to them (ensureLinks). Texts longer
// than kMaxLinkedChars, which no comment shows whole, go without link detection (their own
// anchors stay).
//
// Nor does the parse of a large comment: a text longer than CommentReader::kReadNowChars that
// has not been read before is read on CommentReader's worker, with a notice row in its place,
// and the rows are built again (one more reset) when it has been read. A rebuild reads nothing
// again: read texts are cached.
//
// GUI thread only.
class CommentsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit CommentsModel(EntityCollection* comments, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Qt::UserRole: the row as a CommentItem; Qt::DisplayRole: a line describing it.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The composer's place (the last row) changed its height.
    void updateLastRow();

    const QVector<CommentItem>& rows() const { return m_rows; }
    // Comments whose markup is being read on the worker, their rows not built yet.
    int readingCount() const { return m_awaitingRead.size() + m_readArrived.size(); }

    // The rows of one comment, from its text as given (already through link detection), read
    // at once.
    static QVector<CommentItem> commentRows(Comment* comment, const QString& linkedText);
    // The rows of one comment from its text as read (CommentMarkup::read).
    static QVector<CommentItem> commentRows(Comment* comment, const QString& text, const ParsedComment& parsed);
    // The notice in the place of a comment whose markup is still being read.
    static QString readingNotice();
    // The notice after a comment of `chars` characters shown in part.
    static QString restNotice(qint64 chars);
    // What a notice of a comment shown in part offers; the markup of such a notice.
    static QString moreText();
    static QString moreMarkup(const QString& text);
    // The reader asks for more of a comment shown in part: its rows are built again with one
    // kCommentCost more (the rest of the discussion keeps its share), or, for a comment too
    // large to be read at once, its beginning. Kept while the model lives.
    void showMore(const Comment* comment);
    // The parts of the comment the reader opened beyond the first.
    int morePages(const Comment* comment) const;
    // The comment whose next part the reader asked for, from `showMore` until its rows are
    // built again (`parsingFinished`); -1 otherwise. The list keeps what it showed of the
    // comment where it was, so the new part begins where the notice stood.
    int moreOpening() const { return m_moreOpening; }
    // How far the rows of a comment before `endRow` reach into its text, counted so that its
    // rows built again (more of it shown, cut or split into pieces elsewhere) find the same
    // place: the characters of its text but blanks and the marks a cut adds (break
    // opportunities, the ellipsis a cut row ends with), and one for a row that shows no text.
    qint64 textReach(int commentId, int endRow) const;
    // Where the comment's text goes on after `reach` (textReach of an earlier build): the row,
    // and the position in that row's plain text; row -1 when its rows end before.
    struct TextPlace {
        int row = -1;
        int position = 0;
    };
    TextPlace textPlace(int commentId, qint64 reach) const;
    // Rows read of one comment at most, beyond those its allowance may show: enough to tell a
    // comment the composer could have written.
    static constexpr int kMaxRowsRead = DiscussionBudget::kComposerChars + 1;
    // The notice after a comment shown without `count` of its pictures.
    static QString picturesNotice(int count);
    // Texts longer than this get no link detection.
    static constexpr int kMaxLinkedChars = 128 * 1024;
    // Markup whose links a build of the rows reads (about 30 ms).
    static constexpr int kBuildLinkChars = 96 * 1024;
    // The row's links in Globals::hyperlinks, read now when they were left for later; false when
    // the row has none.
    static bool ensureLinks(const CommentItem& item);
    // "just now", "%1 sec", "%1 min", "%1 hr", "1 day", "%1 days" since the comment was made,
    // corrected by the service's clock difference.
    static QString timeAgoText(const Comment* comment);
    static QString timeAgoText(const Comment* comment, const QDateTime& nowUtc);
    // The rounded preview of a comment's file (the reply preview of the composer), following
    // the file's later previews; null for a null file.
    static DelayedPixmap* createFileThumbnail(QObject* parent, CommentFile* file);

    // Markup of the two fixed rows.
    static QString noticeMarkup(const QString& text);
    static QString editedMarkup();

signals:
    void parsingStarted();
    void parsingFinished();
    // The whole discussion must be loaded again.
    void invalidate();

private:
    void rebuild();
    void onEntityUpdated(int row);
    void onEntityInserted(int row);
    // The author header the comment needs after `previous` (null: the first comment).
    static bool needsHeader(const Comment* previous, const Comment* comment);
    void onLinked(const QString& html, const QString& result);
    void onRead(const QString& html);
    // The comment's rows before the budget and their links, or a notice while its markup is
    // read on the worker; `truncated` is set when rows were left out already, `shownChars` to
    // what the reader sees of the whole comment.
    QVector<CommentItem> rowsOf(Comment* comment, const QString& linkedText, bool* truncated, qint64* shownChars);
    static QVector<CommentItem> unfittedRows(Comment* comment, const QString& text, const ParsedComment& parsed,
                                             int maxRows = INT_MAX, bool* truncated = nullptr);
    // What the comment may lay out: its `share` of the discussion's budget and what the reader
    // opened beyond it.
    int allowanceOf(const Comment* comment, int share) const;
    void scheduleRebuild();
    void applyLinkedComments();
    // Row ranges of each comment's own rows (without its header), filled by rebuild.
    struct Span {
        int first = 0;
        int count = 0;
        // The cost the comment's rows were given, and whether they were held within it.
        int allowance = 0;
        bool limited = false;
    };
    // What the discussion may still lay out whole, and the web pictures it shows.
    struct Budget {
        qint64 left = DiscussionBudget::kDiscussionCost;
        QSet<QString> pictures;
        int allowance() const;
        void spend(int cost);
        // Says whether a picture may show, counting it when it is new.
        std::function<bool(const QString&)> pictureFilter();
    };

    EntityCollection* m_comments;
    QVector<CommentItem> m_rows;
    QHash<const Comment*, Span> m_spans;
    // Comments whose rows were made without links, by the text whose links are awaited.
    QMultiHash<QString, Comment*> m_awaitingLinks;
    // Comments whose linked rows differ in number, replaced together in one reset.
    QHash<Comment*, QString> m_linkedLater;
    // Comments whose markup is read on the worker, by their text.
    QMultiHash<QString, Comment*> m_awaitingRead;
    // Texts read on the worker since the last rebuild, held until it takes them.
    QHash<QString, ParsedComment> m_readArrived;
    // The texts read on the worker of the comments shown, by comment id, held while they are
    // shown: the reader's cache starts over when full, and a few comments near the size limit
    // fill it, so a rebuild would ask for them again, one read evicting the other, for ever.
    // `m_readKeptNext` is filled by a rebuild and takes the place of `m_readKept` at its end.
    QHash<int, QPair<QString, ParsedComment>> m_readKept;
    QHash<int, QPair<QString, ParsedComment>> m_readKeptNext;
    Budget m_budget;
    // Comments whose being shown in part was logged.
    QSet<int> m_toldLimited;
    // The parts the reader opened of each comment beyond its first, by comment id.
    QHash<int, int> m_morePages;
    bool m_moreAsked = false;
    int m_moreOpening = -1;
    bool m_applyQueued = false;
};
