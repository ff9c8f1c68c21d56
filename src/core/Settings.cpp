#include "core/Settings.h"

#include "api/PutSettingsAPI.h"
#include "core/Globals.h"
#include "core/TrayActions.h"
#include "platform/Autostart.h"
#include "platform/PlatformHelpers.h"
#include "shell/MainWindow.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/InfoDialog.h"
#include "widgets/UiMetrics.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QStandardPaths>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Fixed: the groups and keys below are the users' stored preferences.
const QString kAppGroup = QStringLiteral("AppSettings");
const QString kDrawerGroup = QStringLiteral("DrawerSettings");

// The drawing tools' default width: the UI metric of 10 units, read from the metrics when they keep
// it, else computed by their rule from the application font.
template <typename Metrics>
auto metricS10(int) -> decltype(int(Metrics::s10))
{
    return Metrics::s10;
}

template <typename Metrics>
int metricS10(long)
{
    return qRound(10 * Metrics::basePixelSize / 15.0);
}

// The text tool's default size, in the interface metrics' units that the text object scales by the
// application font (15: the interface's own text). A third larger than the interface's text, so a
// note stands out from the text on the screenshot it points at. It had the line width's default,
// scaled by the font twice over: a 6 px text on a 12 px interface.
constexpr int kDefaultTextSize = 20;

// The microphone warning of the whole process: one at a time, however many stores ask.
QPointer<InfoDialog> g_microphoneDialog;

int colorToNumber(const QColor& color)
{
    // Fixed: stored as 0xRRGGBB; alpha is not kept.
    return (color.red() << 16) | (color.green() << 8) | color.blue();
}

QString defaultRecordingDir() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

QString keyText(Qt::Key key) { return QKeySequence(key).toString(QKeySequence::PortableText); }

bool isPlainAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 128)
            return false;
    }
    return true;
}

// Text naming no known key parses to a sequence of the unknown key, which no one can press.
bool namesUnknownKey(const QKeySequence& sequence)
{
    for (int i = 0; i < sequence.count(); ++i) {
        if ((sequence[i] & ~Qt::KeyboardModifierMask) == Qt::Key_unknown)
            return true;
    }
    return false;
}

// A whole JSON number within [low, high]; the service's numbers arrive as doubles.
bool wholeNumberIn(const QJsonValue& value, double low, double high, int* result)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < low || number > high)
        return false;
    *result = int(number);
    return true;
}

void logIgnored(const QString& key, const QJsonValue& value)
{
    // Cut short: the value comes from outside and may be of any size.
    const QString text = value.isObject() || value.isArray() ? QStringLiteral("(%1)").arg(value.isObject() ? "object" : "array")
                                                             : value.toVariant().toString();
    qWarning().noquote() << "Settings: client setting" << key << "ignored, unexpected value" << text.left(80);
}

// Fixed: the service's drawing modes, 0 select/move to 6 free drawing.
constexpr int kLastDrawingMode = 6;
// Fixed: 0 both recording effects, 1 click effect only, 2 cursor effect only, 3 none.
constexpr int kLastEffectOnVideo = 3;

} // namespace

QList<int> Settings::videorecFpsChoices() { return {15, 30, 60}; }

Settings::Settings()
{
    QObject* app = QCoreApplication::instance();
    m_startStopHotKey = new GlobalHotKey(app);
    m_captureFrameHotKey = new GlobalHotKey(app);
    m_videoRecordHotKey = new GlobalHotKey(app);
    m_showMainWindowHotKey = new GlobalHotKey(app);
    m_screenshotsManagerHotKey = new GlobalHotKey(app);
    if (!Globals::instance().uninstall())
        load();
}

Settings::~Settings()
{
    if (!Globals::instance().uninstall())
        save();
    // The hotkeys give their sequences back to the registry, so a later store can take them.
    delete m_startStopHotKey.data();
    delete m_captureFrameHotKey.data();
    delete m_videoRecordHotKey.data();
    delete m_showMainWindowHotKey.data();
    delete m_screenshotsManagerHotKey.data();
}

