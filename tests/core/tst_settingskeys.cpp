#include "TestSupport.h"

#include "api/PutSettingsAPI.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "widgets/GlobalHotKey.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QSignalSpy>

namespace {

QVariant onDisk(const QString& key)
{
    QSettings file(QSettings().fileName(), QSettings::IniFormat);
    return file.value(key);
}

void store(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(key, value);
    settings.sync();
}

void press(const QString& text) { emit KeyMouseEventsTracker::instance()->keyPressed(text); }

TrayActions* tray() { return Globals::instance().trayActions(); }

QKeySequence seq(const char* text) { return QKeySequence::fromString(QString::fromLatin1(text), QKeySequence::NativeText); }

// One global sequence with everything that belongs to it.
struct GlobalSequence {
    const char* name;
    QKeySequence (Settings::*sequence)() const;
    void (Settings::*setSequence)(const QKeySequence&);
    GlobalHotKey* (Settings::*hotKey)() const;
    bool (Settings::*registered)() const;
    QAction* (TrayActions::*action)() const; // null: no tray action
    const char* trayPrefix;
};

const GlobalSequence kGlobalSequences[] = {
    {"start/stop", &Settings::startStopKeySequence, &Settings::setStartStopKeySequence, &Settings::startStopHotKey,
     &Settings::startStopHotKeyRegistered, &TrayActions::startStopAction, "Start tracking "},
    {"capture frame", &Settings::captureFrameKeySequence, &Settings::setCaptureFrameKeySequence,
     &Settings::captureFrameHotKey, &Settings::captureFrameHotKeyRegistered, &TrayActions::makeScreenshotAction,
     "Make screenshot "},
    {"video record", &Settings::videoRecordKeySequence, &Settings::setVideoRecordKeySequence,
     &Settings::videoRecordHotKey, &Settings::videoRecordHotKeyRegistered, &TrayActions::captureVideoAction,
     "Capture video "},
    {"show main window", &Settings::showMainWindowSequence, &Settings::setShowMainWindowSequence,
     &Settings::showMainWindowHotKey, &Settings::showMainWindowHotKeyRegistered, &TrayActions::showMainWindowAction,
     "Show main window "},
    {"screenshots manager", &Settings::screenshotsManagerKeySequence, &Settings::setScreenshotsManagerKeySequence,
     &Settings::screenshotsManagerHotKey, &Settings::screenshotsManagerHotKeyRegistered, nullptr, nullptr},
};

// Everything the service's client settings can reach, for before/after comparisons.
QVariantMap clientFields(const Settings& s)
{
    return {
        {"captureFrame", s.captureFrameKeySequence()},
        {"screenshotsManager", s.screenshotsManagerKeySequence()},
        {"windowWithChat", s.windowWithChatKeySequence()},
        {"showMainWindow", s.showMainWindowSequence()},
        {"videoRecord", s.videoRecordKeySequence()},
        {"startStop", s.startStopKeySequence()},
        {"showChannelsArchive", s.showChannelsArchive()},
        {"sendComment", s.sendCommentKeySequence()},
        {"rectangleLineWidth", s.rectangleLineWidth()},
        {"arrowLineWidth", s.arrowLineWidth()},
        {"polylineWidth", s.polylineWidth()},
        {"lineWidth", s.lineWidth()},
        {"textSize", s.textSize()},
        {"rectangleColor", s.rectangleColor()},
        {"arrowColor", s.arrowColor()},
        {"lineColor", s.lineColor()},
        {"polylineColor", s.polylineColor()},
        {"textColor", s.textColor()},
        {"autoSelectPainterTool", s.autoSelectPainterTool()},
        {"autoSelectPainterToolEnabled", s.autoSelectPainterToolEnabled()},
        {"showWhatItypeOnVideo", s.showWhatItypeOnVideo()},
        {"showLastSelectedArea", s.showLastSelectedArea()},
        {"effectOnVideo", s.effectOnVideo()},
        {"showTimeTrackingElements", s.showTimeTrackingElements()},
        {"showFloatingPanel", s.showFloatingPanel()},
        {"showHintAboutApp", s.showHintAboutApp()},
    };
}

// The service's form of a full set: one object per key.
QJsonArray fullClientSettings()
{
    const QJsonObject all{
        {"showMainWindowSequence", "Ctrl+Alt+M"},
        {"captureFrameKeySequence", "Ctrl+Alt+S"},
        {"videoRecordKeySequence", "Ctrl+Alt+V"},
        {"startStopKeySequence", "Ctrl+Alt+T"},
        {"windowWithChatKeySequence", "Ctrl+Alt+C"},
        {"sendCommentKeySequence", "Ctrl+Return"},
        {"screenshotsManagerKeySequence", "Ctrl+Alt+G"},
        {"showChannelsArchive", false},
        {"rectangleColor", 0x00ff00},
        {"rectangleWidth", 3},
        {"arrowColor", 0x0000ff},
        {"arrowLineWidth", 4},
        {"lineColor", 0xffffff},
        {"lineWidth", 5},
        {"polyLineColor", 0x123456},
        {"polyLineWidth", 6},
        {"textColor", 0xabcdef},
        {"textSize", 7},
        {"autoselectPainterTool", 2},
        {"autoselectPainterToolEnabled", true},
        {"showWhatItypeOnVideo", false},
        {"showLastSelectedArea", false},
        {"effectOnVideo", 3},
        {"showTimeTrackingElements", false},
        {"showFloatingPanel", false},
        {"showHintAboutApp", false},
    };
    QJsonArray array;
    for (auto it = all.begin(); it != all.end(); ++it)
        array.append(QJsonObject{{it.key(), it.value()}});
    return array;
}

} // namespace

