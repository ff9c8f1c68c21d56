// The capture overlay's state and life cycle: construction, start, modes, closing, the keys of
// the global hook, the first-use hints and the overlay's hotkeys.
#include "capture_frame/CaptureFrame.h"

#include "capture_frame/ButtonsHints.h"
#include "capture_frame/InputFrameSizeLocker.h"
#include "capture_frame/RecordingSession.h"
#include "capture_frame/RecordsButtonMenu.h"
#include "capture_frame/ScreenshotsButtonMenu.h"
#include "capture_frame/drawer/PixelatorRectangle.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "platform/FrontmostApplication.h"
#include "platform/PlatformHelpers.h"
#include "recording/NativeScreenRecorder.h"
#include "recording/VideoRecIndicatorLabel.h"
#include "shell/MainWindow.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/UiohookWorker.h"
#include "widgets/AnimatedLabel.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/StyledWidget.h"
#include "widgets/StyledWidget2.h"
#include "widgets/UiMetrics.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSettings>

namespace {

// Fixed: stored in the settings of earlier runs.
const QString kHintGroup = QStringLiteral("ScreenshotMode");
const QString kClickDragKey = QStringLiteral("clickDragNotificationCount");
const QString kHoverPrevAreaKey = QStringLiteral("hoverPrevAreaNotificationCount");

// A first-use hint is shown this many times, then no more.
constexpr int kHintShowings = 3;

// Two ESC presses closer together than this stop a recording.
constexpr int kDoubleEscMs = 750;
// After the first ESC over a chosen area, the time the notice asks for a second one and a second
// one leaves: long enough to read it.
constexpr int kSecondEscMs = 2500;
constexpr int kToolHintMs = 5000;

Qt::WindowFlags flagsFor(int kind)
{
    // Bypassing the window manager: the overlay covers panels and docks as well, and no manager
    // moves or decorates it. It then gets no focus from the manager and grabs the keyboard.
    const Qt::WindowFlags common = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint;
    return (kind == CaptureKind::VideoCapture ? Qt::ToolTip : Qt::Tool) | common;
}

} // namespace