int Settings::defaultScaleFactor()
{
    // Stop at the first choice whose successor is not nearer to 100.
    std::size_t i = 0;
    while (i + 1 < scaleChoices.size()
           && std::abs(scaleChoices[i + 1] - 100) < std::abs(scaleChoices[i] - 100))
        ++i;
    return scaleChoices[i];
}

int Settings::storedScaleFactor()
{
    QSettings settings;
    const QString key = kAppGroup + QStringLiteral("/scaleFactor");
    const int stored = settings.value(key, -1).toInt();
    if (stored >= 0)
        return stored;
    const int value = defaultScaleFactor();
    qInfo() << "Calculating default default scale factor on first start" << value;
    settings.setValue(key, value);
    return value;
}

void Settings::setServerSync(bool on)
{
    if (on && !m_serverSyncRequest) {
        m_serverSyncRequest = new PutSettingsAPI(this, this);
    } else if (!on && m_serverSyncRequest) {
        delete m_serverSyncRequest;
        m_serverSyncRequest = nullptr;
    }
}

void Settings::syncToServer()
{
    if (m_serverSyncRequest && !m_serverSyncRequest->isBusy())
        enqueueApiRequest(m_serverSyncRequest);
}

QKeySequence Settings::readKeySequence(const QString& key, const QString& defaultText)
{
    const QString stored = m_settings.value(key).toString();
    const QString text = stored.isEmpty() ? defaultText : stored;
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::NativeText);
    return namesUnknownKey(sequence) ? QKeySequence() : sequence;
}

QColor Settings::readColor(const QString& key)
{
    // QColor from a QRgb ignores the top byte: the colour is always opaque.
    return QColor(QRgb(m_settings.value(key, 0xff0000).toInt()));
}

