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

#include <signal.h>
#include <unistd.h>

namespace {
// The restart starts "this program" again: with this set, it becomes the real one.
const char* const kBecomeProgram = "TOVI_TEST_BECOME_PROGRAM";
// The run command's mark on the demo's programs, and where the successor keeps it meanwhile.
const char* const kDemoMark = "TOVI_RUN_DEMO";
const char* const kHiddenMark = "TOVI_TEST_HIDDEN_RUN_DEMO";
const char* const kStandInPid = "TOVI_TEST_STAND_IN_PID";
const char* const kCommandPid = "TOVI_TEST_RUN_COMMAND_PID";
// How long the successor stays unmarked after the stand-in ended, unless the run command ended.
constexpr int kHiddenAfterMs = 3000;
constexpr int kGiveUpMs = 90000;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kBecomeProgram)) {
        unsetenv(kBecomeProgram);
        // A process in the middle of an exec shows no environment, so a restart looks for a
        // moment like no program of the demo at all. Widened here: the stand-in's successor
        // starts again without the demo's mark, and takes it back as it becomes the program once
        // the stand-in has ended and the run command has had its chance to look.
        setenv(kHiddenMark, qgetenv(kDemoMark).constData(), 1);
        unsetenv(kDemoMark);
        execv("/proc/self/exe", argv);
        return 127;
    }
    if (qEnvironmentVariableIsSet(kHiddenMark)) {
        const pid_t standIn = pid_t(qEnvironmentVariableIntValue(kStandInPid));
        const pid_t command = pid_t(qEnvironmentVariableIntValue(kCommandPid));
        auto waitWhileRunning = [](pid_t pid, int ms) {
            for (int waited = 0; waited < ms && ::kill(pid, 0) == 0; waited += 50)
                ::usleep(50 * 1000);
        };
        waitWhileRunning(standIn, kGiveUpMs);
        waitWhileRunning(command, kHiddenAfterMs);
        setenv(kDemoMark, qgetenv(kHiddenMark).constData(), 1);
        unsetenv(kHiddenMark);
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
                qputenv(kStandInPid, QByteArray::number(qint64(::getpid())));
                qputenv(kCommandPid, QByteArray::number(qint64(::getppid())));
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
