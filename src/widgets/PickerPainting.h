#pragma once

#include <QFont>
#include <QModelIndex>
#include <QRect>

class QPainter;

// Steps shared by the picker row painters.
namespace PickerPainting {

// Draws the row's decoration at the left margin, vertically centred, and returns the rectangle
// left for the text.
QRect drawPicture(QPainter* painter, const QRect& rowRect, const QModelIndex& index);
// The row's Qt::FontRole font, a default font when it holds none.
QFont fontOf(const QModelIndex& index);
// The display text elided on the right to the rectangle's width, in the painter's pen.
void drawText(QPainter* painter, const QRect& rect, const QFont& font, const QModelIndex& index,
              int alignment);

} // namespace PickerPainting
