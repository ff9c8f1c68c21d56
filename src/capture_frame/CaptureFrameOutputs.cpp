// What the capture overlay makes of a chosen area: the two entry points, a PNG file, the
// clipboard, the screenshot cache with its upload and share link, a cached screenshot taken back
// for editing, and the start and stop of a screen recording.
#include "capture_frame/CaptureFrame.h"

#include "capture_frame/CacheManager.h"
#include "capture_frame/InputFrameSizeLocker.h"
#include "capture_frame/LinkPreview.h"
#include "capture_frame/RecordingSession.h"
#include "capture_frame/RecordsButtonMenu.h"
#include "capture_frame/StartRecordButton.h"
#include "capture_frame/drawer/PixelatorRectangle.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "gallery/ScreenshotsView.h"
#include "platform/FrontmostApplication.h"
#include "platform/PlatformHelpers.h"
#include "recording/FileMetadata.h"
#include "recording/NativeScreenRecorder.h"
#include "recording/VideoRecIndicatorLabel.h"
#include "shell/MainWindow.h"
#include "widgets/AnimatedLabel.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/InfoDialog.h"
#include "widgets/StyledWidget.h"
#include "widgets/StyledWidget2.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QScreen>

extern "C" {
#include <libavutil/error.h>
}

namespace {

// One dialog of each kind at a time. Process-wide: the overlay that shows one is often gone
// before the dialog is.
QPointer<InfoDialog> g_microphoneDialog;
QPointer<InfoDialog> g_recordingErrorDialog;
QPointer<InfoDialog> g_screenshotErrorDialog;

// Long enough to read the notice that asks for an area.
constexpr int kAskForAreaMs = 2500;

CacheManager* cache() { return Globals::instance().cacheManager(); }
Settings* settings() { return Globals::instance().settings(); }

void showDialog(QPointer<InfoDialog>& dialog, const QString& text)
{
    if (dialog)
        return;
    dialog = new InfoDialog(Globals::instance().mainWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setText(text);
    dialog->show();
}

// The gallery window opens through its own hotkey's action. `after` is 2 for a screenshot, 3 for
// a recording; the setting's 1 means both.
bool openGalleryAfter(int after)
{
    const int when = settings()->galleryVisibleAfterScreenshot();
    if (when != 1 && when != after)
        return false;
    if (GlobalHotKey* gallery = settings()->screenshotsManagerHotKey())
        emit gallery->activated();
    return true;
}

// The folder is only looked at to log that it is missing: an emptiness check, no listing.
void logIfRecordingDirEmpty(const QString& dir)
{
    if (dir.isEmpty() && QDir(dir).isEmpty(QDir::Files))
        qDebug() << "recording dir is empty";
}

bool ensureFolder(const QString& dir)
{
    return QDir(dir).exists() || QDir().mkdir(dir);
}

} // namespace

// The dialog must not be hidden behind the application brought back. Bound to the registry,
// which outlives the overlay that closed meanwhile.
void CaptureFrame::showErrorAfterActivation(QPointer<InfoDialog>& dialog, const QString& message)
{
    const auto show = [&dialog, message] {
        qInfo() << "CaptureFrame:: show error dialog";
        showDialog(dialog, message);
    };
    if (m_previousFrontmostApp.isEmpty())
        show();
    else
        activateApplication(m_previousFrontmostApp, &Globals::instance(), show);
}

QString CaptureFrame::outputFileName(const QString& extension)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Fixed: users find their files by this name.
    const QString base = settings()->recordingDir() + QLatin1Char('/')
        + QStringLiteral("Tovi_%1%2_%3%4").arg(now.toString(QStringLiteral("dd")), now.toString(QStringLiteral("MM")),
                                               now.toString(QStringLiteral("HH")), now.toString(QStringLiteral("mm")));
    // The first free name: a counter of the files present would pick a taken one after a deletion.
    QString path = QStringLiteral("%1.%2").arg(base, extension);
    for (int i = 2; QFileInfo::exists(path); ++i)
        path = QStringLiteral("%1_%2.%3").arg(base).arg(i).arg(extension);
    return path;
}

void CaptureFrame::instantScreen()
{
    if (Globals::instance().fullScreenDisplayOpen() && m_captureKind == CaptureKind::ScreenshotCapture)
        return;
    if (checkPermission(ScreenCapturePermission, true) <= PermissionDenied) {
        openPrivacySettings("ScreenCapture");
        return;
    }
    logIfRecordingDirEmpty(settings()->recordingDir());
    cache()->uploadPending();
    start();
    m_openGallery->refresh();
    updateGalleryVisibility();
    m_galleryView->load();
}

