#include "shell/TrackingResume.h"

#include "core/Globals.h"
#include "core/Options.h"
#include "entities/EntityCollection.h"
#include "mainform/MainForm.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/Task.h"
#include "timetracking/TaskManager.h"

#include <QDebug>
#include <QStringList>

namespace {
// Fixed: the runtime database's name of the interrupted task ("company|project|ticket").
const QString kResumeName = QStringLiteral("resumeTracking");
constexpr int kGiveUpMs = 60000;
}

void TrackingResume::remember(MainForm* form)
{
    if (!form || !form->isTimerRunning() || !form->currentTaskBar())
        return;
    const Task* task = form->currentTaskBar()->currentTask();
    if (!task)
        return;
    const QString value = QStringLiteral("%1|%2|%3")
                              .arg(Globals::instance().options()->companyUid())
                              .arg(task->projectId())
                              .arg(task->ticketId());
    qInfo().noquote() << "TrackingResume: tracking goes on after the restart:" << value;
    Globals::instance().setRuntimeValue(kResumeName, value);
}

void TrackingResume::resumeOn(MainForm* form)
{
    Globals& globals = Globals::instance();
    const QString stored = globals.runtimeValue(kResumeName).toString();
    const QStringList parts = stored.split(QLatin1Char('|'));
    if (parts.size() != 3)
        return;
    globals.setRuntimeValue(kResumeName, QString());
    bool projectOk = false;
    bool ticketOk = false;
    const int projectId = parts.at(1).toInt(&projectOk);
    const int ticketId = parts.at(2).toInt(&ticketOk);
    if (!form || !projectOk || !ticketOk || parts.at(0) != globals.options()->companyUid())
        return;
    new TrackingResume(form, projectId, ticketId);
}

TrackingResume::TrackingResume(MainForm* form, int projectId, int ticketId)
    : QObject(form)
    , m_form(form)
    , m_projectId(projectId)
    , m_ticketId(ticketId)
{
    m_giveUp.setSingleShot(true);
    connect(&m_giveUp, &QTimer::timeout, this, [this] {
        qInfo() << "TrackingResume: the interrupted task did not come back; not started";
        deleteLater();
    });
    m_giveUp.start(kGiveUpMs);
    connect(form, &MainForm::currentProjectChanged, this, &TrackingResume::check, Qt::QueuedConnection);
    connect(form->currentTaskBar(), &CurrentTaskBar::currentTaskChanged, this, &TrackingResume::check,
            Qt::QueuedConnection);
    connect(form->taskManager(), &TaskManager::taskUpdated, this, &TrackingResume::check, Qt::QueuedConnection);
    // The ticket comes with the project's list, which may arrive after the project and its task.
    EntityCollection* tickets = Globals::instance().tickets();
    connect(tickets, &EntityCollection::allUpdated, this, &TrackingResume::check, Qt::QueuedConnection);
    connect(tickets, &EntityCollection::appendNewDataEnd, this, &TrackingResume::check, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &TrackingResume::check, Qt::QueuedConnection);
}

void TrackingResume::check()
{
    MainForm* form = m_form;
    if (!form || form->isTimerRunning()) {
        deleteLater();
        return;
    }
    if (form->currentProjectId() != m_projectId)
        return;
    CurrentTaskBar* bar = form->currentTaskBar();
    const Task* task = bar->currentTask();
    const bool same = task && task->projectId() == m_projectId && task->ticketId() == m_ticketId;
    if (!same) {
        if (m_ticketId >= 0) {
            if (Ticket* ticket = form->taskManager()->ticketById(m_ticketId))
                bar->setTicket(ticket);
        }
        return;
    }
    qInfo() << "TrackingResume: starting the interrupted task again";
    deleteLater();
    form->startStopTimer();
}

#include "moc_TrackingResume.cpp"
