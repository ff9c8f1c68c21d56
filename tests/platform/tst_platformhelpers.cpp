#include "TestSupport.h"

#include "platform/Autostart.h"
#include "platform/PlatformHelpers.h"

#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

class TestPlatformHelpers : public QObject
{
    Q_OBJECT
private slots:
    void permissionAnswers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("answer");
        QTest::newRow("microphone") << 0 << 3;
        QTest::newRow("camera") << 1 << 3;
        QTest::newRow("screen capture") << 2 << 3;
        QTest::newRow("accessibility") << 3 << 3;
        QTest::newRow("unknown kind") << 4 << 0;
        QTest::newRow("negative kind") << -1 << 0;
    }
    void permissionAnswers()
    {
        QFETCH(int, kind);
        QFETCH(int, answer);
        QCOMPARE(checkPermission(kind, true), answer);
        QCOMPARE(checkPermission(kind, false), answer);
    }

    void permissionOverrideForTests()
    {
        setPermissionAnswerForTesting(ScreenCapturePermission, PermissionDenied);
        QCOMPARE(checkPermission(ScreenCapturePermission, true), 2);
        QCOMPARE(checkPermission(MicrophonePermission, true), 3);
        setPermissionAnswerForTesting(ScreenCapturePermission, -1);
        QCOMPARE(checkPermission(ScreenCapturePermission, true), 3);
    }

    void privacySettingsCannotOpen()
    {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("openPrivacySettings.*ScreenCapture"));
        QCOMPARE(openPrivacySettings("ScreenCapture"), false);
    }

    // Two timer starts and one stop keep the activity; the second stop ends it.
    void appNapNesting()
    {
        QCOMPARE(appNapCounter(), 0);
        QVERIFY(!appNapActivityHeld());
        disableAppNap();
        disableAppNap();
        QCOMPARE(appNapCounter(), 2);
        QVERIFY(appNapActivityHeld());
        enableAppNap();
        QCOMPARE(appNapCounter(), 1);
        QVERIFY(appNapActivityHeld());
        enableAppNap();
        QCOMPARE(appNapCounter(), 0);
        QVERIFY(!appNapActivityHeld());
    }

    // An unpaired stop leaves the count below zero; the next start then only brings it back to 0.
    void appNapUnpairedStop()
    {
        enableAppNap();
        QCOMPARE(appNapCounter(), -1);
        QVERIFY(!appNapActivityHeld());
        disableAppNap();
        QCOMPARE(appNapCounter(), 0);
        QVERIFY(!appNapActivityHeld());
        disableAppNap();
        QVERIFY(appNapActivityHeld());
        enableAppNap();
        QCOMPARE(appNapCounter(), 0);
        QVERIFY(!appNapActivityHeld());
    }

    void deviceRangeNumbersTheScreens()
    {
        int first = -5;
        int end = -5;
        screenCaptureDeviceRange(&first, &end);
        QCOMPARE(first, 0);
        QCOMPARE(end, QGuiApplication::screens().size());
        QVERIFY(end >= 1);
        screenCaptureDeviceRange(nullptr, &end);
        screenCaptureDeviceRange(&first, nullptr);
    }

    void entryPathFollowsConfigHome()
    {
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", "/somewhere/config");
        QCOMPARE(Autostart::entryPath(), QStringLiteral("/somewhere/config/autostart/tovi.desktop"));
        qputenv("XDG_CONFIG_HOME", "relative/config");
        QCOMPARE(Autostart::entryPath(), QDir::homePath() + "/.config/autostart/tovi.desktop");
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(Autostart::entryPath(), QDir::homePath() + "/.config/autostart/tovi.desktop");
        qputenv("XDG_CONFIG_HOME", saved);
    }

    void execQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        // Escaped once inside the quoted argument and once more as a string value, so a literal
        // backslash takes four.
        QTest::newRow("plain") << "/usr/bin/tovi" << "Exec=\"/usr/bin/tovi\" --autostart";
        QTest::newRow("space") << "/opt/my apps/tovi" << "Exec=\"/opt/my apps/tovi\" --autostart";
        QTest::newRow("quote, dollar, backtick") << "/a\"b$c`d" << "Exec=\"/a\\\\\"b\\\\$c\\\\`d\" --autostart";
        QTest::newRow("backslash") << "/a\\b" << "Exec=\"/a\\\\\\\\b\" --autostart";
        QTest::newRow("percent") << "/50%/tovi" << "Exec=\"/50%%/tovi\" --autostart";
        QTest::newRow("newline") << "/a\nb" << "Exec=\"/a\\nb\" --autostart";
    }
    void execQuoting()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        const QStringList lines = QString::fromUtf8(Autostart::entryText(program)).split('\n');
        QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        QCOMPARE(lines.filter(QRegularExpression("^Exec=")), QStringList{exec});
    }

    void writesAndRemovesTheEntry()
    {
        const QString path = Autostart::entryPath();
        QVERIFY(path.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/"));
        QFile::remove(path);

        Autostart autostart;
        autostart.setAutostart(true);
        const QByteArray text = tovi::test::readFile(path);
        QVERIFY(text.contains("\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\" --autostart\n"));
        QVERIFY(QFileInfo(path).isAbsolute());

        autostart.setAutostart(true);
        QCOMPARE(tovi::test::readFile(path), text);

        autostart.setAutostart(false);
        QVERIFY(!QFile::exists(path));
        autostart.setAutostart(false);
        QVERIFY(!QFile::exists(path));
    }

    void unwritableFolderIsLogged()
    {
        QTemporaryDir dir;
        QVERIFY(tovi::test::writeFile(dir.path() + "/autostart", "not a folder"));
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Autostart: can't"));
        Autostart().setAutostart(true);
        qputenv("XDG_CONFIG_HOME", saved);
        QCOMPARE(tovi::test::readFile(dir.path() + "/autostart"), QByteArray("not a folder"));
    }
};

TOVI_TEST_MAIN(TestPlatformHelpers)
#include "tst_platformhelpers.moc"