void CaptureFrame::instantRecord()
{
    if (Globals::instance().fullScreenDisplayOpen() && m_captureKind == CaptureKind::ScreenshotCapture)
        return;
    if (checkPermission(ScreenCapturePermission, true) <= PermissionDenied) {
        openPrivacySettings("ScreenCapture");
        return;
    }
    if (settings()->useAudioDevice() && checkPermission(MicrophonePermission, false) <= PermissionDenied) {
        qInfo() << "CaptureFrame:: no Access to AudioInput";
        showDialog(g_microphoneDialog, tr("No Access to Microphone"));
        return;
    }
    logIfRecordingDirEmpty(settings()->recordingDir());
    if (isVideoCapture()) {
        if (m_mode == FrameMode::Recording) {
            frontmostApplicationName(this, [this](const QString& name) {
                m_previousFrontmostApp = name;
                onRecord();
                activateApplication(m_previousFrontmostApp, this, [] {});
            });
        } else if (m_mode == FrameMode::AreaSelected && isVisible()) {
            startChosenRecording();
        }
        return;
    }
    m_captureKind = CaptureKind::VideoCapture;
    if (settings()->showLastSelectedArea())
        m_selection = m_lastRecordRect;
    m_recordToolbarState = 7;
    start();
    m_startRequested = false;
    emit m_recordToolbar->changeButtons(true);
    if (m_selection.isValid())
        setMode(FrameMode::AreaSelected);
}

bool CaptureFrame::areaChosen() const
{
    const bool chosen = m_mode == FrameMode::AreaSelected || m_mode == FrameMode::Annotating
                        || m_mode == FrameMode::AdjustingArea;
    return chosen && m_selection.isValid() && !m_selection.isEmpty();
}

void CaptureFrame::askForArea()
{
    qInfo() << "CaptureFrame: no area chosen, nothing to save, copy or share";
    // An offered area is only the last one shown again: it is taken by a click or ENTER.
    const bool offered = m_mode == FrameMode::WaitingForArea && m_selection.isValid() && !m_selection.isEmpty();
    showNotice(offered ? tr("Click the area or press ENTER to choose it first")
                       : tr("Drag out an area first"),
               kAskForAreaMs, true);
}

QPixmap CaptureFrame::captureSelectionToCache()
{
    m_capturing = true;
    const PaintedObjectPtr selected = m_selectedObject;
    const PaintedObjectPtr hovered = m_hoveredObject;
    selectPaintedObject();
    hoverPaintedObject();

    const qreal ratio = devicePixelRatioF();
    const QSize whole = (QSizeF(size()) * ratio).toSize();
    const QRect area = toDevicePixels(m_selection);
    // Only the area is rendered when it lies on the overlay: a picture of every screen and its
    // copy cost tens of milliseconds of fresh memory each.
    const bool areaOnly = !area.isEmpty() && QRect(QPoint(0, 0), whole).contains(area);
    QPixmap rendered(areaOnly ? area.size() : whole);
    rendered.setDevicePixelRatio(ratio);
    rendered.fill(Qt::black);
    {
        QPainter painter(&rendered);
        if (areaOnly)
            painter.translate(-QPointF(area.topLeft()) / ratio);
        paintObjects(&painter);
    }
    const QPixmap picture = cache()->push(rendered, areaOnly ? rendered.rect() : area);

    if (selected && m_paintedObjects.contains(selected))
        selectPaintedObject(selected);
    if (hovered && m_paintedObjects.contains(hovered))
        hoverPaintedObject(hovered);
    updateGalleryVisibility();
    updateControls();
    update();
    m_capturing = false;
    return picture;
}

QPixmap CaptureFrame::captureToPixmap()
{
    selectPaintedObject();
    // The picture just rendered, not the cache's newest entry: after a refused push that is an
    // older screenshot.
    const QPixmap picture = captureSelectionToCache();
    if (!picture.isNull())
        cache()->requestPrivateLink();
    return picture;
}

void CaptureFrame::onScreenshotToBuffer()
{
    if (m_mode == FrameMode::Recording)
        return;
    if (!areaChosen()) {
        askForArea();
        return;
    }
    qInfo() << "CaptureFrame::screenshot to buffer";
    QImage picture = captureToPixmap().toImage();
    if (picture.isNull()) {
        // Nothing to copy: what the user copied before stays on the clipboard.
        const QString message = tr("Error copying screenshot to the clipboard.\n\n%1")
                                    .arg(tr("The selected area is empty or lies off the screens."));
        qDebug().noquote() << message;
        closeFrame();
        showErrorAfterActivation(g_screenshotErrorDialog, message);
        return;
    }
    // At device pixels: the clipboard has no notion of a ratio.
    picture.setDevicePixelRatio(1.0);
    QApplication::clipboard()->setImage(picture);
    closeFrame();
    activateApplication(m_previousFrontmostApp, this, [] {});
    openGalleryAfter(2);
}

