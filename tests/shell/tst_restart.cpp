#include "LocalService.h"
#include "ProgramLogTail.h"
#include "ShellProgram.h"
#include "TestSupport.h"
#include "X11Probe.h"
#include "XTestInput.h"

#include "api/BaseAPI.h"
#include "core/Globals.h"
#include "core/Logging.h"
#include "core/ProcessRoles.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "mainform/Ui_MainForm.h"
#include "api/TicketsAPI.h"
#include "widgets/HoveringListView.h"
#include "shell/LocalConfig.h"
#include "shell/MainWindow.h"
#include "shell/SettingsForm.h"
#include "shell/Ui_SettingsForm.h"
#include "shell/Ui_MainWindow.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/Task.h"
#include "timetracking/TimeManager.h"
#include "widgets/UiMetrics.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QJsonArray>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSettings>
#include <QStackedWidget>
#include <QLockFile>
#include <QTimer>

#include <unistd.h>

#include <vector>

using tovi::test::waitFor;

namespace {

// The restart starts "this program" again: in this suite that is the test, which then becomes
// the real program (see main), so the window of the test restarts into the real one.
const char* const kBecomeProgram = "TOVI_TEST_BECOME_PROGRAM";

} // namespace

// "Apply scale" in the settings of a signed-in window that tracks time, in a program the desktop's
// autostart started (with "Launch minimized" on): the program restarts and the new process comes
// back shown, signed in, on the same company, project and window geometry, with
// the larger interface, and tracks the same task again (STOP, then START at the service); a
// later launch brings it forward. The old process is this test (holding what the old program
// holds while it ends); the new one is the real program.
class TestRestart : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    XTestInput m_input;
    QPointer<MainWindow> m_window;

    void click(QWidget* widget) { shellprogram::clickAt(m_input, widget->mapToGlobal(widget->rect().center())); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_input.isOpen());
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        QString error;
        QVERIFY2(shellprogram::prepare(m_service, &error), qPrintable(error));
        QVERIFY(LocalService::trustCa(m_service.caFile()));
        readLocalConfig();
        BaseAPI::setDefaultTimeoutMs(5000);
        initLogs();
        UiMetrics::init();
        qApp->setStyleSheet(UiMetrics::appStyleSheet);
        QVERIFY(Globals::instance().initializing());
        // As the program runs: closing its last window is no quit.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    // The ticket is one of the project the window shows, or one of another project picked from
    // "All projects": the restarted window opens on the first project either way.
    void applyScaleRestarts_data()
    {
        QTest::addColumn<bool>("fromAllProjects");
        QTest::addColumn<int>("scaleIndex");
        QTest::newRow("a ticket of the project shown") << false << 2;
        QTest::newRow("a ticket of another project") << true << 0;
    }

    void applyScaleRestarts()
    {
        QFETCH(bool, fromAllProjects);
        QFETCH(int, scaleIndex);
        const int scale = Settings::scaleChoices[std::size_t(scaleIndex)];
        QVERIFY(Settings::storedScaleFactor() != scale);
        m_service.clearRequests();
        QSettings().setValue("MainWindow/geometry", QRect(140, 130, 1120, 860));
        // Started by the autostart entry to the tray: the restart the user asks for is no autostart.
        QVERIFY(QCoreApplication::arguments().contains("--autostart"));
        Settings* store = Globals::instance().settings();
        store->setLaunchOnStartup(true);
        store->setLaunchToTray(true);
        // Held for the whole run, as the program holds it: the new process waits for the old.
        QLockFile running(updaterLockPath());
        QVERIFY(running.tryLock(0));

        m_window = new MainWindow();
        m_window->show();
        m_window->initAppFromApi();
        QVERIFY(waitFor([this] {
            MainForm* form = m_window->mainForm();
            return form && m_window->ui().stackedWidget->currentWidget() == form && form->currentProjectId() == 11;
        }, 30000));
        MainForm* form = m_window->mainForm();
        QVERIFY(waitFor([form] { return !form->ticketsApi()->isBusy() && Globals::instance().tickets()->count() > 0; },
                        20000));
        if (fromAllProjects) {
            QAbstractItemView* projects = form->ui().projectsListView;
            const QModelIndex all = projects->model()->index(0, 0);
            QVERIFY(waitFor([&] { return projects->isVisible() && projects->visualRect(all).isValid(); }));
            shellprogram::clickAt(m_input, projects->viewport()->mapToGlobal(projects->visualRect(all).center()));
            QVERIFY(waitFor([form] { return form->currentProjectId() == -1; }));
        }
        Ticket* ticket = nullptr;
        QVERIFY(waitFor([&] {
            ticket = nullptr;
            if (form->ticketsApi()->isBusy())
                return false;
            for (const EntityBase* entity : Globals::instance().tickets()->list()) {
                auto* candidate = static_cast<Ticket*>(const_cast<EntityBase*>(entity));
                if (!ticket && (candidate->idProject() != 11) == fromAllProjects)
                    ticket = candidate;
            }
            return ticket != nullptr;
        }, 20000));
        const int ticketId = ticket->id();
        form->currentTaskBar()->setTicket(ticket);
        form->startStopTimer();
        QVERIFY(waitFor([form] { return form->isTimerRunning(); }));
        QVERIFY(waitFor([this] { return m_service.requests("/v2/timers").size() == 1; }, 20000));
        const QRect geometry = m_window->geometry();

        m_window->goToSettings();
        SettingsForm* page = m_window->settingsForm();
        QVERIFY(waitFor([page] { return page->isVisible(); }));
        QRadioButton* choice = page->ui().scaleRadioButtons[std::size_t(scaleIndex)];
        page->findChild<QScrollArea*>()->ensureWidgetVisible(choice);
        click(choice);
        QVERIFY(waitFor([page] { return page->isVisible() && !page->ui().applyScalePushButton->isHidden(); }));
        QVERIFY(waitFor([page] { return page->ui().applyScalePushButton->isVisible(); }));
        qputenv(kBecomeProgram, "1");
        const int before = shellprogram::logText().count("Started Platform");
        click(page->ui().applyScalePushButton);
        QVERIFY(waitFor([scale] { return Settings::storedScaleFactor() == scale; }));
        qunsetenv(kBecomeProgram);

        // The restart quit this process's event loops (the program ends after a restart): the rest
        // runs inside a new one, as the old program's last moments and the new one's start.
        QTimer::singleShot(0, this, [&, before, ticketId, scale] {
            afterRestart(running, geometry, ticketId, before, scale);
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
    }

public:
    void afterRestart(QLockFile& running, const QRect& geometry, int ticketId, int before, int scale)
    {
        // The old process ends: its timer stops there and then, its window writes its settings.
        // Most of a second after a tick, when the last tick's count lags the furthest.
        TimeManager* timer = m_window->mainForm()->timeManager();
        QSignalSpy ticked(timer, &TimeManager::timerUpdated);
        QVERIFY(ticked.wait(5000));
        QTest::qWait(900);
        const int shift = timer->timeDifference();
        const QDateTime asked = QDateTime::currentDateTimeUtc();
        delete m_window.data();
        const QDateTime ended = QDateTime::currentDateTimeUtc();
        running.unlock();

        QVERIFY(waitFor([&] { return shellprogram::logText().count("Started Platform") == before + 1; }, 20000));
        unsigned long window = 0;
        qint64 pid = 0;
        QVERIFY(waitFor([&] {
            for (unsigned long candidate : x11probe::windowsNamed(QStringLiteral("Tovi %1. User: Demo User").arg(Globals::version()))) {
                if (x11probe::isViewable(candidate)) {
                    window = candidate;
                    pid = x11probe::windowPid(candidate);
                }
            }
            return window != 0 && pid != QCoreApplication::applicationPid();
        }, 30000));
        // Larger fonts: the stored size sets the font resolution of the new process, which turns
        // the same point size into 1.2 times the pixels.
        static const QRegularExpression fontLine(QStringLiteral("Font size:\\s+(\\d+) px, ([\\d.]+) pt"));
        QRegularExpressionMatch font;
        for (auto it = fontLine.globalMatch(shellprogram::logText()); it.hasNext();)
            font = it.next();
        QVERIFY(font.hasMatch());
        const double ratio = font.captured(1).toDouble() / font.captured(2).toDouble();
        QVERIFY2(qAbs(ratio - fontDpiForScale(scale) / 72.0) < 0.1, qPrintable(font.captured(0)));
        QCOMPARE(x11probe::rootGeometry(window), geometry);

        // The same task again: the old one's STOP, then a START, both for the demo company.
        QVERIFY(waitFor([this] { return m_service.requests("/v2/timers").size() == 2; }, 30000));
        QVERIFY(waitFor([this] { return !m_service.requests("/v2/timers/change-dta-end").isEmpty(); }, 30000));
        const QJsonArray starts = m_service.requests("/v2/timers");
        const QJsonObject first = starts.at(0).toObject();
        const QJsonObject second = starts.at(1).toObject();
        const QJsonObject stop = m_service.requests("/v2/timers/change-dta-end").at(0).toObject();
        QVERIFY(stop.value("time").toDouble() <= second.value("time").toDouble());
        QDateTime end = QDateTime::fromString(stop.value("json").toObject().value("dta_end").toString(),
                                              QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        end.setTimeSpec(Qt::UTC);
        QVERIFY2(end.toSecsSinceEpoch() >= asked.addSecs(shift).toSecsSinceEpoch()
                     && end.toSecsSinceEpoch() <= ended.addSecs(shift).toSecsSinceEpoch(),
                 qPrintable(QStringLiteral("the interval ends at %1, the program ended from %2 to %3")
                                .arg(end.toString(Qt::ISODate), asked.addSecs(shift).toString(Qt::ISODateWithMs),
                                     ended.addSecs(shift).toString(Qt::ISODateWithMs))));
        QCOMPARE(first.value("json").toObject().value("id_issue").toVariant().toInt(), ticketId);
        QCOMPARE(second.value("json").toObject().value("id_issue").toVariant().toInt(), ticketId);
        QCOMPARE(second.value("json").toObject().value("id_project").toVariant().toInt(),
                 first.value("json").toObject().value("id_project").toVariant().toInt());
        QCOMPARE(second.value("headers").toObject().value("client-company").toString(), QString("tovi-demo"));
        QVERIFY(x11probe::paintedGrab(window).save(QStringLiteral(TOVI_BINARY_DIR "/shell-restarted-%1.png").arg(scale)));

        // A later launch brings it forward.
        x11probe::sendToWindowManager(window, "_NET_CLOSE_WINDOW");
        QVERIFY(waitFor([&] { return !x11probe::isViewable(window); }));
        QCOMPARE(shellprogram::run({}), 0);
        QVERIFY(waitFor([&] { return x11probe::isViewable(window) && x11probe::activeWindow() == window; }));
        QCOMPARE(shellprogram::run({"--quit"}), 0);
        QVERIFY(waitFor([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, 20000));
        }

private slots:
    void cleanup() { tovi::test::printLogTailIfFailed(); }
    void cleanupTestCase()
    {
        delete m_window.data();
        Globals::instance().shutdown();
        m_service.stop();
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kBecomeProgram)) {
        // The restart's new process: the real program, with the same arguments.
        unsetenv(kBecomeProgram);
        argv[0] = const_cast<char*>(TOVI_PROGRAM);
        execv(TOVI_PROGRAM, argv);
        return 127;
    }
    // The arguments of a start by the desktop's autostart entry, which the restart is given; the
    // test's own parser sees only the test's.
    std::vector<char*> programArguments(argv, argv + argc);
    char autostart[] = "--autostart";
    programArguments.push_back(autostart);
    int programCount = static_cast<int>(programArguments.size());
    programArguments.push_back(nullptr);
    QApplication app(programCount, programArguments.data());
    tovi::test::prepareApplication();
    TestRestart test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_restart.moc"
