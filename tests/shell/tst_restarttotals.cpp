#include "LocalService.h"
#include "ProgramLogTail.h"
#include "ShellProgram.h"
#include "TestSupport.h"

#include "api/BaseAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Logging.h"
#include "core/ProcessRoles.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "entities/Timer.h"
#include "mainform/MainForm.h"
#include "shell/LocalConfig.h"
#include "shell/MainWindow.h"
#include "shell/Ui_MainWindow.h"
#include "timetracking/ActionsTable.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/TimeManager.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using tovi::test::waitFor;

namespace {

// The restart starts "this program" again: in this suite that is the test, which then runs the
// program's main process itself, with a probe that writes down what the window's header shows.
const char* const kProbeFile = "TOVI_TEST_HEADER_PROBE";

// "HH:MM:SS" as seconds, -1 when it is not that.
int hmsSeconds(const QString& text)
{
    static const QRegularExpression hms(QStringLiteral("(\\d+):(\\d\\d):(\\d\\d)"));
    const QRegularExpressionMatch match = hms.match(text);
    if (!match.hasMatch())
        return -1;
    return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
}

// In the restarted process: its pid on the first line; then every 100 ms, while its timer runs,
// one line of "<Task time>\t<seconds of the running interval>\t<window title>", read in the same
// moment.
void startHeaderProbe()
{
    const QString path = qEnvironmentVariable(kProbeFile);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [path] {
        MainWindow* window = Globals::instance().mainWindow();
        MainForm* form = window ? window->mainForm() : nullptr;
        if (!form || !form->isTimerRunning() || !form->currentTaskBar())
            return;
        auto* label = form->currentTaskBar()->findChild<QLabel*>(QStringLiteral("taskTimeLabel"));
        if (!label)
            return;
        QFile file(path);
        if (!file.open(QIODevice::Append))
            return;
        file.write(QStringLiteral("%1\t%2\t%3\n")
                       .arg(label->text())
                       .arg(form->timeManager()->elapsedSeconds())
                       .arg(window->windowTitle())
                       .toUtf8());
    });
    timer->start(100);
}
Q_COREAPP_STARTUP_FUNCTION(startHeaderProbe)

} // namespace

// A restart while tracking (what "Apply scale" does) ends the interval in the old process, whose
// STOP the service gets only later; the new process tracks the same task again. Its header counts
// the interval the queue still holds: "Task time" is that interval plus the running one, and so
// is today's total in the title, before and after the service has the STOP.
class TestRestartTotals : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    QPointer<MainWindow> m_window;
    QString m_probePath;

    struct Reading {
        int taskTime = -1;
        int running = -1;
        int today = -1;
    };

    QStringList probeLines() const
    {
        return QString::fromUtf8(tovi::test::readFile(m_probePath)).split('\n', Qt::SkipEmptyParts);
    }

    QList<Reading> readings() const
    {
        QList<Reading> out;
        static const QRegularExpression today(QStringLiteral("Worked today: (\\d+:\\d\\d:\\d\\d)"));
        for (const QString& line : probeLines()) {
            const QStringList parts = line.split('\t');
            if (parts.size() < 3)
                continue;
            Reading reading;
            reading.taskTime = hmsSeconds(parts.at(0));
            reading.running = parts.at(1).toInt();
            reading.today = hmsSeconds(today.match(parts.at(2)).captured(1));
            out.append(reading);
        }
        return out;
    }

    // The restarted process's part of the log.
    static QString restartedLog()
    {
        const QString log = shellprogram::logText();
        return log.mid(log.lastIndexOf(QStringLiteral("Started Platform")));
    }

    // The header once the restarted process has read every answer about the task's time so far
    // (those after the first `before` questions are its own): the first reading written after its
    // log tells of the last one.
    Reading settledReading(int before)
    {
        Reading settled;
        const bool ok = waitFor([&] {
            const QJsonArray stats = m_service.requests("/v2/timers/issues-stats");
            int answered = 0;
            for (int i = before; i < stats.size(); ++i)
                answered += stats.at(i).toObject().value("status").isNull() ? 0 : 1;
            return answered >= 2 && answered == stats.size() - before
                && restartedLog().count(QStringLiteral("task from API")) == answered;
        }, 30000);
        if (!ok)
            return settled;
        const int known = readings().size();
        waitFor([&] { return readings().size() > known + 1; }, 10000);
        const QList<Reading> now = readings();
        return now.size() > known + 1 ? now.last() : settled;
    }

