#include "TestSupport.h"

#include "MemoryKeychain.h"
#include "core/AccessToken.h"
#include "core/ProcessRoles.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <vector>

class TestProcessRoles : public QObject
{
    Q_OBJECT
private slots:
    void roleSelection_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("main");
        QTest::newRow("no arguments") << QStringList{"/opt/tovi/bin/tovi"} << false;
        QTest::newRow("marker option") << QStringList{"tovi", "--main-process"} << true;
        QTest::newRow("marker inside an argument") << QStringList{"tovi", "xmain-processy"} << true;
        QTest::newRow("marker in the program path") << QStringList{"/home/u/main-process/tovi"} << true;
        QTest::newRow("other options") << QStringList{"tovi", "--quit", "--start-hidden"} << false;
        QTest::newRow("case matters") << QStringList{"tovi", "--MAIN-PROCESS"} << false;
    }
    void roleSelection()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, main);
        std::vector<QByteArray> storage;
        std::vector<char*> argv;
        for (const QString& a : arguments)
            storage.push_back(a.toLocal8Bit());
        for (QByteArray& bytes : storage)
            argv.push_back(bytes.data());
        QCOMPARE(isMainProcessRole(static_cast<int>(argv.size()), argv.data()), main);
    }

    void noArgumentsIsLauncher() { QCOMPARE(isMainProcessRole(0, nullptr), false); }

    void childArguments()
    {
        QCOMPARE(launcherChildArguments({"/usr/bin/tovi"}), QStringList{"--main-process"});
        QCOMPARE(launcherChildArguments({"/usr/bin/tovi", "--autostart", "a b"}),
                 (QStringList{"--autostart", "a b", "--main-process"}));
    }

    void outputFilter_data()
    {
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("plain line") << "hello world\n" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("library version line") << "QtAV 1.13.0(Jan  1 2020, 10:00:00)\n" << true;
        QTest::newRow("framework line") << "Multimedia framework base on Qt and FFmpeg.\n" << true;
        QTest::newRow("licence line") << "Distributed under the terms of LGPLv2.1 or later.\n" << true;
        QTest::newRow("authors line") << "Somewhere, Someland 2012-2019 A. Author (a.author@example.org)\n" << true;
        QTest::newRow("donate line") << "Donate: https://example.org/donate\n" << true;
        QTest::newRow("source line") << "Source: https://example.org/src.git\n" << true;
        QTest::newRow("home page line") << "Home page: http://example.org\n" << true;
        QTest::newRow("version inside a chunk drops it whole")
            << "first line\ncapi::version: 1.2.3\nlast line\n" << true;
        QTest::newRow("source without an address") << "Source: the spring\n" << false;
        QTest::newRow("year without an address") << "Copyright 2012-2020 nobody\n" << false;
        QTest::newRow("braces and percent") << "{} %1 %s\n" << false;
    }
    void outputFilter()
    {
        QFETCH(QString, chunk);
        QFETCH(bool, dropped);
        QCOMPARE(filterChildOutput(chunk), dropped ? QString() : chunk);
    }

    void fontDpi_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("dpi");
        QTest::newRow("100") << 100 << 72;
        QTest::newRow("110") << 110 << 78;
        QTest::newRow("125") << 125 << 90;
        QTest::newRow("150") << 150 << 108;
        QTest::newRow("175") << 175 << 126;
    }
    void fontDpi()
    {
        QFETCH(int, scale);
        QFETCH(int, dpi);
        QCOMPARE(fontDpiForScale(scale), dpi);
    }

    void optionNamesAreFixed()
    {
        const QStringList names{AppOptionNames::autostart, AppOptionNames::quit, AppOptionNames::uninstall,
                                AppOptionNames::raise, AppOptionNames::keylogger, AppOptionNames::mainProcess,
                                AppOptionNames::verboseMouseTracking, AppOptionNames::startHidden};
        QCOMPARE(names, (QStringList{"autostart", "quit", "uninstall", "raise", "keylogger", "main-process",
                                     "verbose-mouse-tracking", "start-hidden"}));
    }

    // Uninstalling signs the user out for good: the token goes from the keychain too, or the
    // next start would sign the old user in again. A keychain out of reach leaves its mark in
    // the fresh settings, so the token it still holds is not taken.
    void uninstallRemovesTheToken_data()
    {
        QTest::addColumn<bool>("keychainAvailable");
        QTest::newRow("keychain") << true;
        QTest::newRow("keychain out of reach") << false;
    }

    void uninstallRemovesTheToken()
    {
        QFETCH(bool, keychainAvailable);
        MemoryKeychain keychain;
        AccessToken::setKeychain(&keychain);
        AccessToken().setValue(QStringLiteral("uninstalled-user-token"));
        QVERIFY(keychain.holds);
        QSettings().setValue(QStringLiteral("forceHiddenStart"), true);
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(folder));

        keychain.available = keychainAvailable;
        removeAppData();
        keychain.available = true;

        QVERIFY(!QDir(folder).exists());
        QVERIFY(!QSettings().contains(QStringLiteral("forceHiddenStart")));
        QCOMPARE(keychain.holds, !keychainAvailable);
        QCOMPARE(AccessToken().value(), QString());
        QVERIFY(!keychain.holds);
        AccessToken::setKeychain(nullptr);
        QSettings().clear();
    }
};

TOVI_TEST_MAIN(TestProcessRoles)
#include "tst_processroles.moc"
