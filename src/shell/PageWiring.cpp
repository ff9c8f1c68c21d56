#include "shell/PageWiring.h"

#include "api/AppInitAPI.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "mainform/MainForm.h"
#include "shell/MainWindow.h"
#include "shell/SettingsForm.h"
#include "shell/UpdateController.h"
#include "shell/UpdateOffer.h"
#include "shell/Ui_MainWindow.h"
#include "shell/WindowStateControl.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/MinimalBarWindow.h"
#include "timetracking/ScreenshotAgreementForm.h"
#include "timetracking/TimeManager.h"
#include "timetracking/TimerRestartNotice.h"
#include "widgets/GlobalHotKey.h"

#include <QAction>
#include <QSettings>
#include <QStackedWidget>

namespace {

// Fixed: the settings key, in the user's group, of the consent to screenshots.
const QString kAgreeKey = QStringLiteral("agreeToScreenshot");

// The main form comes back in the page stack.
void backToMainForm(MainWindow* window)
{
    if (MainForm* form = window->mainForm())
        window->ui().stackedWidget->setCurrentWidget(form);
}

// The settings page goes, and the main form's content comes back.
void leaveSettings(MainWindow* window)
{
    if (SettingsForm* settings = window->builtSettingsForm())
        settings->hide();
    if (MainForm* form = window->mainForm())
        form->setContentHidden(false);
}

} // namespace

void PageWiring::wireMainForm(MainWindow* window, MainForm* form)
{
    Globals& globals = Globals::instance();
    UpdateController* updater = globals.updateController();
    UpdateOffer* updates = window->updateOffer();
    QObject::connect(form, &MainForm::logout, window, &MainWindow::onLogout);
    QObject::connect(form, &MainForm::raiseMainWindow, window, &MainWindow::onRaiseMainWindow);
    QObject::connect(form, &MainForm::needScreenshotAgreement, window, &MainWindow::showScreenshotAgreement);
    QObject::connect(form, &MainForm::timerStarted, window, &MainWindow::showFloatingWindowOnTimerStart);
    QObject::connect(window, &MainWindow::updateCategory, form, qOverload<>(&MainForm::onUpdateCategory));
    QObject::connect(window, &MainWindow::manageCategory, form, &MainForm::onManageCategories);
    QObject::connect(form, &MainForm::goToSettings, window, &MainWindow::goToSettings);
    QObject::connect(updater, &UpdateController::updateNotFound, form, &MainForm::onUpdateNotFound);
    QObject::connect(updater, &UpdateController::updateFound, form, &MainForm::onUpdateFound);
    QObject::connect(form, &MainForm::startUpdate, updates, &UpdateOffer::askToInstall);
    QObject::connect(updater, &UpdateController::updateFound, window, &MainWindow::updateTrayIcon);
    QObject::connect(form, &MainForm::updateUserName, window, &MainWindow::updateTitle);
    form->connectMinimalBar(window->floatingBar());
    QObject::connect(form, &MainForm::currentProjectChanged, window, [window] { leaveSettings(window); });
    QObject::connect(window, &MainWindow::requestProjectsUpdate, form, &MainForm::updateProjects);
    QObject::connect(globals.settings(), SIGNAL(hotkeysUpdated()), window, SLOT(updateTrayIcon()),
                     Qt::UniqueConnection);
    window->updateTrayIcon();
    QObject::connect(form, &MainForm::spentTimeUpdated, window, &MainWindow::updateTitle);
    QObject::connect(form, &MainForm::doingSyncAll, window->stateControl(), &WindowStateControl::rememberGeometry);
    QObject::connect(form, &MainForm::timerStarted, window, &MainWindow::updateTrayIcon);
    QObject::connect(form, &MainForm::timerStopped, window, &MainWindow::updateTrayIcon);
    // An update found before the form existed (at start-up) is offered on it too.
    if (!updates->offeredVersion().isNull())
        form->onUpdateFound();
    if (GlobalHotKey* hotKey = globals.settings()->startStopHotKey())
        QObject::connect(hotKey, &GlobalHotKey::activated, form,
                         [] { Globals::instance().trayActions()->startStopAction()->trigger(); });
    QObject::connect(globals.trayActions()->startStopAction(), &QAction::triggered, form, &MainForm::startStopTimer);
    // Owned by the form: a sign-out takes it with the form's work timer.
    if (TimeManager* timer = form->timeManager())
        new TimerRestartNotice(timer, form);
}

void PageWiring::unwireMainForm(MainWindow* window, MainForm* form)
{
    Globals& globals = Globals::instance();
    MinimalBarWindow* bar = window->floatingBar();
    const QList<QObject*> others{window,
                                 window->stateControl(),
                                 window->updateOffer(),
                                 window->appInitApi(),
                                 window->socket(),
                                 globals.updateController(),
                                 globals.trayActions()->startStopAction(),
                                 globals.settings()->startStopHotKey(),
                                 bar};
    for (QObject* other : others) {
        if (!other)
            continue;
        QObject::disconnect(form, nullptr, other, nullptr);
        QObject::disconnect(other, nullptr, form, nullptr);
    }
    if (CurrentTaskBar* taskBar = form->currentTaskBar()) {
        QObject::disconnect(taskBar, nullptr, bar, nullptr);
        QObject::disconnect(bar, nullptr, taskBar, nullptr);
    }
}

void PageWiring::wireSettingsForm(MainWindow* window, SettingsForm* form)
{
    UpdateOffer* updates = window->updateOffer();
    QObject::connect(form, &SettingsForm::startUpdate, updates, &UpdateOffer::askToInstall);
    QObject::connect(form, &SettingsForm::checkUpdate, updates, &UpdateOffer::checkUpdate);
    QObject::connect(form, &SettingsForm::back, window, [window] { leaveSettings(window); });
    QObject::connect(form, &SettingsForm::restartRequested, window, &MainWindow::restartApp);
    if (!updates->offeredVersion().isNull())
        form->setNewVersion(updates->offeredVersion());
    UpdateController* updater = Globals::instance().updateController();
    QObject::connect(updater, &UpdateController::checkUpdateError, form, &SettingsForm::onShowUpdateCheckStatus);
    QObject::connect(updater, &UpdateController::updateNotFound, form, &SettingsForm::onUpdateNotFound);
}

void PageWiring::wireAgreementForm(MainWindow* window, ScreenshotAgreementForm* form)
{
    QObject::connect(form, &ScreenshotAgreementForm::agree, window, [window] {
        QSettings settings;
        settings.beginGroup(Globals::instance().options()->user()->email());
        settings.setValue(kAgreeKey, true);
        settings.endGroup();
        backToMainForm(window);
        // The start that asked for consent goes on.
        Globals::instance().trayActions()->startStopAction()->trigger();
    });
    QObject::connect(form, &ScreenshotAgreementForm::noAgree, window, [window] { backToMainForm(window); });
}
