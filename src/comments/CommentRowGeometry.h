#pragma once

#include <QFontMetrics>
#include <QRect>

// Where the parts of one discussion row go; measuring, painting and hit testing share it. The
// rows form one column of width UiMetrics::discussionColumnWidth centred in the list; a reply
// is indented by its depth, which is clamped here so that a depth from the service can neither
// move rows left nor ask for millions of thread lines.
class CommentRowGeometry
{
public:
    static constexpr int kMaxDepth = 10;

    CommentRowGeometry(const QRect& rowRect, int row, int rowCount, int depth);

    static int clampDepth(int depth);
    static int indentFor(int depth);
    // The width text is laid out in, before the one pixel contentRect adds.
    static int textWidthFor(int depth);
    // contentRect's width: what row text is drawn and measured at.
    static int contentWidthFor(int depth);
    // The discussion column of a viewport of `width`: its left and right edges.
    static int columnLeft(int viewportWidth);
    static int columnRight(int viewportWidth);

    QRect replyButtonRect(const QFontMetrics& fm) const;
    QRect starButtonRect(const QFontMetrics& fm) const;

    int depth;
    int indent;
    int textWidth;
    QRect rowRect;
    QRect columnRect;
    QRect contentRect;
    QRect pixmapRect;
};
