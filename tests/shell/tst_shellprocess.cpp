#include "LocalService.h"
#include "ProgramLogTail.h"
#include "ShellProgram.h"
#include "TestSupport.h"
#include "X11Probe.h"
#include "XTestInput.h"

#include "api/LogSendAPI.h"
#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "shell/LogArchive.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>

using tovi::test::waitFor;

namespace {

QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

// An X server of the suite's own, without RECORD (the input hook cannot start on it, as on a
// Wayland session) and with openbox but no tray panel.
class PrivateDisplay
{
public:
    ~PrivateDisplay() { stop(); }
    bool start()
    {
        for (int number = 140 + int(QCoreApplication::applicationPid() % 40); number < 200; ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            m_name = QStringLiteral(":%1").arg(number);
            // Nothing after "-extension RECORD": a later "+extension" enables it again.
            m_server.start("Xvfb", {m_name, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset", "-extension",
                                    "RECORD"});
            if (!m_server.waitForStarted(5000))
                return false;
            if (waitFor([this] { return x11probe::activeWindow(m_name) == 0 && serverUp(); }, 10000))
                break;
            m_server.kill();
            m_server.waitForFinished(2000);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_name);
        m_manager.setProcessEnvironment(environment);
        m_manager.start("openbox", {"--sm-disable"});
        return m_manager.waitForStarted(5000) && waitFor([this] { return managerUp(); }, 10000);
    }
    void stop()
    {
        for (QProcess* process : {&m_manager, &m_server}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }
    QString name() const { return m_name; }

private:
    bool serverUp()
    {
        QProcess xprop;
        xprop.start("xprop", {"-display", m_name, "-root", "_NET_SUPPORTED"});
        return xprop.waitForFinished(3000) && xprop.exitCode() == 0;
    }
    bool managerUp()
    {
        QProcess xprop;
        xprop.start("xprop", {"-display", m_name, "-root", "_NET_SUPPORTING_WM_CHECK"});
        return xprop.waitForFinished(3000) && xprop.readAllStandardOutput().contains("window id");
    }

    QString m_name;
    QProcess m_server;
    QProcess m_manager;
};

// Sends one message to the running instance as a later instance would, over its socket.
bool sendInstanceMessage(const QByteArray& message)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QStringList sockets = QDir(runtime).entryList({"tovi-*.sock"}, QDir::System | QDir::Files | QDir::Hidden);
    if (sockets.size() != 1)
        return false;
    QLocalSocket socket;
    socket.connectToServer(runtime + "/" + sockets.first());
    if (!socket.waitForConnected(3000))
        return false;
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << quint8(1) << quint32(4242) << quint32(message.size());
    frame.append(message);
    socket.write(frame);
    const bool written = socket.waitForBytesWritten(3000);
    socket.disconnectFromServer();
    return written;
}

int countOf(const QString& text, const QString& needle) { return text.count(needle); }

} // namespace

