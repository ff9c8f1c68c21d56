#include "timetracking/Task.h"

#include "entities/Ticket.h"
#include "entities/Timer.h"
#include "timetracking/TaskManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QObject>
#include <QVariantMap>

namespace {

// Fixed: the keys of a task in the per-user cache (type 11).
const QString kProjectId = QStringLiteral("projectId");
const QString kTicketId = QStringLiteral("ticketId");
const QString kTicketNum = QStringLiteral("ticketNum");
const QString kNote = QStringLiteral("note");
const QString kOriginalNote = QStringLiteral("originalNote");
const QString kNoteHash = QStringLiteral("noteHash");
const QString kDescription = QStringLiteral("description");
const QString kIsBug = QStringLiteral("isBug");
const QString kSpentTime = QStringLiteral("spentTime");
const QString kBugTime = QStringLiteral("bugTime");
const QString kUserNote = QStringLiteral("userNote");

// Longest ticket description kept as a task's description (and title of a nameless ticket).
constexpr int kShortDescriptionLength = 150;

QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString idText(int id)
{
    return id == -1 ? QString() : QString::number(id);
}

} // namespace

QString taskKey(int projectId, int ticketId, const QString& note)
{
    return md5Hex(QStringLiteral("%1.%2.%3").arg(projectId).arg(ticketId).arg(note));
}

QString taskNoteHash(int projectId, int ticketId, const QString& note)
{
    // Fixed: the service computes the same digest for a timer's "note_hash".
    return md5Hex(QStringLiteral("%1|%2|%3").arg(idText(projectId), idText(ticketId), note));
}

QString ticketShortDescription(const Ticket* ticket)
{
    if (!ticket)
        return QString();
    QString text = ticket->description().simplified();
    if (text.size() <= kShortDescriptionLength)
        return text;
    text.truncate(kShortDescriptionLength);
    const int space = text.lastIndexOf(QLatin1Char(' '));
    if (space >= 0)
        text.truncate(space);
    return text;
}

QString ticketTaskTitle(const Ticket* ticket)
{
    if (!ticket)
        return QString();
    const QString tag = ticket->tag1();
    const QString name = ticket->name();
    if (tag.isEmpty() && name.isEmpty())
        return ticketShortDescription(ticket);
    const QString separator = (!tag.isEmpty() && !name.isEmpty()) ? QStringLiteral("   >   ") : QString();
    return tag + separator + name;
}

const QString& withoutTaskText()
{
    static const QString text = QObject::tr("Without task");
    return text;
}

Task::Task(int projectId, int ticketId, const QString& note, TaskManager* manager)
    : m_projectId(projectId)
    , m_ticketId(ticketId)
    , m_manager(manager)
    , m_note(note)
    , m_noteHash(taskNoteHash(projectId, ticketId, note))
    , m_key(taskKey(projectId, ticketId, note))
{
}

Ticket* Task::ticket() const
{
    return m_manager ? m_manager->ticketById(m_ticketId) : nullptr;
}

Ticket* Task::matchingTicket() const
{
    Ticket* found = ticket();
    if (found && found->idProject() == m_projectId && found->id() == m_ticketId)
        return found;
    return nullptr;
}

QString Task::ticketTitle() const
{
    return ticketTaskTitle(ticket());
}

QString Task::numberPrefix() const
{
    if (m_ticketId < 0)
        return QString();
    return QStringLiteral("%1. ").arg(m_ticketNum);
}

QString Task::textWithUserNote() const
{
    QString text = ticketTitle();
    if (!m_userNote.isEmpty())
        text += QStringLiteral(" (") + m_userNote + QLatin1Char(')');
    return text;
}

QString Task::displayText() const
{
    if (!isValid())
        return QStringLiteral("none");
    return numberPrefix() + (m_note.isEmpty() ? textWithUserNote() : m_note);
}

QString Task::editedNote() const
{
    if (m_ticketId == -1)
        return m_note;
    QString reference = m_originalNote;
    if (reference.isEmpty()) {
        if (const Ticket* loaded = ticket())
            reference = ticketTaskTitle(loaded);
        else
            reference = m_note;
    }
    return m_note == reference ? QString() : m_note;
}

void Task::setUserNote(const QString& newUserNote)
{
    qDebug().noquote() << "Task::setUserNote: before" << m_note << m_userNote << newUserNote << m_key;
    const QString oldKey = m_key;
    m_note = newUserNote.isEmpty() ? QString() : ticketTitle() + QStringLiteral(" (") + newUserNote + QLatin1Char(')');
    m_userNote = newUserNote;
    m_noteHash = taskNoteHash(m_projectId, m_ticketId, m_note);
    m_key = taskKey(m_projectId, m_ticketId, m_note);
    qDebug().noquote() << "Task::setUserNote: after" << m_note << m_userNote << newUserNote << m_key;
    // A lookup with the new text must find this task, not make a second one.
    if (m_manager)
        m_manager->refileTask(this, oldKey);
    syncFromTicket();
    if (m_manager)
        m_manager->pullTrackedTime(this);
}

