#pragma once

#include <QColor>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSettings>
#include <QString>
#include <array>

#include "widgets/GlobalHotKey.h"

class PutSettingsAPI;
class QJsonArray;
class QJsonValue;
class TrayActions;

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

    // Server sync: while it is on, every change of a preference the service also keeps pushes the
    // whole current set of client settings (syncToServer). A push asked for while one is in flight
    // is dropped; the next one carries its change. The settings window and the capture overlay
    // switch it on.
    void setServerSync(bool on);
    bool serverSync() const { return m_serverSyncRequest != nullptr; }
    void syncToServer();

    // The service's "client_settings" (an array of one-key objects) overwrite the local values,
    // are saved and loaded again, which registers the key sequences. Values of the wrong type or
    // out of range are ignored. An empty array changes nothing.
    void applyClientSettings(const QJsonArray& clientSettings);

    bool launchOnStartup() const { return m_launchOnStartup; }
    // False when the autostart entry could not be made so: the preference then says what the
    // entry does.
    bool setLaunchOnStartup(bool on);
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

    // The key sequences. Five are global, each held by its GlobalHotKey: setting one registers it
    // first and keeps the previous sequence when it is refused (non-ASCII, or held by another
    // hotkey); hotkeysUpdated follows every attempt.
    QKeySequence startStopKeySequence() const { return m_startStopKeySequence; }
    void setStartStopKeySequence(const QKeySequence& sequence);
    QKeySequence captureFrameKeySequence() const { return m_captureFrameKeySequence; }
    void setCaptureFrameKeySequence(const QKeySequence& sequence);
    QKeySequence screenshotsManagerKeySequence() const { return m_screenshotsManagerKeySequence; }
    void setScreenshotsManagerKeySequence(const QKeySequence& sequence);
    QKeySequence videoRecordKeySequence() const { return m_videoRecordKeySequence; }
    void setVideoRecordKeySequence(const QKeySequence& sequence);
    QKeySequence showMainWindowSequence() const { return m_showMainWindowSequence; }
    void setShowMainWindowSequence(const QKeySequence& sequence);
    // Kept for a chat window this program does not have: setting it does nothing.
    QKeySequence windowWithChatKeySequence() const { return m_windowWithChatKeySequence; }
    void setWindowWithChatKeySequence(const QKeySequence&) {}
    QKeySequence sendCommentKeySequence() const { return m_sendCommentKeySequence; }
    void setSendCommentKeySequence(const QKeySequence& sequence);

    GlobalHotKey* startStopHotKey() const { return m_startStopHotKey; }
    GlobalHotKey* captureFrameHotKey() const { return m_captureFrameHotKey; }
    GlobalHotKey* videoRecordHotKey() const { return m_videoRecordHotKey; }
    GlobalHotKey* showMainWindowHotKey() const { return m_showMainWindowHotKey; }
    GlobalHotKey* screenshotsManagerHotKey() const { return m_screenshotsManagerHotKey; }
    bool startStopHotKeyRegistered() const { return m_startStopHotKeyRegistered; }
    bool captureFrameHotKeyRegistered() const { return m_captureFrameHotKeyRegistered; }
    bool videoRecordHotKeyRegistered() const { return m_videoRecordHotKeyRegistered; }
    bool showMainWindowHotKeyRegistered() const { return m_showMainWindowHotKeyRegistered; }
    bool screenshotsManagerHotKeyRegistered() const { return m_screenshotsManagerHotKeyRegistered; }
    bool windowWithChatHotKeyRegistered() const { return true; }
    // How many of the five global sequences are not registered (0 to 5).
    int failedHotKeysCount() const;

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
    // The continuous recording's replay buffer holds at most this many MiB of video (noise on
    // screen makes packets of hundreds of kilobytes).
    int replayBufferMaxMB() const { return m_replayBufferMaxMB; }
    void setReplayBufferMaxMB(int megabytes);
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
    // The key that sends a comment changed (chosen, loaded, or taken from the account).
    void sendCommentKeySequenceChanged(const QKeySequence& sequence);

private:
    using TrayText = void (TrayActions::*)(const QString&);
    void registerAndStore(const QKeySequence& sequence, QKeySequence& field, GlobalHotKey* hotKey,
                          bool& registered, TrayText trayText);
    QJsonValue clientSetting(const QJsonArray& clientSettings, const QString& key) const;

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
    // Children of the application object; guarded, since it may go first at exit.
    QPointer<GlobalHotKey> m_startStopHotKey;
    QPointer<GlobalHotKey> m_captureFrameHotKey;
    QPointer<GlobalHotKey> m_videoRecordHotKey;
    QPointer<GlobalHotKey> m_showMainWindowHotKey;
    QPointer<GlobalHotKey> m_screenshotsManagerHotKey;
    bool m_startStopHotKeyRegistered = false;
    bool m_captureFrameHotKeyRegistered = false;
    bool m_videoRecordHotKeyRegistered = false;
    bool m_showMainWindowHotKeyRegistered = false;
    bool m_screenshotsManagerHotKeyRegistered = false;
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
    // Exists while server sync is on; a child of the store.
    PutSettingsAPI* m_serverSyncRequest = nullptr;
    bool m_separateChatTrayIcon = false;
    QString m_chatBackground;
    bool m_showWhatItypeOnVideo = true;
    bool m_showLastSelectedArea = true;
    int m_effectOnVideo = 0;
    int m_videorecMaxFPS = 60;
    int m_screenCaptureMethod = 1;
    int m_replayBufferMaxMB = 256;
    void applyEffectOnVideo();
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