CaptureFrame::CaptureFrame(QWidget* parent)
    : AreaOverlay(UiMetrics::size(9), parent)
{
    m_mode = FrameMode::WaitingForArea;
    m_closeAllowed = false;
    setObjectName(QStringLiteral("CaptureFrame"));

    m_sizeLocker = new InputFrameSizeLocker(this);
    m_toolbar = new ScreenshotsButtonMenu(this);
    m_recordToolbar = new RecordsButtonMenu(this);
    m_buttonsHints = new ButtonsHints(this);
    m_recordToolbarState = 7;
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    setAutoFillBackground(true);
    setMouseTracking(true);
    m_buttonsHints->hide();
    m_toolbar->hide();
    m_recordToolbar->hide();
    m_sizeLocker->hide();
    connect(m_toolbar, &ScreenshotsButtonMenu::showHint, this,
            [this](const QString& hint) { showToolbarHint(m_toolbar, hint); });
    connect(m_toolbar, &ScreenshotsButtonMenu::hideHint, this, &CaptureFrame::hideToolbarHint);
    connect(m_recordToolbar, &RecordsButtonMenu::showHint, this,
            [this](const QString& hint) { showToolbarHint(m_recordToolbar, hint); });
    connect(m_recordToolbar, &RecordsButtonMenu::hideHint, this, &CaptureFrame::hideToolbarHint);

    m_notice = new AnimatedLabel(this);
    m_hint = new AnimatedLabel(this);
    m_notice->hide();
    m_hint->hide();
    createControls();

    m_keyboardDisplayLabel = new QLabel;
    m_keyboardDisplayLabel->setObjectName(QStringLiteral("keyboardDisplayLabel"));
    m_keyboardDisplayLabel->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                           | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
    m_keyboardDisplayLabel->setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    m_keyboardDisplayLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_keyboardDisplayLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_keyboardDisplayLabel->setAlignment(Qt::AlignCenter);
    m_keyLabelTimer.setSingleShot(true);
    m_keyLabelTimer.setInterval(2000);
    connect(&m_keyLabelTimer, &QTimer::timeout, this, [this] {
        m_keyboardDisplayLabel->clear();
        m_keyboardDisplayLabel->hide();
    });

    Settings* settings = Globals::instance().settings();
    if (GlobalHotKey* video = settings->videoRecordHotKey())
        connect(video, &GlobalHotKey::activated, this, &CaptureFrame::instantRecord);
    if (GlobalHotKey* capture = settings->captureFrameHotKey())
        connect(capture, &GlobalHotKey::activated, this, &CaptureFrame::instantScreen);
    TrayActions* tray = Globals::instance().trayActions();
    connect(tray->makeScreenshotAction(), &QAction::triggered, this, &CaptureFrame::instantScreen);
    connect(tray->captureVideoAction(), &QAction::triggered, this, &CaptureFrame::instantRecord);
    connect(this, &CaptureFrame::instantScreenRequested, this, &CaptureFrame::onScreenshotToBuffer);
    connect(this, &CaptureFrame::instantRecordRequested, this, &CaptureFrame::onRecord);

    KeyMouseEventsTracker* tracker = KeyMouseEventsTracker::instance();
    connect(tracker, &KeyMouseEventsTracker::keyPressed, this, &CaptureFrame::onKeyPressed);
    connect(tracker, &KeyMouseEventsTracker::keyTyped, this, &CaptureFrame::onKeyPressed);
    connect(tracker, &KeyMouseEventsTracker::keyPressed, this, &CaptureFrame::onHookKeyForModes);
    connect(tracker, &KeyMouseEventsTracker::keyReleased, this, &CaptureFrame::onHookKeyReleasedForModes);
    connect(tracker, &KeyMouseEventsTracker::gestureComplete, this, &CaptureFrame::restartAfterGesture);
    connect(this, &Drawer::drawingModeChanged, this, &CaptureFrame::onDrawingModeChanged);

    updateGalleryVisibility();
    m_escTimer.setSingleShot(true);
    m_escTimer.setInterval(kDoubleEscMs);

    QSettings stored;
    stored.beginGroup(kHintGroup);
    m_clickDragHintCount = stored.value(kClickDragKey, 0).toInt();
    m_hoverPrevAreaHintCount = stored.value(kHoverPrevAreaKey, 0).toInt();

    connect(this, &Drawer::selectedObjectChanged, this, &CaptureFrame::onSelectedObjectChanged);
    installEventFilter(this);

    m_recording = new RecordingSession(this);
    connect(m_recording, &RecordingSession::frontmostPolled, this, [this](const QString& name) {
        m_earlierFrontmostApp = m_previousFrontmostApp;
        m_previousFrontmostApp = name;
    });
    connect(m_recording, &RecordingSession::aboutToStartCapture, this, &CaptureFrame::lockForRecording);
    connect(m_recording, &RecordingSession::interrupted, this, [this] {
        qDebug() << "ScreenshotEncoder::recordingInterrupted";
        if (m_mode == FrameMode::Recording)
            onRecord();
    });
    connect(m_recording, &RecordingSession::finished, this, &CaptureFrame::onRecordingFinished);
    // No complete file (the recorder reported why): the overlay still makes way for the next.
    connect(m_recording, &RecordingSession::failed, this, &CaptureFrame::onRecordingFailed);
    m_recordButtonStyleTimer.setSingleShot(true);
    connect(&m_recordButtonStyleTimer, &QTimer::timeout, this, [this] { setRecordButtonStyle(QStringLiteral("#000000")); });

    connect(this, &CaptureFrame::recordingStopped, this, &QObject::deleteLater);
    connect(&m_undoStack, &QUndoStack::indexChanged, this, [](int index) { PixelatorRectangle::pruneRegistry(index); });
    grabGesture(Qt::PinchGesture);
    setAttribute(Qt::WA_AcceptTouchEvents);
    connect(m_sizeLocker, &InputFrameSizeLocker::sizeEdited, this, &CaptureFrame::onSizeEdited);

    // The window a hotkey shows is made now, with the screenshot's flags, over the screens as
    // they are; making it at the hotkey cost more than all the rest of coming up.
    setWindowFlags(flagsFor(CaptureKind::ScreenshotCapture));
    setWindowModality(Qt::WindowModal);
    winId();
    m_lastGrabRect = coverScreens();
}

