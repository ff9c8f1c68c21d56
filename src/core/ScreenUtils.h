#pragma once

#include <QPoint>
#include <QRect>
#include <QSizeF>

class QScreen;

// Screen questions for the capture overlay, the recorders, the gallery, the timer screenshots and
// the main window. Most forward to Qt with a fixed answer for a missing screen; screenRectAt and
// physicalSizeAt answer from a process-wide cache that updateScreensCache fills, so callers can ask
// by point without holding QScreen objects. GUI thread only.
namespace ScreenUtils {

QScreen* screenAt(const QPoint& point);
QScreen* primaryScreen();

QRect screenGeometry(QScreen* screen);       // null screen: null rectangle
QRect availableGeometry(QScreen* screen);    // null screen: null rectangle
QSizeF physicalSize(QScreen* screen);        // millimetres; null screen: invalid size
qreal devicePixelRatio(QScreen* screen);     // null screen: 1.0
qreal screenScale(QScreen* screen);          // always 1.0
qreal screenScaleAt(const QPoint& point);    // always 1.0

QPoint cursorPos();

// Union of every screen's geometry; with `log`, one "screen geometry" debug line per screen.
QRect virtualDesktopRect(bool log = false);
// Union of the screens whose available geometry is valid.
QRect activeScreensRect();

// A screen's rectangle in device pixels: Qt keeps its top-left in device pixels and divides only
// the size by the screen's ratio. Null screen: null rectangle.
QRect nativeGeometry(const QScreen* screen);
QRect nativeAvailableGeometry(const QScreen* screen);
// Union of every screen's device-pixel rectangle: what a window must cover to cover every screen
// whole when their ratios differ.
QRect nativeDesktopRect();

// Whether every corner of the rectangle (global coordinates) lies on some screen's geometry.
bool onScreens(const QRect& global);

// Refills the cache from the current screens, in Qt's screen order.
void updateScreensCache();
// The first cached screen holding the point (edges included) answers; none: 1 x 1 at the origin.
QRect screenRectAt(const QPoint& point);
// Physical size in millimetres of the first cached screen holding the point; none: 1 x 1.
QSizeF physicalSizeAt(const QPoint& point);

} // namespace ScreenUtils
