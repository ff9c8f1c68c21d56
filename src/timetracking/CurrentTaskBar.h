#pragma once

#include "timetracking/Clock.h"
#include "timetracking/CurrentTaskBarForm.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class DropDown;
class QFrame;
class QPushButton;
class QTimer;
class Task;
class TaskManager;
class TasksModel;
class Ticket;
class TimeSpent;

// The strip above the ticket list that shows the task the work timer tracks or is about to
// track: project logo, ticket number, task text, the user's note, the bug toggle, the task's
// tracked and bug time, and the start/stop button. Without a usable task it shows today's totals
// beside a disabled start button instead. It talks to the work timer only through its signals,
// which the main form wires. GUI thread only.
class CurrentTaskBar : public QWidget
{
    Q_OBJECT
public:
    // While the timer runs, bug-toggle clicks closer together than this are dropped, so each
    // change is one stop/start pair of timers on the service.
    static constexpr qint64 BugToggleIntervalMs = 2000;

    // The widgets of the bar's form, named as the form names them.
    using Form = CurrentTaskBarForm;

    CurrentTaskBar(TaskManager* taskManager, QWidget* parent = nullptr);
    ~CurrentTaskBar() override;

    void setTimeSpent(TimeSpent* timeSpent);
    // Makes the ticket's task current, unless the timer runs.
    void setTicket(Ticket* ticket);
    Task* currentTask() const { return m_currentTask; }
    // The ticket the user views while the timer runs (-1 for none).
    void setViewedTicketId(int ticketId);
    void showNoTaskPage();
    void setBug(bool on);
    // Centres the pages over the ticket list's viewport.
    void alignWithList(const QRect& viewport);
    void setLastScreenshot(const QPixmap&) {}

    bool isTimerStarted() const { return m_timerStarted; }
    // The bar shows a task with its start button enabled: a start would start that task.
    bool showsStartableTask() const;
    bool isEditingNote() const { return m_editingNote; }
    int currentProjectId() const { return m_currentProjectId; }
    const Form& form() const { return *m_form; }
    QPushButton* startButton() const { return m_startButton; }
    DropDown* tasksDropDown() const { return m_tasksDropDown; }
    TasksModel* tasksModel() const { return m_tasksModel; }
    const QList<Task*>& recentTasks() const { return m_recentTasks; }
    // The fixed width of the bar's pages.
    static int pageWidth();

    QSize sizeHint() const override;

public slots:
    void onTimerStarted();
    void onTimerStopped();
    void updateSpentTimes();
    void setUserNote(const QString& userNote);
    void onCurrentProjectChanged(int projectId);
    void updateCurrentTaskFromApi();
    void setDisabledTasksDropDown(bool on);
    void updateTimeTrackingElements();
    void updateColors();

signals:
    void screenshotClicked();
    void startStopClicked();
    void noteChanged();
    void bugChanged();
    void taskTextUpdated(const QString& ticketText, const QString& note);
    void currentTaskChanged(Task* task);
    // The bar went to its task page or its no-task page (showsStartableTask may have changed).
    void pageShown();
    void enterTicket(Ticket* ticket);
    void searchTicket(int ticketNumber);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void updateUi();
    void updateTitle();
    void onTaskClicked();
    void onBugChange();
    void updateTaskLabel();
    void onTicketNumberClicked();
    void onTaskChosen(int index);
    void onTaskUpdated(Task* task);
    // The moment a bug change that had to wait for the toggle interval may go out.
    void applyPendingBugChange();

private:
    void applyOwnTexts();
    void setCurrentTask(Task* task);
    void setCurrentProject(int projectId);
    void beginNoteEdit();
    void endNoteEdit();
    void finishNoteEdit();
    void showNotePreview();
    void updateTicketNumberLink();
    void applyTicketNumberStyle(bool link);
    void updateStartButtonText();
    void applyTimeFonts();
    void fillNoTaskTimes();
    bool bugToggleBlocked() const;
    void dropPendingBugChange();

    std::unique_ptr<CurrentTaskBarForm> m_form;
    bool m_timerStarted = false;
    bool m_editingNote = false;
    bool m_pendingProjectChange = false;
    int m_currentProjectId = -1;
    int m_pendingProjectId = -1;
    TaskManager* m_taskManager;
    Task* m_currentTask = nullptr;
    QPointer<TimeSpent> m_timeSpent;
    ClockTimer m_bugToggleTimer;
    // The task the last bug change sent while tracking was for: the toggle interval holds back
    // only further changes of that same task.
    Task* m_bugToggleTask = nullptr;
    // A setBug request that arrived inside the toggle interval: applied when the interval ends,
    // and only to the task it was made for.
    Task* m_pendingBugTask = nullptr;
    bool m_pendingBugOn = false;
    QTimer* m_pendingBugTimer;
    QList<Task*> m_recentTasks;
    QPushButton* m_startButton = nullptr;
    DropDown* m_tasksDropDown;
    TasksModel* m_tasksModel;
    int m_viewedTicketId = -1;
    bool m_ticketSearchRequested = false;
    bool m_tasksDropDownDisabled = false;
    QFrame* m_shadow = nullptr;
};
