#include "shell/UserQuit.h"

#include "core/Globals.h"
#include "mainform/MainForm.h"
#include "shell/MainWindow.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/TimeManager.h"

#include <QApplication>
#include <QDebug>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

QPointer<UserQuit>& currentQuit()
{
    static QPointer<UserQuit> quit;
    return quit;
}

// Rows in the table (none when it cannot be read: they could not be sent either) and actions
// waiting in memory.
int waitingActions(ActionQueue* queue)
{
    return queue ? qMax(queue->table()->count(), 0) + queue->unwrittenCount() : 0;
}

QSystemTrayIcon* programTrayIcon()
{
    MainWindow* window = Globals::instance().mainWindow();
    return window ? window->trayIcon() : nullptr;
}

} // namespace

void UserQuit::request()
{
    if (currentQuit())
        return;
    MainWindow* window = Globals::instance().mainWindow();
    MainForm* form = window ? window->mainForm() : nullptr;
    TimeManager* timer = form ? form->timeManager() : nullptr;
    // As the session's end stops it: the STOP is queued before anything waits for the queue.
    if (timer && timer->isRunning()) {
        qInfo() << "UserQuit: stopping the running interval";
        timer->stopTimer();
    }
    ActionQueue* queue = timer ? timer->actionQueue() : nullptr;
    const int waiting = waitingActions(queue);
    if (waiting <= 0) {
        qInfo() << "UserQuit: nothing waits to be sent - quitting";
        QCoreApplication::quit();
        return;
    }

    QSystemTrayIcon* tray = programTrayIcon();
    const bool trayShown = tray && tray->isVisible();
    currentQuit() = new UserQuit(queue, trayShown);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            widget->hide();
    }
    if (tray)
        tray->hide();
    qInfo() << "UserQuit:" << waiting << "actions wait to be sent - quitting once they are, within" << kDeliveryMs
            << "ms";
    queue->deliverNow();
}

bool UserQuit::cancel()
{
    UserQuit* quit = currentQuit();
    if (!quit || quit->m_finished)
        return false;
    qInfo() << "UserQuit: called off";
    if (quit->m_trayShown) {
        if (QSystemTrayIcon* tray = programTrayIcon())
            tray->show();
    }
    currentQuit() = nullptr;
    quit->deleteLater();
    return true;
}

UserQuit::UserQuit(ActionQueue* queue, bool trayShown)
    : QObject(qApp)
    , m_queue(queue)
    , m_trayShown(trayShown)
{
    connect(queue, &ActionQueue::queueEmpty, this, [this] { finish("everything was sent"); });
    // A queue that goes away (its user signed out meanwhile) has nothing more to send here.
    connect(queue, &QObject::destroyed, this, [this] { finish("the queue is gone"); });
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, [this] { finish("time is up"); });
    m_bound.start(kDeliveryMs);
}

void UserQuit::finish(const char* why)
{
    if (currentQuit() != this || m_finished)
        return;
    m_finished = true;
    m_bound.stop();
    const int left = waitingActions(m_queue);
    if (left > 0)
        qInfo() << "UserQuit:" << why << "-" << left << "actions stay queued for the next run";
    else
        qInfo() << "UserQuit:" << why << "- quitting";
    QCoreApplication::quit();
}

#include "moc_UserQuit.cpp"
