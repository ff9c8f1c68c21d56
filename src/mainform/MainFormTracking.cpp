// Tracking control: starting and stopping the work timer from the main form, its bars and the
// tray, and the answers to the timer's own events (idle, overwork, sleep, a wrong clock).

#include "mainform/MainForm.h"

#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "entities/Ticket.h"
#include "entities/Timer.h"
#include "entities/User.h"
#include "mainform/Ui_MainForm.h"
#include "shell/LocalConfig.h"
#include "shell/MainWindow.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/IdleDialog.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/MinimalBarWindow.h"
#include "timetracking/SetAsideNotice.h"
#include "timetracking/Task.h"
#include "timetracking/TimeManager.h"
#include "timetracking/TimeSpent.h"
#include "widgets/InfoDialog.h"

#include <QAction>
#include <QDebug>
#include <QDesktopServices>
#include <QFrame>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>

namespace {

// Fixed: the per-user key of the screenshot consent.
const QString kAgreeKey = QStringLiteral("agreeToScreenshot");

// One notice of a kind at a time: a newer cause replaces the text of the one still open.
void showNotice(QPointer<InfoDialog>& notice, QWidget* parent, const QString& name, const QString& text)
{
    if (!notice) {
        notice = new InfoDialog(parent);
        notice->setObjectName(name);
    }
    notice->setText(text);
    notice->show();
    notice->raise();
}

} // namespace

void MainForm::wireTracking()
{
    CurrentTaskBar* bar = m_currentTaskBar;
    TimeManager* timer = m_timeManager;
    TimeSpent* spent = m_timeSpent;

    connect(bar, &CurrentTaskBar::screenshotClicked, this, &MainForm::onScreenshotClicked);
    connect(this, &MainForm::timerStarted, bar, &CurrentTaskBar::onTimerStarted);
    connect(this, &MainForm::timerStopped, bar, &CurrentTaskBar::onTimerStopped);
    connect(this, &MainForm::ticketsLoaded, bar, &CurrentTaskBar::updateSpentTimes);
    connect(this, &MainForm::currentProjectChanged, bar, &CurrentTaskBar::onCurrentProjectChanged);
    connect(bar, &CurrentTaskBar::startStopClicked, this, &MainForm::startStopTimer);
    connect(bar, &CurrentTaskBar::noteChanged, timer, &TimeManager::changeNote);
    connect(bar, &CurrentTaskBar::bugChanged, timer, &TimeManager::changeBug);

    connect(timer, &TimeManager::timerStarted, spent, &TimeSpent::onTimerStarted);
    connect(timer, &TimeManager::startTimeUpdated, spent, &TimeSpent::onStartTimeUpdated);
    connect(timer, &TimeManager::timerStopped, spent, &TimeSpent::onTimerStopped);
    connect(timer, &TimeManager::timerUpdated, spent, &TimeSpent::updateElapsedTime);
    // Local intervals the service has confirmed stop counting twice.
    connect(timer, &TimeManager::intervalDelivered, spent, &TimeSpent::onIntervalDelivered);
    connect(timer, &TimeManager::timerStopped, this, [] { KeyMouseEventsTracker::instance()->clearKeyList(); });
    connect(timer, &TimeManager::timersSentToServer, this, &MainForm::syncCurrentTaskAndTimers);
    connect(timer, &TimeManager::screenshotGrabbed, this, &MainForm::saveLastScreenshot);
    connect(timer, &TimeManager::suspendDetected, this, &MainForm::onSuspendDetected);
    connect(timer, &TimeManager::idleTimeout, this, &MainForm::showIdleDialog);
    connect(timer, &TimeManager::overworkTimeout, this, &MainForm::showOverworkDialog);
    connect(timer, &TimeManager::incorrectStartTime, this, &MainForm::showTimeIsIncorrectDialog);
    connect(timer, &TimeManager::timerUpdated, this, &MainForm::updateTotalTimeLabel);
    connect(spent, &TimeSpent::updated, this, &MainForm::updateTotalTimeLabel);
    connect(timer, &TimeManager::timerCreated, &m_taskManager, &TaskManager::storeNoteHashOnTimerCreated);
    connect(&m_taskManager, &TaskManager::taskUpdated, spent, &TimeSpent::onTaskUpdated);
    connect(bar, &CurrentTaskBar::currentTaskChanged, timer, &TimeManager::setCurrentTask);
    connect(bar, &CurrentTaskBar::currentTaskChanged, this, &MainForm::selectTicketByCurrentTask);
    connect(bar, &CurrentTaskBar::enterTicket, this, [this](Ticket* ticket) {
        if (ticket)
            onEnterTicketComments(ticket);
    });
    connect(bar, &CurrentTaskBar::searchTicket, this, &MainForm::onSearchTicket);
    // After the bar's own answers to the timer, which change what it shows.
    connect(bar, &CurrentTaskBar::pageShown, this, &MainForm::updateStartStopAction);
    connect(this, &MainForm::timerStarted, this, &MainForm::updateStartStopAction);
    connect(this, &MainForm::timerStopped, this, &MainForm::updateStartStopAction);
    connect(timer, &TimeManager::currentTaskChanged, this, &MainForm::onCurrentTaskChanged);
    connect(timer, &TimeManager::storageFailed, this, &MainForm::onStorageFailed);
    connect(timer, &TimeManager::intervalLost, spent, &TimeSpent::onIntervalLost);
    connect(timer, &TimeManager::startRefused, this, &MainForm::onStartRefused);
    connect(timer, &TimeManager::trackingEndedOnService, this, &MainForm::onTrackingEndedOnService);
    // Whichever path wrote the waiting actions (a retry, the sender, the next write) ends the episode.
    connect(timer->actionQueue(), &ActionQueue::storageRecovered, this, &MainForm::onStorageRecovered);
    new SetAsideNotice(timer->actionQueue(), this);
}

