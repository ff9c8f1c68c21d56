#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Ticket.h"
#include "timetracking/Clock.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/Task.h"
#include "timetracking/TaskManager.h"
#include "timetracking/TasksModel.h"
#include "timetracking/TimeSpent.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ClickableWidget.h"
#include "widgets/DropDown.h"
#include "widgets/ElidedLabel2.h"
#include "widgets/QuickLineEdit.h"
#include "widgets/UiMetrics.h"

#include <QGridLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

QJsonObject ticketJson(int id, int project, const QString& name, int number, bool bug = false,
                       int spent = 0, int spentBugs = 0)
{
    return QJsonObject{{"id", id},         {"id_project", project}, {"name", name},
                       {"number", number}, {"is_bug", bug},         {"spent_time", spent},
                       {"spent_time_bugs", spentBugs}};
}

Ticket* ticket(int id)
{
    return Globals::instance().ticket(id);
}

} // namespace

class TestCurrentTaskBar : public QObject
{
    Q_OBJECT
private:
    Globals& globals() { return Globals::instance(); }
    ManualClock m_clock;
    TaskManager* m_manager = nullptr;
    CurrentTaskBar* m_bar = nullptr;

    const CurrentTaskBar::Form& form() const { return m_bar->form(); }
    QWidget* currentPage() const { return form().stackedWidget->currentWidget(); }

    // The work timer's side of a bug change: it flips the flag of the task it tracks.
    void flipBugLikeTheWorkTimer()
    {
        connect(m_bar, &CurrentTaskBar::bugChanged, m_bar, [this] {
            if (m_bar->currentTask())
                m_bar->currentTask()->toggleBug();
        });
    }

    void clickBug() { QTest::mouseClick(form().bugLabel, Qt::LeftButton); }

