#include "comments/CommentRowGeometry.h"

#include "widgets/UiMetrics.h"

#include <QtGlobal>

namespace {
int s(int k)
{
    return UiMetrics::size(k);
}
} // namespace

CommentRowGeometry::CommentRowGeometry(const QRect& rowRect, int row, int rowCount, int depth)
    : depth(clampDepth(depth)), indent(indentFor(depth)), textWidth(textWidthFor(depth)), rowRect(rowRect)
{
    const int w = UiMetrics::discussionColumnWidth;
    columnRect = QRect(0, 0, w, rowRect.height());
    columnRect.moveCenter(rowRect.center());
    contentRect = QRect(0, 0, contentWidthFor(depth), rowRect.height());
    contentRect.moveCenter(rowRect.center());
    contentRect.translate(indent / 2, 0);
    if (row == 1)
        contentRect.setTop(contentRect.top() + s(30));
    if (row == rowCount - 1)
        contentRect.setBottom(contentRect.bottom() - s(30));
    if (row == rowCount - 2)
        contentRect.setBottom(contentRect.bottom() - s(20));
    const int pixmapWidth = w + 2 * s(10);
    const int centreX = (rowRect.left() + rowRect.right()) / 2;
    pixmapRect = QRect(centreX - (pixmapWidth - 1) / 2, columnRect.top(), pixmapWidth, rowRect.height());
}

int CommentRowGeometry::clampDepth(int depth)
{
    return qBound(1, depth, kMaxDepth);
}

int CommentRowGeometry::indentFor(int depth)
{
    return (clampDepth(depth) - 1) * s(25);
}

int CommentRowGeometry::textWidthFor(int depth)
{
    return int(double(UiMetrics::discussionColumnWidth) * 0.665) - indentFor(depth);
}

int CommentRowGeometry::contentWidthFor(int depth)
{
    return textWidthFor(depth) + s(1);
}

int CommentRowGeometry::columnLeft(int viewportWidth)
{
    return (viewportWidth - 1) / 2 - (UiMetrics::discussionColumnWidth - 1) / 2;
}

int CommentRowGeometry::columnRight(int viewportWidth)
{
    return columnLeft(viewportWidth) + UiMetrics::discussionColumnWidth - 1;
}

QRect CommentRowGeometry::replyButtonRect(const QFontMetrics& fm) const
{
    const int side = fm.height() + s(10);
    return QRect(contentRect.left() - s(10) - 2 * s(25), contentRect.bottom() - side, side, side);
}

QRect CommentRowGeometry::starButtonRect(const QFontMetrics& fm) const
{
    const int side = qMin(fm.height() + s(4), contentRect.height());
    return QRect(QPoint(columnRect.left() + s(10), columnRect.bottom() - side),
                 QPoint(columnRect.left() + s(10) + side - 1, columnRect.bottom() - 1));
}