void Settings::load()
{
    m_loading = true;
    m_settings.beginGroup(kAppGroup);

    m_launchOnStartup = m_settings.value(QStringLiteral("launchOnStartup"), true).toBool();
    if (!Autostart().setAutostart(m_launchOnStartup))
        m_launchOnStartup = !m_launchOnStartup;

    m_launchToTray = m_settings.value(QStringLiteral("launchToTray"), true).toBool();
    m_minimizeToTray = m_settings.value(QStringLiteral("minimizeToTray"), true).toBool();
    m_closeToTray = m_settings.value(QStringLiteral("closeToTray"), true).toBool();
    m_defaultScale = m_settings.value(QStringLiteral("defaultScale"), true).toBool();
    m_scaleFactor = m_settings.value(QStringLiteral("scaleFactor"), defaultScaleFactor()).toInt();
    if (m_scaleFactor > scaleChoices.back())
        m_scaleFactor = defaultScaleFactor();
    m_recordingDir = m_settings.value(QStringLiteral("recordingDir"), defaultRecordingDir()).toString();
    if (m_recordingDir.simplified().isEmpty())
        m_recordingDir = defaultRecordingDir();
    m_recordingFrame = m_settings.value(QStringLiteral("recordingFrame"), QRect(100, 100, 100, 100)).toRect();
    m_recordingControlsPosition = m_settings.value(QStringLiteral("recordingControlsPosition"), 3).toInt();

    // Registered in this order: of two equal stored sequences the first keeps it.
    setShowMainWindowSequence(readKeySequence(QStringLiteral("showMainWindowSequence"),
                                              QStringLiteral("CTRL+ALT+%1").arg(keyText(Qt::Key_1))));
    setVideoRecordKeySequence(readKeySequence(QStringLiteral("videoRecordKeySequence"),
                                              QStringLiteral("CTRL+SHIFT+`")));
    setCaptureFrameKeySequence(readKeySequence(QStringLiteral("captureFrameKeySequence"),
                                               QStringLiteral("ALT+1")));
    setScreenshotsManagerKeySequence(readKeySequence(QStringLiteral("screenshotsManagerKeySequence"),
                                                     QStringLiteral("ALT+%1").arg(keyText(Qt::Key_R))));

    if (m_settings.contains(QStringLiteral("showWhatItypeOnVideo")))
        m_showWhatItypeOnVideo = m_settings.value(QStringLiteral("showWhatItypeOnVideo")).toBool();
    if (m_settings.contains(QStringLiteral("showLastSelectedArea")))
        m_showLastSelectedArea = m_settings.value(QStringLiteral("showLastSelectedArea")).toBool();
    if (m_settings.contains(QStringLiteral("effectOnVideo")))
        m_effectOnVideo = m_settings.value(QStringLiteral("effectOnVideo")).toInt();
    applyEffectOnVideo();
    if (m_settings.contains(QStringLiteral("videorecMaxFPS")))
        m_videorecMaxFPS = m_settings.value(QStringLiteral("videorecMaxFPS")).toInt();
    if (m_settings.contains(QStringLiteral("screenCaptureMethod")))
        m_screenCaptureMethod = m_settings.value(QStringLiteral("screenCaptureMethod")).toInt();
    if (m_settings.contains(QStringLiteral("replayBufferMaxMB")))
        m_replayBufferMaxMB = qMax(16, m_settings.value(QStringLiteral("replayBufferMaxMB")).toInt());
    if (m_settings.contains(QStringLiteral("allowHardwareAcceleratedVideoEncoding")))
        m_allowHardwareAcceleratedVideoEncoding =
            m_settings.value(QStringLiteral("allowHardwareAcceleratedVideoEncoding")).toBool();
    if (m_settings.contains(QStringLiteral("allowMovingVideorecFrame")))
        Globals::instance().setAllowMovingVideorecFrame(
            m_settings.value(QStringLiteral("allowMovingVideorecFrame")).toBool());

    setStartStopKeySequence(readKeySequence(QStringLiteral("startStopKeySequence"),
                                            QStringLiteral("CTRL+ALT+%1").arg(keyText(Qt::Key_W))));
    // Kept for a chat window this program does not have: read and dropped.
    readKeySequence(QStringLiteral("windowWithChatKeySequence"), QStringLiteral("CTRL+ALT+%1").arg(keyText(Qt::Key_Q)));
    const QString sendCommentDefault = QStringLiteral("CTRL+%1").arg(keyText(Qt::Key_Enter));
    m_sendCommentKeySequence = readKeySequence(QStringLiteral("sendCommentKeySequence"), sendCommentDefault);
    if (m_sendCommentKeySequence.isEmpty())
        m_sendCommentKeySequence = QKeySequence::fromString(sendCommentDefault, QKeySequence::NativeText);
    emit sendCommentKeySequenceChanged(m_sendCommentKeySequence);
    syncToServer();

    if (m_settings.contains(QStringLiteral("showFloatingPanel")))
        m_showFloatingPanel = m_settings.value(QStringLiteral("showFloatingPanel")).toBool();
    if (m_settings.contains(QStringLiteral("showHintAboutApp")))
        m_showHintAboutApp = m_settings.value(QStringLiteral("showHintAboutApp")).toBool();
    if (m_settings.contains(QStringLiteral("showTimeTrackingElements")))
        m_showTimeTrackingElements = m_settings.value(QStringLiteral("showTimeTrackingElements")).toBool();
    if (m_settings.contains(QStringLiteral("useAudioDevice")))
        setUseAudioDevice(m_settings.value(QStringLiteral("useAudioDevice")).toBool());
    else
        m_useAudioDevice = false;
    m_useSystemAudioDevice = m_settings.value(QStringLiteral("useSystemAudioDevice"), false).toBool();
    m_galleryVisibleAfterScreenshot = m_settings.value(QStringLiteral("galleryVisibleAfterScreenshot"), 1).toInt();
    if (m_settings.contains(QStringLiteral("lastAudioDevice"))) {
        m_lastAudioDevice = m_settings.value(QStringLiteral("lastAudioDevice")).toString();
        if (m_lastAudioDevice.isEmpty())
            m_useAudioDevice = false;
    } else {
        m_useAudioDevice = false;
    }
    m_skipVideoTimer = m_settings.value(QStringLiteral("skipVideoTimer"), 0).toInt();
    if (m_settings.contains(QStringLiteral("screenGalleryGeometry")))
        m_screenGalleryGeometry = m_settings.value(QStringLiteral("screenGalleryGeometry")).toRect();
    m_screenshotItemsIndex = m_settings.value(QStringLiteral("screenshotItemsIndex"), 0).toInt();
    m_screenshotThumbsIndex = m_settings.value(QStringLiteral("screenshotThumbsIndex"), 2).toInt();

    const int defaultWidth = metricS10<UiMetrics>(0);
    m_settings.beginGroup(kDrawerGroup);
    m_rectangleColor = readColor(QStringLiteral("rectangleColor"));
    m_rectangleLineWidth = m_settings.value(QStringLiteral("rectangleLineWidth"), defaultWidth).toInt();
    m_arrowColor = readColor(QStringLiteral("arrowColor"));
    m_arrowLineWidth = m_settings.value(QStringLiteral("arrowLineWidth"), defaultWidth).toInt();
    m_textColor = readColor(QStringLiteral("textColor"));
    m_textSize = m_settings.value(QStringLiteral("textSize"), kDefaultTextSize).toInt();
    m_lineColor = readColor(QStringLiteral("lineColor"));
    m_lineWidth = m_settings.value(QStringLiteral("lineWidth"), defaultWidth).toInt();
    m_polylineColor = readColor(QStringLiteral("polylineColor"));
    m_polylineWidth = m_settings.value(QStringLiteral("polylineWidth"), defaultWidth).toInt();
    m_settings.endGroup();

    m_autoSelectPainterToolEnabled = m_settings.value(QStringLiteral("autoSelectPainterToolEnabled"), false).toBool();
    m_autoSelectPainterTool = m_settings.value(QStringLiteral("autoSelectPainterTool"), 0).toInt();
    m_settings.endGroup();
    m_loading = false;
}

