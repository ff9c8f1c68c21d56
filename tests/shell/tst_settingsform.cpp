#include "SignedInService.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "platform/Autostart.h"
#include "shell/KeySequenceEditFocused.h"
#include "shell/SettingsForm.h"
#include "shell/Ui_SettingsForm.h"
#include "shell/UpdateController.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/InfoDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using tovi::test::waitFor;

// The settings page on its own: what each control stores, what a restart reads back, what goes
// to the service while sync is on, and the page's edge cases. Signed in to the local service.
class TestSettingsForm : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    std::unique_ptr<tovi::test::ProgramLook> m_look;
    QPointer<SettingsForm> m_form;

    Settings* settings() { return Globals::instance().settings(); }
    const Ui_SettingsForm& ui() { return m_form->ui(); }
    SettingsForm* open()
    {
        delete m_form.data();
        m_form = new SettingsForm();
        m_form->resize(1000, 800);
        return m_form;
    }
    int puts() { return m_service.requests("/v2/settings-global/update").size(); }
    QVariant stored(const QString& key)
    {
        QSettings file;
        file.sync();
        return file.value(key);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString()));
        m_look = std::make_unique<tovi::test::ProgramLook>();
    }
    void init()
    {
        QVERIFY(m_signedIn.reset());
        settings()->setServerSync(false);
        settings()->setScaleFactor(100);
        settings()->setDefaultScale(true);
        settings()->setAllowContinuousRecord(false);
        Globals::instance().setContinuousRecording(false);
        QSettings().remove("updateFailed");
    }
    void cleanup()
    {
        delete m_form.data();
        QVERIFY(tovi::test::waitRequestsEnded());
    }
    void cleanupTestCase()
    {
        m_look.reset();
        m_signedIn.stop();
    }

    // System rows: "Launch minimized" follows "Launch on startup", which writes or removes the
    // autostart entry; the close and minimise choices are stored as they are.
    void systemRows()
    {
        settings()->setLaunchOnStartup(true);
        settings()->setLaunchToTray(true);
        settings()->setCloseToTray(true);
        open();
        QVERIFY(!ui().launchOnStartupCheckBox->isHidden());
        QVERIFY(!ui().launchToTrayCheckBox->isHidden());
        QVERIFY(ui().minimizeToTrayCheckBox->isHidden());
        QVERIFY(QFile::exists(Autostart::entryPath()));
        QVERIFY(tovi::test::readFile(Autostart::entryPath()).contains("--autostart"));

        ui().launchOnStartupCheckBox->click();
        QVERIFY(!settings()->launchOnStartup());
        QVERIFY(!ui().launchToTrayCheckBox->isEnabled());
        QVERIFY(!QFile::exists(Autostart::entryPath()));
        ui().launchOnStartupCheckBox->click();
        QVERIFY(ui().launchToTrayCheckBox->isEnabled());
        QVERIFY(QFile::exists(Autostart::entryPath()));
        ui().launchToTrayCheckBox->click();
        QVERIFY(!settings()->launchToTray());
        ui().closeToTrayCheckBox->click();
        QVERIFY(!settings()->closeToTray());

        emit m_form->back();
        QCOMPARE(stored("AppSettings/launchToTray").toBool(), false);
        QCOMPARE(stored("AppSettings/closeToTray").toBool(), false);
        QCOMPARE(stored("AppSettings/launchOnStartup").toBool(), true);
        ui().closeToTrayCheckBox->click();
        emit m_form->back();
    }

    // The autostart entry cannot be written (its folder is a plain file): the box unticks and a
    // message says why; once the folder is back the box works again.
    void launchOnStartupFails()
    {
        settings()->setLaunchOnStartup(false);
        const QString folder = QFileInfo(Autostart::entryPath()).absolutePath();
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(tovi::test::writeFile(folder, "not a folder"));
        const auto restore = qScopeGuard([folder] { QFile::remove(folder); });
        open()->show();
        QVERIFY(!ui().launchOnStartupCheckBox->isChecked());

        ui().launchOnStartupCheckBox->click();
        QVERIFY(!ui().launchOnStartupCheckBox->isChecked());
        QVERIFY(!ui().launchToTrayCheckBox->isEnabled());
        QVERIFY(!settings()->launchOnStartup());
        auto* notice = m_form->findChild<InfoDialog*>();
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        QVERIFY(notice->findChild<QLabel*>("label")->text().startsWith(
            "Tovi could not be set to launch on system startup"));
        QVERIFY(QTest::qWaitForWindowExposed(notice));
        QVERIFY(notice->grab().save(TOVI_BINARY_DIR "/settingsform-autostart-failed.png"));
        // Again: the one message says it again.
        ui().launchOnStartupCheckBox->click();
        QVERIFY(!ui().launchOnStartupCheckBox->isChecked());
        QCOMPARE(m_form->findChildren<InfoDialog*>().size(), 1);
        notice->close();

        QFile::remove(folder);
        ui().launchOnStartupCheckBox->click();
        QVERIFY(ui().launchOnStartupCheckBox->isChecked());
        QVERIFY(settings()->launchOnStartup());
        QVERIFY(QFile::exists(Autostart::entryPath()));
    }

    // The screenshot and video rows store their choices, kept for the next start.
    void captureRows()
    {
        settings()->setVideorecMaxFPS(30);
        open();
        ui().controlsPositionComboBox->setCurrentIndex(1);
        QCOMPARE(settings()->recordingControlsPosition(), 1);

        ui().effectOnVideoComboBox->setCurrentIndex(2);
        QCOMPARE(settings()->effectOnVideo(), 2);
        QVERIFY(!Globals::instance().clickEffectOnVideo());
        QVERIFY(Globals::instance().cursorEffectOnVideo());
        ui().effectOnVideoComboBox->setCurrentIndex(0);

        ui().autoselectToolCombobox->setCurrentIndex(3);
        QCOMPARE(settings()->autoSelectPainterTool(), 3);
        QVERIFY(settings()->autoSelectPainterToolEnabled());
        ui().autoselectToolCombobox->setCurrentIndex(0);
        QVERIFY(!settings()->autoSelectPainterToolEnabled());

        ui().hideItypeOnVideo->click();
        QVERIFY(!settings()->showWhatItypeOnVideo());
        QVERIFY(!ui().showItypeOnVideo->isChecked());
        ui().showItypeOnVideo->click();
        QVERIFY(settings()->showWhatItypeOnVideo());
        QVERIFY(ui().showItypeOnVideo->toolTip().contains("passwords"));
        ui().hideLastSelectedArea->click();
        QVERIFY(!settings()->showLastSelectedArea());

        QCOMPARE(ui().videorecordFPSComboBox->currentText(), QString("30"));
        ui().videorecordFPSComboBox->setCurrentIndex(0);
        QCOMPARE(settings()->videorecMaxFPS(), 15);
        QCOMPARE(stored("AppSettings/videorecMaxFPS").toInt(), 15);
        ui().screenCaptureMethodComboBox->setCurrentIndex(0);
        QCOMPARE(stored("AppSettings/screenCaptureMethod").toInt(), 0);
        ui().screenCaptureMethodComboBox->setCurrentIndex(1);

        // Only libx264 here: the hardware box is not offered, its key stays.
        QVERIFY(ui().allowVideoEncodingHWAccelerationCheckBox->isHidden());
        ui().allowMovingAreaWhileRec->click();
        QVERIFY(!Globals::instance().allowMovingVideorecFrame());
        QCOMPARE(stored("AppSettings/allowMovingVideorecFrame").toBool(), false);
        ui().allowMovingAreaWhileRec->click();

        // While a recording runs, what it was started with cannot change.
        emit Globals::instance().recordingStarted();
        QVERIFY(!ui().videorecordFPSComboBox->isEnabled());
        QVERIFY(!ui().allowMovingAreaWhileRec->isEnabled());
        emit Globals::instance().recordingStopped();
        QVERIFY(ui().videorecordFPSComboBox->isEnabled());

        emit m_form->back();
        QCOMPARE(stored("AppSettings/recordingControlsPosition").toInt(), 1);
        QCOMPARE(stored("AppSettings/showLastSelectedArea").toBool(), false);
        ui().showLastSelectedArea->click();
        ui().controlsPositionComboBox->setCurrentIndex(3);
        emit m_form->back();
    }

    // A stored frame rate that is not offered selects nothing and stays stored.
    void unofferedFrameRate()
    {
        settings()->setVideorecMaxFPS(25);
        open();
        QCOMPARE(ui().videorecordFPSComboBox->currentIndex(), -1);
        QCOMPARE(settings()->videorecMaxFPS(), 25);
        settings()->setVideorecMaxFPS(60);
    }

    void folder_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("taken");
        QTest::newRow("existing") << QDir::tempPath() << true;
        QTest::newRow("padded") << "  " + QDir::tempPath() + " " << true;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("missing") << QDir::tempPath() + "/no-such-folder" << false;
        QTest::newRow("cancelled") << QString() << false;
    }
    void folder()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, taken);
        const QString before = QDir::homePath();
        settings()->setRecordingDir(before);
        open();
        QCOMPARE(ui().recordingDirLineEdit->text(), before);
        m_form->onFolderChosen(chosen);
        const QString expected = taken ? QDir::tempPath() : before;
        QCOMPARE(settings()->recordingDir(), expected);
        QCOMPARE(ui().recordingDirLineEdit->text(), expected);
    }

    // The interface boxes push the settings while sync is on; the page switches sync on when it
    // shows, and its "Logout" switches it off first.
    void pushedWhileSyncOn()
    {
        open();
        QVERIFY(!settings()->serverSync());
        m_form->show();
        QVERIFY(settings()->serverSync());
        const int before = puts();
        ui().showFloatingPanelWhileTimerCheckBox->click();
        QVERIFY(waitFor([&] { return puts() == before + 1; }));
        QVERIFY(tovi::test::waitRequestsEnded());
        const QJsonObject body = m_service.lastRequest("/v2/settings-global/update").value("json").toObject();
        QVERIFY(QJsonDocument(body).toJson(QJsonDocument::Compact).contains("{\"showFloatingPanel\":false}"));
        ui().showFloatingPanelWhileTimerCheckBox->click();
        QVERIFY(waitFor([&] { return puts() == before + 2; }));
        QVERIFY(tovi::test::waitRequestsEnded());
        ui().showHintAboutApp->click();
        QVERIFY(waitFor([&] { return puts() == before + 3; }));
        QVERIFY(tovi::test::waitRequestsEnded());
        ui().showTimeTrackingElementsCheckBox->click();
        QVERIFY(waitFor([&] { return puts() == before + 4; }));
        QVERIFY(tovi::test::waitRequestsEnded());

        QSignalSpy logout(Globals::instance().trayActions()->logoutAction(), &QAction::triggered);
        ui().logoutPushButton->click();
        QCOMPARE(logout.count(), 1);
        QVERIFY(!settings()->serverSync());
        const int after = puts();
        settings()->setShowHintAboutApp(true);
        settings()->setShowTimeTrackingElements(true);
        QTest::qWait(300);
        QCOMPARE(puts(), after);
        QCOMPARE(m_form->logoutButton(), ui().logoutPushButton);
    }

    // The interface size: the operating system's choice while 100 % is stored saves at once and
    // needs no restart; 120 % needs one; back to 100 % needs none. "Apply scale" stores it and
    // asks for the restart.
    void interfaceSize()
    {
        settings()->setDefaultScale(false);
        settings()->setScaleFactor(100);
        open();
        QCOMPARE(m_form->scaleGroup()->checkedId(), 100);
        ui().defaultScaleRadioButton->click();
        QVERIFY(settings()->defaultScale());
        QCOMPARE(stored("AppSettings/defaultScale").toBool(), true);
        QVERIFY(ui().applyScalePushButton->isHidden());
        ui().scaleRadioButtons[2]->click();
        QCOMPARE(m_form->chosenScale(), 120);
        QVERIFY(!settings()->defaultScale());
        QVERIFY(!ui().applyScalePushButton->isHidden());
        ui().scaleRadioButtons[0]->click();
        QVERIFY(ui().applyScalePushButton->isHidden());

        ui().scaleRadioButtons[2]->click();
        QSignalSpy restart(m_form.data(), &SettingsForm::restartRequested);
        ui().applyScalePushButton->click();
        QCOMPARE(restart.count(), 1);
        QCOMPARE(settings()->scaleFactor(), 120);
        QCOMPARE(stored("AppSettings/scaleFactor").toInt(), 120);
        QCOMPARE(Settings::storedScaleFactor(), 120);
    }

    // "Apply scale" coming moves nothing of the page: its room in the title row is kept.
    void applyScaleMovesNothing()
    {
        settings()->setDefaultScale(false);
        settings()->setScaleFactor(100);
        open();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.data()));
        QList<QWidget*> below{ui().interfaceSizeLabel, ui().showHintAboutApp, ui().hotkeySettingLabel,
                              ui().logoutPushButton};
        const auto places = [&below] {
            QList<QPoint> points;
            for (QWidget* widget : below)
                points << widget->mapTo(widget->window(), QPoint());
            return points;
        };
        const QList<QPoint> before = places();
        ui().scaleRadioButtons[2]->click();
        QVERIFY(ui().applyScalePushButton->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(places(), before);
        ui().scaleRadioButtons[0]->click();
        QVERIFY(ui().applyScalePushButton->isHidden());
        QCoreApplication::processEvents();
        QCOMPARE(places(), before);
    }

    // A stored size without its own button is rounded to ten; one still without a button (90
    // rounds to 90) takes the default size instead of searching for ever.
    void storedSizeWithoutButton_data()
    {
        QTest::addColumn<int>("storedScale");
        QTest::addColumn<int>("selected");
        QTest::newRow("105 rounds up") << 105 << 110;
        QTest::newRow("134 rounds down") << 134 << 130;
        QTest::newRow("90 has none") << 90 << 100;
        QTest::newRow("0 has none") << 0 << 100;
    }
    void storedSizeWithoutButton()
    {
        QFETCH(int, storedScale);
        QFETCH(int, selected);
        settings()->setDefaultScale(false);
        settings()->setScaleFactor(storedScale);
        open();
        QCOMPARE(m_form->scaleGroup()->checkedId(), selected);
    }

    // Where no maintenance tool was installed with the program, the system's packages bring the
    // updates: the page says so in plain words, offers no check, and the sentence is whole.
    void updatesFromPackages()
    {
        QVERIFY(!UpdateController::isToolInstalled());
        open();
        const QLabel* label = ui().newVersionLabel;
        QCOMPARE(label->text(), UpdateController::packagesMessage());
        QVERIFY(!label->text().contains('/'));
        QVERIFY(ui().checkUpdatePushButton->isHidden());
        QVERIFY(ui().updatePushButton->isHidden());
        m_form->show();
        QWidget* contents = ui().scrollAreaWidgetContents;
        m_form->findChild<QScrollArea*>()->ensureWidgetVisible(ui().newVersionLabel);
        QVERIFY(QTest::qWaitForWindowExposed(m_form.data()));
        // Whole: every line of the wrapped text fits the label, and the label fits the page.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QString("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
        QVERIFY(label->geometry().bottom() <= contents->height());
        // Information, not the bold orange of a new version waiting.
        QCOMPARE(label->palette().color(label->foregroundRole()), contents->palette().color(QPalette::WindowText));
        QVERIFY(!label->font().bold());
        QVERIFY(!tovi::test::savePicture(m_form.data(), "shell-settings-updates-from-packages").isNull());
    }

    // Version and update state, and the check's answer shown only after a click, for 10 s.
    void versionAndUpdates()
    {
        QTemporaryDir tools;
        QVERIFY(tovi::test::writeFile(tools.path() + "/maintenancetool", "#!/bin/sh\nexit 0\n",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        UpdateController::setToolDirectory(tools.path());
        const auto restore = qScopeGuard([] { UpdateController::setToolDirectory(QString()); });
        open();
        QVERIFY(ui().currentVersionLabel->text().endsWith(Globals::version()));
        QVERIFY(ui().newVersionLabel->text().isEmpty());
        QVERIFY(ui().updatePushButton->isHidden());
        QVERIFY(!ui().checkUpdatePushButton->isHidden());
        m_form->setNewVersion(Globals::versionNumber());
        QVERIFY(ui().newVersionLabel->text().isEmpty());
        QVERIFY(ui().updatePushButton->isHidden());

        QSettings().setValue("updateFailed", true);
        m_form->setNewVersion(QVersionNumber(9, 0, 0));
        QVERIFY(ui().newVersionLabel->text().contains("There is a new version of Tovi: 9.0.0"));
        QVERIFY(ui().newVersionLabel->text().contains("last attempt to update failed"));
        QVERIFY(!ui().updatePushButton->isHidden());
        QVERIFY(ui().checkUpdatePushButton->isHidden());
        QSignalSpy start(m_form.data(), &SettingsForm::startUpdate);
        ui().updatePushButton->click();
        QCOMPARE(start.count(), 1);

        m_form->setNewVersion(QVersionNumber());
        m_form->onUpdateNotFound();
        m_form->onShowUpdateCheckStatus("boom");
        QVERIFY(ui().newVersionLabel->text().isEmpty());
        QSignalSpy check(m_form.data(), &SettingsForm::checkUpdate);
        ui().checkUpdatePushButton->click();
        QCOMPARE(check.count(), 1);
        m_form->onUpdateNotFound();
        m_form->onShowUpdateCheckStatus("later message");
        QCOMPARE(ui().newVersionLabel->text(), QString("This is the latest version"));
        QVERIFY(waitFor([&] { return ui().newVersionLabel->text().isEmpty(); }, 12000));

        // A failed check is said whole, in the page's width.
        ui().checkUpdatePushButton->click();
        m_form->onShowUpdateCheckStatus(UpdateController::toolFailedMessage(QProcess::Crashed));
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.data()));
        const QLabel* label = ui().newVersionLabel;
        m_form->findChild<QScrollArea*>()->ensureWidgetVisible(ui().newVersionLabel);
        QCoreApplication::processEvents();
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(label->geometry().bottom() <= ui().scrollAreaWidgetContents->height());
        QVERIFY(!tovi::test::savePicture(m_form.data(), "shell-settings-update-check-failed").isNull());
    }

    // The version row says what is true now: the check's answer goes at its own time, and a new
    // version announced while it showed stays (the time is shortened here).
    void updateRowKeepsTheNewVersion()
    {
        QTemporaryDir tools;
        QVERIFY(tovi::test::writeFile(tools.path() + "/maintenancetool", "#!/bin/sh\nexit 0\n",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        UpdateController::setToolDirectory(tools.path());
        const auto restore = qScopeGuard([] { UpdateController::setToolDirectory(QString()); });
        open();
        m_form->setStatusShownMs(1000, 1000);
        ui().checkUpdatePushButton->click();
        m_form->onUpdateNotFound();
        QCOMPARE(ui().newVersionLabel->text(), QString("This is the latest version"));
        QElapsedTimer since;
        since.start();
        m_form->setNewVersion(QVersionNumber(9, 0, 0));
        QVERIFY(ui().newVersionLabel->text().startsWith("There is a new version of Tovi: 9.0.0"));
        QTest::qWait(qMax<int>(0, 1500 - int(since.elapsed())));
        QVERIFY(ui().newVersionLabel->text().startsWith("There is a new version of Tovi: 9.0.0"));
        QVERIFY(!ui().updatePushButton->isHidden());
    }

    // The hotkey rows' labels, as written (no doubled spaces).
    void hotkeyRowLabels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("start/stop") << "startStopLabel" << "Start / Stop working";
        QTest::newRow("screenshot") << "captureFrameLabel" << "Make a screenshot";
        QTest::newRow("video") << "videorecordLabel" << "Record / stop the video";
        QTest::newRow("open") << "openTheAppLabel" << "Open the app";
        QTest::newRow("manager") << "screenshotsManagerLabel" << "Screenshots Manager";
    }
    void hotkeyRowLabels()
    {
        QFETCH(QString, label);
        QFETCH(QString, text);
        open();
        const QLabel* shown = m_form->findChild<QLabel*>(label);
        QVERIFY(shown);
        QCOMPARE(shown->text(), text);
    }

    // The continuous-recording toggle is refused while the main window is starting or saving a
    // recording; otherwise it changes the setting. The tray's action toggles it too.
    void continuousToggle()
    {
        open();
        QCheckBox* box = ui().allowContinuousRecord;
        QVERIFY(box->isHidden());
        QCOMPARE(ui().startContinuousButton->text(), QString("Start Continuous Recording"));
        QSignalSpy changed(settings(), &Settings::allowContinuousRecordChanged);

        Globals::instance().setContinuousRecording(true);
        ui().startContinuousButton->click();
        QVERIFY(!box->isChecked());
        QCOMPARE(ui().startContinuousButton->text(), QString("Start Continuous Recording"));
        QCOMPARE(changed.count(), 0);

        Globals::instance().setContinuousRecording(false);
        ui().startContinuousButton->click();
        QVERIFY(box->isChecked());
        QVERIFY(settings()->allowContinuousRecord());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ui().startContinuousButton->text(), QString("Stop Continuous Recording"));

        Globals::instance().trayActions()->continuousRecordingAction()->trigger();
        QVERIFY(!settings()->allowContinuousRecord());
        QCOMPARE(ui().startContinuousButton->text(), QString("Start Continuous Recording"));

        // A change made without the page (a sign-out) shows on it.
        settings()->setAllowContinuousRecord(true);
        QVERIFY(box->isChecked());
        QCOMPARE(ui().startContinuousButton->text(), QString("Stop Continuous Recording"));
        settings()->setAllowContinuousRecord(false);
    }

    // Escape leaves the page (saving) unless a hotkey row is being edited.
    void escape()
    {
        open();
        m_form->show();
        QSignalSpy back(m_form.data(), &SettingsForm::back);
        QTest::keyClick(m_form.data(), Qt::Key_Escape);
        QCOMPARE(back.count(), 1);
        ui().captureFrameKeySequenceEdit->setFocus();
        QVERIFY(waitFor([&] { return m_form->isEditingHotkey(); }));
        QTest::keyClick(m_form.data(), Qt::Key_Escape);
        QCOMPARE(back.count(), 1);
    }

    // A page deleted in the middle of an edit (a sign-out) turns the hotkeys the edit switched
    // off on again: "Open the app" works after it.
    void deletedMidEdit()
    {
        GlobalHotKey* show = settings()->showMainWindowHotKey();
        QVERIFY(show->isRegistered());
        open();
        m_form->show();
        ui().videorecordKeySequenceEdit->setFocus();
        QVERIFY(waitFor([&] { return m_form->isEditingHotkey(); }));
        QVERIFY(!show->isRegistered());
        QVERIFY(settings()->startStopHotKey()->isRegistered());
        delete m_form.data();
        QVERIFY(show->isRegistered());
    }

    // The whole page as a user scrolls through it.
    void picture()
    {
        open();
        m_form->setNewVersion(QVersionNumber(9, 0, 0));
        m_form->show();
        QWidget* contents = ui().scrollAreaWidgetContents;
        contents->resize(contents->width(), contents->sizeHint().height());
        const QImage page = tovi::test::savePicture(contents, "shell-settings-page");
        QVERIFY(!page.isNull());
        QVERIFY(!tovi::test::savePicture(m_form.data(), "shell-settings-window").isNull());

        // No text of a row is cut: each visible label's text fits its rectangle, each button's
        // and box's its own.
        int looked = 0;
        for (QWidget* widget : contents->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(contents))
                continue;
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                if (label->text().isEmpty() || label->wordWrap())
                    continue;
                const int needed = label->fontMetrics().horizontalAdvance(label->text().trimmed());
                QVERIFY2(needed <= label->contentsRect().width(),
                         qPrintable(QString("%1: %2 > %3").arg(label->objectName()).arg(needed)
                                        .arg(label->contentsRect().width())));
                // Nor cut at the top or bottom: a line's height fits.
                QVERIFY2(label->fontMetrics().height() <= label->contentsRect().height(),
                         qPrintable(QString("%1: %2 px high in %3").arg(label->objectName())
                                        .arg(label->fontMetrics().height()).arg(label->contentsRect().height())));
                ++looked;
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                if (button->text().isEmpty())
                    continue;
                QVERIFY2(button->width() >= button->sizeHint().width(),
                         qPrintable(QString("%1: %2 < %3").arg(button->objectName()).arg(button->width())
                                        .arg(button->sizeHint().width())));
                ++looked;
            }
            // Inside the page, not past its right edge.
            const QRect place(widget->mapTo(contents, QPoint()), widget->size());
            QVERIFY2(place.right() <= contents->width(), qPrintable(widget->objectName()));
        }
        QVERIFY(looked > 30);
        // The section titles are drawn: dark text pixels where the label stands.
        const QLabel* title = ui().troubleshootingLabel;
        const QRect titleRect(title->mapTo(contents, QPoint()), title->size());
        int dark = 0;
        for (int y = titleRect.top(); y <= titleRect.bottom(); ++y) {
            for (int x = titleRect.left(); x <= titleRect.right(); ++x)
                dark += qGray(page.pixel(x * page.width() / contents->width(), y * page.height() / contents->height())) < 100;
        }
        QVERIFY(dark > 20);
    }
};

TOVI_TEST_MAIN(TestSettingsForm)
#include "tst_settingsform.moc"
