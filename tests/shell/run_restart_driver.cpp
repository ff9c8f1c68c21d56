// Stands in for the program in a run of the run command (scripts/run.sh with TOVI_RUN_PROGRAM):
// the demo's signed-in window applies a larger scale in its settings, which restarts the program
// as it always does, and the restart starts the real program. This process then ends, as the old
// program does. Exit code 0 once the restart was asked for, 1 when the window never got there.
// Used by run_restart.sh.

#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Logging.h"
#include "mainform/MainForm.h"
#include "shell/LocalConfig.h"
#include "shell/MainWindow.h"
#include "shell/SettingsForm.h"
#include "shell/Ui_MainWindow.h"
#include "shell/Ui_SettingsForm.h"

#include <QApplication>
#include <QDebug>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>

#include <unistd.h>

namespace {
// The restart starts "this program" again: with this set, it becomes the real one.
const char* const kBecomeProgram = "TOVI_TEST_BECOME_PROGRAM";
constexpr int kGiveUpMs = 90000;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kBecomeProgram)) {
        unsetenv(kBecomeProgram);
        argv[0] = const_cast<char*>(TOVI_PROGRAM);
        execv(TOVI_PROGRAM, argv);
        return 127;
    }
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    readLocalConfig();
    initLogs();
    tovi::test::ProgramLook look;
    Globals::instance().initializing();
    // As the program runs: closing its last window is no quit.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    auto* window = new MainWindow();
    window->show();
    window->initAppFromApi();

    // One step a tick: signed in with its project, the settings page, the larger scale, Apply.
    int step = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, window, [&] {
        MainForm* form = window->mainForm();
        SettingsForm* page = step > 0 ? window->settingsForm() : nullptr;
        switch (step) {
        case 0:
            if (form && window->ui().stackedWidget->currentWidget() == form && form->currentProjectId() > 0) {
                window->goToSettings();
                step = 1;
            }
            break;
        case 1:
            if (page && page->isVisible()) {
                page->ui().scaleRadioButtons[2]->click();
                step = 2;
            }
            break;
        case 2:
            if (page && page->ui().applyScalePushButton->isVisible()) {
                qputenv(kBecomeProgram, "1");
                step = 3;
                tick.stop();
                page->ui().applyScalePushButton->click();
            }
            break;
        default:
            break;
        }
    });
    tick.start(100);
    QTimer::singleShot(kGiveUpMs, &app, [] {
        qWarning() << "run_restart_driver: the settings' Apply scale was never reached";
        QCoreApplication::exit(1);
    });
    const int code = app.exec();
    delete window;
    Globals::instance().shutdown();
    return step == 3 ? 0 : (code != 0 ? code : 1);
}