class TestSettingsKeys : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
    }

    void defaultsAreRegistered()
    {
        Settings s;
        QCOMPARE(s.failedHotKeysCount(), 0);
        QVERIFY(s.windowWithChatHotKeyRegistered());
        const QString expected[] = {"CTRL+ALT+W", "ALT+1", "CTRL+SHIFT+`", "CTRL+ALT+1", "ALT+R"};
        for (int i = 0; i < 5; ++i) {
            const GlobalSequence& g = kGlobalSequences[i];
            QVERIFY2((s.*g.registered)(), g.name);
            QCOMPARE((s.*g.hotKey)()->shortcut(), expected[i]);
            QVERIFY((s.*g.hotKey)()->isRegistered());
            QCOMPARE((s.*g.hotKey)()->parent(), qApp);
            if (g.action)
                QCOMPARE((tray()->*g.action)()->text(), QString::fromLatin1(g.trayPrefix) + expected[i]);
        }
        QCOMPARE(s.sendCommentKeySequence(), QKeySequence(Qt::CTRL | Qt::Key_Enter));

        // The loaded hotkeys answer the tracker's presses.
        QSignalSpy capture(s.captureFrameHotKey(), &GlobalHotKey::activated);
        QSignalSpy showMain(s.showMainWindowHotKey(), &GlobalHotKey::activated);
        QTest::ignoreMessage(QtInfoMsg, "global hotkey: \"ALT+1\"");
        press(QStringLiteral("Alt+1"));
        QCOMPARE(capture.count(), 1);
        QCOMPARE(showMain.count(), 0);
    }

    void storedSequencesLoadAndSaveAsText()
    {
        store("AppSettings/startStopKeySequence", "Ctrl+Shift+F5");
        store("AppSettings/showMainWindowSequence", "Meta+M");
        store("AppSettings/screenshotsManagerKeySequence", "alt+shift+g");
        {
            Settings s;
            QCOMPARE(s.failedHotKeysCount(), 0);
            QCOMPARE(s.startStopKeySequence(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5));
            QCOMPARE(s.startStopHotKey()->shortcut(), QStringLiteral("CTRL+SHIFT+F5"));
            QCOMPARE(tray()->startStopAction()->text(), QStringLiteral("Start tracking CTRL+SHIFT+F5"));
            QCOMPARE(s.showMainWindowSequence(), QKeySequence(Qt::META | Qt::Key_M));
            QCOMPARE(s.screenshotsManagerKeySequence(), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_G));

            s.setCaptureFrameKeySequence(seq("Ctrl+Alt+P"));
            s.setSendCommentKeySequence(seq("Ctrl+S"));
        }
        QCOMPARE(onDisk("AppSettings/captureFrameKeySequence").toString(), QStringLiteral("Ctrl+Alt+P"));
        QCOMPARE(onDisk("AppSettings/startStopKeySequence").toString(), QStringLiteral("Ctrl+Shift+F5"));
        QCOMPARE(onDisk("AppSettings/sendCommentKeySequence").toString(), QStringLiteral("Ctrl+S"));

        // A later store takes the sequences the first one gave back.
        Settings again;
        QCOMPARE(again.failedHotKeysCount(), 0);
        QCOMPARE(again.captureFrameKeySequence(), seq("Ctrl+Alt+P"));
        QCOMPARE(again.sendCommentKeySequence(), seq("Ctrl+S"));
    }

    void firstOfTwoEqualStoredSequencesWins()
    {
        // Load registers show main window first and start/stop last.
        store("AppSettings/showMainWindowSequence", "Ctrl+Alt+Y");
        store("AppSettings/startStopKeySequence", "Ctrl+Alt+Y");
        Settings s;
        QVERIFY(s.showMainWindowHotKeyRegistered());
        QVERIFY(!s.startStopHotKeyRegistered());
        QCOMPARE(s.failedHotKeysCount(), 1);
        QVERIFY(s.startStopKeySequence().isEmpty());
        QVERIFY(!s.startStopHotKey()->isRegistered());
    }

    void globalSetters_data()
    {
        QTest::addColumn<int>("which");
        for (int i = 0; i < 5; ++i)
            QTest::newRow(kGlobalSequences[i].name) << i;
    }
    void globalSetters()
    {
        QFETCH(int, which);
        const GlobalSequence& g = kGlobalSequences[which];
        const GlobalSequence& other = kGlobalSequences[(which + 1) % 5];
        Settings s;
        QSignalSpy updated(&s, &Settings::hotkeysUpdated);
        const QKeySequence before = (s.*g.sequence)();
        const QString trayBefore = g.action ? (tray()->*g.action)()->text() : QString();

        // Taken by another action: refused, nothing changes but the flag.
        (s.*g.setSequence)((s.*other.sequence)());
        QCOMPARE(updated.count(), 1);
        QVERIFY(!(s.*g.registered)());
        QCOMPARE(s.failedHotKeysCount(), 1);
        QCOMPARE((s.*g.sequence)(), before);
        QCOMPARE((s.*g.hotKey)()->shortcut(), before.toString().toUpper());
        if (g.action)
            QCOMPARE((tray()->*g.action)()->text(), trayBefore);

        // Non-ASCII: refused before registration is tried.
        (s.*g.setSequence)(QKeySequence(Qt::ALT | Qt::Key_Eacute));
        QCOMPARE(updated.count(), 2);
        QVERIFY(!(s.*g.registered)());
        QCOMPARE((s.*g.sequence)(), before);

        // Accepted: stored, registered, shown; the old sequence is free again.
        (s.*g.setSequence)(seq("Ctrl+Shift+Alt+K"));
        QCOMPARE(updated.count(), 3);
        QVERIFY((s.*g.registered)());
        QCOMPARE(s.failedHotKeysCount(), 0);
        QCOMPARE((s.*g.sequence)(), seq("Ctrl+Shift+Alt+K"));
        QCOMPARE((s.*g.hotKey)()->shortcut(), QStringLiteral("CTRL+ALT+SHIFT+K"));
        if (g.action)
            QCOMPARE((tray()->*g.action)()->text(), QString::fromLatin1(g.trayPrefix) + "CTRL+ALT+SHIFT+K");
        GlobalHotKey probe;
        QVERIFY(probe.setShortcut(before.toString()));
        QVERIFY(probe.setRegistered(false));

        QSignalSpy activated((s.*g.hotKey)(), &GlobalHotKey::activated);
        QTest::ignoreMessage(QtInfoMsg, "global hotkey: \"CTRL+ALT+SHIFT+K\"");
        press(QStringLiteral("Shift+Alt+Ctrl+K"));
        QCOMPARE(activated.count(), 1);
    }

    void sendCommentAndChatSequences()
    {
        Settings s;
        QSignalSpy updated(&s, &Settings::hotkeysUpdated);
        s.setSendCommentKeySequence(seq("Ctrl+Shift+Return"));
        QCOMPARE(s.sendCommentKeySequence(), seq("Ctrl+Shift+Return"));
        s.setWindowWithChatKeySequence(seq("Ctrl+Alt+Q"));
        QVERIFY(s.windowWithChatKeySequence().isEmpty());
        QCOMPARE(updated.count(), 0);
    }

    // The pushes themselves go to the service: tst_settingssync.
    void serverSyncSwitch()
    {
        Settings s;
        QVERIFY(!s.serverSync());
        QVERIFY(!s.findChild<PutSettingsAPI*>());
        s.setServerSync(true);
        s.setServerSync(true);
        QVERIFY(s.serverSync());
        QCOMPARE(s.findChildren<PutSettingsAPI*>().size(), 1);

        // Applying the service's settings leaves sync on.
        s.applyClientSettings(fullClientSettings());
        QVERIFY(s.serverSync());
        QCOMPARE(s.findChildren<PutSettingsAPI*>().size(), 1);
        QVERIFY(!s.findChild<PutSettingsAPI*>()->isBusy());

        s.setServerSync(false);
        QVERIFY(!s.serverSync());
        QVERIFY(!s.findChild<PutSettingsAPI*>());
        s.applyClientSettings(fullClientSettings());
        QVERIFY(!s.serverSync());
    }

    void clientSettingsApplied()
    {
        Settings s;
        s.applyClientSettings(fullClientSettings());

        QCOMPARE(s.showMainWindowSequence(), seq("Ctrl+Alt+M"));
        QCOMPARE(s.captureFrameKeySequence(), seq("Ctrl+Alt+S"));
        QCOMPARE(s.videoRecordKeySequence(), seq("Ctrl+Alt+V"));
        QCOMPARE(s.startStopKeySequence(), seq("Ctrl+Alt+T"));
        QCOMPARE(s.screenshotsManagerKeySequence(), seq("Ctrl+Alt+G"));
        QCOMPARE(s.sendCommentKeySequence(), seq("Ctrl+Return"));
        QCOMPARE(s.failedHotKeysCount(), 0);
        QCOMPARE(s.captureFrameHotKey()->shortcut(), QStringLiteral("CTRL+ALT+S"));
        QCOMPARE(tray()->makeScreenshotAction()->text(), QStringLiteral("Make screenshot CTRL+ALT+S"));
        QCOMPARE(tray()->showMainWindowAction()->text(), QStringLiteral("Show main window CTRL+ALT+M"));
        // The chat sequence is kept and saved, never registered.
        QCOMPARE(s.windowWithChatKeySequence(), seq("Ctrl+Alt+C"));
        QCOMPARE(onDisk("AppSettings/windowWithChatKeySequence").toString(), QStringLiteral("Ctrl+Alt+C"));
        GlobalHotKey probe;
        QVERIFY(probe.setShortcut(QStringLiteral("CTRL+ALT+C")));
        QVERIFY(probe.setRegistered(false));

        QCOMPARE(s.showChannelsArchive(), false);
        QCOMPARE(s.rectangleColor(), QColor(0, 255, 0));
        QCOMPARE(s.rectangleLineWidth(), 3);
        QCOMPARE(s.arrowColor(), QColor(0, 0, 255));
        QCOMPARE(s.arrowLineWidth(), 4);
        QCOMPARE(s.lineColor(), QColor(255, 255, 255));
        QCOMPARE(s.lineWidth(), 5);
        QCOMPARE(s.polylineColor(), QColor(0x12, 0x34, 0x56));
        QCOMPARE(s.polylineWidth(), 6);
        QCOMPARE(s.textColor(), QColor(0xab, 0xcd, 0xef));
        QCOMPARE(s.textSize(), 7);
        QCOMPARE(s.autoSelectPainterTool(), 2);
        QCOMPARE(s.autoSelectPainterToolEnabled(), true);
        QCOMPARE(s.showWhatItypeOnVideo(), false);
        QCOMPARE(s.showLastSelectedArea(), false);
        QCOMPARE(s.effectOnVideo(), 3);
        QCOMPARE(s.showTimeTrackingElements(), false);
        QCOMPARE(s.showFloatingPanel(), false);
        QCOMPARE(s.showHintAboutApp(), false);
        QCOMPARE(onDisk("AppSettings/DrawerSettings/polylineColor").toInt(), 0x123456);
        QCOMPARE(onDisk("AppSettings/showFloatingPanel").toBool(), false);
    }

    void absentKeys()
    {
        Settings s;
        s.setShowFloatingPanel(false);
        s.setAutoSelectPainterToolEnabled(true);
        s.setAutoSelectPainterTool(4);
        s.setEffectOnVideo(1);
        const QKeySequence startStop = s.startStopKeySequence();
        s.applyClientSettings(QJsonArray{QJsonObject{{"showChannelsArchive", false}}});

        // The drawing tools reset: colours black, widths the default metric, the text its own
        // default, tool 0, off.
        QCOMPARE(s.rectangleColor(), QColor(Qt::black));
        QCOMPARE(s.polylineColor(), QColor(Qt::black));
        QCOMPARE(s.rectangleLineWidth(), 10);
        QCOMPARE(s.textSize(), 20);
        QCOMPARE(s.autoSelectPainterTool(), 0);
        QCOMPARE(s.autoSelectPainterToolEnabled(), false);
        // The rest stays.
        QCOMPARE(s.showFloatingPanel(), false);
        QCOMPARE(s.effectOnVideo(), 1);
        QCOMPARE(s.startStopKeySequence(), startStop);
        QCOMPARE(s.failedHotKeysCount(), 0);
        QCOMPARE(s.showChannelsArchive(), false);
    }

    void emptyArrayChangesNothing()
    {
        Settings s;
        s.save();
        s.setLaunchToTray(false);
        s.setRectangleColor(Qt::green);
        QSignalSpy updated(&s, &Settings::hotkeysUpdated);
        const QVariantMap before = clientFields(s);
        s.applyClientSettings(QJsonArray());
        QCOMPARE(clientFields(s), before);
        QCOMPARE(updated.count(), 0);
        // Not saved, not reloaded.
        QCOMPARE(onDisk("AppSettings/launchToTray").toBool(), true);
        QCOMPARE(s.launchToTray(), false);
    }

    void firstElementHoldingAKeyCounts()
    {
        Settings s;
        QJsonArray array = fullClientSettings();
        array.prepend(QJsonObject{{"showFloatingPanel", true}, {"effectOnVideo", 2}});
        array.prepend(42);
        array.prepend(QStringLiteral("not an object"));
        array.append(QJsonObject{{"showFloatingPanel", false}});
        s.applyClientSettings(array);
        QCOMPARE(s.showFloatingPanel(), true);
        QCOMPARE(s.effectOnVideo(), 2);
        QCOMPARE(s.textSize(), 7);
    }

    void badValuesAreIgnored_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("sequence as number") << "captureFrameKeySequence" << QJsonValue(123);
        QTest::newRow("sequence naming no key") << "startStopKeySequence" << QJsonValue("Ctrl+Nonsense");
        QTest::newRow("sequence as array") << "sendCommentKeySequence" << QJsonValue(QJsonArray{"Ctrl+S"});
        QTest::newRow("chat sequence as bool") << "windowWithChatKeySequence" << QJsonValue(true);
        QTest::newRow("flag as number") << "showFloatingPanel" << QJsonValue(1);
        QTest::newRow("flag as text") << "showChannelsArchive" << QJsonValue("true");
        QTest::newRow("flag as null") << "showHintAboutApp" << QJsonValue(QJsonValue::Null);
        QTest::newRow("reset flag as text") << "autoselectPainterToolEnabled" << QJsonValue("yes");
        QTest::newRow("colour as text") << "rectangleColor" << QJsonValue("#ff0000");
        QTest::newRow("colour beyond 24 bits") << "arrowColor" << QJsonValue(0x1000000);
        QTest::newRow("negative colour") << "lineColor" << QJsonValue(-1);
        QTest::newRow("fractional colour") << "textColor" << QJsonValue(12.5);
        QTest::newRow("width as text") << "rectangleWidth" << QJsonValue("5");
        QTest::newRow("zero width") << "lineWidth" << QJsonValue(0);
        QTest::newRow("negative width") << "polyLineWidth" << QJsonValue(-4);
        QTest::newRow("width beyond int") << "arrowLineWidth" << QJsonValue(1e12);
        QTest::newRow("text size as object") << "textSize" << QJsonValue(QJsonObject{{"px", 4}});
        QTest::newRow("unknown drawing mode") << "autoselectPainterTool" << QJsonValue(9);
        QTest::newRow("unknown effect") << "effectOnVideo" << QJsonValue(4);
        QTest::newRow("effect as bool") << "effectOnVideo" << QJsonValue(false);
    }
    void badValuesAreIgnored()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        Settings s;
        s.applyClientSettings(fullClientSettings());
        const QVariantMap before = clientFields(s);

        // The bad value comes first, so it is the one looked up; the rest repeats the same set.
        QJsonArray array = fullClientSettings();
        array.prepend(QJsonObject{{key, value}});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("client setting " + key + " ignored"));
        s.applyClientSettings(array);
        QCOMPARE(clientFields(s), before);
        QCOMPARE(s.failedHotKeysCount(), 0);
    }

    void unknownKeysAreIgnored()
    {
        Settings s;
        s.applyClientSettings(fullClientSettings());
        const QVariantMap before = clientFields(s);
        QJsonArray array = fullClientSettings();
        array.append(QJsonObject{{"uiScaleFactor", 300}, {"recordingDir", "/"}, {"launchOnStartup", false}});
        array.append(QJsonObject{{"__proto__", QJsonObject{{"x", 1}}}});
        s.applyClientSettings(array);
        QCOMPARE(clientFields(s), before);
        QCOMPARE(s.recordingDir(), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
        QCOMPARE(s.launchOnStartup(), true);
        QCOMPARE(s.scaleFactor(), 100);
    }

    void serviceStartStopEqualToCaptureFrameIsRefused()
    {
        Settings s;
        QSignalSpy startStop(s.startStopHotKey(), &GlobalHotKey::activated);
        QSignalSpy capture(s.captureFrameHotKey(), &GlobalHotKey::activated);
        s.applyClientSettings(QJsonArray{QJsonObject{{"startStopKeySequence", "Alt+1"}}});

        QVERIFY(s.captureFrameHotKeyRegistered());
        QVERIFY(!s.startStopHotKeyRegistered());
        QCOMPARE(s.failedHotKeysCount(), 1);
        QTest::ignoreMessage(QtInfoMsg, "global hotkey: \"ALT+1\"");
        press(QStringLiteral("Alt+1"));
        // The refused action holds nothing, not even its former sequence.
        press(QStringLiteral("Ctrl+Alt+W"));
        QCOMPARE(capture.count(), 1);
        QCOMPARE(startStop.count(), 0);
        QVERIFY(!s.startStopHotKey()->isRegistered());
    }

    void serviceSwapsTwoSequences()
    {
        Settings s;
        s.applyClientSettings(QJsonArray{QJsonObject{{"captureFrameKeySequence", "Ctrl+Alt+1"}},
                                         QJsonObject{{"showMainWindowSequence", "Alt+1"}}});
        QCOMPARE(s.failedHotKeysCount(), 0);
        QCOMPARE(s.showMainWindowSequence(), seq("Alt+1"));
        QCOMPARE(s.captureFrameKeySequence(), seq("Ctrl+Alt+1"));
        QCOMPARE(tray()->showMainWindowAction()->text(), QStringLiteral("Show main window ALT+1"));
        QCOMPARE(tray()->makeScreenshotAction()->text(), QStringLiteral("Make screenshot CTRL+ALT+1"));
        QSignalSpy showMain(s.showMainWindowHotKey(), &GlobalHotKey::activated);
        QTest::ignoreMessage(QtInfoMsg, "global hotkey: \"ALT+1\"");
        press(QStringLiteral("Alt+1"));
        QCOMPARE(showMain.count(), 1);
    }

    void serviceNonAsciiSequenceIsNotRegistered()
    {
        Settings s;
        QSignalSpy updated(&s, &Settings::hotkeysUpdated);
        s.applyClientSettings(QJsonArray{QJsonObject{{"videoRecordKeySequence", QStringLiteral("Ctrl+\u00c9")}}});
        QCOMPARE(updated.count(), 5);
        QVERIFY(!s.videoRecordHotKeyRegistered());
        QVERIFY(!s.videoRecordHotKey()->isRegistered());
        QCOMPARE(s.failedHotKeysCount(), 1);
    }
};

TOVI_TEST_MAIN(TestSettingsKeys)
#include "tst_settingskeys.moc"