// The real program, signed in to the local service, as a desktop user meets it under openbox with
// a tray panel: minimise and close hide it to the tray and it comes back where it was; a second
// launch brings it forward and exits; instance messages; without a tray it only minimises;
// input-hook failures retried, then the box whose Retry restarts it, and the restarted program
// answering later launches; and the logs it wrote, sent to the service.
class TestShellProcess : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    XTestInput m_input;

    void clickTrayIcon(qint64 pid)
    {
        const unsigned long icon = x11probe::trayIconOf(pid);
        QVERIFY(icon);
        shellprogram::clickAt(m_input, x11probe::rootGeometry(icon).center());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_input.isOpen());
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        QString error;
        QVERIFY2(shellprogram::prepare(m_service, &error), qPrintable(error));
    }
    void cleanup() { tovi::test::printLogTailIfFailed(); }
    void cleanupTestCase() { m_service.stop(); }

    // Minimise and close hide the window (off the taskbar) with the balloon once; the tray icon,
    // the show-window hotkey and a second launch bring it back where it was, maximised if it
    // was. The second launch exits 0 with the window mapped and active.
    void hideToTrayAndBack()
    {
        QSettings().setValue("MainWindow/geometry", QRect(150, 160, 1100, 840));
        QProcess program;
        shellprogram::start(program);
        unsigned long window = 0;
        QVERIFY(waitFor([&] { return (window = shellprogram::signedInWindow(program.processId())) != 0; }, 30000));
        QVERIFY(waitFor([&] { return x11probe::isViewable(window) && x11probe::activeWindow() == window; }));
        QVERIFY(waitFor([&] { return x11probe::trayIconOf(program.processId()) != 0; }, 15000));
        const QRect placed = x11probe::rootGeometry(window);

        // Minimised by the window manager (as its title-bar button does).
        QProcess::execute("xdotool", {"windowminimize", QString::number(window)});
        // Said on failure: what the desktop shows and the end of the log (a long message is cut).
        QVERIFY2(waitFor([&] { return !x11probe::isViewable(window) && x11probe::wmState(window) == 0; }),
                 qPrintable(QString("viewable %1, WM_STATE %2, log ends: %3")
                                .arg(x11probe::isViewable(window))
                                .arg(x11probe::wmState(window))
                                .arg(shellprogram::logText().right(600))));
        QVERIFY(waitFor([] { return countOf(shellprogram::logText(), "TrayController: message Minimized to tray") == 1; }));
        // Past the balloon, which sits over the icon for a while.
        QTest::qWait(11000);
        clickTrayIcon(program.processId());
        QVERIFY(waitFor([&] { return x11probe::isViewable(window) && x11probe::activeWindow() == window; }));
        QCOMPARE(x11probe::rootGeometry(window), placed);

        // Closed from the title bar: hidden again, no second balloon; the hotkey brings it back.
        x11probe::sendToWindowManager(window, "_NET_CLOSE_WINDOW");
        QVERIFY(waitFor([&] { return !x11probe::isViewable(window); }));
        m_input.chord({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::Key1});
        m_input.sync();
        QVERIFY(waitFor([&] { return x11probe::isViewable(window) && x11probe::activeWindow() == window; }));
        QCOMPARE(x11probe::rootGeometry(window), placed);
        QCOMPARE(countOf(shellprogram::logText(), "TrayController: message Minimized to tray"), 1);

        // Maximised, closed, and back by a second launch: maximised again.
        x11probe::sendToWindowManager(window, "_NET_WM_STATE", 1, long(x11probe::atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                                      long(x11probe::atom("_NET_WM_STATE_MAXIMIZED_HORZ")));
        QVERIFY(waitFor([&] { return x11probe::hasWmState(window, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
        x11probe::sendToWindowManager(window, "_NET_CLOSE_WINDOW");
        QVERIFY(waitFor([&] { return !x11probe::isViewable(window); }));
        QCOMPARE(shellprogram::run({}), 0);
        QVERIFY(waitFor([&] { return x11probe::isViewable(window) && x11probe::activeWindow() == window; }));
        QVERIFY(waitFor([&] { return x11probe::hasWmState(window, "_NET_WM_STATE_MAXIMIZED_VERT"); }));

        // Messages: "Raise" in other letters is ignored, "raise" acts, "quit" ends it.
        x11probe::sendToWindowManager(window, "_NET_CLOSE_WINDOW");
        QVERIFY(waitFor([&] { return !x11probe::isViewable(window); }));
        QVERIFY(sendInstanceMessage("Raise"));
        QVERIFY(waitFor([] { return shellprogram::logText().contains("Received 'Raise' message from another instance"); }));
        QTest::qWait(500);
        QVERIFY(!x11probe::isViewable(window));
        QVERIFY(sendInstanceMessage("raise"));
        QVERIFY(waitFor([&] { return x11probe::isViewable(window); }));
        QVERIFY(x11probe::paintedGrab(window).save(TOVI_BINARY_DIR "/shell-program-window.png"));
        QCOMPARE(shellprogram::run({"--quit"}), 0);
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitCode(), 0);
    }

    // Launched by the autostart entry (to the tray, the default): nothing shows until the user
    // asks. The "Open the app" hotkey brings the window up, signed in and active; again after a
    // close hid it.
    void showHotkeyAfterHiddenStart()
    {
        const int logStart = shellprogram::logText().size();
        const auto newLog = [logStart] { return shellprogram::logText().mid(logStart); };
        QProcess program;
        shellprogram::start(program, {"--autostart"});
        // Up: the input hook that hears the hotkey listens, and the user's pages are built.
        QVERIFY2(waitFor([&] {
            const QString log = newLog();
            return log.contains("UiohookWorker started") && log.contains("MainForm: appInitAPI finished");
        }, 30000), qPrintable(newLog().right(3000)));
        QVERIFY(waitFor([&] { return x11probe::trayIconOf(program.processId()) != 0; }, 15000));
        const unsigned long hidden = shellprogram::signedInWindow(program.processId());
        QVERIFY(!hidden || !x11probe::isViewable(hidden));

        m_input.chord({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::Key1});
        m_input.sync();
        unsigned long window = 0;
        QVERIFY2(waitFor([&] {
            window = shellprogram::signedInWindow(program.processId());
            return window && x11probe::isViewable(window) && x11probe::activeWindow() == window;
        }, 15000), qPrintable(newLog().right(2000)));
        QVERIFY(newLog().contains("MainWindow show hotkey"));
        QVERIFY(x11probe::paintedGrab(window).save(TOVI_BINARY_DIR "/shell-program-hotkey-after-autostart.png"));

        x11probe::sendToWindowManager(window, "_NET_CLOSE_WINDOW");
        QVERIFY(waitFor([&] { return !x11probe::isViewable(window); }));
        m_input.chord({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::Key1});
        m_input.sync();
        QVERIFY(waitFor([&] { return x11probe::isViewable(window) && x11probe::activeWindow() == window; }));
        shellprogram::stop(program);
        QCOMPARE(program.exitCode(), 0);
    }

    // Without a tray panel a close only minimises: hidden, the window would be out of reach.
    void noTrayMinimises()
    {
        PrivateDisplay display;
        QVERIFY(display.start());
        QProcess program;
        shellprogram::start(program, {}, display.name());
        unsigned long window = 0;
        QVERIFY(waitFor([&] { return (window = shellprogram::signedInWindow(program.processId(), display.name())) != 0; },
                        30000));
        QVERIFY(waitFor([&] { return x11probe::isViewable(window, display.name()); }));
        const int balloons = countOf(shellprogram::logText(), "TrayController: message");
        x11probe::sendToWindowManager(window, "_NET_CLOSE_WINDOW", 0, 0, 0, display.name());
        QVERIFY(waitFor([&] { return x11probe::wmState(window, display.name()) == 3; }));
        QCOMPARE(countOf(shellprogram::logText(), "TrayController: message"), balloons);
        QTest::qWait(500);
        QCOMPARE(x11probe::wmState(window, display.name()), 3);
        shellprogram::stop(program, display.name());
        QCOMPARE(program.exitCode(), 0);
    }

    // The input hook cannot start on a server without RECORD (here the program's window is on
    // the suite's display, its hook on one without RECORD, as on a Wayland session): four retries
    // a second apart, then the box, whose Retry restarts the program. The first start was an
    // autostart that keeps the window in the tray; the restart the user asked for shows it. The
    // restarted one takes the instance over before it goes on, so a launch right after it reaches
    // it rather than starting a second program.
    void hookFailureRetryRestarts()
    {
        PrivateDisplay hookDisplay;
        QVERIFY(hookDisplay.start());
        const int logStart = shellprogram::logText().size();
        const auto newLog = [logStart] { return shellprogram::logText().mid(logStart); };
        QProcess program;
        shellprogram::start(program, {"-display", qEnvironmentVariable("DISPLAY"), "--autostart"}, hookDisplay.name());
        unsigned long box = 0;
        QVERIFY(waitFor([&] {
            for (unsigned long candidate : x11probe::windowsNamed("KeyMouseEvents Error")) {
                if (x11probe::windowPid(candidate) == program.processId() && x11probe::isViewable(candidate))
                    box = candidate;
            }
            return box != 0;
        }, 30000));
        const QString log = newLog();
        static const QRegularExpression retry(
            QStringLiteral("(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d)\\][^\\n]*uiohookworker error 33 , retrying"));
        QList<qint64> times;
        for (auto it = retry.globalMatch(log); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            times << ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 + m.captured(3).toLongLong()) * 1000
                         + m.captured(4).toLongLong();
        }
        QCOMPARE(times.size(), 4);
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times.at(i) - times.at(i - 1) >= 950, qPrintable(QString::number(times.at(i) - times.at(i - 1))));
        QVERIFY(log.contains("uiohookworker error 33 , showing dialog..."));
        QVERIFY(x11probe::paintedGrab(box).save(TOVI_BINARY_DIR "/shell-program-hook-error-box.png"));

        // Retry: the box's one button, bottom right.
        const QRect area = x11probe::rootGeometry(box);
        shellprogram::clickAt(m_input, QPoint(area.right() - 45, area.bottom() - 15));
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(waitFor([&] { return countOf(newLog(), "Started Platform") == 2; }, 20000));
        // Shown, signed in. (The display given on the command line is Qt's, which it takes out of
        // the arguments: the restarted program comes up on $DISPLAY, here the hook's.)
        unsigned long restarted = 0;
        QVERIFY(waitFor([&] {
            const QString title = QStringLiteral("Tovi %1. User: ").arg(Globals::version());
            for (unsigned long candidate : x11probe::windowsNamed(title, hookDisplay.name())) {
                if (x11probe::isViewable(candidate, hookDisplay.name()))
                    restarted = candidate;
            }
            return restarted != 0;
        }, 30000));

        // A later launch reaches the restarted program instead of starting another one. Said on
        // failure: how long it ran, and how many programs started (a third is a launch that found
        // no instance and ran as the program; two, a launch that was only slow).
        QElapsedTimer launch;
        launch.start();
        const int launched = shellprogram::run({}, hookDisplay.name());
        QVERIFY2(launched == 0, qPrintable(QStringLiteral("the launch ended with %1 after %2 ms; programs started: %3")
                                               .arg(launched)
                                               .arg(launch.elapsed())
                                               .arg(countOf(newLog(), "Started Platform"))));
        QVERIFY(waitFor([&] { return newLog().contains("Received 'raise' message from another instance"); }));
        QCOMPARE(countOf(newLog(), "Started Platform"), 2);
        QCOMPARE(shellprogram::run({"--quit"}, hookDisplay.name()), 0);
        QVERIFY(waitFor([&] { return countOf(newLog(), "Finished Tovi") == 2; }, 20000));
    }

    // A restarted program started while the old one still runs is a second instance at first;
    // it takes the instance over once the old one ends, before it goes on, so later launches
    // reach it: also one that comes while the restarted program gets no processor time at all
    // (here it is stopped the moment it is up), as on a loaded machine.
    void restartedTakesOver()
    {
        const int logStart = shellprogram::logText().size();
        const auto newLog = [logStart] { return shellprogram::logText().mid(logStart); };
        QProcess old;
        shellprogram::start(old);
        QVERIFY(waitFor([&] { return shellprogram::signedInWindow(old.processId()) != 0; }, 30000));
        // What a restart leaves for its successor.
        QVERIFY(Globals::instance().initializing());
        Globals::instance().setRestart(true);
        QProcess restarted;
        shellprogram::start(restarted);
        // It took the mark (a later launch must not take it for itself).
        QVERIFY(waitFor([] { return !Globals::instance().isRestart(); }));
        QCOMPARE(shellprogram::run({"--quit"}), 0);
        // Up (its start logged) is where it may lose the processor for a while: frozen there.
        QVERIFY(waitFor([&] { return countOf(newLog(), "Started Platform") == 2; }, 20000));
        QCOMPARE(::kill(pid_t(restarted.processId()), SIGSTOP), 0);
        // The restarted one goes on only once the old one has ended: the wait above may have seen
        // that end already, and waitForFinished is false for a process that has finished.
        QVERIFY(waitFor([&] { return old.state() == QProcess::NotRunning; }, 15000));
        const int launched = shellprogram::run({}, QString(), 10000);
        QCOMPARE(::kill(pid_t(restarted.processId()), SIGCONT), 0);
        // It found the restarted program the primary (its message may have been lost on the
        // frozen one) and ended; no second program started.
        QCOMPARE(launched, 0);
        QVERIFY(waitFor([&] { return newLog().contains("this one is primary now"); }, 20000));
        QCOMPARE(countOf(newLog(), "Started Platform"), 2);
        QVERIFY(waitFor([&] { return shellprogram::signedInWindow(restarted.processId()) != 0; }, 30000));
        QCOMPARE(shellprogram::run({}), 0);
        QVERIFY(waitFor([&] { return newLog().contains("Received 'raise' message from another instance"); }));
        QCOMPARE(countOf(newLog(), "Started Platform"), 2);
        QCOMPARE(restarted.state(), QProcess::Running);
        shellprogram::stop(restarted);
        QCOMPARE(restarted.exitCode(), 0);
        Globals::instance().closing();
    }

    // What the program wrote to its logs, as sending packs it with other files around: only our
    // logs and the description reach the service, and none holds the token or the password.
    void sentLogsHoldNoSecrets()
    {
        QVERIFY(tovi::test::writeFile(dataFolder() + "/logs-chat.txt", "another program's secrets"));
        QVERIFY(tovi::test::writeFile(dataFolder() + "/notes.txt", "not a log"));
        const QByteArray archive = LogArchive::build(dataFolder(), QStringLiteral("It hid itself"), true);
        LogSendAPI request;
        QSignalSpy done(&request, &BaseAPI::finished);
        QVERIFY(LocalService::trustCa(m_service.caFile()));
        setApiUrl(m_service.apiUrl());
        Globals::instance().options()->token()->setValue(m_service.tokenFor(1));
        enqueueApiRequest(&request, archive, LocalService::demoEmail());
        QVERIFY(done.wait(20000));
        const QJsonArray uploads = m_service.logUploads();
        QVERIFY(!uploads.isEmpty());
        const QJsonObject upload = uploads.last().toObject();
        QStringList names;
        QByteArray everything;
        for (const QJsonValue& entry : upload.value("entries").toArray()) {
            names << entry.toObject().value("name").toString();
            everything += QByteArray::fromBase64(entry.toObject().value("data").toString().toLatin1());
        }
        QVERIFY(names.contains("logs.txt"));
        QVERIFY(names.contains("user-description.txt"));
        for (const QString& name : names)
            QVERIFY2(name == "logs.txt" || name == "user-description.txt" || QRegularExpression("^logs\\.[123]\\.txt$").match(name).hasMatch(),
                     qPrintable(name));
        QVERIFY(everything.contains("Started Platform"));
        QVERIFY(!everything.contains(LocalService::demoPassword().toUtf8()));
        QVERIFY(!everything.contains("another program's secrets"));
        QSet<QString> tokens;
        for (const QJsonValue& sent : m_service.requests()) {
            const QString authorization = sent.toObject().value("headers").toObject().value("authorization").toString();
            if (authorization.startsWith("Bearer "))
                tokens.insert(authorization.mid(7));
        }
        QVERIFY(!tokens.isEmpty());
        for (const QString& token : qAsConst(tokens))
            QVERIFY2(!everything.contains(token.toUtf8()), "a token reached the logs");
        QVERIFY(!QFile::exists(dataFolder() + "/user-description.txt"));
    }

    // Its connection to the display broken from outside (a window manager's kill, xkill, an X
    // server going away), Qt's X11 plugin calls exit(1) inside the event loop, with every window
    // and object of the program still there. The program ends without a crash, its settings
    // written; it used to tear its windows and hotkeys down among the static destructors, after
    // statics they need (Qt's and its own) were gone, and died of SIGSEGV.
    void brokenDisplayConnectionEndsWithoutCrash()
    {
        QSettings().remove("AppSettings/replayBufferMaxMB");
        QProcess program;
        shellprogram::start(program);
        unsigned long window = 0;
        QVERIFY(waitFor([&] { return (window = shellprogram::signedInWindow(program.processId())) != 0; }, 30000));

        QProcess xkill;
        xkill.start("xkill", {"-id", QString::number(window)});
        QVERIFY(xkill.waitForFinished(10000));
        QCOMPARE(xkill.exitCode(), 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(shellprogram::logText().contains("SessionEnd: the process exits without quitting"));
        QSettings settings;
        settings.sync();
        QVERIFY(settings.contains("AppSettings/replayBufferMaxMB"));
    }

    // "uninstall" from a second launch ends the running program, which takes its data, settings
    // and sign-in with it: the next start would show the sign-in page.
    void uninstallRemovesData()
    {
        QSettings().setValue("uninstallProbe", true);
        QProcess program;
        shellprogram::start(program);
        QVERIFY(waitFor([&] { return shellprogram::signedInWindow(program.processId()) != 0; }, 30000));
        QVERIFY(QFile::exists(dataFolder() + "/config.ini"));
        QCOMPARE(shellprogram::run({"--uninstall"}), 0);
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(dataFolder()));
        QSettings settings;
        settings.sync();
        QVERIFY(!settings.contains("uninstallProbe"));
        QVERIFY(!settings.contains("Authentication/access_token"));
        // The suite's world as the other tests expect it.
        QString error;
        QVERIFY2(shellprogram::prepare(m_service, &error), qPrintable(error));
    }
};

TOVI_TEST_MAIN(TestShellProcess)
#include "tst_shellprocess.moc"
