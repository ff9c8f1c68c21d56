#include "core/Settings.h"

#include "core/Globals.h"
#include "platform/Autostart.h"
#include "platform/PlatformHelpers.h"
#include "shell/MainWindow.h"
#include "widgets/InfoDialog.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QPointer>
#include <QStandardPaths>
#include <cstdlib>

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

// The microphone warning of the whole process: one at a time, however many stores ask.
QPointer<InfoDialog> g_microphoneDialog;

int colorToNumber(const QColor& color)
{
    // Fixed: stored as 0xRRGGBB; alpha is not kept.
    return (color.red() << 16) | (color.green() << 8) | color.blue();
}

QString defaultRecordingDir() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

QString keyText(Qt::Key key) { return QKeySequence(key).toString(QKeySequence::PortableText); }

} // namespace

QList<int> Settings::videorecFpsChoices() { return {15, 30, 60}; }

Settings::Settings()
{
    if (!Globals::instance().uninstall())
        load();
}

Settings::~Settings()
{
    if (!Globals::instance().uninstall())
        save();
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

void Settings::syncToServer() {}

QKeySequence Settings::readKeySequence(const QString& key, const QString& defaultText)
{
    const QString stored = m_settings.value(key).toString();
    const QString text = stored.isEmpty() ? defaultText : stored;
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::NativeText);
    // Text naming no known key parses to a sequence of the unknown key, which no one can press.
    for (int i = 0; i < sequence.count(); ++i) {
        if ((sequence[i] & ~Qt::KeyboardModifierMask) == Qt::Key_unknown)
            return QKeySequence();
    }
    return sequence;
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
    Autostart().setAutostart(m_launchOnStartup);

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

    // Registering the global sequences as hotkeys belongs here once hotkeys exist: they are read in
    // this order so that the first of two equal sequences would win.
    m_showMainWindowSequence = readKeySequence(QStringLiteral("showMainWindowSequence"),
                                               QStringLiteral("CTRL+ALT+%1").arg(keyText(Qt::Key_1)));
    m_videoRecordKeySequence = readKeySequence(QStringLiteral("videoRecordKeySequence"),
                                               QStringLiteral("CTRL+SHIFT+`"));
    m_captureFrameKeySequence = readKeySequence(QStringLiteral("captureFrameKeySequence"),
                                                QStringLiteral("ALT+1"));
    m_screenshotsManagerKeySequence = readKeySequence(QStringLiteral("screenshotsManagerKeySequence"),
                                                      QStringLiteral("ALT+%1").arg(keyText(Qt::Key_R)));

    if (m_settings.contains(QStringLiteral("showWhatItypeOnVideo")))
        m_showWhatItypeOnVideo = m_settings.value(QStringLiteral("showWhatItypeOnVideo")).toBool();
    if (m_settings.contains(QStringLiteral("showLastSelectedArea")))
        m_showLastSelectedArea = m_settings.value(QStringLiteral("showLastSelectedArea")).toBool();
    if (m_settings.contains(QStringLiteral("effectOnVideo")))
        m_effectOnVideo = m_settings.value(QStringLiteral("effectOnVideo")).toInt();
    if (m_settings.contains(QStringLiteral("videorecMaxFPS")))
        m_videorecMaxFPS = m_settings.value(QStringLiteral("videorecMaxFPS")).toInt();
    if (m_settings.contains(QStringLiteral("screenCaptureMethod")))
        m_screenCaptureMethod = m_settings.value(QStringLiteral("screenCaptureMethod")).toInt();
    if (m_settings.contains(QStringLiteral("allowHardwareAcceleratedVideoEncoding")))
        m_allowHardwareAcceleratedVideoEncoding =
            m_settings.value(QStringLiteral("allowHardwareAcceleratedVideoEncoding")).toBool();
    if (m_settings.contains(QStringLiteral("allowMovingVideorecFrame")))
        Globals::instance().setAllowMovingVideorecFrame(
            m_settings.value(QStringLiteral("allowMovingVideorecFrame")).toBool());

    m_startStopKeySequence = readKeySequence(QStringLiteral("startStopKeySequence"),
                                             QStringLiteral("CTRL+ALT+%1").arg(keyText(Qt::Key_W)));
    // Kept for a chat window this program does not have: read and dropped.
    readKeySequence(QStringLiteral("windowWithChatKeySequence"), QStringLiteral("CTRL+ALT+%1").arg(keyText(Qt::Key_Q)));
    const QString sendCommentDefault = QStringLiteral("CTRL+%1").arg(keyText(Qt::Key_Enter));
    m_sendCommentKeySequence = readKeySequence(QStringLiteral("sendCommentKeySequence"), sendCommentDefault);
    if (m_sendCommentKeySequence.isEmpty())
        m_sendCommentKeySequence = QKeySequence::fromString(sendCommentDefault, QKeySequence::NativeText);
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
    m_textSize = m_settings.value(QStringLiteral("textSize"), defaultWidth).toInt();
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

void Settings::setLaunchOnStartup(bool on)
{
    m_launchOnStartup = on;
    Autostart().setAutostart(on);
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
    syncToServer();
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
