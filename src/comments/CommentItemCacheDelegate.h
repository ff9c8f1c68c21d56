#pragma once

#include "comments/CardShadow.h"
#include "comments/CommentItem.h"
#include "comments/CommentMediaWidgets.h"

#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

class CommentsView;
class ComposerPlace;
class QFrame;
class QTimer;
class SafeTextDocument;
struct RowContext;

// Measures, paints and hit-tests the rows of a ticket's discussion (CommentItem): one centred
// column of white cards with soft shadows, unread and starred bands, thread lines, read ticks,
// hover tools, the typing notice; text, pictures, captions and the selection inside; video and
// voice-message players as real widgets over the rows. Clicks become the five signals, but for
// a click on the notice of a comment shown in part, which asks the model for more of it.
//
// What it keeps per row: the measured heights (also by content, so a rebuilt discussion is not
// measured again), a rendered picture of each row on or near the screen within a byte budget
// (rows taller than two screens are painted directly, only where exposed), the laid-out text of
// the rows painted, hovered or selected lately (by markup, within a budget of characters), and
// the media widgets by row key. `invalidateRow`, `resetCaches`, `deleteMediaWidgets` and
// `discussionLeft` empty them.
//
// Measuring is bounded per turn of the event loop: rows are laid out to measure them, the
// newest first, until kTurnCost (DiscussionBudget's units) is spent; a row beyond it gets an
// estimated height and is measured in a later turn, the rows on screen first, and the list keeps
// its place (its end, or the row at its top) while heights change. Rows of at most
// kAlwaysMeasuredCost are measured at once. A picture that arrives has its rows measured again
// the same way, arrivals of one turn together.
//
// Row markup is laid out only with SafeTextDocument. Links open only for http, https and mailto.
// The delegate's parent must be the CommentsView it serves. GUI thread only.
class CommentItemCacheDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CommentItemCacheDelegate(QObject* parent = nullptr);
    ~CommentItemCacheDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Drops one row's height and picture (the model reported it changed).
    void invalidateRow(int row);
    // Empties heights and pictures and deletes the media widgets (the rows are rebuilt).
    void resetCaches();
    // Deletes the media widgets (a discussion is entered or left) and gives up the downloads of
    // the discussion's pictures. Players lent to a full-screen viewer are taken back first.
    void deleteMediaWidgets();
    // The discussion was left: the downloads the rows started that have not come are given up
    // (rows painted later ask again), and the laid-out texts kept go.
    void discussionLeft();
    void cancelDownloads();
    // Older names, kept for callers not moved yet.
    void resetCache() { resetCaches(); }
    void deleteMediaPlayers() { deleteMediaWidgets(); }

    bool isHovering() const
    {
        return m_replyHovered || m_contentHovered || m_linkHovered || m_starHovered || m_moreHovered;
    }

    // The box of a row's picture or video within `maxWidth`; false (size untouched) without a
    // file or with a file of no size. No box is taller than kMaxMediaHeight at 100 %.
    bool mediaSize(int maxWidth, const CommentItem& item, QSize& size) const;
    static constexpr int kMaxMediaHeight = 2000;

    // Only http, https and mailto addresses open (mail addresses with address, subject and body
    // only); others are logged and refused.
    static bool isOpenableLink(const QString& url);
    // Opens an address with the desktop's handler, if it may be opened.
    static bool openLink(const QString& url);

    // Where the composer is; the standard place when none is set. Not owned.
    void setComposerPlace(ComposerPlace* place) { m_composer = place; }
    // In reply mode the composer and, right under it, its status line of `statusHeight` take
    // room of their own under the replied row, so the rows below move down instead of being
    // covered. Reads the composer's place and height; when the room changed, the list lays out
    // the rows concerned again. Call it when reply mode begins or ends, when the replied row
    // moves and when the composer's height changes.
    void updateComposerSpace(int statusHeight);
    // The room kept under `row` for the composer; 0 for every row but the replied one.
    int composerSpace(int row) const { return row == m_composerSpace.row ? m_composerSpace.height : 0; }
    // A row's own rectangle: its visual rectangle without the room kept under it.
    QRect ownRect(const QRect& visualRect, int row) const;
    // The most bytes row pictures may take; 0: from the view's size.
    void setPictureBudget(qint64 bytes);

    // What measuring lays out in one turn of the event loop, in DiscussionBudget's units.
    static constexpr int kTurnCost = 48 * 1024;
    // Rows of this cost or less are measured at once, whatever the turn has spent.
    static constexpr int kAlwaysMeasuredCost = 256;
    // Goes on measuring estimated rows (the list is shown again).
    void resumeMeasuring();
    // Where the line of a text row that holds `position` of its plain text begins, from the
    // row's top (0 for a row of another kind); the row is measured now if its height was an
    // estimate, so that it keeps its place while the rows around it are measured.
    int lineTop(const QModelIndex& index, int position);
    // Rows whose height is an estimate so far.
    bool isEstimated(int row) const { return m_estimated.contains(row); }
    int estimatedCount() const { return m_estimated.size(); }
    // The cost laid out to measure rows since the delegate was made, and the most in one turn.
    qint64 measuredCost() const { return m_measuredCost; }
    qint64 busiestTurnCost() const { return m_busiestTurn; }

    // State, for the view and tests.
    QModelIndex hoveredIndex() const { return m_hoveredIndex; }
    bool isReplyHovered() const { return m_replyHovered; }
    bool isStarHovered() const { return m_starHovered; }
    bool isContentHovered() const { return m_contentHovered; }
    bool isLinkHovered() const { return m_linkHovered; }
    // Over the notice of a comment shown in part, which opens more of it.
    bool isMoreHovered() const { return m_moreHovered; }
    // The address the link under the pointer opens (as it would open, or as written when it
    // would not); empty off links.
    QString hoveredLink() const { return m_hoveredLink; }
    bool hasStoredHeight(int row) const { return m_rowHeights.contains(row); }
    int storedHeight(int row) const { return m_rowHeights.value(row, -1); }
    int storedHeightCount() const { return m_rowHeights.size(); }
    bool hasRowPicture(int row) const { return m_rowPixmaps.contains(row); }
    QPixmap rowPicture(int row) const;
    int rowPictureCount() const { return m_rowPixmaps.size(); }
    qint64 rowPictureBytes() const { return m_rowPixmaps.totalCost(); }
    qint64 pictureBudget() const { return m_rowPixmaps.maxCost(); }
    QFrame* mediaWidget(const CommentItem& item) const { return m_media.widget(item); }
    QFrame* mediaWidget(const QString& key) const { return m_media.widget(key); }
    int mediaWidgetCount() const { return m_media.count(); }
    const CardShadow& cardShadow() const { return m_shadow; }