    QImage grabBar()
    {
        m_bar->repaint();
        return m_bar->grab().toImage();
    }

private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
        UiMetrics::init();
        qRegisterMetaType<Task*>();
        qRegisterMetaType<Ticket*>();
        Clock::setInstance(&m_clock);
        // Pulls that tasks start on their own fail at once: nobody listens on port 1.
        setApiUrl(QStringLiteral("https://127.0.0.1:1/v2"));
        globals().options()->setCompanyUid(QStringLiteral("c1"));
        globals().companies()->setAll(QJsonArray{QJsonObject{{"id", 1}, {"uid", "c1"}}});
        globals().projects()->setAll(QJsonArray{QJsonObject{{"id", 1}, {"name", "Alpha beta"}},
                                                QJsonObject{{"id", 2}, {"name", "Gamma"}}});
    }

    void cleanupTestCase()
    {
        Clock::setInstance(nullptr);
        globals().shutdown();
    }

    void init()
    {
        globals().tickets()->setAll(QJsonArray{
            ticketJson(345, 1, "Fix login", 12),
            ticketJson(346, 1, "Crash on start", 13, true, 1000, 200),
            ticketJson(400, 2, "Write the manual", 40),
        });
        m_manager = new TaskManager(globals().companies(), globals().projects(), globals().tickets());
        m_bar = new CurrentTaskBar(m_manager);
        m_bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_bar));
    }

    void cleanup()
    {
        delete m_bar;
        m_bar = nullptr;
        delete m_manager;
        m_manager = nullptr;
    }

    void formNamesAndTexts()
    {
        QCOMPARE(m_bar->objectName(), QStringLiteral("CurrentTaskBar"));
        for (const char* name :
             {"stackedWidget", "pageTasks", "pageNoTasks", "gridWidget", "projectLogoLabel", "taskNumLabel",
              "taskLabel", "editNoteButton", "taskEdit", "bugLabel", "taskTimeNameLabel", "taskTimeLabel",
              "slashLabel", "bugTimeLabel", "noTasksLabel", "noPageTimeTodayLabel", "noPageTimeToday",
              "noPageSlash2Label", "noPageBugToday", "notActiveButton"})
            QVERIFY2(m_bar->findChild<QWidget*>(QString::fromLatin1(name)), name);
        QCOMPARE(form().stackedWidget->width(), CurrentTaskBar::pageWidth());
        QCOMPARE(form().taskTimeNameLabel->text(), QStringLiteral("Task time:"));
        QCOMPARE(form().noTasksLabel->text(), QStringLiteral("Select a ticket to start the work"));
        QCOMPARE(form().bugLabel->toolTip(), QStringLiteral("Click to track time as bug time"));
        QVERIFY(!form().notActiveButton->isEnabled());
        QCOMPARE(m_bar->startButton()->width(), form().notActiveButton->width());

        // A language change puts the form's texts back; the placeholders must not stay.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(m_bar, &change);
        QCOMPARE(form().taskTimeNameLabel->text(), QStringLiteral("Task time:"));
        QCOMPARE(form().noTasksLabel->text(), QStringLiteral("Select a ticket to start the work"));
        QCOMPARE(form().editNoteButton->text(), QStringLiteral("..."));
        QCOMPARE(m_bar->startButton()->text(), QStringLiteral("Start working"));
    }

    void pages_data()
    {
        QTest::addColumn<int>("projectFilter");
        QTest::addColumn<int>("ticketId");   // -1: the project's task without ticket
        QTest::addColumn<bool>("taskPage");
        QTest::newRow("ticket task, all projects") << -1 << 345 << true;
        QTest::newRow("ticket task of the filtered project") << 1 << 345 << true;
        QTest::newRow("ticket task of another project") << 1 << 400 << false;
        QTest::newRow("project task without ticket") << 2 << -1 << false;
    }

    void pages()
    {
        QFETCH(int, projectFilter);
        QFETCH(int, ticketId);
        QFETCH(bool, taskPage);
        // Nothing current yet.
        QCOMPARE(currentPage(), form().pageNoTasks);
        QVERIFY(!m_bar->startButton()->isEnabled());

        m_bar->onCurrentProjectChanged(projectFilter);
        QCOMPARE(m_bar->currentProjectId(), projectFilter);
        if (ticketId >= 0)
            m_bar->setTicket(ticket(ticketId));
        QVERIFY(m_bar->currentTask());
        QCOMPARE(currentPage(), taskPage ? form().pageTasks : form().pageNoTasks);
        QCOMPARE(m_bar->startButton()->isEnabled(), taskPage);
        QCOMPARE(form().bugLabel->isEnabled(), taskPage);
        QVERIFY(!form().notActiveButton->isEnabled());
    }

    void titleAndTaskText()
    {
        QSignalSpy changed(m_bar, &CurrentTaskBar::currentTaskChanged);
        QSignalSpy text(m_bar, &CurrentTaskBar::taskTextUpdated);
        m_bar->setTicket(ticket(345));
        Task* task = m_bar->currentTask();
        QVERIFY(task);
        QCOMPARE(task->ticketId(), 345);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<Task*>(), task);
        QCOMPARE(text.count(), 1);
        QCOMPARE(text.at(0).at(0).toString(), QStringLiteral("12. "));
        QCOMPARE(text.at(0).at(1).toString(), QStringLiteral("Fix login"));

        QCOMPARE(form().taskNumLabel->text(), QStringLiteral("12"));
        QVERIFY(form().taskNumLabel->isVisible());
        QCOMPARE(form().taskLabel->text(), QStringLiteral("Fix login"));
        QVERIFY(!form().projectLogoLabel->pixmap(Qt::ReturnByValue).isNull());
        // The bug glyph and its padding end where the number ends.
        QVERIFY(form().bugLabel->text().contains(QChar(0xE8C2)));
        QCOMPARE(form().bugLabel->width(), form().taskNumLabel->width());
        // "Task time:" is moved right up to the task text, never left of where the row puts it,
        // and repeated updates do not move it further.
        form().gridLayout->activate();
        const int timeX = form().taskTimeNameLabel->x();
        QVERIFY(timeX >= form().taskLabel->x());
        QVERIFY(form().bugSpacer->sizeHint().width() >= 0);
        QMetaObject::invokeMethod(m_bar, "updateTitle");
        QMetaObject::invokeMethod(m_bar, "updateTitle");
        form().gridLayout->activate();
        QCOMPARE(form().taskTimeNameLabel->x(), timeX);
        QVERIFY(m_bar->styleSheet().contains(QStringLiteral("#ffffffff")));

        // While tracking the ticket number is no link unless another ticket is viewed.
        QVERIFY(!form().taskNumLabel->isEnabled());
        m_bar->onTimerStarted();
        QVERIFY(m_bar->styleSheet().contains(QStringLiteral("#ff1660a1")));
        QCOMPARE(m_bar->startButton()->text(), QStringLiteral("Stop working"));
        QVERIFY(!form().editNoteButton->isVisible());
        QVERIFY(!form().taskNumLabel->isEnabled());
        m_bar->setViewedTicketId(400);
        QVERIFY(form().taskNumLabel->isEnabled());
        QVERIFY(form().taskNumLabel->font().underline());
        QSignalSpy enter(m_bar, &CurrentTaskBar::enterTicket);
        QTest::mouseClick(form().taskNumLabel, Qt::LeftButton);
        QCOMPARE(enter.count(), 1);
        QCOMPARE(enter.at(0).at(0).value<Ticket*>(), ticket(345));
        m_bar->setViewedTicketId(345);
        QVERIFY(!form().taskNumLabel->isEnabled());

        // A ticket click while tracking changes nothing.
        m_bar->setTicket(ticket(346));
        QCOMPARE(m_bar->currentTask(), task);
    }

    void bugGlyphPadding_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("glyphFirst");
        QTest::newRow("number narrower than the glyph") << 1 << true;
        QTest::newRow("number wider than the glyph") << 1234567 << false;
    }

    void bugGlyphPadding()
    {
        QFETCH(int, number);
        QFETCH(bool, glyphFirst);
        globals().tickets()->setAll(QJsonArray{ticketJson(345, 1, "Fix login", number)});
        m_bar->setTicket(ticket(345));
        const QString text = form().bugLabel->text();
        QCOMPARE(text.trimmed(), QString(QChar(0xE8C2)));
        QCOMPARE(text.startsWith(QChar(0xE8C2)), glyphFirst);
        if (!glyphFirst)
            QVERIFY(text.endsWith(QChar(0xE8C2)));
    }

    void startStop()
    {
        m_bar->setTicket(ticket(345));
        QSignalSpy clicked(m_bar, &CurrentTaskBar::startStopClicked);
        QTest::mouseClick(m_bar->startButton(), Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(m_bar->startButton()->text(), QStringLiteral("Start working"));

        m_bar->onTimerStarted();
        QVERIFY(m_bar->isTimerStarted());
        QCOMPARE(m_bar->startButton()->text(), QStringLiteral("Stop working"));
        QVERIFY(m_bar->startButton()->styleSheet().contains(QStringLiteral("#da0000")));
        QVERIFY(m_bar->startButton()->styleSheet().contains(QStringLiteral("#fb0000")));
        m_bar->onTimerStopped();
        QVERIFY(!m_bar->isTimerStarted());
        QCOMPARE(m_bar->startButton()->text(), QStringLiteral("Start working"));
        QCOMPARE(currentPage(), form().pageTasks);
    }

    void noteEdit()
    {
        m_bar->setTicket(ticket(345));
        Task* task = m_bar->currentTask();
        QuickLineEdit* edit = form().taskEdit;
        QSignalSpy changed(m_bar, &CurrentTaskBar::currentTaskChanged);
        QSignalSpy noteChanged(m_bar, &CurrentTaskBar::noteChanged);

        // Escape leaves the note as it was.
        QTest::mouseClick(form().editNoteButton, Qt::LeftButton);
        QVERIFY(m_bar->isEditingNote());
        QVERIFY(edit->isVisible());
        QVERIFY(edit->acceptButton()->isVisible());
        QVERIFY(!form().editNoteButton->isVisible());
        QTest::keyClicks(edit, QStringLiteral("throw away"));
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!m_bar->isEditingNote());
        QVERIFY(!edit->isVisible());
        QVERIFY(form().editNoteButton->isVisible());
        QCOMPARE(form().editNoteButton->text(), QStringLiteral("..."));
        QCOMPARE(task->userNote(), QString());
        QCOMPARE(changed.count(), 0);

        // Return stores the note with its blanks simplified.
        QTest::mouseClick(form().editNoteButton, Qt::LeftButton);
        QVERIFY(m_bar->isEditingNote());
        QCOMPARE(edit->text(), QString());
        QTest::keyClicks(edit, QStringLiteral("  check   the  flow "));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(!m_bar->isEditingNote());
        QCOMPARE(m_bar->currentTask()->userNote(), QStringLiteral("check the flow"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(noteChanged.count(), 0);

        // Editing again starts from the bare note, all selected.
        QTest::mouseClick(form().editNoteButton, Qt::LeftButton);
        QCOMPARE(edit->text(), QStringLiteral("check the flow"));
        QCOMPARE(edit->selectedText(), QStringLiteral("check the flow"));
        // A new current task ends the edit.
        m_bar->setTicket(ticket(346));
        QVERIFY(!m_bar->isEditingNote());
        QVERIFY(!edit->isVisible());
    }

    void notePreview()
    {
        m_bar->setTicket(ticket(345));
        QPushButton* button = form().editNoteButton;
        QuickLineEdit* edit = form().taskEdit;
        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);

        // No note: the button shows an empty pair of brackets while hovered.
        QCoreApplication::sendEvent(button, &enter);
        QCOMPARE(button->text(), QStringLiteral("( )"));
        QCoreApplication::sendEvent(button, &leave);
        QCOMPARE(button->text(), QStringLiteral("..."));

        // A short note shows whole in the editor, without its accept mark.
        m_bar->setUserNote(QStringLiteral("draft"));
        QCoreApplication::sendEvent(button, &enter);
        QVERIFY(edit->isVisible());
        QVERIFY(!button->isVisible());
        QVERIFY(!edit->acceptButton()->isVisible());
        QCOMPARE(edit->text(), QStringLiteral("( draft )"));
        QVERIFY(!m_bar->isEditingNote());
        QCoreApplication::sendEvent(edit, &leave);
        QVERIFY(!edit->isVisible());
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("..."));

        // A long note is elided to fit.
        const QString longNote = QString(QStringLiteral("word ")).repeated(80).trimmed();
        m_bar->setUserNote(longNote);
        QCoreApplication::sendEvent(button, &enter);
        QVERIFY(edit->text().startsWith(QStringLiteral("( ")));
        QVERIFY(edit->text().endsWith(QStringLiteral(" )")));
        QVERIFY(edit->text().contains(QChar(0x2026)));
        QVERIFY(edit->text().size() < longNote.size());
        QCoreApplication::sendEvent(edit, &leave);

        // A press on the preview opens the editor.
        QCoreApplication::sendEvent(button, &enter);
        QTest::mousePress(edit, Qt::LeftButton);
        QVERIFY(m_bar->isEditingNote());
        QCOMPARE(edit->text(), longNote);
        QTest::keyClick(edit, Qt::Key_Escape);
    }

    void userNoteWhileTracking()
    {
        flipBugLikeTheWorkTimer();
        m_bar->setTicket(ticket(346));
        QVERIFY(m_bar->currentTask()->isBug());
        m_bar->onTimerStarted();
        QSignalSpy noteChanged(m_bar, &CurrentTaskBar::noteChanged);
        QSignalSpy text(m_bar, &CurrentTaskBar::taskTextUpdated);
        m_bar->setUserNote(QStringLiteral("on the way"));
        QCOMPARE(noteChanged.count(), 1);
        QCOMPARE(m_bar->currentTask()->userNote(), QStringLiteral("on the way"));
        QVERIFY(m_bar->currentTask()->isBug());
        QVERIFY(text.count() >= 1);
        QCOMPARE(text.last().at(1).toString(), QStringLiteral("Crash on start (on the way)"));
        QCOMPARE(form().taskLabel->text(), QStringLiteral("Crash on start (on the way)"));
        // The same note again changes nothing.
        m_bar->setUserNote(QStringLiteral("on the way"));
        QCOMPARE(noteChanged.count(), 1);
    }

    void bugToggleIdle()
    {
        m_bar->setTicket(ticket(345));
        Task* task = m_bar->currentTask();
        QSignalSpy bugChanged(m_bar, &CurrentTaskBar::bugChanged);
        QVERIFY(!task->isBug());
        clickBug();
        QVERIFY(task->isBug());
        clickBug();
        QVERIFY(!task->isBug());
        m_bar->setBug(true);
        QVERIFY(task->isBug());
        // Asking for the state it has changes nothing.
        m_bar->setBug(true);
        QVERIFY(task->isBug());
        QCOMPARE(bugChanged.count(), 0);
    }

    void bugToggleWhileTracking_data()
    {
        QTest::addColumn<qint64>("secondAfterMs");
        QTest::addColumn<int>("changes");
        QTest::newRow("second click inside the interval") << qint64(1999) << 1;
        QTest::newRow("second click once the interval ended") << qint64(2000) << 2;
    }

    void bugToggleWhileTracking()
    {
        QFETCH(qint64, secondAfterMs);
        QFETCH(int, changes);
        flipBugLikeTheWorkTimer();
        m_bar->setTicket(ticket(345));
        m_bar->onTimerStarted();
        m_clock.advance(5000);
        QSignalSpy bugChanged(m_bar, &CurrentTaskBar::bugChanged);
        clickBug();
        QCOMPARE(bugChanged.count(), 1);
        m_clock.advance(secondAfterMs);
        clickBug();
        QCOMPARE(bugChanged.count(), changes);
        QCOMPARE(m_bar->currentTask()->isBug(), changes % 2 == 1);
    }

    void bugIntervalBelongsToItsTask()
    {
        flipBugLikeTheWorkTimer();
        m_bar->setTicket(ticket(345));
        m_bar->setUserNote(QStringLiteral("first"));
        m_bar->onTimerStarted();
        m_clock.advance(5000);
        QSignalSpy bugChanged(m_bar, &CurrentTaskBar::bugChanged);
        clickBug();
        Task* first = m_bar->currentTask();
        QCOMPARE(bugChanged.count(), 1);
        // The note is cleared: another task (the plain ticket task) becomes current.
        m_bar->setUserNote(QString());
        QVERIFY(m_bar->currentTask() != first);
        m_clock.advance(100);
        clickBug();
        QCOMPARE(bugChanged.count(), 2);
    }

    void pendingSetBug()
    {
        flipBugLikeTheWorkTimer();
        m_bar->setTicket(ticket(345));
        Task* task = m_bar->currentTask();
        m_bar->onTimerStarted();
        m_clock.advance(5000);
        QSignalSpy bugChanged(m_bar, &CurrentTaskBar::bugChanged);
        clickBug();
        QVERIFY(task->isBug());
        m_clock.advance(500);
        // Inside the interval the request waits rather than being lost.
        m_bar->setBug(false);
        QCOMPARE(bugChanged.count(), 1);
        QVERIFY(task->isBug());
        // Firing early (the clock says the interval still runs) keeps it waiting.
        QMetaObject::invokeMethod(m_bar, "applyPendingBugChange");
        QCOMPARE(bugChanged.count(), 1);
        m_clock.advance(1500);
        QMetaObject::invokeMethod(m_bar, "applyPendingBugChange");
        QCOMPARE(bugChanged.count(), 2);
        QVERIFY(!task->isBug());
        // Nothing is left to apply.
        m_clock.advance(5000);
        QMetaObject::invokeMethod(m_bar, "applyPendingBugChange");
        QCOMPARE(bugChanged.count(), 2);
    }

    void pendingSetBugDroppedForAnotherTask()
    {
        flipBugLikeTheWorkTimer();
        m_bar->setTicket(ticket(345));
        m_bar->setUserNote(QStringLiteral("first"));
        Task* first = m_bar->currentTask();
        m_bar->onTimerStarted();
        m_clock.advance(5000);
        QSignalSpy bugChanged(m_bar, &CurrentTaskBar::bugChanged);
        clickBug();
        QVERIFY(first->isBug());
        m_bar->setBug(false);
        // The current task changes while the request waits: it is not sent for the new one.
        m_bar->setUserNote(QString());
        Task* second = m_bar->currentTask();
        QVERIFY(second != first);
        const bool secondBug = second->isBug();
        m_clock.advance(3000);
        QMetaObject::invokeMethod(m_bar, "applyPendingBugChange");
        QCOMPARE(bugChanged.count(), 1);
        QVERIFY(first->isBug());
        QCOMPARE(second->isBug(), secondBug);
    }

    void pendingSetBugAppliedIdleAtStop()
    {
        flipBugLikeTheWorkTimer();
        m_bar->setTicket(ticket(345));
        Task* task = m_bar->currentTask();
        m_bar->onTimerStarted();
        m_clock.advance(5000);
        QSignalSpy bugChanged(m_bar, &CurrentTaskBar::bugChanged);
        clickBug();
        m_bar->setBug(false);
        m_bar->onTimerStopped();
        // No timer to split any more: the flag of the idle task changes directly.
        QCOMPARE(bugChanged.count(), 1);
        QVERIFY(!task->isBug());
    }

    void times()
    {
        TimeSpent spent;
        m_bar->setTimeSpent(&spent);
        // No task: today's total on the no-task page, no bug part while it is 0.
        spent.onTimerStarted(m_clock.nowUtc());
        spent.updateElapsedTime(65);
        QCOMPARE(currentPage(), form().pageNoTasks);
        QCOMPARE(form().noPageTimeToday->text(), QStringLiteral("00:01:05"));
        m_bar->showNoTaskPage();
        QVERIFY(form().noPageBugToday->isHidden());
        QVERIFY(form().noPageSlash2Label->isHidden());
        spent.onTimerStopped(m_clock.nowUtc().addSecs(65));

        // A bug ticket's task: its seconds and bug seconds from the ticket, the bug part shown.
        m_bar->setTicket(ticket(346));
        QCOMPARE(spent.currentTask(), m_bar->currentTask());
        m_bar->updateSpentTimes();
        QCOMPARE(form().taskTimeLabel->text(), QStringLiteral("00:16:40"));
        QCOMPARE(form().bugTimeLabel->text(), QStringLiteral("00:03:20"));
        QVERIFY(!form().bugTimeLabel->isHidden());
        QVERIFY(!form().slashLabel->isHidden());

        // Running seconds count on the current task.
        m_bar->onTimerStarted();
        spent.onTimerStarted(m_clock.nowUtc());
        spent.updateElapsedTime(5);
        QCOMPARE(form().taskTimeLabel->text(), QStringLiteral("00:16:45"));
        QCOMPARE(form().bugTimeLabel->text(), QStringLiteral("00:03:25"));
        spent.onTimerStopped(m_clock.nowUtc().addSecs(5));
        m_bar->onTimerStopped();

        // A plain ticket without bug seconds hides the bug part.
        m_bar->setTicket(ticket(345));
        m_bar->updateSpentTimes();
        QCOMPARE(form().taskTimeLabel->text(), QStringLiteral("00:00:00"));
        QVERIFY(form().bugTimeLabel->isHidden());
        QVERIFY(form().slashLabel->isHidden());
        m_bar->setTimeSpent(nullptr);
    }

    void trackingElementsSetting()
    {
        m_bar->setTicket(ticket(345));
        globals().settings()->setShowTimeTrackingElements(false);
        m_bar->updateTimeTrackingElements();
        QVERIFY(m_bar->startButton()->isHidden());
        QVERIFY(form().bugLabel->isHidden());
        QVERIFY(form().editNoteButton->isHidden());
        QVERIFY(form().taskTimeLabel->isHidden());
        globals().settings()->setShowTimeTrackingElements(true);
        m_bar->updateTimeTrackingElements();
        QVERIFY(!m_bar->startButton()->isHidden());
        QVERIFY(!form().editNoteButton->isHidden());
    }

    void recentTasksDropDown()
    {
        // Tracked runs put tasks into the recent queue, most recent first.
        Task* crash = m_manager->taskForTicketId(346);
        Task* login = m_manager->taskForTicketId(345);
        Task* manual = m_manager->taskForTicketId(400);
        Task* gone = m_manager->taskFor(1, 999, QStringLiteral("Old ticket"));
        QVariantMap stored = gone->toVariant().toMap();
        stored.insert(QStringLiteral("ticketNum"), 77);
        gone->fromVariant(stored);
        for (Task* task : {gone, manual, crash, login})
            m_manager->moveToFront(task);

        m_bar->onCurrentProjectChanged(1);
        QCOMPARE(m_bar->currentTask(), login);
        QTest::mouseClick(form().taskLabel, Qt::LeftButton);
        QCOMPARE(m_bar->recentTasks(), (QList<Task*>{login, crash, gone}));
        QCOMPARE(m_bar->tasksModel()->rowCount(), 3);
        QVERIFY(m_bar->tasksDropDown()->isVisible());
        QCOMPARE(m_bar->tasksDropDown()->width(), form().gridWidget->width());

        QSignalSpy enter(m_bar, &CurrentTaskBar::enterTicket);
        QSignalSpy search(m_bar, &CurrentTaskBar::searchTicket);
        emit m_bar->tasksDropDown()->currentIndexChanged(1);
        QCOMPARE(m_bar->currentTask(), crash);
        QCOMPARE(enter.count(), 1);
        QCOMPARE(enter.at(0).at(0).value<Ticket*>(), ticket(346));

        // A task whose ticket is not loaded is searched by its number.
        emit m_bar->tasksDropDown()->currentIndexChanged(2);
        QCOMPARE(m_bar->currentTask(), gone);
        QCOMPARE(search.count(), 1);
        QCOMPARE(search.at(0).at(0).toInt(), 77);

        // Rows outside the list change nothing.
        emit m_bar->tasksDropDown()->currentIndexChanged(3);
        emit m_bar->tasksDropDown()->currentIndexChanged(-1);
        QCOMPARE(m_bar->currentTask(), gone);
        QCOMPARE(enter.count() + search.count(), 2);

        // All projects list every queued task.
        m_bar->tasksDropDown()->hide();
        m_bar->onCurrentProjectChanged(-1);
        QMetaObject::invokeMethod(m_bar, "onTaskClicked");
        QCOMPARE(m_bar->recentTasks().size(), 4);
        m_bar->tasksDropDown()->hide();

        // While tracking the list does not open.
        m_bar->onTimerStarted();
        QMetaObject::invokeMethod(m_bar, "onTaskClicked");
        QVERIFY(!m_bar->tasksDropDown()->isVisible());
    }

    void emptyRecentListOpensNothing()
    {
        m_bar->setTicket(ticket(345));
        QMetaObject::invokeMethod(m_bar, "onTaskClicked");
        QVERIFY(m_bar->recentTasks().isEmpty());
        QVERIFY(!m_bar->tasksDropDown()->isVisible());
    }

    void projectChangeWhileTracking_data()
    {
        QTest::addColumn<int>("viewedTicket");
        QTest::addColumn<bool>("searchRequested");
        QTest::addColumn<bool>("taskPage");
        QTest::addColumn<int>("ticketAfter");
        QTest::newRow("nothing viewed") << -1 << false << false << 345;
        QTest::newRow("another ticket viewed") << 400 << false << true << 400;
        QTest::newRow("search asked by the number link") << -1 << true << false << 345;
    }

    void projectChangeWhileTracking()
    {
        QFETCH(int, viewedTicket);
        QFETCH(bool, searchRequested);
        QFETCH(bool, taskPage);
        QFETCH(int, ticketAfter);
        m_bar->setTicket(ticket(345));
        m_bar->onTimerStarted();
        Task* tracked = m_bar->currentTask();

        m_bar->onCurrentProjectChanged(2);
        // Nothing changes while the timer runs.
        QCOMPARE(m_bar->currentProjectId(), -1);
        QCOMPARE(m_bar->currentTask(), tracked);
        QCOMPARE(currentPage(), form().pageTasks);
        if (viewedTicket >= 0)
            m_bar->setViewedTicketId(viewedTicket);
        if (searchRequested) {
            // The ticket left the loaded list: the number link asks for a search.
            globals().tickets()->setAll(QJsonArray{ticketJson(400, 2, "Write the manual", 40)});
            QSignalSpy search(m_bar, &CurrentTaskBar::searchTicket);
            QMetaObject::invokeMethod(m_bar, "onTicketNumberClicked");
            QCOMPARE(search.count(), 1);
            QCOMPARE(search.at(0).at(0).toInt(), 12);
        }

        m_bar->onTimerStopped();
        QCOMPARE(m_bar->currentProjectId(), 2);
        QCOMPARE(currentPage(), taskPage ? form().pageTasks : form().pageNoTasks);
        QVERIFY(m_bar->currentTask());
        QCOMPARE(m_bar->currentTask()->ticketId(), ticketAfter);
    }

    void alignWithList()
    {
        const int w = CurrentTaskBar::pageWidth();
        m_bar->resize(1141, 76);
        const QRect viewport(100, 0, 900, 500);
        m_bar->alignWithList(viewport);
        QCOMPARE(m_bar->contentsMargins(), QMargins(0, 0, qMax(0, 1141 - 900 - 1 + w % 2), 0));
        QCOMPARE(form().stackedWidget->x(), (viewport.left() + viewport.right()) / 2 - (w - 1) / 2);
        QCOMPARE(form().stackedWidget->y(), 0);
    }

    void picture()
    {
        // Drawn as the program shows it: its style sheet and fonts.
        tovi::test::ProgramLook look;
        m_bar->resize(1141, 76);
        // A long title with a note: the idle and the tracking look of the task page.
        globals().tickets()->setAll(QJsonArray{
            ticketJson(345, 1,
                       "Fix login when the password contains unicode characters and the session "
                       "cookie was issued by the previous release of the service",
                       12),
            ticketJson(346, 1, "Crash on start", 1234, true, 7384, 905),
        });
        TimeSpent spent;
        m_bar->setTimeSpent(&spent);
        m_bar->setTicket(ticket(345));
        m_bar->setUserNote(QStringLiteral("check the session cookie"));
        m_bar->updateSpentTimes();
        QCoreApplication::processEvents();
        const QImage idle = grabBar();
        QCOMPARE(currentPage(), form().pageTasks);
        // A long title is elided inside the page: the start button stays whole on it.
        QVERIFY(form().pageTasks->rect().contains(m_bar->startButton()->geometry()));
        QVERIFY(form().taskLabel->geometry().right() < form().editNoteButton->geometry().left());

        m_bar->setTicket(ticket(346));
        m_bar->onTimerStarted();
        m_bar->updateSpentTimes();
        QCoreApplication::processEvents();
        const QImage tracking = grabBar();
        // The tracking background fills the bar.
        QCOMPARE(tracking.pixelColor(tracking.width() - 3, 3), QColor(0x1660a1));
        QCOMPARE(idle.pixelColor(idle.width() - 3, 3), QColor(Qt::white));
        m_bar->onTimerStopped();

        // The no-task page with today's totals.
        m_bar->onCurrentProjectChanged(2);
        spent.onTimerStarted(m_clock.nowUtc());
        spent.updateElapsedTime(4000);
        m_bar->showNoTaskPage();
        QCoreApplication::processEvents();
        const QImage noTask = grabBar();
        QCOMPARE(currentPage(), form().pageNoTasks);
        spent.onTimerStopped(m_clock.nowUtc().addSecs(4000));
        m_bar->setTimeSpent(nullptr);

        QImage sheet(idle.width(), idle.height() + tracking.height() + noTask.height() + 8,
                     QImage::Format_ARGB32);
        sheet.fill(QColor(0xcccccc));
        QPainter painter(&sheet);
        painter.drawImage(0, 0, idle);
        painter.drawImage(0, idle.height() + 4, tracking);
        painter.drawImage(0, idle.height() + tracking.height() + 8, noTask);
        painter.end();
        const QString path = QStringLiteral(TOVI_BINARY_DIR "/currenttaskbar.png");
        QFile::remove(path);
        QVERIFY(sheet.save(path));
        qInfo() << "current-task bar:" << path;
    }
};

TOVI_TEST_MAIN(TestCurrentTaskBar)
#include "tst_currenttaskbar.moc"