void Settings::save()
{
    // A refusal of the microphone while loading reaches the file with the next save.
    if (m_loading)
        return;

    m_settings.beginGroup(kAppGroup);
    m_settings.setValue(QStringLiteral("launchOnStartup"), m_launchOnStartup);
    m_settings.setValue(QStringLiteral("launchToTray"), m_launchToTray);
    m_settings.setValue(QStringLiteral("minimizeToTray"), m_minimizeToTray);
    m_settings.setValue(QStringLiteral("closeToTray"), m_closeToTray);
    m_settings.setValue(QStringLiteral("recordingDir"), m_recordingDir);
    m_settings.setValue(QStringLiteral("recordingFrame"), m_recordingFrame);
    m_settings.setValue(QStringLiteral("startStopKeySequence"), m_startStopKeySequence);
    m_settings.setValue(QStringLiteral("captureFrameKeySequence"), m_captureFrameKeySequence);
    m_settings.setValue(QStringLiteral("screenshotsManagerKeySequence"), m_screenshotsManagerKeySequence);
    m_settings.setValue(QStringLiteral("videoRecordKeySequence"), m_videoRecordKeySequence);
    m_settings.setValue(QStringLiteral("showWhatItypeOnVideo"), m_showWhatItypeOnVideo);
    m_settings.setValue(QStringLiteral("showLastSelectedArea"), m_showLastSelectedArea);
    m_settings.setValue(QStringLiteral("effectOnVideo"), m_effectOnVideo);
    m_settings.setValue(QStringLiteral("videorecMaxFPS"), m_videorecMaxFPS);
    m_settings.setValue(QStringLiteral("screenCaptureMethod"), m_screenCaptureMethod);
    m_settings.setValue(QStringLiteral("allowHardwareAcceleratedVideoEncoding"), m_allowHardwareAcceleratedVideoEncoding);
    m_settings.setValue(QStringLiteral("replayBufferMaxMB"), m_replayBufferMaxMB);
    m_settings.setValue(QStringLiteral("allowMovingVideorecFrame"), Globals::instance().allowMovingVideorecFrame());
    m_settings.setValue(QStringLiteral("showMainWindowSequence"), m_showMainWindowSequence);
    m_settings.setValue(QStringLiteral("recordingControlsPosition"), m_recordingControlsPosition);
    m_settings.setValue(QStringLiteral("windowWithChatKeySequence"), m_windowWithChatKeySequence);
    m_settings.setValue(QStringLiteral("sendCommentKeySequence"), m_sendCommentKeySequence);
    m_settings.setValue(QStringLiteral("useAudioDevice"), m_useAudioDevice);
    m_settings.setValue(QStringLiteral("useSystemAudioDevice"), m_useSystemAudioDevice);
    m_settings.setValue(QStringLiteral("galleryVisibleAfterScreenshot"), m_galleryVisibleAfterScreenshot);
    m_settings.setValue(QStringLiteral("lastAudioDevice"), m_lastAudioDevice);
    m_settings.setValue(QStringLiteral("skipVideoTimer"), m_skipVideoTimer);
    m_settings.setValue(QStringLiteral("screenGalleryGeometry"), m_screenGalleryGeometry);
    m_settings.setValue(QStringLiteral("screenshotItemsIndex"), m_screenshotItemsIndex);
    m_settings.setValue(QStringLiteral("screenshotThumbsIndex"), m_screenshotThumbsIndex);
    m_settings.setValue(QStringLiteral("defaultScale"), m_defaultScale);
    m_settings.setValue(QStringLiteral("scaleFactor"), m_scaleFactor);
    // An older interface-scale key, superseded by scaleFactor.
    m_settings.remove(QStringLiteral("uiScaleFactor"));

    m_settings.beginGroup(kDrawerGroup);
    m_settings.setValue(QStringLiteral("rectangleColor"), colorToNumber(m_rectangleColor));
    m_settings.setValue(QStringLiteral("rectangleLineWidth"), m_rectangleLineWidth);
    m_settings.setValue(QStringLiteral("arrowColor"), colorToNumber(m_arrowColor));
    m_settings.setValue(QStringLiteral("arrowLineWidth"), m_arrowLineWidth);
    m_settings.setValue(QStringLiteral("textColor"), colorToNumber(m_textColor));
    m_settings.setValue(QStringLiteral("textSize"), m_textSize);
    m_settings.setValue(QStringLiteral("lineColor"), colorToNumber(m_lineColor));
    m_settings.setValue(QStringLiteral("lineWidth"), m_lineWidth);
    m_settings.setValue(QStringLiteral("polylineColor"), colorToNumber(m_polylineColor));
    m_settings.setValue(QStringLiteral("polylineWidth"), m_polylineWidth);
    m_settings.endGroup();

    m_settings.setValue(QStringLiteral("autoSelectPainterToolEnabled"), m_autoSelectPainterToolEnabled);
    m_settings.setValue(QStringLiteral("autoSelectPainterTool"), m_autoSelectPainterTool);
    m_settings.setValue(QStringLiteral("separateChatTrayIcon"), m_separateChatTrayIcon);
    m_settings.setValue(QStringLiteral("showTimeTrackingElements"), m_showTimeTrackingElements);
    m_settings.setValue(QStringLiteral("showFloatingPanel"), m_showFloatingPanel);
    m_settings.setValue(QStringLiteral("showHintAboutApp"), m_showHintAboutApp);
    m_settings.endGroup();
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError)
        qWarning() << "Settings: can't write" << m_settings.fileName();
}