CaptureFrame::~CaptureFrame()
{
    m_keyboardDisplayLabel->deleteLater();
}

NativeScreenRecorder* CaptureFrame::recorder() const
{
    return m_recording->recorder();
}

QList<GlobalHotKey*> CaptureFrame::hotkeys() const
{
    QList<GlobalHotKey*> keys;
    for (const QPointer<GlobalHotKey>& key : {m_copyHotkey, m_cutHotkey, m_undoHotkey, m_redoHotkey, m_saveHotkey}) {
        if (key)
            keys.append(key.data());
    }
    return keys;
}

void CaptureFrame::setSelectionRect(const QRect& rect)
{
    m_selection = rect;
    update();
}

QString CaptureFrame::showHint() const
{
    const bool recording = m_mode != FrameMode::WaitingForArea || isVideoCapture();
    return QStringLiteral("Click and drag mouse to select %1 area or hit ESC to cancel")
        .arg(recording ? QStringLiteral("recording") : QStringLiteral("screenshot"));
}

void CaptureFrame::showFrame()
{
    if (m_captureKind == CaptureKind::ScreenshotCapture && !isVisible())
        start();
}

void CaptureFrame::retakeFrozenPicture()
{
    grabScreens(rect());
    updateCursor();
    update();
}

void CaptureFrame::grabScreens(const QRect& desktop)
{
    QElapsedTimer clock;
    clock.start();
    m_screenPixmap = grabDesktop();
    m_timings.grabMs = clock.nsecsElapsed() / 1e6;
    if (m_screenPixmap.isNull()) {
        if (!QGuiApplication::primaryScreen())
            qDebug() << "CaptureFrame::start qApp->primaryScreen() == null";
        else
            qDebug() << "CaptureFrame::start winId == 0";
        m_screenPixmap = QPixmap(desktop.size());
        m_screenPixmap.fill(Qt::black);
    }
    m_pixelatorSource = QImage();
    qInfo() << "screen virtual geometry" << desktop << ", pixmap copy" << m_screenPixmap;
}

