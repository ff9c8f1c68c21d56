#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"
#include "XTestInput.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "mainform/MainForm.h"
#include "shell/KeySequenceEditFocused.h"
#include "shell/MainWindow.h"
#include "shell/SettingsForm.h"
#include "shell/Ui_SettingsForm.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/Task.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "shell/Ui_MainWindow.h"
#include <QStackedWidget>
#include "timetracking/KeyMouseEventsTracker.h"
#include "widgets/GlobalHotKey.h"

#include <QAction>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>

using tovi::test::waitFor;

// Editing the global hotkeys on the settings page with real key presses through the global
// input hook, in a signed-in window under openbox: capture, cancel, refusals, what stays working
// while a row is edited, and a changed start/stop hotkey that then starts the timer.
class TestHotkeyEdit : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    XTestInput m_input;

    MainWindow* window() { return m_harness.window(); }
    SettingsForm* page() { return window()->settingsForm(); }
    const Ui_SettingsForm& ui() { return page()->ui(); }
    Settings* settings() { return Globals::instance().settings(); }

    void click(QWidget* widget)
    {
        page()->findChild<QScrollArea*>()->ensureWidgetVisible(widget);
        QTest::qWait(50);
        m_input.moveTo(widget->mapToGlobal(widget->rect().center()));
        m_input.sync();
        m_input.click(1);
        m_input.sync();
    }
    // A combination as the user presses it; the hook has reported every key of it (each press
    // is reported, the modifiers on their own first) once this returns.
    bool press(std::initializer_list<int> keys)
    {
        QSignalSpy seen(KeyMouseEventsTracker::instance(), &KeyMouseEventsTracker::keyPressed);
        m_input.chord(keys);
        m_input.sync();
        const int count = int(keys.size());
        return waitFor([&] { return seen.count() >= count; }, 5000);
    }
    bool startEditing(KeySequenceEditFocused* editor)
    {
        click(editor);
        return waitFor([&] { return editor->hasFocus() && page()->isEditingHotkey(); }, 5000);
    }
    QLabel* status(const char* name) { return page()->findChild<QLabel*>(name); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString()));
        QVERIFY(m_input.isOpen());
        QVERIFY(m_harness.reset(true));
        QSettings().setValue(LocalService::demoEmail() + "/agreeToScreenshot", true);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([] { return KeyMouseEventsTracker::instance()->isHookThreadRunning(); }));
        // The capture overlay is not what these cases are about.
        for (GlobalHotKey* hotKey : {settings()->captureFrameHotKey(), settings()->videoRecordHotKey()})
            QObject::disconnect(hotKey, nullptr, Globals::instance().captureFrame(), nullptr);
        window()->goToSettings();
        QVERIFY(waitFor([this] { return page()->isVisible(); }));
    }
    void cleanup() { tovi::test::printLogTailIfFailed(); }
    void cleanupTestCase() { m_harness.stop(); }

    // Escape on the prompt puts the sequence back and ends the edit.
    void escapeCancels()
    {
        KeySequenceEditFocused* editor = ui().startStopKeySequenceEdit;
        const QString before = editor->text();
        QVERIFY(startEditing(editor));
        QCOMPARE(editor->text(), KeySequenceEditFocused::prompt());
        QVERIFY(!status("startStopKeyErrorLabel")->isVisible());
        QVERIFY(!tovi::test::savePicture(page(), "shell-hotkey-rows-editing").isNull());
        m_input.key(Evdev::Esc, true);
        m_input.key(Evdev::Esc, false);
        m_input.sync();
        QVERIFY(waitFor([&] { return !page()->isEditingHotkey(); }));
        QCOMPARE(editor->text(), before);
        QCOMPARE(status("startStopKeyErrorLabel")->text(), QString("Ok"));
        QVERIFY(settings()->showMainWindowHotKey()->isRegistered());
    }

    // A combination ends the edit at once in a row that had a sequence: stored, in the tray's
    // action, "Ok"; a combination with Escape is never taken.
    void captureStores()
    {
        KeySequenceEditFocused* editor = ui().openTheAppKeySequenceEdit;
        QVERIFY(startEditing(editor));
        // Escape in a chord is not taken from the hook; on the editor it cancels.
        QVERIFY(press({Evdev::LeftCtrl, Evdev::Esc}));
        QVERIFY(waitFor([&] { return !page()->isEditingHotkey(); }));
        QCOMPARE(editor->text(), QString("Ctrl+Alt+1"));
        QCOMPARE(settings()->showMainWindowSequence().toString(QKeySequence::PortableText), QString("Ctrl+Alt+1"));
        QVERIFY(startEditing(editor));
        QVERIFY(press({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::K}));
        QVERIFY(waitFor([&] { return !page()->isEditingHotkey(); }));
        QCOMPARE(settings()->showMainWindowSequence().toString(QKeySequence::PortableText), QString("Ctrl+Alt+K"));
        QCOMPARE(Globals::instance().trayActions()->showMainWindowAction()->text(), QString("Show main window CTRL+ALT+K"));
        QCOMPARE(status("openTheAppErrorLabel")->text(), QString("Ok"));
        QCOMPARE(editor->text(), QString("Ctrl+Alt+K"));
        editor->selectAll();
        QVERIFY(!editor->hasSelectedText());
    }

    // The "Open the app" combination pressed in "Make a screenshot": both rows keep their
    // sequences, the screenshot row names the action that holds it, and its old combination
    // stays registered and works.
    void duplicateRefused()
    {
        const QKeySequence before = settings()->captureFrameKeySequence();
        KeySequenceEditFocused* editor = ui().captureFrameKeySequenceEdit;
        QVERIFY(startEditing(editor));
        QVERIFY(press({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::K}));
        QVERIFY(waitFor([&] { return !page()->isEditingHotkey(); }));
        QCOMPARE(settings()->captureFrameKeySequence(), before);
        QCOMPARE(editor->keySequence(), before);
        QCOMPARE(ui().openTheAppKeySequenceEdit->text(), QString("Ctrl+Alt+K"));
        QCOMPARE(status("captureFrameKeyErrorLabel")->text(),
                 QString::fromUtf8("Can't set Ctrl+Alt+K: \u201cOpen the app\u201d uses it"));
        QVERIFY(settings()->captureFrameHotKeyRegistered());
        QVERIFY(settings()->captureFrameHotKey()->isRegistered());
        QCOMPARE(settings()->failedHotKeysCount(), 0);

        QSignalSpy capture(settings()->captureFrameHotKey(), &GlobalHotKey::activated);
        QVERIFY(press({Evdev::LeftAlt, Evdev::Key1}));
        QVERIFY(waitFor([&] { return capture.count() == 1; }));
        QVERIFY(!tovi::test::savePicture(page(), "shell-hotkey-rows-refused").isNull());
        settings()->setCaptureFrameKeySequence(before);
        page()->restoreHotkeys();
        QCOMPARE(status("captureFrameKeyErrorLabel")->text(), QString("Ok"));
    }

    // A combination the window manager holds (openbox: Ctrl+Alt+Up changes the desktop) is not
    // taken: the row says which combination another program uses, beside the combination it
    // keeps, which stays registered and works. The row's next action says "Ok" again.
    void heldByAnotherProgram()
    {
        const QKeySequence before = settings()->screenshotsManagerKeySequence();
        KeySequenceEditFocused* editor = ui().screenshotsKeySequenceEdit;
        QVERIFY(startEditing(editor));
        QVERIFY(press({Evdev::LeftAlt, Evdev::Key2}));
        QVERIFY(waitFor([&] { return !page()->isEditingHotkey(); }));
        QCOMPARE(settings()->screenshotsManagerKeySequence().toString(QKeySequence::PortableText), QString("Alt+2"));
        QCOMPARE(status("screenshotsKeyErrorLabel")->text(), QString("Ok"));

        QVERIFY(startEditing(editor));
        QVERIFY(press({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::Up}));
        QVERIFY(waitFor([&] { return !page()->isEditingHotkey(); }));
        QCOMPARE(settings()->screenshotsManagerKeySequence().toString(QKeySequence::PortableText), QString("Alt+2"));
        QCOMPARE(editor->text(), QString("Alt+2"));
        QCOMPARE(status("screenshotsKeyErrorLabel")->text(), QString("Can't set Ctrl+Alt+Up: another program uses it"));
        QVERIFY(settings()->screenshotsManagerHotKey()->isRegistered());
        QVERIFY(settings()->screenshotsManagerHotKeyRegistered());
        QVERIFY(!tovi::test::savePicture(page(), "shell-hotkey-row-held-elsewhere").isNull());

        // The gallery it opens is not what this case is about.
        QObject::disconnect(settings()->screenshotsManagerHotKey(), nullptr, window(), nullptr);
        QSignalSpy manager(settings()->screenshotsManagerHotKey(), &GlobalHotKey::activated);
        QVERIFY(press({Evdev::LeftAlt, Evdev::Key2}));
        QVERIFY(waitFor([&] { return manager.count() == 1; }));
        // Into the row and out again: its combination is set again, "Ok".
        QVERIFY(startEditing(editor));
        m_input.key(Evdev::Esc, true);
        m_input.key(Evdev::Esc, false);
        m_input.sync();
        QVERIFY(waitFor([&] { return !page()->isEditingHotkey(); }));
        QCOMPARE(status("screenshotsKeyErrorLabel")->text(), QString("Ok"));
        // The same refusal for a setter called without the page (a sync from the service).
        GlobalHotKey probe;
        QVERIFY(!probe.setShortcut("CTRL+ALT+UP"));
        QCOMPARE(probe.lastRefusal(), GlobalHotKey::Refusal::HeldByOtherProgram);
        QVERIFY(probe.setShortcut("CTRL+ALT+J"));
        QCOMPARE(probe.lastRefusal(), GlobalHotKey::Refusal::None);
        QVERIFY(probe.setRegistered(false));
        settings()->setScreenshotsManagerKeySequence(before);
        page()->restoreHotkeys();
        QCOMPARE(status("screenshotsKeyErrorLabel")->text(), QString("Ok"));
        QCOMPARE(editor->keySequence(), before);
    }

    // While "Record / stop the video" is edited its combination does nothing; start/stop works.
    void otherHotkeysOffWhileEditing()
    {
        QSignalSpy video(settings()->videoRecordHotKey(), &GlobalHotKey::activated);
        QSignalSpy startStop(settings()->startStopHotKey(), &GlobalHotKey::activated);
        QObject::disconnect(settings()->startStopHotKey(), nullptr, m_harness.mainForm(), nullptr);
        KeySequenceEditFocused* editor = ui().videorecordKeySequenceEdit;
        QVERIFY(startEditing(editor));
        QVERIFY(press({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::W}));
        QVERIFY(waitFor([&] { return startStop.count() == 1; }));
        QCOMPARE(video.count(), 0);
        // That combination belongs to start/stop: refused as a duplicate.
        QVERIFY(waitFor([&] { return !page()->isEditingHotkey(); }));
        QCOMPARE(status("videorecordKeyErrorLabel")->text(),
                 QString::fromUtf8("Can't set Ctrl+Alt+W: \u201cStart / Stop working\u201d uses it"));
        QVERIFY(settings()->videoRecordHotKey()->isRegistered());
        settings()->setVideoRecordKeySequence(settings()->videoRecordKeySequence());
        page()->restoreHotkeys();
        connect(settings()->startStopHotKey(), &GlobalHotKey::activated, m_harness.mainForm(),
                [] { Globals::instance().trayActions()->startStopAction()->trigger(); });
    }

    // An editor without a sequence keeps editing after a capture; leaving keeps the capture,
    // even after an Escape that only showed the prompt again.
    void emptyEditor()
    {
        KeySequenceEditFocused editor;
        editor.resize(200, 40);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.activateWindow();
        editor.setFocus();
        QVERIFY(waitFor([&] { return editor.hasFocus() && editor.isCapturing(); }));
        QVERIFY(press({Evdev::LeftAlt, Evdev::P}));
        QCOMPARE(editor.text(), QString("Alt+P"));
        QVERIFY(editor.hasFocus());
        QTest::keyClick(&editor, Qt::Key_Escape);
        QCOMPARE(editor.text(), KeySequenceEditFocused::prompt());
        editor.clearFocus();
        QCOMPARE(editor.keySequence().toString(QKeySequence::PortableText), QString("Alt+P"));
        QCOMPARE(editor.text(), QString("Alt+P"));
        // Typing does not write into it.
        QTest::keyClicks(&editor, "abc");
        QCOMPARE(editor.text(), QString("Alt+P"));
    }

    // Into a row and out again without a combination: registered again, "Ok".
    void leavingWithoutCapture()
    {
        KeySequenceEditFocused* start = ui().startStopKeySequenceEdit;
        QVERIFY(startEditing(start));
        click(ui().interfaceSizeLabel);
        QVERIFY(waitFor([&] { return !page()->isEditingHotkey(); }));
        QCOMPARE(start->text(), QString("Ctrl+Alt+W"));
        QCOMPARE(status("startStopKeyErrorLabel")->text(), QString("Ok"));
        QVERIFY(settings()->startStopHotKey()->isRegistered());
        QVERIFY(settings()->showMainWindowHotKey()->isRegistered());
    }

    // The start/stop hotkey changed on the page, then pressed: the timer starts at the service.
    void changedStartStopStartsTimer()
    {
        KeySequenceEditFocused* editor = ui().startStopKeySequenceEdit;
        QVERIFY(startEditing(editor));
        QVERIFY(press({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::E}));
        QVERIFY(waitFor([&] { return !page()->isEditingHotkey(); }));
        QCOMPARE(settings()->startStopKeySequence().toString(QKeySequence::PortableText), QString("Ctrl+Alt+E"));
        QVERIFY(Globals::instance().trayActions()->startStopAction()->text().endsWith("CTRL+ALT+E"));
        QVERIFY(!tovi::test::savePicture(page(), "shell-hotkey-rows").isNull());
        emit page()->back();

        const int before = m_service.requests("/v2/timers").size();
        // When the start/stop action is offered is the main form's business (it turns it off
        // after a project change): here it is offered, as right after a sign-in.
        Globals::instance().setStartStopActionEnabled(true);
        // A ticket to work on, as a click on its row makes it.
        CurrentTaskBar* bar = m_harness.mainForm()->currentTaskBar();
        QVERIFY(waitFor([] { return Globals::instance().tickets()->count() > 0; }));
        bar->setTicket(static_cast<Ticket*>(Globals::instance().tickets()->at(0)));
        QVERIFY(bar->currentTask() && bar->currentTask()->ticketId() >= 0);
        QSignalSpy triggered(Globals::instance().trayActions()->startStopAction(), &QAction::triggered);
        QVERIFY(press({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::E}));
        QVERIFY(waitFor([this] { return m_harness.mainForm()->isTimerRunning(); }));
        // Through the tray's action, as its menu entry does it: once per press.
        QCOMPARE(triggered.count(), 1);
        QVERIFY(waitFor([&] { return m_service.requests("/v2/timers").size() == before + 1; }, 20000));
        QVERIFY(press({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::E}));
        QVERIFY(waitFor([this] { return !m_harness.mainForm()->isTimerRunning(); }));
        QCOMPARE(triggered.count(), 2);
    }
};

TOVI_TEST_MAIN(TestHotkeyEdit)
#include "tst_hotkeyedit.moc"