bool Settings::setLaunchOnStartup(bool on)
{
    const bool done = Autostart().setAutostart(on);
    m_launchOnStartup = done ? on : !on;
    return done;
}

void Settings::setScaleFactor(int percent)
{
    m_scaleFactor = percent > scaleChoices.back() ? defaultScaleFactor() : percent;
}

void Settings::setShowFloatingPanel(bool on)
{
    m_showFloatingPanel = on;
    syncToServer();
}

void Settings::setShowHintAboutApp(bool on)
{
    m_showHintAboutApp = on;
    syncToServer();
}

void Settings::setShowTimeTrackingElements(bool on)
{
    m_showTimeTrackingElements = on;
    syncToServer();
}

void Settings::setRectangleColor(const QColor& color)
{
    m_rectangleColor = color;
    syncToServer();
}

void Settings::setRectangleLineWidth(int width)
{
    m_rectangleLineWidth = width;
    syncToServer();
}

void Settings::setArrowColor(const QColor& color)
{
    m_arrowColor = color;
    syncToServer();
}

void Settings::setArrowLineWidth(int width)
{
    m_arrowLineWidth = width;
    syncToServer();
}

void Settings::setLineColor(const QColor& color)
{
    m_lineColor = color;
    syncToServer();
}

void Settings::setLineWidth(int width)
{
    m_lineWidth = width;
    syncToServer();
}