void CaptureFrame::start()
{
    if (isVisible() || m_showPending)
        return;
    m_startClock.start();
    m_timings = StartTimings();
    m_escCounts = KeyCounts();
    m_enterCounts = KeyCounts();
    Globals& globals = Globals::instance();
    Settings* settings = globals.settings();

    PixelatorRectangle::clearRegistry();
    skipNextPaint();
    m_closeAllowed = false;
    m_buttonsVisible = false;
    settings->setServerSync(true);
    clearMask();

    const bool video = isVideoCapture();
    m_liveDesktop = video && hasTranslucentWindows();
    if (video && !m_liveDesktop)
        qInfo() << "CaptureFrame::start no compositing manager: the area is chosen over the frozen screens";
    const QString sheet = QStringLiteral(".CaptureFrame { background-color: %1 }")
                              .arg(video ? QStringLiteral("transparent") : QStringLiteral("black"));
    // Setting a sheet polishes every child again: only when it changes.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    if (windowFlags() != flagsFor(m_captureKind))
        setWindowFlags(flagsFor(m_captureKind));
    setAttribute(Qt::WA_TranslucentBackground, m_liveDesktop);
    // The window made at construction has no alpha channel, and Qt gives a made window none
    // later: over the live desktop it would show black. It is made again, with one.
    if (m_liveDesktop && !m_windowHasAlpha) {
        destroy();
        m_windowHasAlpha = true;
    }
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose, !video);
    m_leftButtonDown = false;

    const QRect remembered = settings->showLastSelectedArea() ? globals.lastSelectedArea(m_captureKind) : QRect();
    if (globals.frameSizeLocked()) {
        m_sizeLocker->setLocked(true);
        m_selection = QRect(remembered.topLeft(), globals.lockedFrameSize());
    } else {
        m_selection = remembered;
    }
    if (m_selection.isValid() && !m_selection.isEmpty())
        m_sizeLocker->hide();
    m_sizeLocker->setSize(m_selection.size());

    const QPoint cursor = ScreenUtils::cursorPos();
    m_screen = ScreenUtils::screenAt(cursor);
    if (!m_screen)
        m_screen = ScreenUtils::primaryScreen();
    qInfo() << "CaptureFrame::start m_screen at cursor" << cursor << "geometry" << ScreenUtils::screenGeometry(m_screen);

    ScreenUtils::virtualDesktopRect(true);
    winId();
    const QRect desktop = coverScreens();
    // A recording's size shows in device pixels, the size of its file; a screenshot's as chosen.
    m_sizeLocker->setShownRatio(isVideoCapture() ? devicePixelRatioF() : 1.0);
    grabScreens(desktop);
    m_pictureOffset = QPoint();
    m_timings.grabbed = m_startClock.nsecsElapsed() / 1e6;

    if (desktopChanged(desktop, m_lastGrabRect) && !m_sizeLocker->isLocked()) {
        m_selection = QRect();
        m_sizeLocker->setSize(QSize(0, 0));
    }
    // A remembered area or a locked size from a screenshot may be odd: a recording shows what it
    // will record.
    if (const QRect even = recordable(m_selection); even != m_selection) {
        m_selection = even;
        m_sizeLocker->setSize(even.size());
    }

    // What a too small drag of this capture brings back.
    m_videoSelectionBeforeDrag = m_selection;
    m_cursorPos = pointerPosition();
    m_currentPos = m_cursorPos;
    updateCursor();
    setMode(FrameMode::WaitingForArea);
    updateGalleryVisibility();
    updateControls();
    m_openGallery->hide();
    m_controlsWidget->show();
    m_screenshotsGallery->hide();
    setHotkeysEnabled(true);

    m_showPending = true;
    const auto known = [this](const QString& name) {
        if (!m_showPending)
            return false; // closed before it came up
        m_previousFrontmostApp = name;
        if (isVideoCapture())
            minimiseMainWindowUnless(name);
        return true;
    };
    showWhenFrontmostKnown(known, [this] {
        m_showPending = false;
        m_timings.shown = m_startClock.nsecsElapsed() / 1e6;
        if (m_selection.contains(m_cursorPos) && m_clickDragHintCount < kHintShowings
            && m_hoverPrevAreaHintCount < kHintShowings) {
            ++m_hoverPrevAreaHintCount;
            saveHintCounters();
            showNotice(QStringLiteral("Click now to select last used area or hit ESC to cancel"), -1, false);
        } else if (m_clickDragHintCount < kHintShowings) {
            showNotice(showHint(), -1, false);
        }
    });
}

void CaptureFrame::setMode(int mode)
{
    qDebug() << "CaptureFrame::setMode" << mode;
    if (m_mode == FrameMode::SelectingArea && mode != FrameMode::WaitingForArea)
        Globals::instance().setLastSelectedArea(m_selection, m_captureKind);
    m_mode = mode;
    if (mode == FrameMode::Annotating && m_toolbar->isHidden())
        placeToolbars();
    updateCursor();
    update();
    m_sizeLocker->setEnabled(mode != FrameMode::AdjustingArea);
    emit modeChanged();
}

void CaptureFrame::resetControls()
{
    setMode(FrameMode::WaitingForArea);
    updateGalleryVisibility();
    updateControls();
    update();
}

void CaptureFrame::changeModeAfterRegionSelection()
{
    Settings* settings = Globals::instance().settings();
    if (settings->autoSelectPainterToolEnabled()) {
        setMode(FrameMode::Annotating);
        setDrawingMode(settings->autoSelectPainterTool());
        m_handle = 0;
    } else if (m_mode > FrameMode::SelectingArea) {
        setMode(FrameMode::AreaSelected);
    } else {
        setMode(FrameMode::Annotating);
        setDrawingMode(0);
        m_handle = 0;
    }
    updateGalleryVisibility();
    updateControls();
    update();
    countClickDragHint();
    rollUpNotice();
}

