#pragma once

#include "capture_frame/FrameMode.h"
#include "capture_frame/ToolbarHost.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <initializer_list>

class AreaOverlay;
class XTestInput;

namespace tovi::test {

// Starts the real global input hook and waits until it runs; true when it does.
bool startInputHook();

// Presses and releases the keys (evdev codes) through XTEST and waits until the hook has
// reported the release of the last one.
bool tapKeys(XTestInput& input, std::initializer_list<int> evdevCodes);

// A left-button drag from `from` to `to` in eight steps, as a user's pointer moves; true once
// `overlay` saw the pointer at both ends and the button is up again.
bool dragOver(XTestInput& input, const AreaOverlay* overlay, const QPoint& from, const QPoint& to);

// Ends whatever the capture overlay is doing: a recording is stopped (its overlay goes once the
// file is finished), anything else closed; true once that happened.
bool endCapture();

// The one file of `folder` matching `pattern`; empty when there is none or more than one.
QString onlyFile(const QString& folder, const QString& pattern);

// Fills a rectangle of the root window (device pixels) straight through Xlib: a picture of the
// desktop that no window of the test covers.
void paintRoot(const QRect& native, const QColor& colour);

// Counts the pixels of `area` within 40 of `colour` on each channel.
int pixelsNear(const QImage& image, const QRect& area, const QColor& colour);

// A plain dark window that plays the overlay for the toolbars.
class ToolbarHostWidget : public QWidget, public ToolbarHost
{
public:
    int mode = FrameMode::Annotating;
    int drawingMode = 0;
    bool selectedObject = false;

    int hostFrameMode() const override { return mode; }
    int hostDrawingMode() const override { return drawingMode; }
    bool hostHasSelectedObject() const override { return selectedObject; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The user's desktop under the overlay: a frameless window over the whole virtual desktop in
// four known colours, one per quarter of every screen.
class DesktopPattern : public QWidget
{
public:
    DesktopPattern();
    // The colour the pattern shows at a global point.
    static QColor colourAt(const QPoint& global);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A colour dimmed by a black layer of this alpha, as the overlay dims.
QColor dimmed(const QColor& colour, int alpha);
bool near(const QColor& colour, const QColor& wanted, int tolerance = 12);

} // namespace tovi::test