void Settings::setTextColor(const QColor& color)
{
    m_textColor = color;
    syncToServer();
}

void Settings::setTextSize(int size)
{
    m_textSize = size;
    syncToServer();
}

void Settings::setPolylineColor(const QColor& color)
{
    m_polylineColor = color;
    syncToServer();
}

void Settings::setPolylineWidth(int width)
{
    m_polylineWidth = width;
    syncToServer();
}

void Settings::setAutoSelectPainterTool(int tool)
{
    m_autoSelectPainterTool = tool;
    syncToServer();
}

void Settings::setShowWhatItypeOnVideo(bool on)
{
    m_showWhatItypeOnVideo = on;
    syncToServer();
}

void Settings::setShowLastSelectedArea(bool on)
{
    m_showLastSelectedArea = on;
    syncToServer();
}

void Settings::setEffectOnVideo(int effect)
{
    m_effectOnVideo = effect;
    applyEffectOnVideo();
    syncToServer();
}

void Settings::applyEffectOnVideo()
{
    // 0 both, 1 ripples only, 2 the pulsing cursor only, 3 neither.
    Globals::instance().setEffectsOnVideo(m_effectOnVideo == 0 || m_effectOnVideo == 1,
                                          m_effectOnVideo == 0 || m_effectOnVideo == 2);
}

void Settings::setVideorecMaxFPS(int fps)
{
    m_videorecMaxFPS = fps;
    save();
}

void Settings::setScreenCaptureMethod(int method)
{
    m_screenCaptureMethod = method;
    save();
}

void Settings::setReplayBufferMaxMB(int megabytes)
{
    m_replayBufferMaxMB = qMax(16, megabytes);
    save();
}

void Settings::setAllowHardwareAcceleratedVideoEncoding(bool on)
{
    m_allowHardwareAcceleratedVideoEncoding = on;
    save();
}

void Settings::setAllowContinuousRecord(bool on)
{
    if (m_allowContinuousRecord == on)
        return;
    m_allowContinuousRecord = on;
    emit allowContinuousRecordChanged();
}

void Settings::setUseAudioDevice(bool on)
{
    if (on && checkPermission(MicrophonePermission, true) <= PermissionDenied) {
        m_useAudioDevice = false;
        // A warning still on screen from an earlier refusal is enough.
        if (g_microphoneDialog && g_microphoneDialog->isVisible())
            return;
        save();
        qInfo() << "Settings::setUseAudioDevice no Access to AudioInput";
        if (g_microphoneDialog)
            g_microphoneDialog->deleteLater();
        auto* dialog = new InfoDialog(Globals::instance().mainWindow());
        // Closing frees it, so a later refusal can warn again.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        g_microphoneDialog = dialog;
        dialog->setText(QStringLiteral("No Access to Microphone"));
        dialog->show();
        return;
    }
    m_useAudioDevice = on;
}

int Settings::failedHotKeysCount() const
{
    return int(!m_startStopHotKeyRegistered) + int(!m_captureFrameHotKeyRegistered)
           + int(!m_videoRecordHotKeyRegistered) + int(!m_showMainWindowHotKeyRegistered)
           + int(!m_screenshotsManagerHotKeyRegistered);
}