void CaptureFrame::closeFrame()
{
    m_captureKind = CaptureKind::ScreenshotCapture;
    setMode(FrameMode::Closed);
    m_notice->stop();
    m_hint->stop();
    m_closeAllowed = true;
    m_showPending = false;
    reset();
    // Let go of the frozen picture: the grab's kept buffer serves the next capture.
    m_screenPixmap = QPixmap();
    m_pixelatorSource = QImage();
    updateGalleryVisibility();
    updateControls();
    update();
    setHotkeysEnabled(false);
    m_recIndicator->stop();
    m_keyboardDisplayLabel->hide();
    m_controlsWidget->hide();
    m_screenshotsGallery->hide();
    m_cancelWidget->hide();
    releaseKeyboard();
    close();
}

void CaptureFrame::onCancel()
{
    if (isVideoCapture() && !m_selection.isNull()) {
        Globals& globals = Globals::instance();
        if (m_sizeLocker->isLocked() && m_sizeLocker->size() != globals.lockedFrameSize())
            globals.setLockedFrameSize(m_sizeLocker->size());
        globals.setLastSelectedArea(m_selection, m_captureKind);
    }
    closeFrame();
    activateApplication(m_previousFrontmostApp, this, [] {});
}

void CaptureFrame::onEsc()
{
    qDebug() << "CaptureFrame::onEsc";
    if (m_mode == FrameMode::Annotating && m_drawingMode != 0) {
        setDrawingMode(0);
        return;
    }
    if (!m_escTimer.isActive() && (m_mode == FrameMode::Recording || m_mode == FrameMode::Annotating)) {
        if (m_mode == FrameMode::Recording) {
            m_escTimer.start(kDoubleEscMs);
            return;
        }
        m_escTimer.start(kSecondEscMs);
        m_hint->stop();
        showNotice(tr("Press ESC again to exit"), kSecondEscMs, true);
        selectPaintedObject();
        m_objectGrabbed = false;
        repaint();
        return;
    }
    if (m_mode == FrameMode::Recording) {
        onRecord();
    } else if (m_mode != FrameMode::WaitingForArea && m_drawingMode == 0) {
        onCancel();
        m_notice->stop();
    }
    m_escTimer.stop();
}

bool CaptureFrame::countKeyPress(const QString& key, KeySource source)
{
    KeyCounts& counts = key == QLatin1String("ESC") ? m_escCounts : m_enterCounts;
    if (source == KeySource::Hook)
        return ++counts.hook > counts.window;
    return ++counts.window > counts.hook;
}

void CaptureFrame::onKeyPressed(const QString& keys)
{
    if (keys.isEmpty())
        return;
    if (m_mode == FrameMode::Recording)
        showTypedKeys(keys);
    if (!isVisible() || keys != QLatin1String("ESC"))
        return;
    if (!countKeyPress(keys, KeySource::Hook))
        return;
    if (m_mode == FrameMode::WaitingForArea)
        onCancel();
    else
        onEsc();
}

void CaptureFrame::onHookKeyForModes(const QString& keys)
{
    if (keys == QLatin1String("ENTER")) {
        if (isVisible() && countKeyPress(keys, KeySource::Hook))
            onEnter();
        return;
    }
    // Ctrl plays the part the Command key plays on macOS.
    if (keys != QLatin1String("CTRL") || m_mode == FrameMode::WaitingForArea)
        return;
    if (m_drawingMode == 0 || m_drawingMode == 3)
        return;
    const int margin = UiMetrics::size(10) + handleSide();
    const QRect near = m_selection.adjusted(-margin, -margin, margin, margin);
    if (near.contains(m_cursorPos) && !m_leftButtonDown) {
        setMode(FrameMode::AdjustingArea);
        updateHandleUnderCursor(m_cursorPos);
        if (!m_selectedObject && m_handle >= 1 && m_handle <= 8)
            setCursor(Qt::SizeAllCursor);
    }
}

