#pragma once

#include <QColor>
#include <QKeySequence>
#include <QObject>
#include <QRect>
#include <QSettings>
#include <QString>
#include <array>

// The user's preferences for the whole run, kept in the settings group "AppSettings" (the drawing
// tools in "DrawerSettings" inside it). Loaded when created and saved when destroyed, except while
// the program uninstalls itself. GUI thread only.
class Settings : public QObject
{
    Q_OBJECT
public:
    // The interface scale choices in percent, ascending; the settings window offers them.
    static constexpr std::array<int, 6> scaleChoices{100, 110, 120, 130, 140, 150};
    static QList<int> videorecFpsChoices();

    Settings();
    ~Settings() override;

    // The interface scale in percent straight from the settings file, for start-up before any
    // Settings object exists. The first start stores the default.
    static int storedScaleFactor();
    // The scale choice nearest to 100 %.
    static int defaultScaleFactor();

    void load();
    void save();

    // Sends the preferences the service keeps to the service while server sync is on. Server sync
    // is not built yet, so nothing is sent; every setter of a shared preference already calls it.
    void syncToServer();

    bool launchOnStartup() const { return m_launchOnStartup; }
    void setLaunchOnStartup(bool on);
    bool launchToTray() const { return m_launchToTray; }
    void setLaunchToTray(bool on) { m_launchToTray = on; }
    bool minimizeToTray() const { return m_minimizeToTray; }
    void setMinimizeToTray(bool on) { m_minimizeToTray = on; }
    bool closeToTray() const { return m_closeToTray; }
    void setCloseToTray(bool on) { m_closeToTray = on; }
    bool defaultScale() const { return m_defaultScale; }
    void setDefaultScale(bool on) { m_defaultScale = on; }
    int scaleFactor() const { return m_scaleFactor; }
    void setScaleFactor(int percent);

    QString recordingDir() const { return m_recordingDir; }
    void setRecordingDir(const QString& dir) { m_recordingDir = dir; }
    QRect recordingFrame() const { return m_recordingFrame; }
    int recordingControlsPosition() const { return m_recordingControlsPosition; }
    void setRecordingControlsPosition(int position) { m_recordingControlsPosition = position; }

    bool showFloatingPanel() const { return m_showFloatingPanel; }
    void setShowFloatingPanel(bool on);
    bool showHintAboutApp() const { return m_showHintAboutApp; }
    void setShowHintAboutApp(bool on);
    bool showTimeTrackingElements() const { return m_showTimeTrackingElements; }
    void setShowTimeTrackingElements(bool on);

    // The key sequences as stored. Registering them as global hotkeys is not built yet.
    QKeySequence startStopKeySequence() const { return m_startStopKeySequence; }
    QKeySequence captureFrameKeySequence() const { return m_captureFrameKeySequence; }
    QKeySequence screenshotsManagerKeySequence() const { return m_screenshotsManagerKeySequence; }
    QKeySequence videoRecordKeySequence() const { return m_videoRecordKeySequence; }
    QKeySequence windowWithChatKeySequence() const { return m_windowWithChatKeySequence; }
    QKeySequence showMainWindowSequence() const { return m_showMainWindowSequence; }
    QKeySequence sendCommentKeySequence() const { return m_sendCommentKeySequence; }