void Settings::registerAndStore(const QKeySequence& sequence, QKeySequence& field, GlobalHotKey* hotKey,
                                bool& registered, TrayText trayText)
{
    const QString text = sequence.toString(QKeySequence::PortableText);
    if (!isPlainAscii(text)) {
        registered = false;
        emit hotkeysUpdated();
        return;
    }
    const QString upper = text.toUpper();
    registered = hotKey && hotKey->setShortcut(upper);
    if (registered) {
        field = sequence;
        if (trayText)
            (Globals::instance().trayActions()->*trayText)(upper);
        syncToServer();
    }
    emit hotkeysUpdated();
}

void Settings::setStartStopKeySequence(const QKeySequence& sequence)
{
    registerAndStore(sequence, m_startStopKeySequence, m_startStopHotKey, m_startStopHotKeyRegistered,
                     &TrayActions::setStartStopHotkey);
}

void Settings::setCaptureFrameKeySequence(const QKeySequence& sequence)
{
    registerAndStore(sequence, m_captureFrameKeySequence, m_captureFrameHotKey, m_captureFrameHotKeyRegistered,
                     &TrayActions::setMakeScreenshotHotkey);
}

void Settings::setScreenshotsManagerKeySequence(const QKeySequence& sequence)
{
    registerAndStore(sequence, m_screenshotsManagerKeySequence, m_screenshotsManagerHotKey,
                     m_screenshotsManagerHotKeyRegistered, nullptr);
}

void Settings::setVideoRecordKeySequence(const QKeySequence& sequence)
{
    registerAndStore(sequence, m_videoRecordKeySequence, m_videoRecordHotKey, m_videoRecordHotKeyRegistered,
                     &TrayActions::setCaptureVideoHotkey);
}

void Settings::setShowMainWindowSequence(const QKeySequence& sequence)
{
    registerAndStore(sequence, m_showMainWindowSequence, m_showMainWindowHotKey, m_showMainWindowHotKeyRegistered,
                     &TrayActions::setShowMainWindowHotkey);
}

void Settings::setSendCommentKeySequence(const QKeySequence& sequence)
{
    const bool changed = sequence != m_sendCommentKeySequence;
    m_sendCommentKeySequence = sequence;
    syncToServer();
    if (changed)
        emit sendCommentKeySequenceChanged(sequence);
}

QJsonValue Settings::clientSetting(const QJsonArray& clientSettings, const QString& key) const
{
    for (const QJsonValue& element : clientSettings) {
        const QJsonObject object = element.toObject();
        if (object.contains(key))
            return object.value(key);
    }
    return QJsonValue(QJsonValue::Undefined);
}

