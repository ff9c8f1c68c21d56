#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"
#include "X11Probe.h"

#include "capture_frame/SelectFrame.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "recording/ContinuosRecorder.h"
#include "recording/ScreenshotEncoder.h"
#include "shell/ContinuousRecordingControl.h"
#include "shell/MainWindow.h"
#include "shell/SettingsForm.h"
#include "shell/Ui_SettingsForm.h"
#include "timetracking/Clock.h"
#include "timetracking/KeyMouseEventsTracker.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

using tovi::test::waitFor;
using State = ContinuousRecordingControl::State;

namespace {

// What ffprobe reads of a file's video: codec and frame count; empty when it cannot read it.
QString probe(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                              "stream=codec_name,nb_read_packets", "-of", "csv=p=0", path});
    if (!ffprobe.waitForFinished(20000) || ffprobe.exitCode() != 0)
        return QString();
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

} // namespace

// The continuous recording as the main window controls it, with the real recorder on the
// display: its states, the save into the recordings folder under the clock's name, the restart
// when the screens change, failures, the lock the settings page reads, and sign-out.
class TestContinuous : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    QTemporaryDir m_recordings;
    ManualClock m_clock;

    MainWindow* window() { return m_harness.window(); }
    ContinuousRecordingControl* control() { return window()->continuousControl(); }
    Settings* settings() { return Globals::instance().settings(); }
    bool lock() { return Globals::instance().continuousRecording(); }
    bool waitState(State state, int ms = 20000)
    {
        return waitFor([this, state] { return control()->state() == state; }, ms);
    }
    // Recording, with enough in the buffer for a save.
    bool waitRecordingWithBuffer()
    {
        return waitState(State::Recording) && waitFor([this] {
                   ContinuosRecorder* recorder = control()->recorder();
                   return recorder && recorder->encoder()->replayBuffer().size() >= 20;
               }, 30000);
    }
    QStringList savedFiles() { return QDir(m_recordings.path()).entryList(QDir::Files); }
    // The area overlay, up and holding the keyboard.
    SelectFrame* shownSelectFrame()
    {
        SelectFrame* frame = nullptr;
        const bool up = waitFor([&] {
            frame = window()->selectFrame();
            return frame && frame->isVisible();
        });
        return up ? frame : nullptr;
    }
    // Enter adjusts the offered area, a second Enter accepts it, as the hook hands them on.
    void acceptOfferedArea(SelectFrame* frame)
    {
        QPointer<SelectFrame> guard(frame);
        emit KeyMouseEventsTracker::instance()->keyPressed(QStringLiteral("ENTER"));
        QCOMPARE(frame->mode(), int(SelectFrame::Annotating));
        emit KeyMouseEventsTracker::instance()->keyPressed(QStringLiteral("ENTER"));
        // It goes as in the event loop of the program.
        WindowHarness::flushDeletes();
        QVERIFY(guard.isNull());
    }
    QList<QUrl> m_opened;
    bool waitOff() { return waitState(State::Off) && waitFor([this] { return !control()->recorder() && !lock(); }); }