void CaptureFrame::onHookKeyReleasedForModes(const QString& keys)
{
    if (keys != QLatin1String("CTRL") || m_mode == FrameMode::WaitingForArea)
        return;
    if (m_drawingMode != 0)
        updateHandleUnderCursor(m_cursorPos);
    if (m_mode == FrameMode::AdjustingArea) {
        setMode(FrameMode::Annotating);
        hoverPaintedObject();
        selectPaintedObject();
        m_objectGrabbed = false;
        updateHandleUnderCursor(m_cursorPos);
    }
}

void CaptureFrame::onEnter()
{
    if (!isVisible())
        return;
    if (isVideoCapture() && m_mode == FrameMode::AreaSelected) {
        startChosenRecording();
        return;
    }
    if (m_mode != FrameMode::WaitingForArea || m_screenChanged)
        return;
    if (m_selection.width() < 1 || m_selection.height() < 1)
        return;
    if (isVideoCapture())
        onRecord();
    else
        changeModeAfterRegionSelection();
}

void CaptureFrame::restartAfterGesture()
{
    if (m_mode == FrameMode::Recording)
        return;
    m_selection = QRect();
    m_sizeLocker->setSize(QSize(0, 0));
    m_captureKind = CaptureKind::ScreenshotCapture;
    start();
    setMode(FrameMode::WaitingForArea);
    const QPoint global = m_cursorPos + mapToGlobal(QPoint(0, 0));
    UiohookWorker::postMouseEvent(global, 8, 1);
    QTimer::singleShot(0, this, [global] { UiohookWorker::postMouseEvent(global, 7, 1); });
}

void CaptureFrame::onSelectedObjectChanged()
{
    if (m_mode != FrameMode::Annotating)
        return;
    // With a text being edited, Ctrl+C and Ctrl+X belong to the text.
    const bool editingText = m_selectedObject && m_drawingMode == 3;
    for (GlobalHotKey* key : {m_copyHotkey.data(), m_cutHotkey.data()}) {
        if (key)
            key->setRegistered(!editingText);
    }
}

void CaptureFrame::onDrawingModeChanged()
{
    updateGalleryVisibility();
    updateControls();
    update();
    showToolHint();
}

void CaptureFrame::showToolHint()
{
    if (m_hint->isVisible() && m_hintDrawingMode != m_drawingMode)
        m_hint->stop();
    if (m_hint->isVisible())
        return;
    const QString text = Globals::drawerHint(m_drawingMode);
    if (text.isEmpty())
        return;
    m_hintDrawingMode = m_drawingMode;
    m_hint->setText(text);
    m_hint->setTimings(0, kToolHintMs, 0, true);
    m_hint->setScreen(m_screen);
    m_hint->start();
}

void CaptureFrame::setHotkeysEnabled(bool on)
{
    if (on && !m_copyHotkey) {
        auto make = [this](const QString& sequence) {
            auto* key = new GlobalHotKey(this);
            key->setShortcut(sequence);
            return key;
        };
        m_copyHotkey = make(QStringLiteral("Ctrl+C"));
        m_cutHotkey = make(QStringLiteral("Ctrl+X"));
        m_undoHotkey = make(QKeySequence(QKeySequence::Undo).toString(QKeySequence::PortableText));
        m_redoHotkey = make(QStringLiteral("Ctrl+Shift+Z"));
        m_saveHotkey = make(QStringLiteral("Ctrl+S"));
        connect(m_copyHotkey, &GlobalHotKey::activated, this, &CaptureFrame::onScreenshotToBuffer);
        connect(m_cutHotkey, &GlobalHotKey::activated, this, &CaptureFrame::onScreenshotToBuffer);
        connect(m_undoHotkey, &GlobalHotKey::activated, &m_undoStack, &QUndoStack::undo);
        connect(m_redoHotkey, &GlobalHotKey::activated, &m_undoStack, &QUndoStack::redo);
        connect(m_saveHotkey, &GlobalHotKey::activated, this, &CaptureFrame::onScreenshotSave);
    }
    for (GlobalHotKey* key : hotkeys())
        key->setRegistered(on);
}

