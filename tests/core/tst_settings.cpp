#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "platform/Autostart.h"
#include "platform/PlatformHelpers.h"
#include "widgets/InfoDialog.h"

#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

namespace {

QString settingsPath() { return QSettings().fileName(); }

// What the settings file on disk holds right now, past any in-process cache.
QVariant onDisk(const QString& key)
{
    QSettings file(settingsPath(), QSettings::IniFormat);
    return file.value(key);
}

void store(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(key, value);
    settings.sync();
}

QList<InfoDialog*> visibleInfoDialogs()
{
    QList<InfoDialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<InfoDialog*>(widget); dialog && dialog->isVisible())
            dialogs << dialog;
    }
    return dialogs;
}

QString desktopFolder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

struct DrawerTool {
    const char* colorKey;
    const char* widthKey;
    QColor (Settings::*color)() const;
    void (Settings::*setColor)(const QColor&);
    int (Settings::*width)() const;
    void (Settings::*setWidth)(int);
};

const DrawerTool kDrawerTools[] = {
    {"rectangleColor", "rectangleLineWidth", &Settings::rectangleColor, &Settings::setRectangleColor,
     &Settings::rectangleLineWidth, &Settings::setRectangleLineWidth},
    {"arrowColor", "arrowLineWidth", &Settings::arrowColor, &Settings::setArrowColor, &Settings::arrowLineWidth,
     &Settings::setArrowLineWidth},
    {"textColor", "textSize", &Settings::textColor, &Settings::setTextColor, &Settings::textSize,
     &Settings::setTextSize},
    {"lineColor", "lineWidth", &Settings::lineColor, &Settings::setLineColor, &Settings::lineWidth,
     &Settings::setLineWidth},
    {"polylineColor", "polylineWidth", &Settings::polylineColor, &Settings::setPolylineColor,
     &Settings::polylineWidth, &Settings::setPolylineWidth},
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
        QFile::remove(Autostart::entryPath());
        Globals::instance().setAllowMovingVideorecFrame(true);
    }

    void cleanup()
    {
        setPermissionAnswerForTesting(MicrophonePermission, -1);
        Globals::instance().setUninstall(false);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<InfoDialog*>(widget))
                delete widget;
        }
    }

    void firstStartWritesDefaultScale()
    {
        QTest::ignoreMessage(QtInfoMsg, "Calculating default default scale factor on first start 100");
        QCOMPARE(Settings::storedScaleFactor(), 100);
        QCOMPARE(onDisk("AppSettings/scaleFactor").toInt(), 100);
        QCOMPARE(Settings::defaultScaleFactor(), 100);

        // Later starts read it back as stored, without the upper bound of the store.
        store("AppSettings/scaleFactor", 175);
        QCOMPARE(Settings::storedScaleFactor(), 175);
    }

    void defaultsOfAnEmptyStore()
    {
        Settings s;
        QCOMPARE(s.launchOnStartup(), true);
        QCOMPARE(s.launchToTray(), true);
        QCOMPARE(s.minimizeToTray(), true);
        QCOMPARE(s.closeToTray(), true);
        QCOMPARE(s.defaultScale(), true);
        QCOMPARE(s.scaleFactor(), 100);
        QCOMPARE(s.recordingDir(), desktopFolder());
        QCOMPARE(s.recordingFrame(), QRect(100, 100, 100, 100));
        QCOMPARE(s.recordingControlsPosition(), 3);
        QCOMPARE(s.showWhatItypeOnVideo(), true);
        QCOMPARE(s.showLastSelectedArea(), true);
        QCOMPARE(s.effectOnVideo(), 0);
        QCOMPARE(s.videorecMaxFPS(), 60);
        QCOMPARE(s.screenCaptureMethod(), 1);
        QCOMPARE(s.allowHardwareAcceleratedVideoEncoding(), true);
        QCOMPARE(s.showFloatingPanel(), true);
        QCOMPARE(s.showHintAboutApp(), true);
        QCOMPARE(s.showTimeTrackingElements(), true);
        QCOMPARE(s.useAudioDevice(), false);
        QCOMPARE(s.useSystemAudioDevice(), false);
        QCOMPARE(s.lastAudioDevice(), QString());
        QCOMPARE(s.galleryVisibleAfterScreenshot(), 1);
        QCOMPARE(s.skipVideoTimer(), 0);
        QCOMPARE(s.screenGalleryGeometry(), QRect());
        QCOMPARE(s.screenshotItemsIndex(), 0);
        QCOMPARE(s.screenshotThumbsIndex(), 2);
        QCOMPARE(s.autoSelectPainterToolEnabled(), false);
        QCOMPARE(s.autoSelectPainterTool(), 0);
        QCOMPARE(s.showChannelsArchive(), true);
        QCOMPARE(Globals::instance().allowMovingVideorecFrame(), true);
        for (const DrawerTool& tool : kDrawerTools) {
            QCOMPARE((s.*tool.color)(), QColor(255, 0, 0));
            // The widths the metric of 10 units; the text a third larger than the interface's text.
            QCOMPARE((s.*tool.width)(), QByteArray(tool.widthKey) == "textSize" ? 20 : 10);
        }

        QCOMPARE(s.startStopKeySequence(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W));
        QCOMPARE(s.captureFrameKeySequence(), QKeySequence(Qt::ALT | Qt::Key_1));
        QCOMPARE(s.screenshotsManagerKeySequence(), QKeySequence(Qt::ALT | Qt::Key_R));
        QCOMPARE(s.videoRecordKeySequence(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_QuoteLeft));
        QCOMPARE(s.showMainWindowSequence(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1));
        QCOMPARE(s.sendCommentKeySequence(), QKeySequence(Qt::CTRL | Qt::Key_Enter));
        QVERIFY(s.windowWithChatKeySequence().isEmpty());

        // Launch on startup defaults to on, which here means an autostart entry.
        QVERIFY(QFile::exists(Autostart::entryPath()));
    }

    void scaleFactorBound_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("loaded");
        QTest::newRow("above the choices") << QVariant(175) << 100;
        QTest::newRow("just above") << QVariant(151) << 100;
        QTest::newRow("largest choice") << QVariant(150) << 150;
        QTest::newRow("below the choices") << QVariant(95) << 95;
        QTest::newRow("zero") << QVariant(0) << 0;
        QTest::newRow("stored as text") << QVariant(QStringLiteral("120")) << 120;
    }
    void scaleFactorBound()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, loaded);
        store("AppSettings/scaleFactor", stored);
        Settings s;
        QCOMPARE(s.scaleFactor(), loaded);
        s.setScaleFactor(stored.toInt());
        QCOMPARE(s.scaleFactor(), loaded);
    }

    void recordingDirBlank_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("desktop");
        QTest::newRow("three blanks") << "   " << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("tabs and newlines") << "\t\n " << true;
        QTest::newRow("folder") << "/data/videos" << false;
        QTest::newRow("folder with blanks around") << " /data/videos " << false;
    }
    void recordingDirBlank()
    {
        QFETCH(QString, stored);
        QFETCH(bool, desktop);
        store("AppSettings/recordingDir", stored);
        Settings s;
        QCOMPARE(s.recordingDir(), desktop ? desktopFolder() : stored);
    }

    void audioDeviceLoad_data()
    {
        QTest::addColumn<QVariant>("use");
        QTest::addColumn<QVariant>("device");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("no stored device") << QVariant(true) << QVariant() << false;
        QTest::newRow("empty device") << QVariant(true) << QVariant(QString()) << false;
        QTest::newRow("device") << QVariant(true) << QVariant(QStringLiteral("mic-1")) << true;
        QTest::newRow("switched off") << QVariant(false) << QVariant(QStringLiteral("mic-1")) << false;
        QTest::newRow("never chosen") << QVariant() << QVariant(QStringLiteral("mic-1")) << false;
        QTest::newRow("stored as text") << QVariant(QStringLiteral("true")) << QVariant(QStringLiteral("mic-1"))
                                        << true;
    }
    void audioDeviceLoad()
    {
        QFETCH(QVariant, use);
        QFETCH(QVariant, device);
        QFETCH(bool, loaded);
        if (use.isValid())
            store("AppSettings/useAudioDevice", use);
        if (device.isValid())
            store("AppSettings/lastAudioDevice", device);
        Settings s;
        QCOMPARE(s.useAudioDevice(), loaded);
        QCOMPARE(s.lastAudioDevice(), device.toString());
        QVERIFY(visibleInfoDialogs().isEmpty());
    }

    void coloursAreOpaqueRgb()
    {
        store("AppSettings/DrawerSettings/rectangleColor", 255);
        store("AppSettings/DrawerSettings/arrowColor", QStringLiteral("65280"));
        {
            Settings s;
            QCOMPARE(s.rectangleColor(), QColor(0, 0, 255));
            QCOMPARE(s.rectangleColor().alpha(), 255);
            QCOMPARE(s.arrowColor(), QColor(0, 255, 0));
        }

        int shade = 10;
        {
            Settings s;
            for (const DrawerTool& tool : kDrawerTools) {
                (s.*tool.setColor)(QColor(shade, shade + 1, shade + 2, 40));
                (s.*tool.setWidth)(shade);
                shade += 10;
            }
            s.save();
        }
        shade = 10;
        Settings s;
        for (const DrawerTool& tool : kDrawerTools) {
            const QString group = QStringLiteral("AppSettings/DrawerSettings/");
            QCOMPARE(onDisk(group + tool.colorKey).toInt(), (shade << 16) | ((shade + 1) << 8) | (shade + 2));
            QCOMPARE(onDisk(group + tool.widthKey).toInt(), shade);
            QCOMPARE((s.*tool.color)(), QColor(shade, shade + 1, shade + 2));
            QCOMPARE((s.*tool.width)(), shade);
            shade += 10;
        }
    }

    void saveAndLoadRoundTrip()
    {
        store("AppSettings/uiScaleFactor", 2);
        {
            Settings s;
            s.setLaunchToTray(false);
            s.setMinimizeToTray(false);
            s.setCloseToTray(false);
            s.setDefaultScale(false);
            s.setScaleFactor(130);
            s.setRecordingDir(QStringLiteral("/data/videos"));
            s.setRecordingControlsPosition(1);
            s.setShowFloatingPanel(false);
            s.setShowHintAboutApp(false);
            s.setShowTimeTrackingElements(false);
            s.setShowWhatItypeOnVideo(false);
            s.setShowLastSelectedArea(false);
            s.setEffectOnVideo(3);
            s.setVideorecMaxFPS(15);
            s.setScreenCaptureMethod(0);
            s.setAllowHardwareAcceleratedVideoEncoding(false);
            s.setLastAudioDevice(QStringLiteral("mic-2"));
            s.setUseAudioDevice(true);
            s.setUseSystemAudioDevice(true);
            s.setSkipVideoTimer(4);
            s.setGalleryVisibleAfterScreenshot(0);
            s.setScreenGalleryGeometry(QRect(5, 6, 700, 800));
            s.setScreenshotItemsIndex(3);
            s.setScreenshotThumbsIndex(1);
            s.setAutoSelectPainterToolEnabled(true);
            s.setAutoSelectPainterTool(2);
            Globals::instance().setAllowMovingVideorecFrame(false);
        }
        QVERIFY(!onDisk("AppSettings/uiScaleFactor").isValid());
        QCOMPARE(onDisk("AppSettings/separateChatTrayIcon").toBool(), false);
        QCOMPARE(onDisk("AppSettings/allowMovingVideorecFrame").toBool(), false);
        // Sequences are kept as their text.
        QCOMPARE(onDisk("AppSettings/startStopKeySequence").toString(), QStringLiteral("Ctrl+Alt+W"));

        Globals::instance().setAllowMovingVideorecFrame(true);
        Settings s;
        QCOMPARE(s.launchToTray(), false);
        QCOMPARE(s.minimizeToTray(), false);
        QCOMPARE(s.closeToTray(), false);
        QCOMPARE(s.defaultScale(), false);
        QCOMPARE(s.scaleFactor(), 130);
        QCOMPARE(s.recordingDir(), QStringLiteral("/data/videos"));
        QCOMPARE(s.recordingControlsPosition(), 1);
        QCOMPARE(s.showFloatingPanel(), false);
        QCOMPARE(s.showHintAboutApp(), false);
        QCOMPARE(s.showTimeTrackingElements(), false);
        QCOMPARE(s.showWhatItypeOnVideo(), false);
        QCOMPARE(s.showLastSelectedArea(), false);
        QCOMPARE(s.effectOnVideo(), 3);
        QCOMPARE(s.videorecMaxFPS(), 15);
        QCOMPARE(s.screenCaptureMethod(), 0);
        QCOMPARE(s.allowHardwareAcceleratedVideoEncoding(), false);
        QCOMPARE(s.lastAudioDevice(), QStringLiteral("mic-2"));
        QCOMPARE(s.useAudioDevice(), true);
        QCOMPARE(s.useSystemAudioDevice(), true);
        QCOMPARE(s.skipVideoTimer(), 4);
        QCOMPARE(s.galleryVisibleAfterScreenshot(), 0);
        QCOMPARE(s.screenGalleryGeometry(), QRect(5, 6, 700, 800));
        QCOMPARE(s.screenshotItemsIndex(), 3);
        QCOMPARE(s.screenshotThumbsIndex(), 1);
        QCOMPARE(s.autoSelectPainterToolEnabled(), true);
        QCOMPARE(s.autoSelectPainterTool(), 2);
        QCOMPARE(Globals::instance().allowMovingVideorecFrame(), false);
        QCOMPARE(s.startStopKeySequence(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W));
        QCOMPARE(s.videoRecordKeySequence(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_QuoteLeft));
        QCOMPARE(s.sendCommentKeySequence(), QKeySequence(Qt::CTRL | Qt::Key_Enter));
    }

    void keySequencesFromTheFile_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QKeySequence>("captureFrame");
        QTest::addColumn<QKeySequence>("sendComment");
        QTest::newRow("stored text") << "Ctrl+Shift+F5" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5)
                                     << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5);
        QTest::newRow("upper case") << "CTRL+ALT+P" << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P)
                                    << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P);
        QTest::newRow("empty text") << "" << QKeySequence(Qt::ALT | Qt::Key_1)
                                    << QKeySequence(Qt::CTRL | Qt::Key_Enter);
        // Unparsable text: send comment falls back to its default, the others keep what parsed.
        QTest::newRow("unparsable") << "Ctrl+Nonsense" << QKeySequence() << QKeySequence(Qt::CTRL | Qt::Key_Enter);
    }
    void keySequencesFromTheFile()
    {
        QFETCH(QString, stored);
        QFETCH(QKeySequence, captureFrame);
        QFETCH(QKeySequence, sendComment);
        store("AppSettings/captureFrameKeySequence", stored);
        store("AppSettings/sendCommentKeySequence", stored);
        store("AppSettings/windowWithChatKeySequence", QStringLiteral("Ctrl+Q"));
        Settings s;
        QCOMPARE(s.captureFrameKeySequence(), captureFrame);
        QCOMPARE(s.sendCommentKeySequence(), sendComment);
        QVERIFY(s.windowWithChatKeySequence().isEmpty());
    }

    void someSettersWriteAtOnce()
    {
        Settings s;
        s.save();
        QCOMPARE(onDisk("AppSettings/showFloatingPanel").toBool(), true);

        s.setShowFloatingPanel(false);
        QCOMPARE(onDisk("AppSettings/showFloatingPanel").toBool(), true);

        s.setVideorecMaxFPS(30);
        QCOMPARE(onDisk("AppSettings/videorecMaxFPS").toInt(), 30);
        QCOMPARE(onDisk("AppSettings/showFloatingPanel").toBool(), false);

        s.setScreenCaptureMethod(0);
        QCOMPARE(onDisk("AppSettings/screenCaptureMethod").toInt(), 0);
        s.setAllowHardwareAcceleratedVideoEncoding(false);
        QCOMPARE(onDisk("AppSettings/allowHardwareAcceleratedVideoEncoding").toBool(), false);
    }

    void continuousRecordSignalsChangesOnly()
    {
        Settings s;
        QSignalSpy spy(&s, &Settings::allowContinuousRecordChanged);
        s.setAllowContinuousRecord(false);
        QCOMPARE(spy.count(), 0);
        s.setAllowContinuousRecord(true);
        s.setAllowContinuousRecord(true);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(s.allowContinuousRecord(), true);
        s.setAllowContinuousRecord(false);
        QCOMPARE(spy.count(), 2);
    }

    void uninstallNeitherLoadsNorSaves()
    {
        store("AppSettings/scaleFactor", 120);
        store("AppSettings/videorecMaxFPS", 30);
        store("AppSettings/launchOnStartup", true);
        const QByteArray before = tovi::test::readFile(settingsPath());

        Globals::instance().setUninstall(true);
        {
            Settings s;
            QCOMPARE(s.scaleFactor(), 0);
            QCOMPARE(s.videorecMaxFPS(), 60);
            QCOMPARE(s.launchOnStartup(), false);
            QCOMPARE(s.recordingDir(), QString());
            QVERIFY(!s.rectangleColor().isValid());
            QVERIFY(!QFile::exists(Autostart::entryPath()));
        }
        QCOMPARE(tovi::test::readFile(settingsPath()), before);
    }

    void microphoneRefusal_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("not determined") << 0;
        QTest::newRow("restricted") << 1;
        QTest::newRow("denied") << 2;
    }
    void microphoneRefusal()
    {
        QFETCH(int, answer);
        Settings s;
        s.setLastAudioDevice(QStringLiteral("mic-1"));
        s.setUseAudioDevice(true);
        QCOMPARE(s.useAudioDevice(), true);

        setPermissionAnswerForTesting(MicrophonePermission, answer);
        s.setUseAudioDevice(false);
        QVERIFY(visibleInfoDialogs().isEmpty());

        QTest::ignoreMessage(QtInfoMsg, "Settings::setUseAudioDevice no Access to AudioInput");
        s.setUseAudioDevice(true);
        QCOMPARE(s.useAudioDevice(), false);
        QCOMPARE(onDisk("AppSettings/useAudioDevice").toBool(), false);
        QCOMPARE(onDisk("AppSettings/lastAudioDevice").toString(), QStringLiteral("mic-1"));
        const QList<InfoDialog*> dialogs = visibleInfoDialogs();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first()->findChild<QLabel*>("label")->text(), QStringLiteral("No Access to Microphone"));

        // While the warning is open, asking again opens no second one, also from another store.
        s.setUseAudioDevice(true);
        Settings other;
        other.setUseAudioDevice(true);
        QCOMPARE(visibleInfoDialogs(), dialogs);
        QCOMPARE(s.useAudioDevice(), false);

        // Closed, it warns again.
        QPointer<InfoDialog> first = dialogs.first();
        first->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        QTest::ignoreMessage(QtInfoMsg, "Settings::setUseAudioDevice no Access to AudioInput");
        s.setUseAudioDevice(true);
        QCOMPARE(visibleInfoDialogs().size(), 1);

        setPermissionAnswerForTesting(MicrophonePermission, PermissionGranted);
        s.setUseAudioDevice(true);
        QCOMPARE(s.useAudioDevice(), true);
    }

    // A refusal while loading must not save half-loaded fields over the keys not read yet.
    void microphoneRefusalWhileLoading()
    {
        store("AppSettings/useAudioDevice", true);
        store("AppSettings/lastAudioDevice", QStringLiteral("mic-1"));
        store("AppSettings/screenshotThumbsIndex", 5);
        store("AppSettings/DrawerSettings/rectangleColor", 255);
        setPermissionAnswerForTesting(MicrophonePermission, PermissionDenied);

        QTest::ignoreMessage(QtInfoMsg, "Settings::setUseAudioDevice no Access to AudioInput");
        Settings s;
        QCOMPARE(s.useAudioDevice(), false);
        QCOMPARE(s.screenshotThumbsIndex(), 5);
        QCOMPARE(s.rectangleColor(), QColor(0, 0, 255));
        QCOMPARE(visibleInfoDialogs().size(), 1);
        QCOMPARE(onDisk("AppSettings/useAudioDevice").toBool(), true);
        QCOMPARE(onDisk("AppSettings/screenshotThumbsIndex").toInt(), 5);

        s.save();
        QCOMPARE(onDisk("AppSettings/useAudioDevice").toBool(), false);
        QCOMPARE(onDisk("AppSettings/screenshotThumbsIndex").toInt(), 5);
        QCOMPARE(onDisk("AppSettings/DrawerSettings/rectangleColor").toInt(), 255);
    }

    void launchOnStartupReachesTheAutostartEntry()
    {
        const QString entry = Autostart::entryPath();
        Settings s;
        QVERIFY(QFile::exists(entry));
        QVERIFY(tovi::test::readFile(entry).contains("--autostart"));

        s.setLaunchOnStartup(false);
        QVERIFY(!QFile::exists(entry));
        s.setLaunchOnStartup(true);
        QVERIFY(QFile::exists(entry));
        s.save();

        store("AppSettings/launchOnStartup", false);
        Settings off;
        QCOMPARE(off.launchOnStartup(), false);
        QVERIFY(!QFile::exists(entry));
    }
};

TOVI_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
