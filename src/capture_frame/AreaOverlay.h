#pragma once

#include "capture_frame/drawer/Drawer.h"

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QVector>

#include <functional>

class QPaintEvent;
class QScreen;
class WindowGoneWait;

// What the two area overlays share over the drawing canvas: the capture overlay (CaptureFrame)
// and the recorder's area selection (SelectFrame). It holds the selected area and the pointer in
// overlay coordinates (logical pixels, the virtual desktop's top-left at (0, 0)) and offers the
// parts both build their own modes and input from: the handles around the area and their hit
// table, the Shift axis lock of a moved area, the dimming, the first paint after a start that
// shows nothing, coming up once the frontmost application is known, the crosshair and the
// arrow outside the area, the label at the pointer, and a close that only the overlay itself may
// allow.
//
// A recording area is picked over the live desktop where a compositing manager shows the
// overlay's cleared pixels as see-through. Without one they would show black: the overlay then
// paints a picture of the screens taken at its start instead (liveDesktop() says which).
//
// The window covers every screen whole, also when their scale ratios differ: its device pixels
// are the screens' device pixels (from their common top-left), and overlay coordinates run
// uniformly at the window's ratio over all of them. A screen of another ratio than the window's
// therefore takes more or fewer overlay pixels than its logical size, and is neither cut off nor
// shown at half its pixels; screenRect() says where each screen lies.
//
// Handles: 1 to 4 the corners top-left, top-right, bottom-left, bottom-right; 5 to 8 the left,
// right, top and bottom edges; 9 moves the area; 0 none. GUI thread only.
class AreaOverlay : public Drawer
{
    Q_OBJECT
public:
    // handleSide: the side of a corner's hit square, odd; half of it reaches either way.
    explicit AreaOverlay(int handleSide, QWidget* parent = nullptr);

    int handle() const { return m_handle; }
    QPoint cursorPosition() const { return m_cursorPos; }
    int handleSide() const { return m_handleSide; }
    // The selection with every edge 2 px further out (the frame is drawn there); null without a
    // selection.
    QRect grownSelection() const;
    // The window's geometry that covers every screen whole (see the class comment), set on the
    // window; the overlay's coordinates follow it.
    QRect coverScreens();
    // A screen's rectangle, and its available part, in overlay coordinates.
    QRect screenRect(const QScreen* screen) const;
    QRect availableScreenRect(const QScreen* screen) const;
    // Whether every corner of the rectangle (overlay coordinates) lies on some screen.
    bool onScreens(const QRect& rect) const;
    // The same test with the screens' rectangles taken once, for many rectangles in a row.
    std::function<bool(const QRect&)> onScreensTest() const;
    // The pointer in overlay coordinates.
    QPoint pointerPosition() const;
    // `area` with the even device size the encoder needs, so that the size shown while a
    // recording's area is chosen is the size of its file: the `moving` edges (those under the
    // pointer) grow, see SelectionGeometry::evenDeviceSize. Without an area, `area` itself.
    QRect recordableArea(const QRect& area, Qt::Edges moving = Qt::RightEdge | Qt::BottomEdge) const;

    // Takes the handle under p and its cursor; inside the area with no object under the pointer
    // the area itself (9), unless areaMovesFromInside() says no.
    void updateHandleUnderCursor(const QPoint& p);

    // Whether the cleared pixels show the desktop live (see the class comment); set at each start.
    bool liveDesktop() const { return m_liveDesktop; }
    // Where the label at the pointer goes: up and right of `cursor`, turned to the other side
    // where that would leave the screen the pointer is on, and kept inside that screen. Where
    // that lies under one of the `covering` rectangles (controls over the overlay), the nearest
    // place beside the pointer or beside them that none covers. `label`: the label's box at its
    // usual place.
    QRect cursorLabelRect(const QRect& label, const QPoint& cursor, const QVector<QRect>& covering = {}) const;

protected:
    // The selection a drag of the current handle from m_pressPoint to p gives.
    virtual QRect draggedSelection(const QPoint& p) const = 0;
    // The box of the size label above the area (overlay coordinates).
    virtual QRect sizeLabelRect() const = 0;
    // Whether a press inside the area may move it.
    virtual bool areaMovesFromInside() const { return true; }

