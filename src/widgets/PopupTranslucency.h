#pragma once

#include <QRect>

class QWidget;

// Popups that draw a soft shadow or rounded corners in a transparent margin around their content
// need a compositing manager: without one the margin shows black. Each time such a popup shows
// it takes the look the desktop can draw: translucent with its shadows while a compositor runs;
// opaque, without shadows and shaped to its content while none does (a window shape needs no
// compositor). A compositor started or stopped between two showings is followed at the next.
// GUI thread only.
class PopupTranslucency
{
public:
    // From the popup's setVisible(true), before the window shows: sets or clears
    // WA_TranslucentBackground (making the window anew when that changes, as the visual is chosen
    // when it is made) and turns the shadow effects of the popup and its children on or off.
    static void beforeShow(QWidget* popup);
    // Where the popup has its size (show and resize): without translucency only `content`
    // (popup coordinates, corners rounded by `radius`) shows and takes the pointer; with it the
    // whole window does.
    static void shape(QWidget* popup, const QRect& content, int radius);
};
