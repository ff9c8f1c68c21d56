#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/AppInitAPI.h"
#include "api/TicketsAPI.h"
#include "api/TimersAggregateAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/Project.h"
#include "mainform/MainForm.h"
#include "mainform/ProjectsModel.h"
#include "platform/PlatformHelpers.h"
#include "mainform/Ui_MainForm.h"
#include "shell/LoginForm.h"
#include "shell/MainWindow.h"
#include "shell/Ui_LoginForm.h"
#include "widgets/ButtonLabel.h"
#include "widgets/LineEditNote.h"
#include "shell/Ui_MainWindow.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/Clock.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/CurrentTaskBarForm.h"
#include "widgets/HoveringListView.h"
#include "timetracking/IdleDialog.h"
#include "timetracking/ScreenshotAgreementForm.h"
#include "timetracking/Task.h"
#include "timetracking/TimeManager.h"
#include "timetracking/TimeSpent.h"
#include "widgets/InfoDialog.h"
#include "XTestInput.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>

using tovi::test::waitFor;

namespace {

// Demo data: "Support desk" (14), 45 open tickets.
constexpr int kSupportDesk = 14;

// The visible dialogs of one class whose text holds `text`.
template <typename Dialog>
QList<Dialog*> shownDialogs(const QString& text = QString())
{
    QList<Dialog*> found;
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<Dialog*>(widget);
        if (!dialog || !dialog->isVisible())
            continue;
        bool matches = text.isEmpty();
        for (QLabel* label : dialog->template findChildren<QLabel*>())
            matches = matches || label->text().contains(text);
        if (matches)
            found << dialog;
    }
    return found;
}

void closeAll()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && (qobject_cast<InfoDialog*>(widget) || qobject_cast<IdleDialog*>(widget)))
            widget->close();
    }
    WindowHarness::flushDeletes();
}

} // namespace