private slots:
    void initTestCase()
    {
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
        QGuiApplication::setQuitOnLastWindowClosed(false);
        m_probePath = QDir(QDir::tempPath()).filePath(QStringLiteral("tovi-header-probe-%1.txt").arg(QCoreApplication::applicationPid()));
        QFile::remove(m_probePath);
    }

    void restartCountsWhatTheQueueHolds()
    {
        // The service hears the end of the interval the restart ends only later.
        QVERIFY(m_service.queueReply("PUT", "/v2/timers/change-dta-end", 503, QJsonObject{{"message", "busy"}}, {}, 0, -1));
        m_window = new MainWindow();
        m_window->show();
        m_window->initAppFromApi();
        QVERIFY(waitFor([this] {
            MainForm* form = m_window->mainForm();
            return form && m_window->ui().stackedWidget->currentWidget() == form && form->currentProjectId() == 11;
        }, 30000));
        MainForm* form = m_window->mainForm();
        QVERIFY(waitFor([] { return Globals::instance().tickets()->count() > 0; }, 20000));
        form->currentTaskBar()->setTicket(static_cast<Ticket*>(Globals::instance().tickets()->at(0)));
        form->startStopTimer();
        QVERIFY(waitFor([form] { return form->isTimerRunning(); }));
        QVERIFY(waitFor([this] {
            const QJsonArray starts = m_service.requests("/v2/timers");
            return starts.size() == 1 && !starts.at(0).toObject().value("status").isNull();
        }, 20000));
        QVERIFY(waitFor([form] { return form->timeManager()->elapsedSeconds() >= 5; }, 20000));
        // The old process's questions about the task's time are answered.
        QVERIFY(waitFor([this] {
            for (const QJsonValue& request : m_service.requests("/v2/timers/issues-stats")) {
                if (request.toObject().value("status").isNull())
                    return false;
            }
            return true;
        }, 20000));
        const int statsBefore = m_service.requests("/v2/timers/issues-stats").size();

        qputenv(kProbeFile, m_probePath.toUtf8());
        MainWindow::restartApp();
        qunsetenv(kProbeFile);
        // The restart quit this process's event loop: the rest runs inside a new one, as the old
        // program's last moments and the new one's life.
        QTimer::singleShot(0, this, [this, statsBefore] {
            afterRestart(statsBefore);
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
    }

public:
    void afterRestart(int statsBefore)
    {
        // The old process ends: its timer stops, the STOP waits in the queue.
        delete m_window.data();
        CacheStorage::instance().init();
        // The oldest row: the new process may have written its own by now.
        ActionsTable table;
        ActionRow stop;
        QCOMPARE(table.takeFirst(&stop), ActionsTable::Taken);
        QCOMPARE(stop.type, int(ActionsTable::ACTION_STOP));
        Timer ended;
        ended.fromVariant(stop.data);
        // In whole seconds: what the service counts once it has the end.
        const int due = int(ended.dtaEnd().toSecsSinceEpoch() - ended.dtaStart().toSecsSinceEpoch());
        QVERIFY2(due >= 5, qPrintable(QString::number(due)));
        // Ended: the new process may go on (it takes over the user's cache).
        CacheStorage::instance().close();
        QFile go(m_probePath + ".go");
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();

        // The new process tracks the task again (its START waits behind the STOP); its header
        // counts the interval held in the queue.
        QVERIFY2(waitFor([this] { return !readings().isEmpty(); }, 60000), qPrintable(restartedLog().right(4000)));
        const Reading held = settledReading(statsBefore);
        QVERIFY2(held.taskTime >= 0 && held.today >= 0, qPrintable(restartedLog().right(3000)));
        for (const QJsonValue& stop : m_service.requests("/v2/timers/change-dta-end"))
            QCOMPARE(stop.toObject().value("status").toInt(), 503);
        const QString seen = QStringLiteral("due %1 s; header readings:\n%2\nlog:\n%3")
                                 .arg(due)
                                 .arg(probeLines().join('\n').right(3000))
                                 .arg(restartedLog().right(6000));
        QVERIFY2(held.taskTime - held.running == due, qPrintable(seen));
        QVERIFY2(held.today - held.running == due, qPrintable(seen));

        // Once the service has the end, and the new interval's start, the header stays.
        QVERIFY(m_service.clearReplies());
        QVERIFY(waitFor([this] {
            const QJsonArray stops = m_service.requests("/v2/timers/change-dta-end");
            const QJsonArray starts = m_service.requests("/v2/timers");
            return !stops.isEmpty() && stops.last().toObject().value("status").toInt() == 200 && starts.size() == 2
                && !starts.at(1).toObject().value("status").isNull();
        }, 30000));
        QVERIFY(waitFor([&] {
            const QList<Reading> now = readings();
            return !now.isEmpty() && now.last().taskTime - now.last().running == due
                && now.last().today - now.last().running == due;
        }, 10000));

        const qint64 pid = probeLines().value(0).toLongLong();
        QVERIFY(pid > 0);
        QCOMPARE(shellprogram::run({"--quit"}), 0);
        QVERIFY(waitFor([pid] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, 20000));
    }

private slots:
    void cleanup() { tovi::test::printLogTailIfFailed(); }
    void cleanupTestCase()
    {
        // A restarted process a failure left behind.
        const qint64 pid = probeLines().value(0).toLongLong();
        if (pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
            ::kill(pid_t(pid), SIGTERM);
        delete m_window.data();
        QFile::remove(m_probePath);
        QFile::remove(m_probePath + ".go");
        Globals::instance().shutdown();
        m_service.stop();
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kProbeFile)) {
        // The program it replaces has ended once the test says so, as a restarted program waits
        // for the one it replaces.
        const QString go = qEnvironmentVariable(kProbeFile) + ".go";
        for (int waited = 0; waited < 60000 && !QFile::exists(go); waited += 50)
            ::usleep(50 * 1000);
        return runMainProcess(argc, argv);
    }
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    TestRestartTotals test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_restarttotals.moc"