void CaptureFrame::closeEvent(QCloseEvent* event)
{
    AreaOverlay::closeEvent(event);
    if (m_closeAllowed)
        setHotkeysEnabled(false);
}

bool CaptureFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != this && controlsEventFilter(watched, event))
        return true;
    if (watched == this) {
        switch (event->type()) {
        case QEvent::FocusIn:
            qDebug() << "CaptureFrame focus in";
            regrabKeyboardIfUp();
            break;
        case QEvent::FocusOut:
            qDebug() << "CaptureFrame focus out";
            break;
        case QEvent::Leave:
            unsetCursor();
            break;
        default:
            break;
        }
    }
    return AreaOverlay::eventFilter(watched, event);
}

void CaptureFrame::regrabKeyboardIfUp()
{
    // A size field that ended its edit gave the keyboard back; the overlay takes it again.
    if (isVisible() && m_mode != FrameMode::Closed && m_mode != FrameMode::Recording && !QWidget::keyboardGrabber())
        grabKeyboard();
}

void CaptureFrame::showNotice(const QString& text, int displayMs, bool countdown)
{
    m_hint->stop();
    m_notice->setText(text);
    m_notice->setTimings(0, displayMs, 0, countdown);
    m_notice->setScreen(ScreenUtils::screenAt(mapToGlobal(m_cursorPos)));
    m_notice->start();
}

void CaptureFrame::rollUpNotice()
{
    m_notice->setTimings(0, 0, 0, false);
    m_notice->rollDown();
}

void CaptureFrame::saveHintCounters()
{
    QSettings stored;
    stored.beginGroup(kHintGroup);
    stored.setValue(kClickDragKey, m_clickDragHintCount);
    stored.setValue(kHoverPrevAreaKey, m_hoverPrevAreaHintCount);
}

void CaptureFrame::countClickDragHint()
{
    if (m_clickDragHintCount < kHintShowings) {
        ++m_clickDragHintCount;
        saveHintCounters();
    }
}

void CaptureFrame::refreshHintsOnMove(bool wasInSelection)
{
    const bool inSelection = m_selection.contains(m_cursorPos);
    if (inSelection) {
        if (!wasInSelection && m_clickDragHintCount < kHintShowings && m_hoverPrevAreaHintCount < kHintShowings) {
            ++m_hoverPrevAreaHintCount;
            saveHintCounters();
            showNotice(QStringLiteral("Click now to select last used area or hit ESC to cancel"), -1, false);
        }
        return;
    }
    if (m_clickDragHintCount < kHintShowings) {
        if (m_notice->text() != showHint() || !m_notice->isVisible())
            showNotice(showHint(), -1, false);
    } else if (m_notice->isVisible()) {
        rollUpNotice();
    }
}

void CaptureFrame::showToolbarHint(QWidget* toolbar, const QString& hint)
{
    m_buttonsHints->setHintText(hint);
    if (toolbar == m_recordToolbar)
        m_buttonsHints->move(recordHintPlace(m_buttonsHints->size()).topLeft());
    else
        m_buttonsHints->move(ButtonsHints::placement(m_selection, toolbar->size(), size(), m_buttonsHints->size()));
    m_buttonsHints->show();
    m_buttonsHints->raise();
}

void CaptureFrame::hideToolbarHint()
{
    m_buttonsHints->setHintText(QString());
    m_buttonsHints->hide();
}

QPixmap CaptureFrame::videorecImpl(const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const WId desktop = Globals::instance().desktopWinId();
    if (screen && desktop != 0)
        return screen->grabWindow(desktop, area.x(), area.y(), area.width(), area.height());
    if (!screen)
        qDebug() << "CaptureFrame::videorecImpl qApp->primaryScreen() == null";
    if (desktop == 0)
        qDebug() << "CaptureFrame::videorecImpl winId == 0";
    QPixmap black(area.size());
    black.fill(Qt::black);
    return black;
}

#include "moc_CaptureFrame.cpp"