void CaptureFrame::onScreenshotSave()
{
    if (m_mode == FrameMode::Recording)
        return;
    if (!areaChosen()) {
        askForArea();
        return;
    }
    qDebug() << "CaptureFrame::onScreenshotSave";
    const QString dir = settings()->recordingDir();
    const QString path = outputFileName(QStringLiteral("png"));
    QString error;
    if (ensureFolder(dir)) {
        const QPixmap picture = captureToPixmap();
        // One encoding with the stamps, written whole: no second pass over the file.
        if (!picture.isNull() && savePngWithMetadata(picture.toImage(), path)) {
            closeFrame();
            activateApplication(m_previousFrontmostApp, this, [] {});
            openGalleryAfter(2);
            return;
        }
        error = tr("Saving image has failed.");
    } else {
        error = tr("Output directory doesn't exist and cannot be created.");
    }
    const QString message = QStringLiteral("Error saving screenshot to %1.\n\n%2").arg(path, error);
    qDebug().noquote() << message;
    closeFrame();
    showErrorAfterActivation(g_screenshotErrorDialog, message);
}

void CaptureFrame::onShare()
{
    if (!areaChosen()) {
        askForArea();
        return;
    }
    m_sharePending = true;
    if (captureSelectionToCache().isNull()) {
        onShareError(tr("There is no screenshot to share."));
        return;
    }
    cache()->requestSharedLink();
    openGalleryAfter(2);
}

void CaptureFrame::onShareFinished()
{
    // Only the share this overlay asked for.
    if (!m_sharePending)
        return;
    m_sharePending = false;
    // Where the shared picture was, while the overlay's place on the screens is still known.
    const QRect area(mapToGlobal(m_selection.topLeft()), mapToGlobal(m_selection.bottomRight()));
    closeFrame();
    updateGalleryVisibility();
    updateControls();
    update();
    updateCursor();
    auto* preview = new LinkPreview();
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->hide();
    preview->setLink(cache()->shareLink());
    preview->placeBy(area);
    preview->showWindow();
}

void CaptureFrame::onShareError(const QString& message)
{
    m_sharePending = false;
    updateGalleryVisibility();
    updateControls();
    update();
    updateCursor();
    m_hint->stop();
    m_notice->setText(message);
    m_notice->setTimings(0, 750, 0, true);
    m_notice->setScreen(ScreenUtils::screenAt(mapToGlobal(m_cursorPos)));
    m_notice->start();
}

void CaptureFrame::restoreImage(const QPixmap& picture)
{
    if (picture.isNull())
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize deviceSize = (QSizeF(size()) * ratio).toSize();
    QPixmap work(deviceSize);
    work.setDevicePixelRatio(ratio);
    work.fill(Qt::black);
    {
        // The work as it will be kept: no handles, no dimming.
        m_capturing = true;
        QPainter painter(&work);
        paintObjects(&painter);
        m_capturing = false;
    }
    const QRect previousSelection = m_selection;

    selectPaintedObject();
    m_hoveredObject.reset();
    m_grabbedObject.reset();
    m_drawnObject.reset();
    m_paintedObjects.clear();
    m_undoStack.clear();
    PixelatorRectangle::clearRegistry();

    QPixmap restored = picture;
    restored.setDevicePixelRatio(ratio);
    const QSize logical(qRound(picture.width() / ratio), qRound(picture.height() / ratio));
    const QPoint centre = screenRect(m_screen).center();
    const QPoint topLeft(centre.x() - (logical.width() - 1) / 2, centre.y() - (logical.height() - 1) / 2);
    m_selection = QRect(topLeft, logical);
    m_sizeLocker->setSizeAndUnlock(logical);

    QPixmap composed(deviceSize);
    composed.setDevicePixelRatio(ratio);
    composed.fill(Qt::black);
    {
        QPainter painter(&composed);
        qDebug() << "restoring pixmap" << restored << topLeft;
        painter.drawPixmap(topLeft, restored);
    }
    m_screenPixmap = composed;
    m_pixelatorSource = QImage();
    m_pictureOffset = QPoint();

    if (m_mode != FrameMode::WaitingForArea) {
        // The work in progress stays in the cache.
        cache()->push(work, toDevicePixels(previousSelection));
    } else {
        changeModeAfterRegionSelection();
        updateCursor();
        rollUpNotice();
    }
    for (int row = 0; row < qMin(5, m_galleryView->count()); ++row)
        m_galleryView->setRowHidden(row, true);
    updateGalleryVisibility();
    updateControls();
    update();
}