    QColor rectangleColor() const { return m_rectangleColor; }
    void setRectangleColor(const QColor& color);
    int rectangleLineWidth() const { return m_rectangleLineWidth; }
    void setRectangleLineWidth(int width);
    QColor arrowColor() const { return m_arrowColor; }
    void setArrowColor(const QColor& color);
    int arrowLineWidth() const { return m_arrowLineWidth; }
    void setArrowLineWidth(int width);
    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color);
    int lineWidth() const { return m_lineWidth; }
    void setLineWidth(int width);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    int textSize() const { return m_textSize; }
    void setTextSize(int size);
    QColor polylineColor() const { return m_polylineColor; }
    void setPolylineColor(const QColor& color);
    int polylineWidth() const { return m_polylineWidth; }
    void setPolylineWidth(int width);
    bool autoSelectPainterToolEnabled() const { return m_autoSelectPainterToolEnabled; }
    void setAutoSelectPainterToolEnabled(bool on) { m_autoSelectPainterToolEnabled = on; }
    int autoSelectPainterTool() const { return m_autoSelectPainterTool; }
    void setAutoSelectPainterTool(int tool);

    bool showChannelsArchive() const { return m_showChannelsArchive; }
    bool unreadsIncludeMutedChats() const { return m_unreadsIncludeMutedChats; }
    bool separateChatTrayIcon() const { return m_separateChatTrayIcon; }
    QString chatBackground() const { return m_chatBackground; }

    bool showWhatItypeOnVideo() const { return m_showWhatItypeOnVideo; }
    void setShowWhatItypeOnVideo(bool on);
    bool showLastSelectedArea() const { return m_showLastSelectedArea; }
    void setShowLastSelectedArea(bool on);
    // 0 both recording effects, 1 click effect only, 2 cursor effect only, 3 none (fixed: stored).
    int effectOnVideo() const { return m_effectOnVideo; }
    void setEffectOnVideo(int effect);
    int videorecMaxFPS() const { return m_videorecMaxFPS; }
    void setVideorecMaxFPS(int fps);
    int screenCaptureMethod() const { return m_screenCaptureMethod; }
    void setScreenCaptureMethod(int method);
    bool allowHardwareAcceleratedVideoEncoding() const { return m_allowHardwareAcceleratedVideoEncoding; }
    void setAllowHardwareAcceleratedVideoEncoding(bool on);
    bool allowContinuousRecord() const { return m_allowContinuousRecord; }
    void setAllowContinuousRecord(bool on);

    QString lastAudioDevice() const { return m_lastAudioDevice; }
    void setLastAudioDevice(const QString& device) { m_lastAudioDevice = device; }
    bool useAudioDevice() const { return m_useAudioDevice; }
    // Turning the microphone on without the permission turns it off and warns the user once.
    void setUseAudioDevice(bool on);
    bool useSystemAudioDevice() const { return m_useSystemAudioDevice; }
    void setUseSystemAudioDevice(bool on) { m_useSystemAudioDevice = on; }
    int skipVideoTimer() const { return m_skipVideoTimer; }
    void setSkipVideoTimer(int value) { m_skipVideoTimer = value; }

    int galleryVisibleAfterScreenshot() const { return m_galleryVisibleAfterScreenshot; }
    void setGalleryVisibleAfterScreenshot(int value) { m_galleryVisibleAfterScreenshot = value; }
    QRect screenGalleryGeometry() const { return m_screenGalleryGeometry; }
    void setScreenGalleryGeometry(const QRect& geometry) { m_screenGalleryGeometry = geometry; }
    int screenshotItemsIndex() const { return m_screenshotItemsIndex; }
    void setScreenshotItemsIndex(int index) { m_screenshotItemsIndex = index; }
    int screenshotThumbsIndex() const { return m_screenshotThumbsIndex; }
    void setScreenshotThumbsIndex(int index) { m_screenshotThumbsIndex = index; }

signals:
    void allowContinuousRecordChanged();
    // Callers that change the flag announce it through Globals' updateTrackingElementsUI instead.
    void showTimeTrackingElementsChanged();
    void hotkeysUpdated();

private:
    QKeySequence readKeySequence(const QString& key, const QString& defaultText);
    QColor readColor(const QString& key);

    bool m_launchOnStartup = false;
    bool m_launchToTray = false;
    bool m_minimizeToTray = false;
    bool m_closeToTray = false;
    bool m_showFloatingPanel = true;
    bool m_showHintAboutApp = true;
    QString m_recordingDir;
    QRect m_recordingFrame;
    int m_recordingControlsPosition = 0;
    QKeySequence m_startStopKeySequence;
    QKeySequence m_captureFrameKeySequence;
    QKeySequence m_screenshotsManagerKeySequence;
    QKeySequence m_videoRecordKeySequence;
    QKeySequence m_windowWithChatKeySequence;
    QKeySequence m_showMainWindowSequence;
    QKeySequence m_sendCommentKeySequence;
    bool m_defaultScale = false;
    int m_scaleFactor = 0;
    QColor m_rectangleColor;
    int m_rectangleLineWidth = 0;
    QColor m_arrowColor;
    int m_arrowLineWidth = 0;
    QColor m_lineColor;
    int m_lineWidth = 0;
    QColor m_textColor;
    int m_textSize = 0;
    QColor m_polylineColor;
    int m_polylineWidth = 0;
    bool m_autoSelectPainterToolEnabled = false;
    int m_autoSelectPainterTool = 0;
    bool m_showChannelsArchive = true;
    bool m_unreadsIncludeMutedChats = false;
    QSettings m_settings;
    bool m_separateChatTrayIcon = false;
    QString m_chatBackground;
    bool m_showWhatItypeOnVideo = true;
    bool m_showLastSelectedArea = true;
    int m_effectOnVideo = 0;
    int m_videorecMaxFPS = 60;
    int m_screenCaptureMethod = 1;
    bool m_allowHardwareAcceleratedVideoEncoding = true;
    bool m_showTimeTrackingElements = true;
    bool m_allowContinuousRecord = false;
    QString m_lastAudioDevice;
    bool m_useAudioDevice = false;
    bool m_useSystemAudioDevice = false;
    int m_skipVideoTimer = 0;
    int m_galleryVisibleAfterScreenshot = 1;
    QRect m_screenGalleryGeometry;
    int m_screenshotItemsIndex = 0;
    int m_screenshotThumbsIndex = 2;
    // A save asked for while loading would write the keys not read yet from their member defaults.
    bool m_loading = false;
};