// Starting and stopping the work timer from the main form, and the answers to the timer's own
// events: consent, a missing task, idle time, overwork, a refused database write.
class TestTrackingControl : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    ManualClock m_clock;
    XTestInput m_input;

    MainForm* form() { return m_harness.mainForm(); }
    TimeManager* timer() { return form()->timeManager(); }
    void setConsent(bool agreed)
    {
        QSettings settings;
        settings.beginGroup(LocalService::demoEmail());
        if (agreed)
            settings.setValue("agreeToScreenshot", true);
        else
            settings.remove("agreeToScreenshot");
        settings.endGroup();
    }
    // The first listed ticket becomes the current task.
    void pickTicket()
    {
        QVERIFY2(waitFor([this] { return form()->currentProjectId() == 11 && !form()->ticketsApi()->isBusy()
                                        && Globals::instance().tickets()->count() > 0; }),
                 qPrintable(QStringLiteral("project %1, tickets %2").arg(form()->currentProjectId()).arg(Globals::instance().tickets()->count())));
        form()->onEnterTicketComments(Globals::instance().tickets()->idAt(0));
        QVERIFY(form()->currentTaskBar()->currentTask());
    }
    // Presses the project's row in the projects list; its tickets are listed.
    bool pickProject(int projectId)
    {
        QAbstractItemModel* projects = form()->ui().projectsListView->model();
        for (int row = 0; row < projects->rowCount(); ++row) {
            const QModelIndex index = projects->index(row, 0);
            auto* project = index.data(ProjectsModel::ProjectRole).value<Project*>();
            if (project && project->id() == projectId)
                emit form()->ui().projectsListView->pressed(index);
        }
        return waitFor([this, projectId] { return form()->currentProjectId() == projectId && !form()->ticketsApi()->isBusy()
                                                  && Globals::instance().tickets()->count() > 0; });
    }
    // "Worked today" as the window's title says it.
    QString workedToday()
    {
        static const QRegularExpression worked(QStringLiteral("Worked today: ([0-9:]+)"));
        return worked.match(m_harness.window()->windowTitle()).captured(1);
    }
    // Earlier tests' rows are delivered and the totals asked for again, so the title stands.
    void settle()
    {
        ActionQueue* queue = timer()->actionQueue();
        QVERIFY(waitFor([queue] { return queue->table()->count() == 0 && !queue->isBusy(); }));
        QVERIFY(waitFor([this] { return !form()->timeSpent()->aggregateApi()->isBusy(); }));
    }
    void startRunning()
    {
        setConsent(true);
        pickTicket();
        form()->startStopTimer();
        QVERIFY(timer()->isRunning());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString()));
        Clock::setInstance(&m_clock);
    }

    void init()
    {
        QVERIFY(m_harness.reset(true));
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        timer()->setManualTicks(true);
    }

    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        setPermissionAnswerForTesting(AccessibilityPermission, -1);
        // A case ends owing the service nothing: the next case's fresh service would refuse this
        // one's STOP (the timer is gone there, which the window rightly tells) or take it for a
        // new timer of the same id.
        if (m_harness.mainForm()) {
            if (timer()->isRunning())
                timer()->stopTimer();
            ActionQueue* queue = timer()->actionQueue();
            QVERIFY2(waitFor([queue] { return queue->waitingCount() == 0 && !queue->isBusy(); }, 20000),
                     qPrintable(QStringLiteral("%1 actions still owed").arg(queue->waitingCount())));
        }
        closeAll();
        m_harness.close();
    }

    void cleanupTestCase()
    {
        m_harness.stop();
        Clock::setInstance(nullptr);
    }

    // Without consent a start only asks for it; agreeing starts the timer once, declining
    // returns to the form with nothing started.
    void consent_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::newRow("agree") << true;
        QTest::newRow("decline") << false;
    }

    void consent()
    {
        QFETCH(bool, agree);
        setConsent(false);
        pickTicket();
        QSignalSpy asked(form(), &MainForm::needScreenshotAgreement);
        QSignalSpy started(form(), &MainForm::timerStarted);
        form()->startStopTimer();
        QCOMPARE(asked.count(), 1);
        QVERIFY(!timer()->isRunning());
        MainWindow* window = m_harness.window();
        QCOMPARE(window->ui().stackedWidget->currentWidget(), window->agreementForm());

        auto* button = window->agreementForm()->findChild<QPushButton*>(agree ? "agreeButton" : "noAgreeButton");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(window->ui().stackedWidget->currentWidget(), form());
        QCOMPARE(timer()->isRunning(), agree);
        QCOMPARE(started.count(), agree ? 1 : 0);
        QCOMPARE(QSettings().value(LocalService::demoEmail() + "/agreeToScreenshot", false).toBool(), agree);
    }

    // Without a task the window comes up with the message naming what is missing, without a
    // nested event loop and before any consent is asked; a second start raises the same box;
    // nothing starts.
    void startWithoutTask()
    {
        setConsent(false);
        QVERIFY(!form()->currentTaskBar()->currentTask());
        QSignalSpy raised(form(), &MainForm::raiseMainWindow);
        QSignalSpy asked(form(), &MainForm::needScreenshotAgreement);
        // Only if the box runs its own loop: close it so the test fails instead of hanging.
        bool starting = true;
        QTimer::singleShot(0, [&starting] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (starting && box)
                box->accept();
        });
        form()->startStopTimer();
        starting = false;
        QList<QMessageBox*> boxes = shownDialogs<QMessageBox>();
        QCOMPARE(boxes.size(), 1);
        QPointer<QMessageBox> box = boxes.first();
        QCOMPARE(box->windowTitle(), "Select project or ticket");
        QCOMPARE(box->text(), "Please select a ticket before starting the timer");
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        QCOMPARE(box->parentWidget(), form());

        form()->startStopTimer();
        QCOMPARE(shownDialogs<QMessageBox>().size(), 1);
        QCOMPARE(raised.count(), 2);
        QCOMPARE(asked.count(), 0);
        QCOMPARE(m_harness.window()->ui().stackedWidget->currentWidget(), form());
        QVERIFY(!timer()->isRunning());
        QVERIFY(WindowHarness::shot(box, "trackingcontrol-no-ticket"));

        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QVERIFY(waitFor([&box] {
            WindowHarness::flushDeletes();
            return box.isNull();
        }));
        QVERIFY(!timer()->isRunning());
    }

    // A project without a ticket or a note: the window says what is missing; nothing starts.
    void startWithProjectOnly()
    {
        setConsent(true);
        QVERIFY(waitFor([this] { return form()->currentProjectId() == 11; }));
        // The project's own task, first of its project's, as a project chosen without a ticket
        // gives it (tickets picked in earlier cases have tasks of that project too).
        Task* projectTask = form()->taskManager()->taskFor(11, -1, QString());
        QVERIFY(projectTask);
        form()->taskManager()->moveToFront(projectTask);
        form()->currentTaskBar()->onCurrentProjectChanged(11);
        Task* task = form()->currentTaskBar()->currentTask();
        QCOMPARE(task, projectTask);
        QVERIFY(task->isValid());
        QVERIFY2(task->numberPrefix().isEmpty() && task->textWithUserNote().isEmpty(), qPrintable(task->numberPrefix() + "|" + task->textWithUserNote() + "|" + QString::number(task->ticketId())));
        QSignalSpy raised(form(), &MainForm::raiseMainWindow);
        QSignalSpy started(form(), &MainForm::timerStarted);

        form()->startStopTimer();

        const QList<QMessageBox*> boxes = shownDialogs<QMessageBox>();
        QCOMPARE(boxes.size(), 1);
        QPointer<QMessageBox> box = boxes.first();
        QCOMPARE(box->windowTitle(), "Select ticket or write note");
        QCOMPARE(box->text(), "Please select a ticket or write a note before starting the timer");
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(raised.count(), 1);
        QCOMPARE(started.count(), 0);
        QVERIFY(!timer()->isRunning());
        QVERIFY(WindowHarness::shot(box, "trackingcontrol-project-only"));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QVERIFY(waitFor([&box] {
            WindowHarness::flushDeletes();
            return box.isNull();
        }));
    }

    // A sign-out while the message is up (the user's Logout, or a refused request) deletes
    // the form and the box with it.
    void signOutWhileNoTaskMessage_data()
    {
        QTest::addColumn<bool>("unauthorized");
        QTest::newRow("logout") << false;
        QTest::newRow("401 reply") << true;
    }

    void signOutWhileNoTaskMessage()
    {
        QFETCH(bool, unauthorized);
        setConsent(true);
        QVERIFY(!form()->currentTaskBar()->currentTask());
        QPointer<MainForm> oldForm = form();
        auto signOut = [this, unauthorized] {
            if (unauthorized) {
                QVERIFY(m_service.queueReply("GET", "/v2/projects", 401, QJsonObject{{"name", "Unauthorized"}}));
                form()->updateProjects();
            } else {
                m_harness.window()->onLogout();
            }
        };
        // Runs inside the box's loop if it has one, otherwise right after the start.
        QTimer::singleShot(0, signOut);
        form()->startStopTimer();
        QPointer<QMessageBox> box;
        if (oldForm) {
            const QList<QMessageBox*> boxes = shownDialogs<QMessageBox>();
            QCOMPARE(boxes.size(), 1);
            box = boxes.first();
        }
        QVERIFY(m_harness.waitLoginPage());
        QVERIFY(waitFor([&oldForm] {
            WindowHarness::flushDeletes();
            return oldForm.isNull();
        }));
        QVERIFY(box.isNull());
        QVERIFY(shownDialogs<QMessageBox>().isEmpty());
    }

    void actionText()
    {
        Settings* settings = Globals::instance().settings();
        const QKeySequence before = settings->startStopKeySequence();
        settings->setStartStopKeySequence(QKeySequence("Ctrl+Alt+S"));
        QAction* action = Globals::instance().trayActions()->startStopAction();
        form()->updateStartStopActionName();
        QCOMPARE(action->text(), "Start tracking CTRL+ALT+S");
        startRunning();
        QCOMPARE(action->text(), "Stop tracking CTRL+ALT+S");
        form()->startStopTimer();
        QCOMPARE(action->text(), "Start tracking CTRL+ALT+S");
        settings->setStartStopKeySequence(before);
    }

    // However the user stops (the task bar's button, the tray's entry, the hotkey, a sign-out),
    // the interval ends at that moment, not at the last tick: here the ticks come a little early,
    // as a busy machine's coarse timer gives them, and the stop most of a second after the last.
    // The service gets that moment's second, and the totals shown count what the service counts.
    void stopEndsAtTheMoment_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("tray") << "tray";
        QTest::newRow("hotkey") << "hotkey";
        QTest::newRow("sign-out") << "sign-out";
    }

    void stopEndsAtTheMoment()
    {
        QFETCH(QString, how);
        // This interval's timer at the service (earlier tests' queued rows may bring theirs).
        QString startText;
        const auto atService = [this, &startText] {
            const QJsonArray timers =
                m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
            for (const QJsonValue& timer : timers) {
                if (timer.toObject().value("dta_start").toString() == startText)
                    return timer.toObject();
            }
            return QJsonObject();
        };
        TimeSpent* spent = form()->timeSpent();
        setConsent(true);
        pickTicket();
        // Earlier tests' rows are delivered, and this interval starts at a second of its own.
        QVERIFY(waitFor([this] { return timer()->actionQueue()->table()->count() == 0; }));
        m_clock.advance(3600 * 1000);
        const int todayBefore = spent->spentToday();
        form()->startStopTimer();
        QVERIFY(timer()->isRunning());
        QVERIFY(waitFor([&] { return timer()->actionQueue()->hasStart(); }));
        startText = timer()->startTime().toString("yyyy-MM-dd HH:mm:ss");
        QVERIFY(waitFor([&] { return !atService().isEmpty(); }));
        for (int i = 0; i < 5; ++i) {
            m_clock.advance(990);
            timer()->tick();
        }
        m_clock.advance(950);
        const QDateTime moment = timer()->startTime().addMSecs(5 * 990 + 950);

        if (how == "button") {
            QTest::mouseClick(form()->currentTaskBar()->startButton(), Qt::LeftButton);
        } else if (how == "tray") {
            Globals::instance().trayActions()->startStopAction()->trigger();
        } else if (how == "hotkey") {
            m_input.chord({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::W});
            m_input.sync();
            QVERIFY(waitFor([this] { return !timer()->isRunning(); }));
        } else {
            Globals::instance().trayActions()->logoutAction()->trigger();
            QVERIFY(m_harness.waitLoginPage());
        }

        if (how == "sign-out") {
            // The STOP goes with the session's token: the sign-in is held back while the sign-out
            // still sends it, and the service has the end by then.
            const Ui_LoginForm& ui = m_harness.window()->loginForm()->ui();
            QVERIFY(waitFor([&ui] { return ui.loginButton->isEnabled(); }));
            QVERIFY(!atService().value("dta_end").isNull());
            ui.emailLineEdit->setText(LocalService::demoEmail());
            ui.passwordLineEdit->setText(LocalService::demoPassword());
            QTest::mouseClick(ui.loginButton, Qt::LeftButton);
            QVERIFY(m_harness.waitSignedIn());
        } else {
            QVERIFY(!timer()->isRunning());
            QCOMPARE(timer()->stopTime(), moment);
        }
        QVERIFY(waitFor([&] { return !atService().value("dta_end").isNull(); }));
        const QJsonObject stopped = atService();
        QCOMPARE(stopped.value("dta_end").toString(), moment.toString("yyyy-MM-dd HH:mm:ss"));
        if (how == "sign-out")
            return;
        const int seconds = stopped.value("spent_sec").toInt();
        QCOMPARE(seconds, int(moment.toSecsSinceEpoch() - timer()->startTime().toSecsSinceEpoch()));
        QCOMPARE(spent->spentToday() - todayBefore, seconds);
    }

    // A reload of the account (a company change at the service here; start-up and the sync
    // button do the same) applies its settings and registers the hotkeys again: the tray entry
    // keeps naming what it does, running or not.
    void actionTextAfterReload()
    {
        bool ok = false;
        m_service.api("PUT", "/settings-global/update",
                      QJsonDocument(QJsonObject{{"client_settings", QJsonArray{QJsonObject{{"startStopKeySequence", "Ctrl+Alt+W"}}}}}),
                      {}, &ok);
        QVERIFY(ok);
        QAction* action = Globals::instance().trayActions()->startStopAction();
        const auto reload = [this] {
            QSignalSpy loaded(m_harness.window()->appInitApi(), &BaseAPI::finished);
            emit Globals::instance().options()->companyHasToBeUpdated();
            return loaded.wait(10000);
        };
        QVERIFY(reload());
        QCOMPARE(action->text(), "Start tracking CTRL+ALT+W");
        startRunning();
        QCOMPARE(action->text(), "Stop tracking CTRL+ALT+W");
        QVERIFY(reload());
        QCOMPARE(action->text(), "Stop tracking CTRL+ALT+W");
        form()->startStopTimer();
        QVERIFY(reload());
        QCOMPARE(action->text(), "Start tracking CTRL+ALT+W");
    }

    // "Yes" keeps the idle minutes; "No" and an unanswered minute stop the timer where the
    // idleness began; a stop from elsewhere closes the question as answered.
    void idle_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("stillRunning");
        QTest::newRow("yes") << "yes" << true;
        QTest::newRow("no") << "no" << false;
        QTest::newRow("unanswered minute") << "timeout" << false;
        QTest::newRow("stopped from the tray") << "tray" << false;
    }

    void idle()
    {
        QFETCH(QString, answer);
        QFETCH(bool, stillRunning);
        startRunning();
        // Five minutes of tracked time without input.
        m_clock.advance(400 * 1000);
        const QDateTime idleStart = Clock::instance()->nowUtc().addSecs(-300);
        emit timer()->idleTimeout(idleStart);
        emit timer()->idleTimeout(idleStart);
        QCOMPARE(shownDialogs<IdleDialog>().size(), 1);
        IdleDialog* dialog = form()->idleDialog();
        QVERIFY(dialog);
        QPointer<IdleDialog> guard(dialog);

        if (answer == "yes") {
            QTest::mouseClick(dialog->findChild<QPushButton*>("yesButton"), Qt::LeftButton);
        } else if (answer == "no") {
            QTest::mouseClick(dialog->findChild<QPushButton*>("noButton"), Qt::LeftButton);
        } else if (answer == "timeout") {
            m_clock.advance(61000);
            QVERIFY(waitFor([&guard] { return !guard || guard->isHidden(); }));
        } else {
            Globals::instance().trayActions()->startStopAction()->trigger();
        }
        QVERIFY(waitFor([&guard] {
            WindowHarness::flushDeletes();
            return guard.isNull();
        }));
        QCOMPARE(timer()->isRunning(), stillRunning);
        if (answer == "no" || answer == "timeout")
            QVERIFY(qAbs(timer()->stopTime().secsTo(idleStart)) <= 1);
        const QByteArray log = tovi::test::readFile(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/logs.txt");
        QVERIFY(log.contains(answer == "yes" || answer == "tray" ? "IdleDialog continue work"
                                                                  : "IdleDialog timeout, timer will stop now"));
    }

    // A company's settings changed at the service while the timer runs: the service's change
    // stamp on the next reply makes the program read the company again, and the running interval
    // takes its next screenshot on the new grid (600 to 60 s at tracked second 130, then 60 to
    // 30 s at 190); the quality and the time-zone offset apply as well.
    void companySettingsChangedWhileTracking()
    {
        startRunning();
        // This interval's START at the service (rows an earlier case left may go out first), with
        // the start as the timer settled it.
        QVERIFY(waitFor([this] {
            const QString begun = timer()->startTime().toUTC().toString("yyyy-MM-dd HH:mm:ss");
            for (const QJsonValue& request : m_service.requests("/v2/timers")) {
                if (request.toObject().value("json").toObject().value("dta_start").toString() == begun)
                    return true;
            }
            return false;
        }));
        // In whole seconds, as the service is told the times (earlier cases may leave the clock
        // between two seconds).
        QDateTime start = timer()->startTime();
        start = start.addMSecs(-start.time().msec());
        const QString screens = QStringLiteral("/v2/timers-screens/create");
        // The tracked moment each screenshot the service received was taken at.
        const auto shotSeconds = [this, &start, &screens] {
            static const QRegularExpression dta(QStringLiteral("name=\"dta\"\r\n\r\n([0-9: -]{19})"));
            QList<qint64> seconds;
            for (const QJsonValue& request : m_service.requests(screens)) {
                const QRegularExpressionMatch match = dta.match(request.toObject().value("body").toString());
                QDateTime at = QDateTime::fromString(match.captured(1), "yyyy-MM-dd HH:mm:ss");
                at.setTimeSpec(Qt::UTC);
                seconds << (match.hasMatch() ? start.secsTo(at) : -1);
            }
            return seconds;
        };
        const auto tickTo = [this](int seconds) {
            while (timer()->elapsedSeconds() < seconds) {
                m_clock.advance(1000);
                timer()->tick();
            }
        };
        // The next reply carries the stamp; the program reads the company again.
        const auto changeAtService = [this](const QString& path, const QJsonObject& change, const QByteArray& verb) {
            const int inits = m_service.requests("/v2/auth/init").size();
            bool ok = false;
            m_service.control(verb, path, QJsonDocument(change), {}, &ok);
            if (!ok)
                return false;
            form()->updateTickets();
            return waitFor([this, inits] {
                return m_service.requests("/v2/auth/init").size() > inits && !m_harness.window()->appInitApi()->isBusy();
            });
        };

        tickTo(130);
        QCOMPARE(shotSeconds(), QList<qint64>());
        QVERIFY(changeAtService("/company-screens", QJsonObject{{"uid", "tovi-demo"}, {"screens_interval", 60}}, "POST"));
        tickTo(180);
        QVERIFY(waitFor([this, &screens] { return m_service.requests(screens).size() >= 1; }, 20000));
        QCOMPARE(shotSeconds(), QList<qint64>{180});

        tickTo(190);
        QVERIFY(changeAtService("/company-screens",
                                QJsonObject{{"uid", "tovi-demo"}, {"screens_interval", 30}, {"screens_quality", "sd"}},
                                "POST"));
        QVERIFY(changeAtService("/companies/tovi-demo", QJsonObject{{"timezone_offset", 120}}, "PATCH"));
        tickTo(210);
        QVERIFY(waitFor([this, &screens] { return m_service.requests(screens).size() >= 2; }, 20000));
        QCOMPARE(shotSeconds(), (QList<qint64>{180, 210}));
        Options* options = Globals::instance().options();
        QCOMPARE(options->screensInterval(), 30);
        QCOMPARE(options->screensQuality(), 480);
        QCOMPARE(options->timezoneOffset(), 120);
        form()->startStopTimer();
        QVERIFY(!timer()->isRunning());
    }

    // Two overworks while the first notice is open: the timer stops each time, one notice.
    void overworkTwice()
    {
        startRunning();
        emit timer()->overworkTimeout();
        QVERIFY(!timer()->isRunning());
        form()->startStopTimer();
        QVERIFY(timer()->isRunning());
        emit timer()->overworkTimeout();
        QVERIFY(!timer()->isRunning());
        QCOMPARE(shownDialogs<InfoDialog>("Timer continuously worked for 8 hours now.").size(), 1);
        closeAll();
    }

    // One message for a run of refused writes, however many actions they hold back; a new one
    // only after the held actions were written.
    void storageFailedOncePerEpisode()
    {
        const QString text = "could not be saved on this computer";
        ActionQueue* queue = timer()->actionQueue();
        queue->setRetryDelayMs(50);
        auto refuseWrites = [](bool refuse) {
            QSqlQuery query(CacheStorage::instance().database);
            QVERIFY(query.exec(refuse ? "PRAGMA query_only = 1" : "PRAGMA query_only = 0"));
        };

        refuseWrites(true);
        startRunning();
        // The START goes in once the service's clock difference is known.
        QVERIFY(waitFor([queue] { return queue->unwrittenCount() > 0; }));
        form()->startStopTimer();
        QVERIFY(!timer()->isRunning());
        QVERIFY(queue->unwrittenCount() > 1);
        QCOMPARE(shownDialogs<InfoDialog>(text).size(), 1);
        closeAll();

        // The sender can store what waited before the retry timer does: either way is the end.
        QSignalSpy recovered(queue, &ActionQueue::storageRecovered);
        refuseWrites(false);
        QVERIFY(waitFor([queue] { return queue->unwrittenCount() == 0; }));
        QCOMPARE(recovered.count(), 1);
        refuseWrites(true);
        form()->startStopTimer();
        QVERIFY(timer()->isRunning());
        QVERIFY(waitFor([queue] { return queue->unwrittenCount() > 0; }));
        QCOMPARE(shownDialogs<InfoDialog>(text).size(), 1);
        refuseWrites(false);
        form()->startStopTimer();
    }

    // The service refuses an interval for good: the user hears that it was set aside, with the
    // interval's time, in one notice however many of its rows went with it.
    void setAsideIntervalIsTold()
    {
        ActionQueue* queue = timer()->actionQueue();
        queue->setRetryDelayMs(50);
        // What earlier runs left has gone first.
        QVERIFY(waitFor([queue] { return queue->table()->count() == 0 && !queue->isBusy(); }));
        settle();
        const QString workedBefore = workedToday();
        QVERIFY(!workedBefore.isEmpty());
        QVERIFY(m_service.queueReply("POST", "/v2/timers", 400,
                                     QJsonObject{{"name", "Bad Request"}, {"message", "Dta start is invalid."}}, {}, 0,
                                     ActionQueue::kMaxTries));
        startRunning();
        QVERIFY(waitFor([queue] { return queue->hasStart(); }));
        // A minute and a half of work, second by second (a jump would read as sleep).
        for (int second = 0; second < 90; ++second) {
            m_clock.advance(1000);
            timer()->tick();
        }
        form()->startStopTimer();
        QVERIFY(!timer()->isRunning());
        const QString text = "set it aside";
        QVERIFY(waitFor([&] { return !shownDialogs<InfoDialog>(text).isEmpty(); }, 20000));
        QVERIFY(waitFor([queue] { return queue->table()->count() == 0; }));
        const QList<InfoDialog*> notices = shownDialogs<InfoDialog>(text);
        QCOMPARE(notices.size(), 1);
        const QString shown = notices.first()->findChild<QLabel*>()->text();
        const QString interval = QStringLiteral("%1 to %2").arg(timer()->startTime().toLocalTime().toString("HH:mm"),
                                                                timer()->stopTime().toLocalTime().toString("HH:mm"));
        QVERIFY2(shown.contains(interval + ": the tracked time (the service refused it, HTTP 400: Bad Request: "
                                           "Dta start is invalid.)"),
                 qPrintable(shown));
        QCOMPARE(shown.count(interval), 1);
        QVERIFY(notices.first()->grab().save(TOVI_BINARY_DIR "/trackingcontrol-setaside-notice.png"));
        // The service will never count it: neither does the title.
        settle();
        QCOMPARE(workedToday(), workedBefore);
    }

    // The service refuses the start while the user works: the clock stops at once, the window,
    // tray and bar say it stopped, a notice in the window says why, and the time counts nowhere.
    // Refused only after a minute of work (the answer slow, or a refusal tried again until it is
    // given up), the interval's activity records are kept aside on this computer, and the one
    // notice of the refused start is all the user hears of them.
    void refusedStartIsToldAtOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("tries");
        QTest::addColumn<int>("workSeconds");
        QTest::addColumn<int>("keptAside");
        QTest::newRow("403 at once") << 403 << 1 << 15 << 0;
        // The START is written at the minute's record, before it is sent.
        QTest::newRow("403 after a minute's record") << 403 << 1 << 75 << 1;
        QTest::newRow("400 after its tries") << 400 << int(ActionQueue::kMaxTries) << 75 << 2;
    }

    void refusedStartIsToldAtOnce()
    {
        QFETCH(int, status);
        QFETCH(int, tries);
        QFETCH(int, workSeconds);
        QFETCH(int, keptAside);
        ActionQueue* queue = timer()->actionQueue();
        queue->setRetryDelayMs(50);
        settle();
        const int keptBefore = queue->table()->failedRows().size();
        // The last test's interval went after the service's reset.
        const int stopsBefore = m_service.requests("/v2/timers/change-dta-end").size();
        const QString workedBefore = workedToday();
        QVERIFY(m_service.queueReply("POST", "/v2/timers", status,
                                     QJsonObject{{"name", "Forbidden"},
                                                 {"message", "You are not a member of this project."},
                                                 {"code", 5}},
                                     {}, 0, tries));
        startRunning();
        // Work goes on, second by second, while the answer is on its way.
        for (int second = 0; second < workSeconds; ++second) {
            m_clock.advance(1000);
            timer()->tick();
        }
        const QString text = "the service did not start your timer";
        QVERIFY(waitFor([&] { return !shownDialogs<InfoDialog>(text).isEmpty(); }));
        QVERIFY(!timer()->isRunning());
        QVERIFY(!form()->currentTaskBar()->isTimerStarted());
        QVERIFY(Globals::instance().trayActions()->startStopAction()->text().startsWith("Start tracking"));
        const QList<InfoDialog*> notices = shownDialogs<InfoDialog>(text);
        QCOMPARE(notices.size(), 1);
        const QString shown = notices.first()->findChild<QLabel*>()->text();
        QVERIFY2(shown.contains(QStringLiteral("The service refused it, HTTP %1: Forbidden: You are not a member of "
                                               "this project.")
                                    .arg(status)),
                 qPrintable(shown));
        QVERIFY2(shown.contains(timer()->startTime().toLocalTime().toString("HH:mm")), qPrintable(shown));
        if (status == 403 && workSeconds < 60)
            QVERIFY(notices.first()->grab().save(TOVI_BINARY_DIR "/trackingcontrol-start-refused-notice.png"));
        // Nothing else of it is told or sent, and it counts nowhere.
        const int updates = timer()->elapsedSeconds();
        m_clock.advance(1000);
        timer()->tick();
        QCOMPARE(timer()->elapsedSeconds(), updates);
        settle();
        QVERIFY(shownDialogs<InfoDialog>("set it aside").isEmpty());
        QCOMPARE(shownDialogs<InfoDialog>().size(), 1);
        QCOMPARE(queue->table()->failedRows().size(), keptBefore + keptAside);
        QCOMPARE(m_service.requests("/v2/timers/change-dta-end").size(), stopsBefore);
        QCOMPARE(m_service.requests("/v2/timers-activity-input/create").size(), 0);
        QCOMPARE(workedToday(), workedBefore);
        if (status == 403 && workSeconds < 60)
            QVERIFY(WindowHarness::shot(m_harness.window(), "trackingcontrol-start-refused-window"));
        // The next press starts again.
        form()->startStopTimer();
        QVERIFY(timer()->isRunning());
        form()->startStopTimer();
    }

    // A stop-and-start of the running interval (a bug change, the midnight split, the restart
    // after a refused upload) whose new interval cannot start: the window, tray and bar say
    // tracking stopped, and the notice of a refused start says when and why.
    void refusedRestartIsTold_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("bug change") << "bug";
        QTest::newRow("midnight") << "midnight";
        QTest::newRow("restart after a refused upload") << "upload";
    }

    void refusedRestartIsTold()
    {
        QFETCH(QString, trigger);
        settle();
        if (trigger == "midnight") {
            // Half a minute before the next midnight of tracked (UTC) time.
            const QDateTime now = Clock::instance()->nowUtc();
            m_clock.setWall(QDateTime(now.date().addDays(1), QTime(0, 0), Qt::UTC).addSecs(-30));
        }
        if (trigger == "upload")
            QVERIFY(m_service.queueReply("POST", "/v2/timers-activity-input/create", 403,
                                         QJsonObject{{"name", "Forbidden"},
                                                     {"message", "The timer's records were deleted."},
                                                     {"code", 0}}));
        startRunning();
        QSignalSpy stopped(form(), &MainForm::timerStopped);
        ActionQueue* queue = timer()->actionQueue();
        QVERIFY(waitFor([queue] { return queue->hasStart() && queue->table()->count() == 0 && !queue->isBusy(); }));
        // Tovi may no longer read the input it counts.
        setPermissionAnswerForTesting(AccessibilityPermission, PermissionDenied);
        if (trigger == "bug")
            form()->currentTaskBar()->setBug(true);
        // The record of the first minute goes to the service, or the tracked time passes midnight.
        for (int second = 0; second < 61; ++second) {
            m_clock.advance(1000);
            timer()->tick();
        }
        const QString text = "could not go on with your timer";
        QVERIFY(waitFor([&] { return !shownDialogs<InfoDialog>(text).isEmpty(); }));
        QVERIFY(!timer()->isRunning());
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!form()->currentTaskBar()->isTimerStarted());
        QVERIFY(Globals::instance().trayActions()->startStopAction()->text().startsWith("Start tracking"));
        const QList<InfoDialog*> notices = shownDialogs<InfoDialog>(text);
        QCOMPARE(notices.size(), 1);
        const QString shown = notices.first()->findChild<QLabel*>()->text();
        const QString stop = timer()->onThisClock(timer()->stopTime()).toString("HH:mm");
        QVERIFY2(shown.startsWith("Tracking stopped at " + stop + ":"), qPrintable(shown));
        QVERIFY2(shown.contains("not allowed to read the keyboard and mouse activity"), qPrintable(shown));
        if (trigger == "bug") {
            QVERIFY(notices.first()->grab().save(TOVI_BINARY_DIR "/trackingcontrol-restart-refused-notice.png"));
            QVERIFY(WindowHarness::shot(m_harness.window(), "trackingcontrol-restart-refused-window"));
        }
        // Nothing counts on.
        const int seconds = timer()->elapsedSeconds();
        m_clock.advance(1000);
        timer()->tick();
        QCOMPARE(timer()->elapsedSeconds(), seconds);
        QCOMPARE(shownDialogs<InfoDialog>().size(), 1);
        setPermissionAnswerForTesting(AccessibilityPermission, -1);
        form()->startStopTimer();
        QVERIFY(timer()->isRunning());
        form()->startStopTimer();
    }

    // Someone ends the running timer on the service 30 s in: at the next record the service
    // refuses, tracking stops at that end, the window says so, and the totals count the 30 s the
    // service has.
    void endedOnServiceIsTold()
    {
        settle();
        // A second of its own, after earlier tests' intervals.
        m_clock.advance(3600 * 1000);
        const int before = form()->timeSpent()->spentToday();
        startRunning();
        ActionQueue* queue = timer()->actionQueue();
        QVERIFY(waitFor([&] { return queue->hasStart(); }));
        const QString startText = timer()->startTime().toString("yyyy-MM-dd HH:mm:ss");
        QJsonObject atService;
        QVERIFY(waitFor([&] {
            const QJsonArray timers =
                m_service.api("GET", "/timers", {}, QUrlQuery("per-page=100")).object().value("timers").toArray();
            for (const QJsonValue& found : timers) {
                if (found.toObject().value("dta_start").toString() == startText && found.toObject().value("dta_end").isNull())
                    atService = found.toObject();
            }
            return !atService.isEmpty();
        }));
        for (int second = 0; second < 45; ++second) {
            m_clock.advance(1000);
            timer()->tick();
        }
        const QDateTime end = timer()->startTime().addSecs(30);
        QCOMPARE(m_service.apiCall("PUT", QStringLiteral("/timers/change-dta-end?id=%1").arg(atService.value("id").toInt()),
                                   QJsonDocument(QJsonObject{{"dta_end", end.toString("yyyy-MM-dd HH:mm:ss")}})),
                 200);
        // The minute's activity record is refused.
        for (int second = 45; second < 60; ++second) {
            m_clock.advance(1000);
            timer()->tick();
        }
        const QString text = "was ended on the service";
        QVERIFY(waitFor([&] { return !shownDialogs<InfoDialog>(text).isEmpty(); }));
        QVERIFY(!timer()->isRunning());
        // The service's end, in its whole seconds.
        QCOMPARE(timer()->stopTime().toSecsSinceEpoch(), end.toSecsSinceEpoch());
        QVERIFY(!form()->currentTaskBar()->isTimerStarted());
        QVERIFY(Globals::instance().trayActions()->startStopAction()->text().startsWith("Start tracking"));
        const QString shown = shownDialogs<InfoDialog>(text).first()->findChild<QLabel*>()->text();
        QVERIFY2(shown.contains("at " + end.addSecs(-timer()->timeDifference()).toLocalTime().toString("HH:mm")),
                 qPrintable(shown));
        QVERIFY(shownDialogs<InfoDialog>(text).first()->grab().save(TOVI_BINARY_DIR "/trackingcontrol-ended-notice.png"));
        QVERIFY(WindowHarness::shot(m_harness.window(), "trackingcontrol-ended-window"));
        settle();
        QCOMPARE(form()->timeSpent()->spentToday(), before + 30);
        QCOMPARE(workedToday(), formatHms(unsigned(before + 30)));
    }

    void suspendStopsAtLastActivity()
    {
        startRunning();
        const QDateTime lastActive = Clock::instance()->nowUtc();
        m_clock.suspend(3600 * 1000);
        emit timer()->suspendDetected(lastActive);
        QVERIFY(!timer()->isRunning());
        QVERIFY(qAbs(timer()->stopTime().secsTo(lastActive)) <= 1);
    }

    // The tray's start entry is enabled exactly when a start can happen: not while the bar asks
    // for a ticket, also after a restart; with a ticket's task on the bar; while tracking.
    void trayStartFollowsTheTask()
    {
        setConsent(true);
        QAction* action = Globals::instance().trayActions()->startStopAction();
        CurrentTaskBar* bar = form()->currentTaskBar();
        // A project none of whose tickets was worked on: the bar asks for a ticket.
        QVERIFY(pickProject(kSupportDesk));
        QVERIFY(!bar->showsStartableTask());
        QVERIFY(!action->isEnabled());

        // The program started again on that project.
        m_harness.close();
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        bar = form()->currentTaskBar();
        QVERIFY(waitFor([this] { return form()->currentProjectId() == kSupportDesk && !form()->ticketsApi()->isBusy()
                                        && Globals::instance().tickets()->count() > 0; }));
        QVERIFY(form()->ui().taskbarContainerWidget->isVisible());
        QCOMPARE(bar->form().stackedWidget->currentWidget(), bar->form().pageNoTasks);
        QVERIFY(!action->isEnabled());
        QVERIFY(WindowHarness::shot(m_harness.window(), "trackingcontrol-restart-no-ticket"));

        // A ticket: its task is on the bar; back on the list the bar asks for a ticket again.
        const int ticketId = Globals::instance().tickets()->idAt(0);
        form()->onEnterTicketComments(ticketId);
        QVERIFY(bar->showsStartableTask());
        QVERIFY(action->isEnabled());
        form()->onLeaveTicketComments();
        QVERIFY(!bar->showsStartableTask());
        QVERIFY(!action->isEnabled());

        form()->onEnterTicketComments(ticketId);
        QVERIFY(action->isEnabled());
        action->trigger();
        QVERIFY(timer()->isRunning());
        QVERIFY(action->isEnabled());
        QVERIFY(action->text().startsWith("Stop tracking"));
        action->trigger();
        QVERIFY(!timer()->isRunning());
        QVERIFY(action->isEnabled());
        // Later cases begin in the first project.
        QVERIFY(pickProject(11));
    }
};

TOVI_TEST_MAIN(TestTrackingControl)
#include "tst_trackingcontrol.moc"