signals:
    void commentRead(const CommentItem& item);
    void commentStar(const CommentItem& item);
    void commentReply(const CommentItem& item);
    void commentItemContentActivate(const CommentItem& item);
    void commentHyperlinkActivated(const QString& url);

private:
    ComposerPlace* composer() const;
    CommentsView* view() const;
    // Remembers `row` for the pictures the text waits for, so their arrival measures it again.
    // With `estimated` given, text of `cost` beyond what the turn may still lay out is estimated
    // instead, and *estimated set.
    int textHeight(const QString& html, int cost, int width, const QFont& font, int row, bool* estimated) const;
    void onPictureArrived(const QString& url);
    // Counts `cost` laid out in this turn of the event loop.
    void spend(int cost) const;
    // Measures estimated rows, the rows on screen first, within one turn's cost; again in the
    // next turn while any are left.
    void measureEstimatedRows();
    // Every row's height, the newest rows measured first (once after each reset).
    void measureNewestFirst(const QStyleOptionViewItem& option, const QAbstractItemModel* model) const;
    // The laid-out text of a row (kept by its markup while width and font hold), or of `own` when no row
    // is given.
    SafeTextDocument* rowDocument(int row, const QString& html, int width, const QFont& font,
                                  SafeTextDocument& own) const;
    void updateBudget(const CommentsView* view, qreal dpr) const;

    void paintCard(const RowContext& c, QPainter* p, const QRect& within) const;
    void drawReadTicks(const QFontMetrics& fm, const CommentItem& item, QPainter* painter, const QRect& area) const;
    void paintHoverTools(const RowContext& c, QPainter* painter) const;
    void placeComposer(const RowContext& c, QPainter* painter) const;
    void paintContent(const RowContext& c, QPainter* painter) const;
    // Draws the row from its stored picture, or renders the card and `content` into a new one
    // (stored when `content` says the row is complete), or straight onto the list for a row too
    // tall to keep.
    void paintRowPicture(const RowContext& c, QPainter* painter,
                         const std::function<bool(QPainter*, const QRect&)>& content) const;
    // Draws the markup (with the laid-out text kept for `row`, none when -1); false when nothing
    // was drawn, or pictures of it are still on their way (row `shownRow` is then drawn again as
    // each arrives).
    bool paintRichText(QPainter* p, const QString& html, const QPoint& at, int width, int height, const QFont& font,
                       const QRect& within, int row, int shownRow) const;
    void paintImage(const RowContext& c, QPainter* painter) const;
    void paintVideo(const RowContext& c, QPainter* painter) const;
    void paintAudio(const RowContext& c, QPainter* painter) const;
    void paintLastRow(const RowContext& c, QPainter* painter) const;
    void paintSelection(CommentsView* view, QPainter* painter, const CommentItem& item, int row, const QRect& area) const;
    // `row`: the row's own laid-out text is used, so a pointer over a long section does not lay
    // all of it out again at every move.
    bool linkHitTest(const CommentItem& item, const QRect& area, const QPoint& p, const QFont& font, bool activate,
                     int row = -1);

    QModelIndex m_hoveredIndex;
    bool m_replyHovered = false;
    bool m_starHovered = false;
    bool m_contentHovered = false;
    bool m_linkHovered = false;
    bool m_moreHovered = false;
    QString m_hoveredLink;
    mutable CommentMediaWidgets m_media;
    mutable QHash<int, int> m_rowHeights;
    mutable QCache<int, QPixmap> m_rowPixmaps;
    // Text heights by width, font and markup: they outlive a rebuild of the rows.
    mutable QCache<QString, int> m_heightsByContent;
    // Text measured while its pictures were on their way: the height keys and rows to measure
    // again when each arrives.
    mutable QHash<QString, QSet<QString>> m_heightKeysAwaiting;
    mutable QHash<QString, QSet<int>> m_rowsAwaiting;
    // Laid-out text of text rows painted, hovered or selected lately, by markup (so a rebuild of
    // the rows lays none of it out again), costed in KB of markup.
    mutable QCache<QString, SafeTextDocument> m_documents;
    mutable QSet<int> m_estimated;
    // Pictures the rows started downloading: given up when the discussion is left.
    mutable QSet<QString> m_downloads;
    mutable qint64 m_turnCost = 0;
    mutable bool m_turnEndQueued = false;
    mutable qint64 m_measuredCost = 0;
    mutable qint64 m_busiestTurn = 0;
    mutable bool m_measuredNewest = false;
    // While estimated rows are measured: no estimates.
    mutable bool m_exactOnly = false;
    QTimer* m_measureTimer = nullptr;
    mutable CardShadow m_shadow;
    ComposerPlace* m_composer = nullptr;
    // The room the list was last told of: the replied row (-1: none) and the height under it.
    struct ComposerSpace {
        int row = -1;
        int height = 0;
    } m_composerSpace;
    qint64 m_fixedBudget = 0;
    mutable int m_scaleFactor = -1;
};