public slots:
    // Stands in for the desktop's file manager.
    void openUrl(const QUrl& url) { m_opened << url; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_recordings.isValid());
        QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString()));
        QVERIFY(m_harness.reset(true));
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        settings()->setVideorecMaxFPS(15);
        settings()->setRecordingDir(m_recordings.path());
        control()->setResumeDelay(300);
    }
    void init()
    {
        MainWindow::continuousRecordingArea() = QRect(0, 0, 320, 240);
        window()->setSelectAreaFirst(false);
        // The screens of the last use: the area overlay offers the area.
        SelectFrame::setLastDesktop(QGuiApplication::primaryScreen()->virtualGeometry());
    }
    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        Clock::setInstance(nullptr);
        if (settings()->allowContinuousRecord())
            settings()->setAllowContinuousRecord(false);
        QVERIFY(waitOff());
        for (const QString& name : savedFiles())
            QFile::remove(m_recordings.filePath(name));
    }
    void cleanupTestCase() { m_harness.stop(); }

    // The settings page, whose check box carries the setting, is built on first need only: the
    // tray's switch, the first need here, still turns recording on, and the page shows it.
    void traySwitchBeforeTheSettingsPage()
    {
        QVERIFY(!window()->findChild<SettingsForm*>());
        QAction* toggle = Globals::instance().trayActions()->continuousRecordingAction();
        toggle->trigger();
        QVERIFY(settings()->allowContinuousRecord());
        QVERIFY(waitState(State::Recording));
        const auto* page = window()->findChild<SettingsForm*>();
        QVERIFY(page);
        QCOMPARE(window()->settingsForm(), page);
        QVERIFY(page->ui().allowContinuousRecord->isChecked());
        toggle->trigger();
        QVERIFY(!settings()->allowContinuousRecord());
        QVERIFY(!page->ui().allowContinuousRecord->isChecked());
    }

    // The private folder, not a fixed name in the shared temporary folder.
    void privateFolder()
    {
        const QFileInfo folder(ContinuousRecordingControl::privateFolder());
        QVERIFY(ContinuousRecordingControl::temporaryPath().startsWith(folder.absoluteFilePath() + "/"));
        QVERIFY(!ContinuousRecordingControl::temporaryPath().startsWith(QDir::tempPath()));
        settings()->setAllowContinuousRecord(true);
        QVERIFY(waitState(State::Recording));
        QCOMPARE(QFileInfo(folder.absoluteFilePath()).permissions() & 0x0077, QFile::Permissions());
    }

    // The state table: the first start asks for the area; a save at 09:30:15 on 13 December
    // writes contiuous_1312_0930_15.mp4, which ffprobe reads, and recording resumes unasked;
    // disabling stops it and leaves nothing behind.
    void saveAndResume()
    {
        window()->setSelectAreaFirst(true);
        QList<State> seen;
        const QMetaObject::Connection recordStates =
            connect(control(), &ContinuousRecordingControl::stateChanged, this, [&seen](State state) { seen << state; });
        QSignalSpy gallery(&Globals::instance(), &Globals::screenGalleryUpdate);
        settings()->setAllowContinuousRecord(true);
        QCOMPARE(control()->state(), State::ChoosingArea);
        QVERIFY(lock());
        QVERIFY(Globals::instance().trayActions()->saveLastScreenRecordingAction()->isVisible());
        QCOMPARE(Globals::instance().trayActions()->continuousRecordingAction()->text(), QString("Stop continuous recording"));
        QPointer<SelectFrame> frame = shownSelectFrame();
        QVERIFY(frame);
        acceptOfferedArea(frame);
        QCOMPARE(MainWindow::continuousRecordingArea(), QRect(0, 0, 320, 240));
        QVERIFY(waitRecordingWithBuffer());
        QVERIFY(!lock());

        m_clock.setWall(QDateTime(QDate(2025, 12, 13), QTime(9, 30, 15), Qt::LocalTime).toUTC());
        Clock::setInstance(&m_clock);
        QSignalSpy saved(control(), &ContinuousRecordingControl::saved);
        Globals::instance().trayActions()->saveLastScreenRecordingAction()->trigger();
        QCOMPARE(control()->state(), State::Saving);
        QVERIFY(lock());
        // A second request while the save runs is ignored.
        window()->onContinuousRecord(0);
        QVERIFY(saved.wait(30000));
        const QString path = m_recordings.filePath("contiuous_1312_0930_15.mp4");
        QCOMPARE(saved.at(0).at(0).toString(), path);
        QCOMPARE(savedFiles(), QStringList{"contiuous_1312_0930_15.mp4"});
        const QString probed = probe(path);
        QVERIFY2(probed.startsWith("h264,"), qPrintable(probed));
        QVERIFY(probed.section(',', 1).toInt() >= 10);
        QVERIFY(!gallery.isEmpty());
        QVERIFY(!QFile::exists(ContinuousRecordingControl::temporaryPath()));

        // Resumed on the same area, without asking.
        QVERIFY(waitState(State::Recording));
        QVERIFY(!window()->selectFrame());
        QVERIFY(!lock());
        disconnect(recordStates);
        QCOMPARE(seen.mid(0, 4), (QList<State>{State::ChoosingArea, State::Starting, State::Recording, State::Saving}));
        QVERIFY(seen.contains(State::Off));

        // A save right after the start has too little (the encoder still holds its first
        // frames): said so, nothing saved, still recording.
        QVERIFY(control()->recorder()->encoder()->replayBuffer().size() < 10);
        window()->onContinuousRecord(0);
        QVERIFY(control()->lastMessage().contains("too little"));
        QCOMPARE(control()->state(), State::Recording);
        QVERIFY(!lock());
        QCOMPARE(savedFiles().size(), 1);

        settings()->setAllowContinuousRecord(false);
        QCOMPARE(control()->state(), State::Stopping);
        QVERIFY(waitOff());
        QVERIFY(!QFile::exists(ContinuousRecordingControl::temporaryPath()));
        QVERIFY(window()->selectAreaFirst());
    }

    // A recording that ends leaves nothing in the data folder: neither the recorder's file nor
    // the private folder it wrote in.
    void aStopLeavesNothing()
    {
        settings()->setAllowContinuousRecord(true);
        QVERIFY(waitState(State::Recording));
        QVERIFY(QFile::exists(ContinuousRecordingControl::temporaryPath()));
        settings()->setAllowContinuousRecord(false);
        QVERIFY(waitOff());
        QVERIFY(!QFile::exists(ContinuousRecordingControl::temporaryPath()));
        QVERIFY(!QFileInfo::exists(ContinuousRecordingControl::privateFolder()));
    }

    // What a process that ended while it recorded left (its empty file) goes when the next one
    // builds its control; a recording that could not be moved stays, and the folder with it.
    void leftoversOfAnEndedProcessGo()
    {
        const QString folder = ContinuousRecordingControl::privateFolder();
        const QString left = ContinuousRecordingControl::temporaryPath();
        const QString kept = folder + QStringLiteral("/contiuous_1312_0930_15.mp4");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(tovi::test::writeFile(left, QByteArray()));
        delete new ContinuousRecordingControl(window());
        QVERIFY(!QFile::exists(left));
        QVERIFY(!QFileInfo::exists(folder));

        QVERIFY(QDir().mkpath(folder));
        QVERIFY(tovi::test::writeFile(left, QByteArray()));
        QVERIFY(tovi::test::writeFile(kept, "a recording the user was told about"));
        delete new ContinuousRecordingControl(window());
        QVERIFY(!QFile::exists(left));
        QCOMPARE(tovi::test::readFile(kept), QByteArray("a recording the user was told about"));
        QVERIFY(QFile::remove(kept));
        QVERIFY(QDir().rmdir(folder));
    }

    // The program quits (the window and its control go) while it records: the recorder ends and
    // its file with it; a save asked for just before still reaches the recordings folder.
    void quitWhileRecording_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::newRow("recording") << false;
        QTest::newRow("saving") << true;
    }
    void quitWhileRecording()
    {
        QFETCH(bool, saving);
        auto* quitting = new ContinuousRecordingControl(window());
        quitting->setSelectAreaFirst(false);
        quitting->request(ContinuousRecordingControl::Start);
        QVERIFY(waitFor([&] { return quitting->state() == State::Recording; }, 20000));
        QVERIFY(waitFor([&] {
            ContinuosRecorder* recorder = quitting->recorder();
            return recorder && recorder->encoder()->replayBuffer().size() >= 20;
        }, 30000));
        QVERIFY(QFile::exists(ContinuousRecordingControl::temporaryPath()));
        if (saving) {
            m_clock.setWall(QDateTime(QDate(2025, 12, 13), QTime(9, 30, 15), Qt::LocalTime).toUTC());
            Clock::setInstance(&m_clock);
            quitting->request(ContinuousRecordingControl::Save);
            QCOMPARE(quitting->state(), State::Saving);
        }
        QPointer<ContinuosRecorder> recorder = quitting->recorder();
        // As the window's destruction goes: the recorder let go first, then its children.
        Globals::instance().deleteContinuousRecorder();
        delete quitting;
        const bool gone = recorder.isNull();
        Globals::instance().endContinuousRecorder();
        QVERIFY(gone);
        QVERIFY(!QFile::exists(ContinuousRecordingControl::temporaryPath()));
        QVERIFY(!QFileInfo::exists(ContinuousRecordingControl::privateFolder()));
        if (!saving) {
            QVERIFY(savedFiles().isEmpty());
            return;
        }
        QCOMPARE(savedFiles(), QStringList{"contiuous_1312_0930_15.mp4"});
        const QString probed = probe(m_recordings.filePath("contiuous_1312_0930_15.mp4"));
        QVERIFY2(probed.startsWith("h264,"), qPrintable(probed));
    }

    // Escape in the area overlay cancels the start the tray's switch asked for: no recorder, no
    // file, and the switch, the settings page and the tray entry all say it is off.
    void escapeInTheAreaPickerCancels()
    {
        window()->setSelectAreaFirst(true);
        QAction* toggle = Globals::instance().trayActions()->continuousRecordingAction();
        toggle->trigger();
        QVERIFY(settings()->allowContinuousRecord());
        QCOMPARE(control()->state(), State::ChoosingArea);
        QPointer<SelectFrame> frame = shownSelectFrame();
        QVERIFY(frame);
        QList<State> seen;
        // Bound to this function: a failed check leaves it early.
        auto states = std::make_unique<QObject>();
        connect(control(), &ContinuousRecordingControl::stateChanged, states.get(), [&seen](State state) { seen << state; });

        QTest::keyClick(frame.data(), Qt::Key_Escape);
        WindowHarness::flushDeletes();
        QVERIFY(frame.isNull());
        QVERIFY(waitOff());
        // Long enough for a start that would come late.
        QTest::qWait(1500);
        states.reset();
        QCOMPARE(seen, QList<State>{State::Off});
        QVERIFY(!control()->recorder());
        QVERIFY(!QFile::exists(ContinuousRecordingControl::temporaryPath()));
        QVERIFY(savedFiles().isEmpty());
        QVERIFY(!settings()->allowContinuousRecord());
        QCOMPARE(toggle->text(), QString("Start continuous recording"));
        QVERIFY(!Globals::instance().trayActions()->saveLastScreenRecordingAction()->isVisible());
        const SettingsForm* page = window()->settingsForm();
        QVERIFY(page);
        QVERIFY(!page->ui().allowContinuousRecord->isChecked());
        QCOMPARE(page->ui().startContinuousButton->text(), QString("Start Continuous Recording"));
        QVERIFY(window()->selectAreaFirst());

        // The switch works again: the overlay comes, and an accepted area records.
        toggle->trigger();
        frame = shownSelectFrame();
        QVERIFY(frame);
        acceptOfferedArea(frame);
        QVERIFY(waitState(State::Recording));
        QCOMPARE(toggle->text(), QString("Stop continuous recording"));
    }

    // A save says where the file went: the tray's balloon names the file and its folder, and a
    // click on it opens the folder.
    void aSaveSaysWhereItWent()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        m_opened.clear();
        m_clock.setWall(QDateTime(QDate(2025, 12, 13), QTime(9, 30, 15), Qt::LocalTime).toUTC());
        Clock::setInstance(&m_clock);
        settings()->setAllowContinuousRecord(true);
        QVERIFY(waitRecordingWithBuffer());
        QSystemTrayIcon* tray = window()->findChild<QSystemTrayIcon*>();
        QVERIFY(tray && tray->isVisible());
        QSignalSpy saved(control(), &ContinuousRecordingControl::saved);
        window()->onContinuousRecord(0);
        QVERIFY(saved.wait(30000));
        const QString folder = QDir::toNativeSeparators(m_recordings.path());
        QCOMPARE(control()->lastMessage(), QString("Saved contiuous_1312_0930_15.mp4 in %1").arg(folder));

        QWidget* balloon = nullptr;
        QVERIFY(waitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->inherits("QBalloonTip"))
                    balloon = widget;
            }
            return balloon != nullptr;
        }));
        QStringList texts;
        for (const QLabel* label : balloon->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY2(texts.join('\n').contains("contiuous_1312_0930_15.mp4") && texts.join('\n').contains(folder),
                 qPrintable(texts.join(" | ")));
        QVERIFY(!tovi::test::savePicture(balloon, QStringLiteral("continuous-saved-balloon")).isNull());
        QTest::mouseClick(balloon, Qt::LeftButton, Qt::NoModifier, QPoint(balloon->width() / 2, balloon->height() / 2));
        QVERIFY(waitFor([this] { return !m_opened.isEmpty(); }, 3000));
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(m_recordings.path())});
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    // Two saves in one second: the second takes a free name instead of failing the copy.
    void freeTargetName()
    {
        m_clock.setWall(QDateTime(QDate(2025, 12, 13), QTime(9, 30, 15), Qt::LocalTime).toUTC());
        Clock::setInstance(&m_clock);
        QVERIFY(tovi::test::writeFile(m_recordings.filePath("contiuous_1312_0930_15.mp4"), "someone's file"));
        settings()->setAllowContinuousRecord(true);
        QVERIFY(waitRecordingWithBuffer());
        QSignalSpy saved(control(), &ContinuousRecordingControl::saved);
        window()->onContinuousRecord(0);
        QVERIFY(saved.wait(30000));
        QCOMPARE(saved.at(0).at(0).toString(), m_recordings.filePath("contiuous_1312_0930_15_2.mp4"));
        QCOMPARE(tovi::test::readFile(m_recordings.filePath("contiuous_1312_0930_15.mp4")), QByteArray("someone's file"));
    }

    // A recordings folder that cannot be written: the recording is kept in the private folder
    // and the user is told where; nothing in the recordings folder, no restart.
    void failedCopyKeepsRecording()
    {
        // A folder that cannot be made: its parent is a file (permissions would not stop root).
        QTemporaryDir parent;
        QVERIFY(tovi::test::writeFile(parent.filePath("file"), "not a folder"));
        QDir locked(parent.filePath("file/recordings"));
        settings()->setRecordingDir(locked.path());
        settings()->setAllowContinuousRecord(true);
        QVERIFY(waitRecordingWithBuffer());
        QSignalSpy told(control(), &ContinuousRecordingControl::userMessage);
        window()->onContinuousRecord(0);
        QVERIFY(told.wait(30000));
        const QString message = told.at(0).at(0).toString();
        QVERIFY(message.startsWith("No access to folder:\n" + locked.path()));
        const QString kept = message.section('\n', -1);
        QVERIFY2(kept.startsWith(ContinuousRecordingControl::privateFolder()), qPrintable(message));
        QVERIFY(QFileInfo(kept).size() > 0);
        QVERIFY(probe(kept).startsWith("h264,"));
        QVERIFY(!locked.exists());
        QVERIFY(waitOff());
        QTest::qWait(600);
        QCOMPARE(control()->state(), State::Off);
        settings()->setRecordingDir(m_recordings.path());
        QFile::remove(kept);
    }

    // The recorder reports a failure on the way out of a save: no copy, no restart, the user
    // told, the broken file removed.
    void failureBeforeGone()
    {
        settings()->setAllowContinuousRecord(true);
        QVERIFY(waitRecordingWithBuffer());
        ContinuosRecorder* recorder = control()->recorder();
        emit recorder->recordingFailed("can't finish the file: No space left on device");
        QSignalSpy told(control(), &ContinuousRecordingControl::userMessage);
        window()->onContinuousRecord(0);
        QVERIFY(told.wait(30000));
        QVERIFY(told.at(0).at(0).toString().contains("No space left on device"));
        QVERIFY(waitOff());
        QTest::qWait(600);
        QCOMPARE(control()->state(), State::Off);
        QVERIFY(savedFiles().isEmpty());
        QVERIFY(!QFile::exists(ContinuousRecordingControl::temporaryPath()));
    }

    // After a save, recording resumes only while the setting still allows it.
    void noResumeWhenDisabled()
    {
        settings()->setAllowContinuousRecord(true);
        QVERIFY(waitRecordingWithBuffer());
        QSignalSpy saved(control(), &ContinuousRecordingControl::saved);
        window()->onContinuousRecord(0);
        QVERIFY(saved.wait(30000));
        // Off during the pause before the new start.
        settings()->setAllowContinuousRecord(false);
        QTest::qWait(800);
        QVERIFY(!control()->recorder());
        QCOMPARE(control()->state(), State::Off);
        QVERIFY(!lock());
    }

    // The lock is set only while something is under way: a stop with no recorder and requests
    // while busy leave it clear, and it is free after any run of toggles.
    void lockAfterToggles()
    {
        QVERIFY(!lock());
        window()->onContinuousRecord(2);
        QVERIFY(!lock());
        window()->onContinuousRecord(1);
        QCOMPARE(control()->state(), State::Starting);
        window()->onContinuousRecord(1);
        window()->onContinuousRecord(2);
        QVERIFY(waitState(State::Recording));
        QVERIFY(!lock());
        for (int i = 0; i < 6; ++i) {
            settings()->setAllowContinuousRecord(i % 2 == 0);
            QTest::qWait(i * 150);
        }
        // After a stop the next start asks for the area again: the user leaves it with Escape,
        // which cancels it.
        QVERIFY(waitFor([this] {
            if (SelectFrame* frame = window()->selectFrame()) {
                frame->onEsc();
                frame->deleteLater();
                WindowHarness::flushDeletes();
            }
            return !control()->isBusy();
        }, 20000));
        QVERIFY(waitFor([this] { return !lock(); }, 5000));
        window()->onContinuousRecord(2);
        QVERIFY(waitOff());
    }

    // A new screen layout (xrandr) restarts the recorder on the same area.
    void screensChangeRestarts()
    {
        settings()->setAllowContinuousRecord(true);
        QVERIFY(waitState(State::Recording));
        QPointer<ContinuosRecorder> first = control()->recorder();
        QVERIFY(x11probe::useSmallScreenMode(true));
        QVERIFY(waitFor([&] { return first.isNull(); }, 20000));
        QVERIFY(waitState(State::Recording, 30000));
        QVERIFY(control()->recorder() && control()->recorder() != first.data());
        QCOMPARE(MainWindow::continuousRecordingArea(), QRect(0, 0, 320, 240));
        QVERIFY(!lock());
        QVERIFY(x11probe::useSmallScreenMode(false));
        QVERIFY(waitFor([] { return QGuiApplication::primaryScreen()->geometry().width() == 1920; }));
    }

    // Sign-out: the recorder stops, its buffer goes, and the next user chooses an area.
    void signOutDropsBuffer()
    {
        settings()->setAllowContinuousRecord(true);
        QVERIFY(waitRecordingWithBuffer());
        Globals::instance().trayActions()->logoutAction()->trigger();
        QVERIFY(m_harness.waitLoginPage());
        QVERIFY(!settings()->allowContinuousRecord());
        QVERIFY(waitOff());
        QVERIFY(savedFiles().isEmpty());
        QVERIFY(!QFile::exists(ContinuousRecordingControl::temporaryPath()));
        QVERIFY(MainWindow::continuousRecordingArea().isNull());
        QVERIFY(window()->selectAreaFirst());
        QVERIFY(!Globals::instance().trayActions()->saveLastScreenRecordingAction()->isVisible());
        QVERIFY(!Globals::instance().trayActions()->continuousRecordingAction()->isVisible());
    }
};

TOVI_TEST_MAIN(TestContinuous)
#include "tst_continuous.moc"