    // A drag of the area with Shift held keeps to the axis it moved most along since the press:
    // p with the other coordinate pinned to the press, and that axis's cursor. Without Shift, p.
    QPoint axisLockedPoint(const QPoint& p);
    // Shift went down or up during an axis-locked drag: the area snaps onto the axis, or follows
    // the pointer again.
    void onShiftChanged();

    // A picture of every screen as the overlay covers them, in its device pixels; null when the
    // display cannot be read.
    QPixmap grabDesktop() const;
    // `picture` at `offset`, over black where it does not cover the overlay.
    void paintPicture(QPainter* painter, const QPixmap& picture, const QPoint& offset = QPoint()) const;

    // Dims everything outside the area (all of it without one); `offered` dims the area itself
    // too, lighter while the pointer is over it: an earlier area offered again.
    void paintDimming(QPainter* painter, bool offered);
    // The repaint of a pointer move: the cursor marker and the area with its handles and size
    // label.
    QRegion moveRepaintArea();

    // The next paint shows nothing (a window's old content must never flash up) and asks for the
    // real one at once.
    void skipNextPaint() { m_skipNextPaint = true; }
    // True when the event was that skipped paint.
    bool skipPaintAfterStart(QPaintEvent* event);

    // Comes up once the frontmost application is known: `known` gets its name first and may keep
    // the overlay hidden by answering false; then the overlay takes the focus, shows, grabs the
    // keyboard and raises itself, and `shown` runs. The answer is bound to the overlay.
    void showWhenFrontmostKnown(std::function<bool(const QString&)> known, std::function<void()> shown = {});
    // Minimises the main window unless the application in front is this one: a recording area is
    // chosen over the user's own windows. Called from `known`: over a frozen picture of the
    // screens, which still shows the window, the overlay then comes once the window is gone and
    // the windows beneath have painted its place (WindowGoneWait), with the picture taken again
    // (retakeFrozenPicture()).
    void minimiseMainWindowUnless(const QString& frontmost);
    // Takes the frozen picture of the screens again.
    virtual void retakeFrozenPicture() {}

    // Records the virtual desktop of this start: true, and logged, when it differs from `last`,
    // which then becomes `desktop`.
    bool desktopChanged(const QRect& desktop, QRect& last);

    // The crosshair whose cross shows `picture` inverted; while an area is dragged out it sits
    // 2 px towards the area's nearest corner.
    void setCrossCursor(const QPixmap& picture, bool towardsNearestCorner);
    // The canvas's cursor, and the arrow in select mode outside the area and off any object.
    void updateCanvasCursor();

    void closeEvent(QCloseEvent* event) override;

    int m_captureKind = 0;
    QRect m_selection;
    QPoint m_cursorPos;
    QPoint m_pressPoint;
    // The selection at the last press: the base of handle drags, and what a too small drag
    // restores.
    QRect m_dragStartRect;
    QRect m_selectionAtPress;
    int m_handle = 0;
    // 0 none, 1 horizontal, 2 vertical.
    int m_selectionAxisLock = 0;
    bool m_pressInSelection = false;
    // A left press while no area was chosen, with at most one move since.
    bool m_freshSelectionPress = false;
    QPoint m_anchor;
    bool m_screenChanged = false;
    // Closing is refused while the overlay is up; its own close allows it.
    bool m_closeAllowed = true;
    QPoint m_lastPaintedCursorPos;
    bool m_liveDesktop = false;

private:
    QRect toOverlay(const QRect& native) const;

    const int m_handleSide;
    bool m_retakeBeforeShow = false;
    QPointer<WindowGoneWait> m_windowGone;
    // The screens' device pixels the window covers.
    QRect m_nativeDesktop;
    bool m_skipNextPaint = false;
    mutable QRect m_grownFor;
    mutable QRect m_grown;
};