void CaptureFrame::loadFromWebGallery()
{
    if (m_galleryView)
        m_galleryView->load();
}

void CaptureFrame::startChosenRecording()
{
    qDebug() << "CaptureFrame::startChosenRecording";
    // As a click on REC: its countdown first, which a second start skips.
    StartRecordButton* start = m_recordToolbar->startButton();
    if (start->isVisible()) {
        start->click();
        return;
    }
    m_startRequested = true;
    onRecord();
}

void CaptureFrame::onRecord()
{
    qDebug() << "CaptureFrame::onRecord()";
    if (m_mode == FrameMode::Recording) {
        // The capture begins at the frame's first paint; a stop before it would be ignored and
        // the recording would never end.
        if (isVisible())
            repaint();
        m_recording->stop();
        m_recordButtonStyleTimer.stop();
        closeFrame();
        activateApplication(m_earlierFrontmostApp, this, [] {});
        return;
    }
    updateCursor();
    m_notice->hide();
    if (!m_startRequested) {
        if (m_mode != FrameMode::AreaSelected)
            setMode(FrameMode::AreaSelected);
        return;
    }
    emit m_recordToolbar->changeButtons(false);
    m_sizeLocker->finishEditing();
    const QString path = outputFileName(QStringLiteral("mp4"));
    QString error;
    if (ensureFolder(settings()->recordingDir())) {
        const qreal ratio = devicePixelRatioF();
        m_selection = makeDivisibleByTwoAfterDpr(m_selection, ratio, [this](const QRect& r) { return onScreens(r); });
        qDebug() << "CaptureFrame recording" << m_selection.size() << ", dpr" << ratio << ", video to" << path;
        int code = 0;
        if (m_recording->start(m_selection, path, &code, ratio)) {
            emit recordingStarted();
            return;
        }
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        error = tr(text);
    } else {
        error = tr("Output directory doesn't exist and it cannot be created.");
    }
    m_startRequested = false;
    closeFrame();
    // The encoder may have opened the file before it gave up: nothing playable is in it.
    QFile::remove(path);
    const QString message = tr("Error recording video to %1.\n\n%2").arg(path, error);
    qDebug().noquote() << message;
    showErrorAfterActivation(g_recordingErrorDialog, message);
}

void CaptureFrame::lockForRecording()
{
    setMode(FrameMode::Recording);
    updateGalleryVisibility();
    updateControls();
    update();
    placeToolbars();
    setHotkeysEnabled(false);
    releaseKeyboard();
    m_controlsWidget->setStyleSheet(controlsStyle());
    setRecordingMask();
    const Qt::WindowFlags flags = windowFlags();
    if (!(flags & Qt::ToolTip) || !(flags & Qt::WindowStaysOnTopHint))
        setWindowFlags(flags | Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_recIndicator->start();
    countClickDragHint();
    setRecordButtonStyle(QStringLiteral("#000000"));
    m_recordButtonStyleTimer.start(5000);
    show();
    update();
    activateApplication(m_previousFrontmostApp, this, [] {});
}

void CaptureFrame::setRecordingMask()
{
    updateControls();
    // Only the frame, the controls and the toolbar take the pointer.
    m_recording->applyClickThroughShape([this](QPainter* painter) { paintObjects(painter); },
                                        {m_controlsWidget, m_recordToolbar});
}

void CaptureFrame::onRecordingFailed(const QString& reason)
{
    const QString path = m_recording->recorder()->fileName();
    qInfo() << "CaptureFrame: recording failed:" << reason;
    if (!path.isEmpty())
        QFile::remove(path);
    showErrorAfterActivation(g_recordingErrorDialog,
                             tr("The recording could not be saved: %1.\n\nNothing was written to %2.")
                                 .arg(reason, QFileInfo(path).absolutePath()));
    emit recordingStopped();
}

void CaptureFrame::onRecordingFinished(const QString& fileName)
{
    updateFileMetadata(fileName);
    if (!openGalleryAfter(3))
        emit Globals::instance().screenGalleryUpdate(false);
    emit recordingStopped();
}
