#pragma once

#include "capture_frame/AreaOverlay.h"
#include "capture_frame/FrameMode.h"
#include "capture_frame/ToolbarHost.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

class AnimatedLabel;
class ButtonsHints;
class GlobalHotKey;
class InfoDialog;
class InputFrameSizeLocker;
class NativeScreenRecorder;
class QGestureEvent;
class QHBoxLayout;
class QLabel;
class QMenu;
class QNativeGestureEvent;
class QPushButton;
class QScreen;
class RecordingSession;
class RecordsButtonMenu;
class ScreenshotsButtonMenu;
class ScreenshotsView;
class StyledWidget;
class StyledWidget2;
class VideoRecIndicatorLabel;

// The full-screen capture overlay: a frozen picture of every screen under a selection that the
// user drags out, resizes, moves and annotates (the Drawer canvas), or the frame of a screen
// recording. One exists at any time (Globals makes the next when one is destroyed).
//
// Its native window is made when it is built, with the screenshot's flags, and it bypasses the
// window manager so it covers panels too; it grabs the keyboard while it is up. Keys reach it
// from the global hook and, while it holds the keyboard, Escape and Enter from its own key
// events as well (one press counts once).
//
// The files follow its concerns: state and life cycle (CaptureFrame.cpp), selection and input
// (CaptureFrameInput.cpp), painting and cursors (CaptureFramePainting.cpp), the controls, menus
// and toolbar placement (CaptureFrameControls.cpp), and the outputs: files, clipboard, cache,
// share and recording (CaptureFrameOutputs.cpp). What it shares with the recorder's area
// selection is AreaOverlay's; a recording's recorder, click-through shape and frontmost poll are
// its RecordingSession's. GUI thread only.
class CaptureFrame : public AreaOverlay, public ToolbarHost
{
    Q_OBJECT
public:
    explicit CaptureFrame(QWidget* parent = nullptr);
    ~CaptureFrame() override;

    int hostFrameMode() const override { return m_mode; }
    int hostDrawingMode() const override { return m_drawingMode; }
    bool hostHasSelectedObject() const override { return bool(m_selectedObject); }

    // --- state and life cycle ---
    // Grabs the screens and comes up; nothing while it is up already.
    void start();
    void setMode(int mode);
    int mode() const { return m_mode; }
    int captureKind() const { return m_captureKind; }
    bool isVideoCapture() const { return m_captureKind == CaptureKind::VideoCapture; }
    // Sets the kind without a capture, as the registry's tests need it.
    void setVideoCapture(bool on) { m_captureKind = on ? CaptureKind::VideoCapture : CaptureKind::ScreenshotCapture; }
    void closeFrame();
    // The five keys of the overlay (copy, cut, undo, redo, save), taken from every program while on.
    void setHotkeysEnabled(bool on);
    // The remembered areas, handed back by Globals to a new overlay.
    void setSelectionRect(const QRect& rect);
    QRect selectionRect() const { return m_selection; }
    void setLastRecordRect(const QRect& rect) { m_lastRecordRect = rect; }
    QRect lastRecordRect() const { return m_lastRecordRect; }
    // The first-use hint for dragging out an area.
    QString showHint() const;

    // --- selection ---
    QRect toDevicePixels(const QRect& rect) const;
    QRect selectionRectInPixels() const { return toDevicePixels(m_selection); }
    // Grows the area by whole pixels until its device size is even on both axes; where growing
    // would leave the screens (x11grab refuses that) it shrinks instead.
    static QRect makeDivisibleByTwoAfterDpr(const QRect& rect, double dpr,
                                            const std::function<bool(const QRect&)>& fitsScreens = {});
    // Whether every corner of the rectangle (overlay coordinates) lies on some screen.
    bool fitsScreens(const QRect& rect) const;
    // The selection the current handle gives for a pointer position.
    QRect draggedSelection(const QPoint& point) const override;