void Task::updateFromTicket(const Ticket* ticket)
{
    if (!ticket || ticket->idProject() != m_projectId || ticket->id() != m_ticketId)
        return;
    m_description = ticketShortDescription(ticket);
    m_ticketNum = ticket->number();
    m_isBug = ticket->isBug();
    m_originalNote = ticketTaskTitle(ticket);
    m_noteHash = taskNoteHash(m_projectId, m_ticketId, editedNote());
    syncFromTicket();
}

void Task::syncFromTicket()
{
    const Ticket* loaded = matchingTicket();
    if (!loaded)
        return;
    m_spentTime = loaded->spentTime();
    m_bugTime = loaded->spentTimeBugs();
    if (m_originalNote.isEmpty()) {
        m_originalNote = ticketTaskTitle(loaded);
        m_noteHash = taskNoteHash(m_projectId, m_ticketId, editedNote());
    }
}

void Task::copyFrom(const Task* source)
{
    if (!source)
        return;
    m_description = source->m_description;
    m_ticketNum = source->m_ticketNum;
    m_isBug = source->isBug();
}

void Task::refresh()
{
    syncFromTicket();
    if (m_manager)
        m_manager->pullTrackedTime(this);
}

void Task::rememberTicketTimes()
{
    if (const Ticket* loaded = matchingTicket()) {
        m_ticketSpentAtStart = loaded->spentTime();
        m_ticketBugAtStart = loaded->spentTimeBugs();
    }
}

void Task::showElapsedOnTicket(int seconds)
{
    setTicketTimes(m_ticketSpentAtStart + seconds, m_ticketBugAtStart + seconds);
}

void Task::addTrackedSeconds(int seconds)
{
    m_spentTime += seconds;
    m_localSpentAdded += seconds;
    if (isBug()) {
        m_bugTime += seconds;
        m_localBugAdded += seconds;
    }
    setTicketTimes(m_ticketSpentAtStart + seconds, m_ticketBugAtStart + seconds);
    if (m_manager)
        m_manager->moveToFront(this);
}

void Task::takeBackTrackedSeconds(int seconds, bool bug)
{
    m_spentTime = qMax(0, m_spentTime - seconds);
    m_localSpentAdded -= seconds;
    if (bug) {
        m_bugTime = qMax(0, m_bugTime - seconds);
        m_localBugAdded -= seconds;
    }
    setTicketTimes(m_ticketSpentAtStart, m_ticketBugAtStart);
}

void Task::setTicketTimes(int spent, int bug)
{
    Ticket* loaded = matchingTicket();
    if (!loaded)
        return;
    loaded->setSpentTime(spent);
    if (isBug())
        loaded->setSpentTimeBugs(bug);
}

QVariant Task::toVariant() const
{
    QString original = m_originalNote;
    if (original.isEmpty()) {
        const Ticket* loaded = ticket();
        original = loaded ? ticketTaskTitle(loaded) : m_note;
    }
    QVariantMap map;
    map.insert(kProjectId, m_projectId);
    map.insert(kTicketId, m_ticketId);
    map.insert(kTicketNum, m_ticketNum);
    map.insert(kNote, m_note);
    map.insert(kOriginalNote, original);
    map.insert(kNoteHash, m_noteHash);
    map.insert(kDescription, m_description);
    map.insert(kIsBug, isBug());
    map.insert(kSpentTime, m_spentTime);
    map.insert(kBugTime, m_bugTime);
    map.insert(kUserNote, m_userNote);
    return map;
}

void Task::fromVariant(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    m_projectId = map.value(kProjectId, m_projectId).toInt();
    m_ticketId = map.value(kTicketId, m_ticketId).toInt();
    m_ticketNum = map.value(kTicketNum, -1).toInt();
    m_note = map.value(kNote).toString();
    m_originalNote = map.value(kOriginalNote).toString();
    m_noteHash = map.value(kNoteHash).toString();
    m_description = map.value(kDescription).toString();
    m_userNote = map.value(kUserNote).toString();
    m_isBug = map.value(kIsBug, false).toBool();
    m_spentTime = map.value(kSpentTime, 0).toInt();
    m_bugTime = map.value(kBugTime, 0).toInt();
    m_key = taskKey(m_projectId, m_ticketId, m_note);
}

void setTimerFromTask(Timer* timer, const Task* task)
{
    if (!timer || !task)
        return;
    timer->setIdIssue(task->ticketId());
    timer->setIdProject(task->projectId());
    timer->setIsBug(task->isBug());
    timer->setNote(task->editedNote());
}