void Settings::applyClientSettings(const QJsonArray& clientSettings)
{
    if (clientSettings.isEmpty())
        return;

    // Fixed: the service's JSON keys; five differ from the local settings keys.
    // A value of the wrong type or out of range leaves its field as it is; an absent key takes
    // the rule of its field (unchanged, or a reset for the drawing tools).
    const auto sequence = [&](const QString& key, QKeySequence& field) {
        const QJsonValue value = clientSetting(clientSettings, key);
        if (value.isUndefined())
            return;
        const QKeySequence parsed = QKeySequence::fromString(value.toString(), QKeySequence::NativeText);
        if (!value.isString() || namesUnknownKey(parsed))
            return logIgnored(key, value);
        field = parsed;
    };
    const auto flag = [&](const QString& key, bool& field, const bool* absent) {
        const QJsonValue value = clientSetting(clientSettings, key);
        if (value.isUndefined()) {
            if (absent)
                field = *absent;
            return;
        }
        if (!value.isBool())
            return logIgnored(key, value);
        field = value.toBool();
    };
    const auto number = [&](const QString& key, int& field, int low, int high, const int* absent) {
        const QJsonValue value = clientSetting(clientSettings, key);
        if (value.isUndefined()) {
            if (absent)
                field = *absent;
            return;
        }
        if (!wholeNumberIn(value, low, high, &field))
            return logIgnored(key, value);
    };
    const auto color = [&](const QString& key, QColor& field) {
        const QJsonValue value = clientSetting(clientSettings, key);
        int rgb = 0;
        if (!value.isUndefined() && !wholeNumberIn(value, 0, 0xffffff, &rgb))
            return logIgnored(key, value);
        // Absent: opaque black.
        field = QColor(QRgb(rgb));
    };
    const int defaultWidth = metricS10<UiMetrics>(0);
    const int maxInt = std::numeric_limits<int>::max();
    const int defaultTextSize = kDefaultTextSize;
    const int firstTool = 0;
    const bool off = false;

    sequence(QStringLiteral("captureFrameKeySequence"), m_captureFrameKeySequence);
    sequence(QStringLiteral("screenshotsManagerKeySequence"), m_screenshotsManagerKeySequence);
    sequence(QStringLiteral("windowWithChatKeySequence"), m_windowWithChatKeySequence);
    sequence(QStringLiteral("showMainWindowSequence"), m_showMainWindowSequence);
    sequence(QStringLiteral("videoRecordKeySequence"), m_videoRecordKeySequence);
    sequence(QStringLiteral("startStopKeySequence"), m_startStopKeySequence);
    flag(QStringLiteral("showChannelsArchive"), m_showChannelsArchive, nullptr);
    sequence(QStringLiteral("sendCommentKeySequence"), m_sendCommentKeySequence);
    number(QStringLiteral("rectangleWidth"), m_rectangleLineWidth, 1, maxInt, &defaultWidth);
    number(QStringLiteral("arrowLineWidth"), m_arrowLineWidth, 1, maxInt, &defaultWidth);
    number(QStringLiteral("polyLineWidth"), m_polylineWidth, 1, maxInt, &defaultWidth);
    number(QStringLiteral("lineWidth"), m_lineWidth, 1, maxInt, &defaultWidth);
    number(QStringLiteral("textSize"), m_textSize, 1, maxInt, &defaultTextSize);
    color(QStringLiteral("rectangleColor"), m_rectangleColor);
    color(QStringLiteral("arrowColor"), m_arrowColor);
    color(QStringLiteral("lineColor"), m_lineColor);
    color(QStringLiteral("polyLineColor"), m_polylineColor);
    color(QStringLiteral("textColor"), m_textColor);
    number(QStringLiteral("autoselectPainterTool"), m_autoSelectPainterTool, 0, kLastDrawingMode, &firstTool);
    flag(QStringLiteral("autoselectPainterToolEnabled"), m_autoSelectPainterToolEnabled, &off);
    flag(QStringLiteral("showWhatItypeOnVideo"), m_showWhatItypeOnVideo, nullptr);
    flag(QStringLiteral("showLastSelectedArea"), m_showLastSelectedArea, nullptr);
    number(QStringLiteral("effectOnVideo"), m_effectOnVideo, 0, kLastEffectOnVideo, nullptr);
    flag(QStringLiteral("showTimeTrackingElements"), m_showTimeTrackingElements, nullptr);
    flag(QStringLiteral("showFloatingPanel"), m_showFloatingPanel, nullptr);
    flag(QStringLiteral("showHintAboutApp"), m_showHintAboutApp, nullptr);

    save();

    // The reload registers the new set from scratch: with the old sequences still held, two
    // actions that swap their sequences would refuse each other and stay on the old ones.
    for (GlobalHotKey* hotKey : {m_startStopHotKey.data(), m_captureFrameHotKey.data(), m_videoRecordHotKey.data(),
                                 m_showMainWindowHotKey.data(), m_screenshotsManagerHotKey.data()}) {
        if (hotKey)
            hotKey->setRegistered(false);
    }
    // The reload pushes nothing; sync is as it was afterwards.
    const bool sync = serverSync();
    setServerSync(false);
    load();
    setServerSync(sync);
}

#include "moc_Settings.cpp"