    // The screen recorder's Qt grab: `area` of the root window, in logical points; a black
    // picture of its size when there is no screen or desktop window. Called from the recorder's
    // capture thread: it only reads the desktop window id the GUI thread stored.
    static QPixmap videorecImpl(const QRect& area);

    // --- the canvas's virtual operations ---
    QRect toolRect(const QPoint& centre, double scale) override;
    QImage imageDisplay() override;
    void paintObjects(QPainter* painter) override;
    void updateCursor() override;
    void createPaintedObject() override;

    // --- its parts, for the tests and the benchmarks ---
    const QPixmap& screenPixmap() const { return m_screenPixmap; }
    QScreen* captureScreen() const { return m_screen; }
    InputFrameSizeLocker* sizeLocker() const { return m_sizeLocker; }
    ScreenshotsButtonMenu* annotationToolbar() const { return m_toolbar; }
    RecordsButtonMenu* recordToolbar() const { return m_recordToolbar; }
    ButtonsHints* buttonsHints() const { return m_buttonsHints; }
    AnimatedLabel* notice() const { return m_notice; }
    QMenu* toolMenu() const { return m_toolMenu; }
    StyledWidget* controlsWidget() const { return m_controlsWidget; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    StyledWidget* recordButton() const { return m_recordButton; }
    StyledWidget* screenshotsGallery() const { return m_screenshotsGallery; }
    ScreenshotsView* galleryView() const { return m_galleryView; }
    StyledWidget2* openGallery() const { return m_openGallery; }
    StyledWidget* cancelWidget() const { return m_cancelWidget; }
    NativeScreenRecorder* recorder() const;
    RecordingSession* recordingSession() const { return m_recording; }
    // The file a new screenshot ("png") or recording ("mp4") goes to: the first free name of the
    // current minute in the recording folder.
    static QString outputFileName(const QString& extension);
    // Renders the annotated selection into the screenshot cache; returns the picture, null when
    // nothing could be rendered.
    QPixmap captureToPixmap();
    AnimatedLabel* toolHint() const { return m_hint; }
    QLabel* keyboardDisplayLabel() const { return m_keyboardDisplayLabel; }
    bool escTimerRunning() const { return m_escTimer.isActive(); }
    int clickDragHintCount() const { return m_clickDragHintCount; }
    int hoverPrevAreaHintCount() const { return m_hoverPrevAreaHintCount; }
    QList<GlobalHotKey*> hotkeys() const;
    // The steps of the last start, in milliseconds from its beginning (-1 while not reached):
    // the grab done, the window shown, the first real paint done.
    struct StartTimings {
        double grabbed = -1;
        double shown = -1;
        double painted = -1;
        double grabMs = -1;
        double paintMs = -1;
    };
    StartTimings startTimings() const { return m_timings; }

public slots:
    void createControls();
    void updateButtonStates();
    void onColor();
    void onColorSelected(const QColor& color);
    void toggleButtonsColorState(bool on);
    void toggleButtonsVisibility(bool on);
    void onRectangle(bool checked = false);
    void onArrow(bool checked = false);
    void onText(bool checked = false);
    void onLine(bool checked = false);
    void onPixelator(bool checked = false);
    void onPolyline(bool checked = false);
    QPixmap captureSelectionToCache();
    void restoreImage(const QPixmap& picture);
    void loadFromWebGallery();
    void lockForRecording();
    void resetControls();
    void instantScreen();
    void instantRecord();
    void showFrame();
    void onKeyPressed(const QString& keys);
    void onMousePressed() {}
    void onMouseReleased() {}
    void onMouseMoved() {}
    void onScreenshotToBuffer();
    void onScreenshotSave();
    void onShare();
    void onRecord();
    void onCancel();
    void onEsc();
    void changeModeAfterRegionSelection();
    void updateSelectionRectangle();

signals:
    void instantScreenRequested();
    void instantRecordRequested();
    void recordingStarted();
    void recordingStopped();
    void modeChanged();
    void framePainted(const QRect& frame);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The two sources of Escape and Enter: the hook and the overlay's own key events. Each press
    // reaches both; the later of the two is its echo.
    enum class KeySource { Hook, Window };
    bool countKeyPress(const QString& key, KeySource source);

    void onHookKeyForModes(const QString& keys);
    void onHookKeyReleasedForModes(const QString& keys);
    void onEnter();
    // Enter or the record key over a chosen recording area: it is recorded, as REC does.
    void startChosenRecording();
    void restartAfterGesture();
    void onSizeEdited(const QSize& size);
    void onSelectedObjectChanged();
    void onDrawingModeChanged();
    // The hint of the current tool, in place of one shown for another tool.
    void showToolHint();
    void showNotice(const QString& text, int displayMs, bool countdown);
    void rollUpNotice();
    void refreshHintsOnMove(bool wasInSelection);
    void countClickDragHint();
    void saveHintCounters();
    void showToolbarHint(QWidget* toolbar, const QString& hint);
    void hideToolbarHint();
    void grabScreens(const QRect& desktop);
    void retakeFrozenPicture() override;
    void regrabKeyboardIfUp();
    // Where the size entry goes; then the toolbars.
    void placeSizeLocker();
    void placeToolbars();
    void placeRecordToolbar();
    // Where the size entry goes: on the screens, clear of the toolbars and the controls.
    QPoint sizeLockerPlace() const;
    // Where the hint bubble of the record toolbar goes.
    QRect recordHintPlace(const QSize& bubble) const;
    // The rectangles of the shown toolbars and controls, but `except`.
    QVector<QRect> shownButtons(const QWidget* except) const;
    // `box` moved left where its right end hangs past the screen its left end is on.
    QRect keptOnItsScreen(const QRect& box) const;
    void updateGalleryVisibility();
    void updateControls();
    // Where the controls go while recording: `preferred` (the chosen corner) where it is clear of
    // the recorded area and its frame, else the nearest other corner of the screens that is;
    // `preferred` when the screens have no room outside the area.
    QRect clearOfRecording(const QRect& preferred) const;
    void buildToolMenu();
    void selectTool(int drawingMode);
    void onToolbarIndex(int index);
    void onRecordToolbarIndex(int index);
    void openGalleryWindow();
    bool controlsEventFilter(QObject* watched, QEvent* event);
    void setRecordButtonStyle(const QString& background);
    // The controls' style sheet for the mode.
    QString controlsStyle() const;
    // An area is chosen (not only offered, not being dragged out): the outputs take it.
    bool areaChosen() const;
    // Save, Copy or Share without a chosen area: the notice says how to choose one.
    void askForArea();
    void onShareFinished();
    void onShareError(const QString& message);
    void onRecordingFinished(const QString& fileName);
    // The recorder could not complete the file: the user learns why, and the broken file goes.
    void onRecordingFailed(const QString& reason);
    void setRecordingMask();
    QRect sizeLabelRect() const override;
    // A recording area is never moved from inside.
    bool areaMovesFromInside() const override { return !isVideoCapture(); }
    void paintSelectionFrame(QPainter* painter);
    void paintHandles(QPainter* painter);
    // The label at the pointer, kept on its screen and clear of the controls shown over the
    // overlay, which would cut it.
    void paintCursorLabel(QPainter* painter, const QPoint& cursor);
    QRect cursorLabelBox(const QPoint& cursor) const;
    // Shows the error dialog once the application left for the overlay is in front again.
    void showErrorAfterActivation(QPointer<InfoDialog>& dialog, const QString& message);
    void showTypedKeys(const QString& keys);
    void applyLockedSize();
    // recordableArea() for a recording; `area` itself for a screenshot.
    QRect recordable(const QRect& area, Qt::Edges moving = Qt::RightEdge | Qt::BottomEdge) const;
    // `wanted` where it lies on the screens; else moved the least that puts it on them whole
    // (unchanged when nothing does).
    QRect placedOnScreens(const QRect& wanted) const;
    bool gestureEvent(QGestureEvent* event);
    bool nativeGestureEvent(QNativeGestureEvent* event);
    // The picture the pixelators read, at the overlay's logical size; made once per capture.
    const QImage& pixelatorSource();

    QRect m_lastRecordRect;
    AnimatedLabel* m_notice = nullptr;
    AnimatedLabel* m_hint = nullptr;
    // The drawing mode the shown tool hint belongs to.
    int m_hintDrawingMode = -1;
    ButtonsHints* m_buttonsHints = nullptr;
    QScreen* m_screen = nullptr;
    QPixmap m_screenPixmap;
    QImage m_pixelatorSource;
    QPoint m_pictureOffset;
    QTimer m_keyLabelTimer;
    QTimer m_escTimer;
    QLabel* m_keyboardDisplayLabel = nullptr;

    QPointer<GlobalHotKey> m_copyHotkey;
    QPointer<GlobalHotKey> m_cutHotkey;
    QPointer<GlobalHotKey> m_undoHotkey;
    QPointer<GlobalHotKey> m_redoHotkey;
    QPointer<GlobalHotKey> m_saveHotkey;

    QRect m_lastGrabRect;
    int m_clickDragHintCount = 0;
    int m_hoverPrevAreaHintCount = 0;
    // The application in front when the overlay came up, which the outputs bring back; during a
    // recording the one before the last poll too, which a stop brings back.
    QString m_previousFrontmostApp;
    QString m_earlierFrontmostApp;
    // Between a start and the frontmost answer that shows the overlay: a second capture key
    // in that time is the same capture.
    bool m_showPending = false;
    bool m_buttonsVisible = false;
    InputFrameSizeLocker* m_sizeLocker = nullptr;
    ScreenshotsButtonMenu* m_toolbar = nullptr;
    RecordsButtonMenu* m_recordToolbar = nullptr;
    int m_recordToolbarState = 7;
    // The record toolbar's target rectangle and room below, for the selection they were made from.
    QRect m_recordToolbarFor;
    QRect m_recordToolbarTarget;
    bool m_recordToolbarRoomBelow = false;
    QPoint m_recordToolbarPos;

    // Controls (the tool menu, the Cancel and stop buttons, the gallery strip and its trigger).
    QMenu* m_toolMenu = nullptr;
    StyledWidget* m_controlsWidget = nullptr;
    QHBoxLayout* m_controlsLayout = nullptr;
    QPushButton* m_cancelButton = nullptr;
    StyledWidget* m_recordButton = nullptr;
    VideoRecIndicatorLabel* m_recIndicator = nullptr;
    StyledWidget* m_screenshotsGallery = nullptr;
    ScreenshotsView* m_galleryView = nullptr;
    StyledWidget2* m_openGallery = nullptr;
    StyledWidget* m_cancelWidget = nullptr;
    QTimer m_recordButtonStyleTimer;
    QTimer m_galleryHideTimer;
    bool m_startRequested = false;
    bool m_sharePending = false;
    RecordingSession* m_recording = nullptr;

    // Selection and input.
    QRect m_videoSelectionBeforeDrag;
    QPoint m_moveDelta;
    QPoint m_lastMovePoint;

    // Painting.
    bool m_capturing = false;

    // Presses of Escape and Enter heard from each source since the overlay came up.
    struct KeyCounts {
        int hook = 0;
        int window = 0;
    };
    KeyCounts m_escCounts;
    KeyCounts m_enterCounts;

    // Whether the native window was made with an alpha channel (see start()).
    bool m_windowHasAlpha = false;
    QElapsedTimer m_startClock;
    StartTimings m_timings;
};
