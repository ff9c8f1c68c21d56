#pragma once

#include "capture_frame/AreaOverlay.h"

#include <QPixmap>
#include <QRect>

// The overlay on which the user drags out the area of the continuous recorder, over the live
// desktop or, without a compositing manager, over a picture of the screens taken at its start.
// Its only output is the caller's rectangle: an accepted area (a release of a drag at least
// size(11) on each side, a click into the offered area, or Enter while adjusting it) is written
// there, made even in device pixels and kept on the screens, and the overlay closes and deletes
// itself; Escape closes it without writing. `closing` says which of the two it was, and the
// caller learns the end from `destroyed`.
//
// It shows itself once the frontmost application is known; that answer is bound to the overlay,
// so an Escape before it came deletes nothing twice. The screens at the previous use are
// remembered for the process: after a change the old area is not offered. Keys come from the
// global hook (and Escape also from its own key events while it holds the keyboard). What it
// shares with the capture overlay is AreaOverlay's. GUI thread only.
class SelectFrame : public AreaOverlay
{
    Q_OBJECT
public:
    // Fixed values of this overlay's modes (the capture overlay's, with Closed at 5).
    enum Mode { WaitingForArea = 0, SelectingArea = 1, AreaSelected = 2, Annotating = 4, Closed = 5 };

    // `area` is the caller's rectangle (overlay coordinates: the virtual desktop's top-left at
    // (0, 0)); it must outlive the overlay.
    SelectFrame(QRect* area, QWidget* parent = nullptr);

    void start();
    void setMode(int mode);
    int mode() const { return m_frameMode; }
    void closeFrame();
    QRect selection() const { return m_selection; }
    // The label over the area: its size in device pixels, the size of the file it gives.
    QString sizeLabelText() const;
    bool screenChanged() const { return m_screenChanged; }

    // The area made even in device pixels at `dpr`, staying on the screens.
    static QRect correctScreen(const QRect& rect, double dpr, const std::function<bool(const QRect&)>& fitsScreens = {});
    // The virtual desktop at the previous start of any area overlay: a new overlay comes for each
    // start, so a change of the screens between two uses is seen only against this.
    static QRect lastDesktop();
    static void setLastDesktop(const QRect& desktop);

    // The canvas's operations.
    QRect toolRect(const QPoint& centre, double scale) override;
    QImage imageDisplay() override;
    void paintObjects(QPainter* painter) override;
    void updateCursor() override;

signals:
    // Once, as the overlay closes: `accepted` when it wrote the caller's rectangle, false when
    // the user cancelled (Escape) or it was closed otherwise.
    void closing(bool accepted);

public slots:
    void instantRecord();
    void onKeyPressed(const QString& text);
    void onEsc();
    void resetControls();
    void changeModeAfterRegionSelection();
    void updateSelectionRectangle();
    void onMousePressed() {}
    void onMouseReleased() {}
    void onMouseMoved() {}

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onHookEsc(const QString& text);
    void onHookEnter(const QString& text);
    QRect draggedSelection(const QPoint& p) const override;
    void retakeFrozenPicture() override;
    void acceptBySizeRule();
    void accept();
    QRect sizeLabelRect() const override;
    // The box of the label at the pointer, kept on its screen.
    QRect cursorLabel(const QPoint& cursor, double scale) const;

    int m_frameMode = WaitingForArea;
    bool m_accepted = false;
    QPoint m_pressOffset;
    QPixmap m_backdrop;
    // The screens at the start, painted under the overlay where the desktop does not show through.
    QPixmap m_frozen;
    // The application in front when the overlay came up.
    QString m_frontmostApp;
    QRect* m_area = nullptr;
};
