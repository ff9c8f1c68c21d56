#pragma once

#include "comments/AttachmentLimits.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// What a discussion lays out on the GUI thread, and how its rows are held within that.
//
// Every piece of row text is laid out whole by Qt's text layout, in one go, on the GUI thread;
// its cost grows with what the markup holds, measured here (ms for 16,000 characters): words
// 8, lines 25, CJK or Arabic text 60-80, one word without a break 47 and growing with its
// square (128,000 characters 2.5 s), a picture 0.4 and growing with the number in the row
// (1,000 in a row 0.4 s, 3,000 3 s), direction isolates in a row more the more there are (3,000
// 30 to 80 ms, 10,000 120 to 330 ms: bench_layout_cost), as do other direction controls. So
// markup is weighed in cost units (one Latin character is one; kWideCharCost, kElementCost,
// kLinkCost, kPictureCost, kDirectionCost and kRowCost for the rest), and:
// - a comment the composer could have written (kComposerChars characters at most, costing at
//   most kComposerCost) shows whole;
// - a larger one shows at most kCommentCost of its rows (about 30 ms of layout, whatever the
//   script), its beginning, then a notice row that says the rest is not shown; the reader opens
//   the rest a kCommentCost at a time from the notice;
// - no row lays out more than kPieceCost at once: a longer one is shown as pieces, rows of their
//   own, cut between words (or blocks), each reopening the elements the one before left open;
// - a discussion lays out at most kDiscussionCost whole, newest comments first; beyond it each
//   comment shows at most its first kBeginningCost;
// - a run of kMaxRunLength characters without a break opportunity (a long word, an address, a
//   row of pictures) gets one (a zero-width space), so lines wrap instead of laying out a word
//   at quadratic cost;
// - a discussion fetches at most kDiscussionPictures distinct web pictures in its text (newest
//   comments first); other pictures are left out of the rows, with a notice. A picture repeated
//   counts once;
// - an address longer than kMaxAddressLength is no address any server takes: such a picture is
//   left out, such a link is text.
// Thread-safe (no state).
class DiscussionBudget
{
public:
    static constexpr int kCommentCost = 40 * 1024;
    static constexpr int kBeginningCost = 2 * 1024;
    static constexpr int kDiscussionCost = 1024 * 1024;
    // Scripts whose characters cost 7-8 times a Latin one to lay out.
    static constexpr int kWideCharCost = 6;
    // Every opening tag: a run of formats; and a unit for every 8 characters of it, which are
    // read.
    static constexpr int kElementCost = 2;
    // An opening tag of a link: a format of its own, and a link to find and keep (16 µs a link
    // to read into a document).
    static constexpr int kLinkCost = 32;
    static constexpr int kPictureCost = 400;
    // An embedding, override, isolate, their ends, or a direction mark: the text layout resolves
    // each as a run of its own, and isolates in a row cost it more the more there are. At 128, a
    // row holds 320 of them at most, laid out in a millisecond or two whatever their kind.
    static constexpr int kDirectionCost = 128;
    // Every row of a comment, whatever it shows: measuring, painting, hit testing.
    static constexpr int kRowCost = 64;
    static constexpr int kMaxRunLength = 64;
    static constexpr int kDiscussionPictures = 100;
    static constexpr int kMaxAddressLength = 8 * 1024;
    // The most one row lays out at once: what a comment past the budget shows.
    static constexpr int kPieceCost = kCommentCost;
    // The composer takes at most this many characters (AttachmentLimits::kMaxTextLength), each
    // costing at most kWideCharCost, with formatting and links around them.
    static constexpr int kComposerChars = AttachmentLimits::kMaxTextLength;
    static constexpr int kComposerCost = kComposerChars * (kWideCharCost + 2);

    // Row markup fitted to a cost.
    struct Fitted {
        QString markup;
        int cost = 0;
        // Markup was left out at the end (the row ends with an ellipsis).
        bool cut = false;
        int droppedPictures = 0;
    };

    // The cost of laying out row markup (markup as CommentMarkup writes it).
    static int cost(const QString& markup);
    // The characters row markup shows (a reference, a picture, a line break: one each) and its
    // cost, added to `chars` and `cost`; counting stops once either passes its bound.
    static void measure(const QString& markup, qint64& chars, qint64& cost, qint64 maxChars, qint64 maxCost);
    // Direction controls and marks: embeddings, overrides, isolates, their ends, LRM, RLM, ALM.
    static bool isDirectionControl(uint code);
    // The beginning of `markup` that costs at most `maxCost`, cut outside tags and references
    // (at a blank near the end when there is one), with long runs broken; pictures for which
    // `showPicture` (given the address as written in the markup) answers false are left out, as
    // are pictures of too long an address, and links of too long an address become text.
    static Fitted fit(const QString& markup, int maxCost,
                      const std::function<bool(const QString& src)>& showPicture = {});
    // The markup in pieces of at most `pieceCost` each (a single token may pass it), in order:
    // cut at a blank or a block's end near the bound, each piece closing the elements open at
    // its end and the next opening them again as they were written. Markup within the cost is
    // one piece.
    static QVector<Fitted> split(const QString& markup, int pieceCost);
    // A rough height of the markup laid out at `width` pixels, for rows not measured yet.
    static int estimateHeight(const QString& markup, int width, int lineHeight, int averageCharWidth);
};
