#pragma once

#include <QCursor>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

// Drawing shared by the two area overlays (the capture overlay and the recorder's area selection):
// the selection's frame and handles, the labels at the cursor and above the area, and the
// crosshair that inverts the picture under it. Pure drawing: no widget state. GUI thread only.
namespace SelectionPainting {

// The white-and-black frame just outside `grown` (the selection grown by 2 px).
void paintFrame(QPainter* painter, const QRect& grown);
// The frame and the eight square handles of side `side` on its corners and edge middles.
void paintHandles(QPainter* painter, const QRect& grown, int side);

// The rounded black label with white text used at the cursor and above the area.
QFont labelFont(double scale = 1.0);
QRect labelRect(const QString& text, const QPoint& at, double scale = 1.0);
void paintLabel(QPainter* painter, const QString& text, const QPoint& at);

// A crosshair cursor for the square `toolRect` (overlay coordinates) whose cross shows `picture`
// inverted; `centre` is its hot spot inside the square.
QCursor crossCursor(const QRect& toolRect, const QPoint& centre, const QPixmap& picture);

} // namespace SelectionPainting
