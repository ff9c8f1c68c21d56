#include "TestSupport.h"

#include "platform/InputHook.h"
#include "timetracking/UiohookWorker.h"

class TestKeyNames : public QObject
{
    Q_OBJECT
private slots:
    void keyCodeName_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("withCharacters");
        QTest::addColumn<bool>("modifiersEmpty");
        QTest::addColumn<QString>("name");
        QTest::newRow("escape") << 0x0001 << true << true << "ESC";
        QTest::newRow("enter") << 0x001C << false << true << "ENTER";
        QTest::newRow("space") << 0x0039 << false << false << "SPACE";
        QTest::newRow("F1") << 0x003B << true << true << "F1";
        QTest::newRow("F10") << 0x0044 << true << true << "F10";
        QTest::newRow("F11") << 0x0057 << true << true << "F11";
        QTest::newRow("F13") << 0x005B << true << true << "F13";
        QTest::newRow("F16") << 0x0063 << true << true << "F16";
        QTest::newRow("F24") << 0x006B << true << true << "F24";
        QTest::newRow("keypad 0") << 0x0052 << true << true << "KEYPAD_0";
        QTest::newRow("keypad enter") << 0x0E1C << true << true << "KEYPAD_ENTER";
        QTest::newRow("keypad home") << 0xEE47 << true << true << "KEYPAD_HOME";
        QTest::newRow("keypad delete") << 0xEE53 << true << true << "KEYPAD_DELETE";
        QTest::newRow("home") << 0x0E47 << true << true << "HOME";
        QTest::newRow("delete") << 0x0E53 << true << true << "DEL";
        QTest::newRow("up") << 0xE048 << true << true << "UP";
        QTest::newRow("down") << 0xE050 << true << true << "DOWN";
        QTest::newRow("volume up") << 0xE030 << true << true << "VOLUME_UP";
        QTest::newRow("browser back") << 0xE06A << true << true << "BROWSER_BACK";
        QTest::newRow("wake") << 0xE063 << true << true << "WAKE";
        QTest::newRow("left ctrl named") << 0x001D << false << false << "CTRL";
        QTest::newRow("right ctrl named") << 0x0E1D << true << false << "CTRL";
        QTest::newRow("right shift named") << 0x0036 << true << false << "SHIFT";
        QTest::newRow("left alt named") << 0x0038 << true << false << "ALT";
        QTest::newRow("right alt named") << 0x0E38 << true << false << "ALTGR";
        QTest::newRow("right meta named") << 0x0E5C << true << false << "META";
        QTest::newRow("menu named") << 0x0E5D << true << false << "MENU";
        QTest::newRow("ctrl unnamed") << 0x001D << true << true << "";
        QTest::newRow("altgr unnamed") << 0x0E38 << true << true << "";
        QTest::newRow("menu unnamed") << 0x0E5D << true << true << "";
        QTest::newRow("digit 1") << 0x0002 << true << true << "1";
        QTest::newRow("digit 0") << 0x000B << true << true << "0";
        QTest::newRow("minus") << 0x000C << true << true << "-";
        QTest::newRow("Q") << 0x0010 << true << true << "Q";
        QTest::newRow("P") << 0x0019 << true << true << "P";
        QTest::newRow("A") << 0x001E << true << true << "A";
        QTest::newRow("L") << 0x0026 << true << true << "L";
        QTest::newRow("grave") << 0x0029 << true << true << "`";
        QTest::newRow("backslash") << 0x002B << true << true << "\\";
        QTest::newRow("Z") << 0x002C << true << true << "Z";
        QTest::newRow("M") << 0x0032 << true << true << "M";
        QTest::newRow("slash") << 0x0035 << true << true << "/";
        QTest::newRow("letter without characters") << 0x001E << false << true << "";
        QTest::newRow("unknown") << 0x0054 << true << false << "";
        QTest::newRow("zero") << 0x0000 << true << false << "";
    }
    void keyCodeName()
    {
        QFETCH(int, code);
        QFETCH(bool, withCharacters);
        QFETCH(bool, modifiersEmpty);
        QFETCH(QString, name);
        QCOMPARE(::keyCodeName(uint16_t(code), withCharacters, modifiersEmpty), name);
    }

    void keyCombinationText_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("ctrl shift S") << 0x0A << "S" << "CTRL+SHIFT+S";
        QTest::newRow("shift alone") << 0x02 << "" << "SHIFT";
        QTest::newRow("plain F5") << 0x00 << "F5" << "F5";
        QTest::newRow("right alt") << 0x20 << "P" << "OPT+P";
        QTest::newRow("all parts in order") << 0x3E << "K" << "CTRL+ALT+SHIFT+META+OPT+K";
        QTest::newRow("meta alone") << 0x10 << "" << "META";
        QTest::newRow("nothing") << 0x00 << "" << "";
        QTest::newRow("bit 0x01 ignored") << 0x01 << "A" << "A";
    }
    void keyCombinationText()
    {
        QFETCH(int, mask);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QCOMPARE(::keyCombinationText(static_cast<signed char>(mask), key), text);
    }

    void evdevCodes_data()
    {
        QTest::addColumn<int>("evdev");
        QTest::addColumn<int>("code");
        QTest::newRow("escape") << 1 << 0x0001;
        QTest::newRow("A") << 30 << 0x001E;
        QTest::newRow("keypad dot") << 83 << 0x0053;
        QTest::newRow("F11") << 87 << 0x0057;
        QTest::newRow("F12") << 88 << 0x0058;
        QTest::newRow("keypad enter") << 96 << 0x0E1C;
        QTest::newRow("right ctrl") << 97 << 0x0E1D;
        QTest::newRow("keypad slash") << 98 << 0x0E35;
        QTest::newRow("print") << 99 << 0x0E37;
        QTest::newRow("right alt") << 100 << 0x0E38;
        QTest::newRow("home") << 102 << 0x0E47;
        QTest::newRow("up") << 103 << 0xE048;
        QTest::newRow("left") << 105 << 0xE04B;
        QTest::newRow("right") << 106 << 0xE04D;
        QTest::newRow("down") << 108 << 0xE050;
        QTest::newRow("delete") << 111 << 0x0E53;
        QTest::newRow("mute") << 113 << 0xE020;
        QTest::newRow("pause") << 119 << 0x0E45;
        QTest::newRow("left meta") << 125 << 0x0E5B;
        QTest::newRow("right meta") << 126 << 0x0E5C;
        QTest::newRow("menu") << 127 << 0x0E5D;
        QTest::newRow("F13") << 183 << 0x005B;
        QTest::newRow("F24") << 194 << 0x006B;
        QTest::newRow("none") << 84 << 0;
    }
    void evdevCodes()
    {
        QFETCH(int, evdev);
        QFETCH(int, code);
        QCOMPARE(int(hook_keycode_from_evdev(uint16_t(evdev))), code);
        if (code != 0)
            QCOMPARE(int(hook_evdev_from_keycode(uint16_t(code))), evdev);
    }

    // Every named key of the hook can be told apart from the evdev code it comes from.
    void everyMappedCodeIsNamedOrCharacter()
    {
        for (int evdev = 1; evdev < 256; ++evdev) {
            const uint16_t code = hook_keycode_from_evdev(uint16_t(evdev));
            if (code == 0 || code == 0x0056) // the ISO extra key has no name
                continue;
            QVERIFY2(!::keyCodeName(code, true, false).isEmpty(), qPrintable(QString::number(evdev)));
        }
    }
};

TOVI_TEST_MAIN(TestKeyNames)
#include "tst_keynames.moc"
