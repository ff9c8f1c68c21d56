#include "shell/TrackingResume.h"

#include "api/TicketInfoAPI.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/Task.h"
#include "timetracking/TaskManager.h"
#include "widgets/InfoDialog.h"

#include <QDebug>
#include <QStringList>

namespace {
// Fixed: the runtime database's name of the interrupted task ("company|project|ticket|number";
// earlier versions wrote the first three).
const QString kResumeName = QStringLiteral("resumeTracking");
constexpr int kGiveUpMs = 60000;
// A ticket the service could not be asked for (no connection yet) is asked again this often.
constexpr int kAskAgainMs = 5000;
}

void TrackingResume::remember(MainForm* form)
{
    if (!form || !form->isTimerRunning() || !form->currentTaskBar())
        return;
    const Task* task = form->currentTaskBar()->currentTask();
    if (!task)
        return;
    const QString value = QStringLiteral("%1|%2|%3|%4")
                              .arg(Globals::instance().options()->companyUid())
                              .arg(task->projectId())
                              .arg(task->ticketId())
                              .arg(task->ticketNum());
    qInfo().noquote() << "TrackingResume: tracking goes on after the restart:" << value;
    Globals::instance().setRuntimeValue(kResumeName, value);
}

void TrackingResume::resumeOn(MainForm* form)
{
    Globals& globals = Globals::instance();
    const QString stored = globals.runtimeValue(kResumeName).toString();
    const QStringList parts = stored.split(QLatin1Char('|'));
    if (parts.size() != 3 && parts.size() != 4)
        return;
    globals.setRuntimeValue(kResumeName, QString());
    bool projectOk = false;
    bool ticketOk = false;
    bool numberOk = parts.size() == 3;
    parts.at(1).toInt(&projectOk);
    const int ticketId = parts.at(2).toInt(&ticketOk);
    const int number = parts.size() == 4 ? parts.at(3).toInt(&numberOk) : -1;
    if (!form || !projectOk || !ticketOk || !numberOk || parts.at(0) != globals.options()->companyUid())
        return;
    // The ticket is enough: one moved to another project since is tracked where it is now.
    new TrackingResume(form, ticketId, number);
}

TrackingResume::TrackingResume(MainForm* form, int ticketId, int ticketNumber)
    : QObject(form)
    , m_form(form)
    , m_ticketId(ticketId)
    , m_ticketNumber(ticketNumber)
{
    m_giveUp.setSingleShot(true);
    connect(&m_giveUp, &QTimer::timeout, this, [this] { giveUp(false); });
    m_giveUp.start(kGiveUpMs);
    m_askAgain.setSingleShot(true);
    connect(&m_askAgain, &QTimer::timeout, this, &TrackingResume::askService);
    connect(form, &MainForm::currentProjectChanged, this, &TrackingResume::check, Qt::QueuedConnection);
    connect(form->currentTaskBar(), &CurrentTaskBar::currentTaskChanged, this, &TrackingResume::check,
            Qt::QueuedConnection);
    connect(form->taskManager(), &TaskManager::taskUpdated, this, &TrackingResume::check, Qt::QueuedConnection);
    // The ticket comes with the project's list, which may arrive after the project and its task.
    EntityCollection* tickets = Globals::instance().tickets();
    connect(tickets, &EntityCollection::allUpdated, this, &TrackingResume::check, Qt::QueuedConnection);
    connect(tickets, &EntityCollection::appendNewDataEnd, this, &TrackingResume::check, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &TrackingResume::check, Qt::QueuedConnection);
    // The window may open another project than the ticket's: the service has it by its number.
    if (m_ticketNumber >= 0)
        QMetaObject::invokeMethod(this, &TrackingResume::askService, Qt::QueuedConnection);
}

void TrackingResume::check()
{
    MainForm* form = m_form;
    if (!form || form->isTimerRunning()) {
        deleteLater();
        return;
    }
    CurrentTaskBar* bar = form->currentTaskBar();
    // The ticket's task, also should the ticket have moved to another project meanwhile.
    const auto same = [this](const Task* task) { return task && task->ticketId() == m_ticketId; };
    if (!same(bar->currentTask()) && m_ticketId >= 0) {
        if (Ticket* ticket = form->taskManager()->ticketById(m_ticketId))
            bar->setTicket(ticket);
    }
    if (!same(bar->currentTask()))
        return;
    qInfo() << "TrackingResume: starting the interrupted task again";
    m_giveUp.stop();
    m_askAgain.stop();
    deleteLater();
    form->startStopTimer();
}

void TrackingResume::askService()
{
    if (!m_form || m_form->isTimerRunning())
        return;
    if (!m_ticketApi) {
        m_ticketApi = new TicketInfoAPI(this);
        connect(m_ticketApi, &TicketInfoAPI::finished, this, &TrackingResume::onTicketFound);
        connect(m_ticketApi, &TicketInfoAPI::error, this, &TrackingResume::onTicketFailed);
    }
    if (m_ticketApi->isBusy())
        return;
    enqueueApiRequest(m_ticketApi, m_ticketNumber);
}

void TrackingResume::onTicketFound()
{
    MainForm* form = m_form;
    Ticket* ticket = m_ticketApi->ticket();
    if (!form || form->isTimerRunning())
        return;
    if (!ticket || ticket->id() != m_ticketId) {
        // Its number names another ticket now: the one that was tracked is gone.
        giveUp(true);
        return;
    }
    form->currentTaskBar()->setTicket(ticket);
    check();
}

void TrackingResume::onTicketFailed()
{
    const int status = m_ticketApi->statusCode();
    qInfo() << "TrackingResume: the interrupted ticket could not be asked for:" << status
            << m_ticketApi->errorMessage();
    // Gone or out of reach for this user; anything else may pass.
    if (status == 404 || status == 403 || status == 410) {
        giveUp(true);
        return;
    }
    if (!m_askAgain.isActive())
        m_askAgain.start(kAskAgainMs);
}

void TrackingResume::giveUp(bool gone)
{
    MainForm* form = m_form;
    deleteLater();
    m_giveUp.stop();
    m_askAgain.stop();
    if (!form || form->isTimerRunning())
        return;
    qInfo().noquote() << "TrackingResume: the interrupted task" << (gone ? "is no longer there" : "did not come back")
                      << "- not started; telling the user";
    auto* notice = new InfoDialog(form);
    notice->setObjectName(QStringLiteral("trackingResumeNotice"));
    const QString ticket = m_ticketNumber >= 0 ? tr("ticket %1").arg(m_ticketNumber) : tr("the ticket");
    notice->setText(gone
                        ? tr("Tracking did not go on after the restart:\n%1 is no longer there.").arg(ticket)
                        : tr("Tracking did not go on after the restart:\n%1 could not be loaded.\n"
                             "Start it again when it shows.")
                              .arg(ticket));
    notice->show();
}

#include "moc_TrackingResume.cpp"