void MainForm::startStopTimer()
{
    if (m_timeManager && m_timeManager->isRunning())
        stopTracking(QDateTime());
    else
        startTracking();
}

void MainForm::startTracking()
{
    if (!m_timeManager || m_timeManager->isRunning())
        return;
    // What is missing is said before the consent is asked: agreeing to "start the timer" and
    // then hearing that nothing can start would leave the user where they began.
    Task* task = m_currentTaskBar ? m_currentTaskBar->currentTask() : nullptr;
    if (!task || !task->isValid()) {
        emit raiseMainWindow();
        // A ticket: a project is not enough (below), and with a ticket comes its project.
        showNoTaskMessage(tr("Select project or ticket"), tr("Please select a ticket before starting the timer"));
        return;
    }
    // A project alone names no work: the timer needs a ticket or the user's note.
    if (task->numberPrefix().isEmpty() && task->textWithUserNote().isEmpty()) {
        emit raiseMainWindow();
        showNoTaskMessage(tr("Select ticket or write note"),
                          tr("Please select a ticket or write a note before starting the timer"));
        return;
    }
    if (!isScreenshotAgreed()) {
        emit needScreenshotAgreement();
        return;
    }
    if (!m_timeManager->startTimer(0, QDateTime()))
        return;
    emit timerStarted(m_timeManager->startTime());
    updateStartStopActionName();
    if (m_currentTicketId == -1) {
        m_ui->taskbarContainerWidget->show();
        m_ui->horizontalLine->show();
        updateStartStopAction();
        m_currentTaskBar->show();
    }
}

