#include "TestSupport.h"

#include "timetracking/KeyMouseEventsTracker.h"
#include "widgets/GlobalHotKey.h"

#include <QSignalSpy>
#include <memory>

namespace {

void press(const QString& text) { emit KeyMouseEventsTracker::instance()->keyPressed(text); }

} // namespace

class TestGlobalHotKey : public QObject
{
    Q_OBJECT
private slots:
    void matchesReportedPresses_data()
    {
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<bool>("activates");
        QTest::newRow("same text") << "CTRL+ALT+W" << "CTRL+ALT+W" << true;
        QTest::newRow("tracker's spelling") << "CTRL+ALT+W" << "Ctrl+Alt+W" << true;
        QTest::newRow("lower case") << "CTRL+ALT+W" << "ctrl+alt+w" << true;
        QTest::newRow("modifiers in another order") << "CTRL+SHIFT+ALT+F5" << "Alt+Shift+Ctrl+F5" << true;
        QTest::newRow("named key upper case") << "CTRL+ENTER" << "Ctrl+Enter" << true;
        QTest::newRow("punctuation key") << "CTRL+SHIFT+`" << "Ctrl+Shift+`" << true;
        QTest::newRow("other key") << "CTRL+ALT+W" << "Ctrl+Alt+Q" << false;
        QTest::newRow("modifier missing") << "CTRL+ALT+W" << "Ctrl+W" << false;
        QTest::newRow("modifier extra") << "ALT+1" << "Ctrl+Alt+1" << false;
        QTest::newRow("key alone") << "ALT+1" << "1" << false;
        QTest::newRow("first key of two") << "CTRL+K, CTRL+C" << "Ctrl+K" << false;
        QTest::newRow("both keys of two") << "CTRL+K, CTRL+C" << "Ctrl+K, Ctrl+C" << true;
        QTest::newRow("longer than the shortcut") << "CTRL+K" << "Ctrl+K, Ctrl+C" << false;
        QTest::newRow("empty report") << "ALT+1" << "" << false;
        QTest::newRow("unknown key name") << "ALT+1" << "Alt+Nonsense" << false;
    }
    void matchesReportedPresses()
    {
        QFETCH(QString, shortcut);
        QFETCH(QString, pressed);
        QFETCH(bool, activates);
        GlobalHotKey hotKey;
        QVERIFY(hotKey.setShortcut(shortcut));
        QVERIFY(hotKey.isRegistered());
        QSignalSpy spy(&hotKey, &GlobalHotKey::activated);
        if (activates)
            QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("global hotkey: \"%1\"").arg(shortcut)));
        press(pressed);
        QCOMPARE(spy.count(), activates ? 1 : 0);
        QVERIFY(hotKey.setRegistered(false));
    }

    void unregisteredNeverActivates()
    {
        GlobalHotKey hotKey;
        QSignalSpy spy(&hotKey, &GlobalHotKey::activated);
        press(QStringLiteral("Alt+1"));

        QVERIFY(hotKey.setShortcut(QStringLiteral("ALT+1")));
        QTest::ignoreMessage(QtInfoMsg, "global hotkey: \"ALT+1\"");
        press(QStringLiteral("Alt+1"));
        QCOMPARE(spy.count(), 1);

        QVERIFY(hotKey.setRegistered(false));
        QVERIFY(!hotKey.isRegistered());
        press(QStringLiteral("Alt+1"));
        QCOMPARE(spy.count(), 1);

        QVERIFY(hotKey.setRegistered(true));
        QTest::ignoreMessage(QtInfoMsg, "global hotkey: \"ALT+1\"");
        press(QStringLiteral("Alt+1"));
        QCOMPARE(spy.count(), 2);
        QVERIFY(hotKey.setRegistered(false));
    }

    void refusedShortcuts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("accented letter") << QStringLiteral("ALT+\u00c9");
        QTest::newRow("cyrillic letter") << QStringLiteral("CTRL+\u0416");
    }
    void refusedShortcuts()
    {
        QFETCH(QString, text);
        GlobalHotKey fresh;
        QVERIFY(!fresh.setShortcut(text));
        QCOMPARE(fresh.shortcut(), QString());
        QVERIFY(!fresh.isRegistered());
        QVERIFY(!fresh.setRegistered(true));
        QVERIFY(!fresh.isRegistered());

        // A registered object keeps its shortcut and goes on reacting.
        GlobalHotKey held;
        QVERIFY(held.setShortcut(QStringLiteral("ALT+2")));
        QVERIFY(!held.setShortcut(text));
        QCOMPARE(held.shortcut(), QStringLiteral("ALT+2"));
        QVERIFY(held.isRegistered());
        QSignalSpy spy(&held, &GlobalHotKey::activated);
        QTest::ignoreMessage(QtInfoMsg, "global hotkey: \"ALT+2\"");
        press(QStringLiteral("Alt+2"));
        QCOMPARE(spy.count(), 1);
        QVERIFY(held.setRegistered(false));
    }

    void oneSequenceOneHolder()
    {
        GlobalHotKey first;
        GlobalHotKey second;
        QVERIFY(first.setShortcut(QStringLiteral("CTRL+ALT+W")));
        QVERIFY(second.setShortcut(QStringLiteral("ALT+R")));

        // Another spelling of the same sequence collides; the second keeps its own.
        QVERIFY(!second.setShortcut(QStringLiteral("alt+ctrl+w")));
        QCOMPARE(second.shortcut(), QStringLiteral("ALT+R"));
        QVERIFY(second.isRegistered());

        // Only the first reacts to the held sequence, the second to its own still.
        QSignalSpy firstSpy(&first, &GlobalHotKey::activated);
        QSignalSpy secondSpy(&second, &GlobalHotKey::activated);
        QTest::ignoreMessage(QtInfoMsg, "global hotkey: \"CTRL+ALT+W\"");
        press(QStringLiteral("Ctrl+Alt+W"));
        QTest::ignoreMessage(QtInfoMsg, "global hotkey: \"ALT+R\"");
        press(QStringLiteral("Alt+R"));
        QCOMPARE(firstSpy.count(), 1);
        QCOMPARE(secondSpy.count(), 1);

        // The refusal names its reason and the holder, for the settings row to say.
        QCOMPARE(second.lastRefusal(), GlobalHotKey::Refusal::HeldByHotKey);
        GlobalHotKey* holder = nullptr;
        QCOMPARE(GlobalHotKey::refusalFor(QStringLiteral("Alt+Ctrl+W"), &second, &holder),
                 GlobalHotKey::Refusal::HeldByHotKey);
        QCOMPARE(holder, &first);
        QCOMPARE(GlobalHotKey::refusalFor(QStringLiteral("CTRL+ALT+W"), &first, &holder), GlobalHotKey::Refusal::None);
        QCOMPARE(GlobalHotKey::refusalFor(QString(), &first), GlobalHotKey::Refusal::Empty);
        QCOMPARE(GlobalHotKey::refusalFor(QStringLiteral("ALT+\u00c9"), &first), GlobalHotKey::Refusal::NotAscii);

        // An unregistered object whose text another holds can neither take nor give it up.
        GlobalHotKey third;
        QVERIFY(!third.setShortcut(QStringLiteral("ALT+R")));
        QVERIFY(!third.isRegistered());
        QCOMPARE(third.lastRefusal(), GlobalHotKey::Refusal::HeldByHotKey);

        // Moving a registered shortcut frees the old sequence for others.
        QVERIFY(first.setShortcut(QStringLiteral("CTRL+ALT+Q")));
        QVERIFY(second.setShortcut(QStringLiteral("CTRL+ALT+W")));
        QVERIFY(third.setShortcut(QStringLiteral("ALT+R")));

        for (GlobalHotKey* hotKey : {&first, &second, &third})
            QVERIFY(hotKey->setRegistered(false));
    }

    void unregisterWhileAnotherHoldsTheSequence()
    {
        GlobalHotKey holder;
        GlobalHotKey other;
        QVERIFY(other.setShortcut(QStringLiteral("ALT+5")));
        QVERIFY(other.setRegistered(false));
        QVERIFY(holder.setShortcut(QStringLiteral("ALT+5")));

        // other's text is ALT+5 too, but holder has it: both stay as they are.
        QVERIFY(!other.setRegistered(false));
        QVERIFY(!other.setRegistered(true));
        QVERIFY(holder.isRegistered());
        QVERIFY(!other.isRegistered());
        QVERIFY(holder.setRegistered(false));
    }

    void destroyedHolderFreesItsSequence()
    {
        auto holder = std::make_unique<GlobalHotKey>();
        QVERIFY(holder->setShortcut(QStringLiteral("ALT+6")));
        GlobalHotKey next;
        QVERIFY(!next.setShortcut(QStringLiteral("ALT+6")));
        holder.reset();
        QVERIFY(next.setShortcut(QStringLiteral("ALT+6")));
        QSignalSpy spy(&next, &GlobalHotKey::activated);
        QTest::ignoreMessage(QtInfoMsg, "global hotkey: \"ALT+6\"");
        press(QStringLiteral("Alt+6"));
        QCOMPARE(spy.count(), 1);
    }
};

TOVI_TEST_MAIN(TestGlobalHotKey)
#include "tst_globalhotkey.moc"