// Not exec(): a sign-out inside a nested loop would delete the form, and with it a box that
// lives on this call's stack.
void MainForm::showNoTaskMessage(const QString& title, const QString& text)
{
    if (m_noTaskBox) {
        m_noTaskBox->setWindowTitle(title);
        m_noTaskBox->setText(text);
        m_noTaskBox->raise();
        m_noTaskBox->activateWindow();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    m_noTaskBox = box;
    box->show();
}

void MainForm::stopTracking(const QDateTime& stopTime)
{
    if (!m_timeManager || !m_timeManager->isRunning())
        return;
    m_timeManager->stopTimer(stopTime);
    emit timerStopped(m_timeManager->stopTime());
    updateStartStopActionName();
}

bool MainForm::isScreenshotAgreed() const
{
    QSettings settings;
    settings.beginGroup(userGroup());
    const bool agreed = settings.value(kAgreeKey, false).toBool();
    settings.endGroup();
    return agreed;
}

void MainForm::onSuspendDetected(const QDateTime& lastActive)
{
    // The interval ends where the machine went to sleep.
    stopTracking(lastActive);
}

void MainForm::syncCurrentTaskAndTimers()
{
    if (m_currentTaskBar)
        m_currentTaskBar->updateCurrentTaskFromApi();
    if (m_timeSpent)
        m_timeSpent->loadSpentTime();
}

void MainForm::selectTicketByCurrentTask()
{
    if (!m_currentTaskBar)
        return;
    Task* task = m_currentTaskBar->currentTask();
    setCurrentTicketInGui(task ? task->ticketId() : -1);
}

void MainForm::showIdleDialog(const QDateTime& idleStart)
{
    if (m_idleDialog)
        return;
    auto* dialog = new IdleDialog();
    m_idleDialog = dialog;
    // A timer stopped elsewhere closes the question as answered.
    connect(this, &MainForm::timerStopped, dialog, &IdleDialog::accept);
    connect(dialog, &IdleDialog::accepted, this, [this] {
        qInfo() << "IdleDialog continue work";
        if (m_idleDialog)
            m_idleDialog->deleteLater();
    });
    connect(dialog, &IdleDialog::rejected, this, [this, idleStart] {
        const QDateTime start = idleStart;
        qInfo() << "IdleDialog timeout, timer will stop now";
        stopTracking(start);
        if (m_idleDialog)
            m_idleDialog->deleteLater();
    });
    dialog->show();
}

void MainForm::showOverworkDialog()
{
    static QPointer<InfoDialog> notice;
    stopTracking(QDateTime());
    if (notice)
        return;
    qInfo() << "MainForm::showOverworkDialog";
    notice = new InfoDialog(this);
    notice->setText(tr("Timer continuously worked for 8 hours now.\nIt has been automatically stopped.\n"
                       "Please take some rest."));
    notice->show();
}

void MainForm::showTimeIsIncorrectDialog()
{
    static QPointer<InfoDialog> notice;
    if (notice)
        return;
    notice = new InfoDialog(this);
    notice->setText(tr("Please check if the time is set correct on this computer."));
    notice->show();
}

void MainForm::onStorageFailed(StorageFault::Cause cause)
{
    // One message for as long as actions wait in memory, not one per refused row; should the
    // disk give another cause meanwhile, the message still open says that one.
    const bool again = m_storageEpisode;
    if (again && (!m_storageNotice || cause == m_storageCause || cause == StorageFault::Unknown))
        return;
    m_storageEpisode = true;
    m_storageCause = cause;
    qWarning() << "MainForm: tracked time could not be written to the local database:" << StorageFault::name(cause);
    QString text;
    switch (cause) {
    case StorageFault::Full:
        text = tr("Tracked time could not be saved on this computer: the disk is full.\n"
                  "It is kept in memory and saved as soon as there is room again.");
        break;
    case StorageFault::ReadOnly:
        text = tr("Tracked time could not be saved on this computer: the disk or folder is read-only.\n"
                  "It is kept in memory and saved as soon as they take writes again.");
        break;
    case StorageFault::DiskError:
        text = tr("Tracked time could not be saved on this computer: the disk reported an error.\n"
                  "It is kept in memory and saved as soon as the disk works again.");
        break;
    default:
        text = tr("Tracked time could not be saved on this computer.\n"
                  "It is kept in memory and saved as soon as that works again.");
        break;
    }
    if (again)
        m_storageNotice->setText(text);
    else
        showNotice(m_storageNotice, this, QStringLiteral("storageNotice"), text);
}

void MainForm::onStorageRecovered()
{
    m_storageEpisode = false;
    m_storageCause = StorageFault::None;
    if (!m_storageNotice)
        return;
    qInfo() << "MainForm: tracked time is saved on this computer again";
    m_storageNotice->setText(tr("Tracked time is saved on this computer again.\n"
                                "What was held in memory meanwhile is saved or has reached the service."));
}

void MainForm::trackingStoppedByTimer()
{
    emit timerStopped(m_timeManager->stopTime());
    updateStartStopActionName();
}

void MainForm::onStartRefused(int status, const QString& error, bool byService)
{
    static QPointer<InfoDialog> notice;
    trackingStoppedByTimer();
    QString text;
    if (byService) {
        QString reason = SetAsideNotice::refusalReason(status, error);
        if (!reason.isEmpty())
            reason[0] = reason.at(0).toUpper();
        const QDateTime start = m_timeManager->onThisClock(m_timeManager->startTime());
        qWarning().noquote() << "MainForm: the service refused the timer's start, tracking stopped:" << reason;
        text = tr("Tracking has stopped: the service did not start your timer.\n%1\n"
                  "The time tracked since %2 is not counted.")
                   .arg(reason, start.toString(QStringLiteral("HH:mm")));
    } else {
        const QDateTime stop = m_timeManager->onThisClock(m_timeManager->stopTime());
        qWarning().noquote() << "MainForm: the timer's next interval could not start, tracking stopped:" << error;
        text = tr("Tracking stopped at %1: Tovi could not go on with your timer.\n%2\n"
                  "Start the timer again to go on.")
                   .arg(stop.toString(QStringLiteral("HH:mm")), error);
    }
    showNotice(notice, this, QStringLiteral("startRefusedNotice"), text);
}

void MainForm::onTrackingEndedOnService(const QDateTime& localEnd, bool known)
{
    static QPointer<InfoDialog> notice;
    trackingStoppedByTimer();
    qWarning() << "MainForm: the timer was ended on the service, tracking stopped at" << localEnd;
    const QString text = known
        ? tr("Your timer was ended on the service at %1 (on another device, or by a manager), so tracking "
             "stopped there.\nThe time after %1 is not counted. Start the timer again to go on.")
              .arg(localEnd.toString(QStringLiteral("HH:mm")))
        : tr("Your timer was ended on the service (on another device, or by a manager), so tracking has "
             "stopped.\nThe time since it ended there is not counted. Start the timer again to go on.");
    showNotice(notice, this, QStringLiteral("endedOnServiceNotice"), text);
}

void MainForm::updateStartStopActionName()
{
    const bool running = m_timeManager && m_timeManager->isRunning();
    const QString keys =
        Globals::instance().settings()->startStopKeySequence().toString(QKeySequence::PortableText).toUpper();
    Globals::instance().trayActions()->startStopAction()->setText(
        QStringLiteral("%1 %2").arg(running ? tr("Stop tracking") : tr("Start tracking"), keys));
}

void MainForm::updateStartStopAction()
{
    Globals& globals = Globals::instance();
    bool enabled = isTimerRunning();
    if (!enabled && m_currentTaskBar && globals.settings()->showTimeTrackingElements()) {
        // The start's own conditions (startTracking), and the task in sight.
        const Task* task = m_currentTaskBar->currentTask();
        const bool startable =
            task && task->isValid() && !(task->numberPrefix().isEmpty() && task->textWithUserNote().isEmpty());
        MainWindow* window = globals.mainWindow();
        const bool floating = window && window->floatingBar()->isVisible();
        enabled = startable && (m_currentTaskBar->showsStartableTask() || floating);
    }
    globals.setStartStopActionEnabled(enabled);
}

void MainForm::updateTotalTimeLabel()
{
    if (m_timeSpent)
        emit spentTimeUpdated(m_timeSpent->spentToday());
}

void MainForm::connectMinimalBar(MinimalBarWindow* bar)
{
    connect(bar, &MinimalBarWindow::startStopClicked, this, &MainForm::startStopTimer);
    connect(this, &MainForm::timerStarted, bar, &MinimalBarWindow::onTimerStarted);
    connect(this, &MainForm::timerStopped, bar, &MinimalBarWindow::onTimerStopped);
    connect(this, &MainForm::spentTimeUpdated, bar, &MinimalBarWindow::setSpentTime);
    connect(m_currentTaskBar, &CurrentTaskBar::taskTextUpdated, bar, &MinimalBarWindow::setTaskText);
    connect(bar, &MinimalBarWindow::noteChanged, m_currentTaskBar, &CurrentTaskBar::setUserNote);
    bar->setTaskText(QString(), QString());
}

void MainForm::onScreenshotClicked()
{
    const QUrl url = webPageUrl(QStringLiteral("/stats/screenshots"), Globals::instance().options()->companyUid());
    qInfo().noquote() << "onScreenshotClicked:" << url.toString();
    if (url.isValid())
        QDesktopServices::openUrl(url);
}
