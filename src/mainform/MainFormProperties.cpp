// Changes of the open ticket's properties from the discussion header: priority, star, bug,
// tag and name. Each change is a request object of its own that deletes itself after its reply.
//
// The changes act on the open ticket as the page keeps it (OpenTicket), whatever page of the
// list shows. A reply acts on the ticket it was sent for: the header is redrawn, the ticket
// re-entered or its page sought only while that ticket is still the one shown. A reply that comes
// after the user went on to another ticket or page leaves the screen alone (the ticket is updated
// by the request itself), and the bug flag of the running task follows only its own ticket.
//
// A name typed in the header goes to the ticket whose name the field holds when the field is
// left, when the page is left by any way, or when another ticket takes the header; a session
// that ends sends it too and keeps it as that ticket's draft (TicketNameDrafts), which the next
// session drops if the ticket has that name by then. A rename that fails says why under the name
// and gives the name back to send again; one whose ticket is no longer shown waits as its draft,
// shown with the reason when the ticket is opened again.
//
// The ticket shown may also change on the service while no news of it came (the live channel
// was down): it is then read again, and its reply redraws the header as a change would.

#include "mainform/MainForm.h"

#include "api/TicketCategoryPostAPI.h"
#include "api/TicketChangeBugAPI.h"
#include "api/TicketChangeCategoryAPI.h"
#include "api/TicketChangeNameAPI.h"
#include "api/TicketChangePriorityAPI.h"
#include "api/TicketChangeStaredAPI.h"
#include "api/TicketInfoAPI.h"
#include "comments/CommentEditor.h"
#include "comments/CommentEditorChips.h"
#include "comments/CommentSendCheck.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/OpenTicket.h"
#include "entities/Ticket.h"
#include "entities/User.h"
#include "mainform/CustomCompliter.h"
#include "mainform/DiscussionEntry.h"
#include "mainform/TagLabel.h"
#include "mainform/TicketNameEditCompleter.h"
#include "mainform/Ui_MainForm.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/Task.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ComboBoxTicketProperty.h"
#include "widgets/DropProperty.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QPointer>
#include <QStackedWidget>

namespace {

// The one priority list of the process.
QPointer<DropProperty> g_priorityList;

bool isOwner()
{
    return Globals::instance().options()->user()->isOwner();
}

// A copy of the ticket a reply carries, for the page search (which takes it).
Ticket* copyOf(const Ticket* ticket, QObject* parent)
{
    if (!ticket)
        return nullptr;
    auto* copy = new Ticket(parent);
    copy->fromVariant(ticket->toVariant());
    return copy;
}

} // namespace

void MainForm::onPriorityClicked()
{
    if (g_priorityList) {
        g_priorityList->close();
        return;
    }
    auto* list = new DropProperty(this);
    g_priorityList = list;
    list->setAttribute(Qt::WA_DeleteOnClose);
    auto* model = new ComboBoxTicketProperty(list);
    list->setModel(model);
    list->setItemHeight(UiMetrics::avatarButtonSize.height());
    list->setCurrentIndex(m_priorityRow);
    // Room for the icon and the widest key named.
    int keyWidth = list->textWidth(QStringLiteral("ALT+8"));
    for (int row = 0; row < model->rowCount(); ++row)
        keyWidth = qMax(keyWidth, list->textWidth(model->index(row).data().toString()));
    const int width = list->textWidth(QStringLiteral("________________________")) + keyWidth + 2 * UiMetrics::size(8);
    const QRect label = m_ui->priorityLabel->geometry();
    QPoint corner = m_ui->commentsControlBarWidget->mapToGlobal(label.bottomRight());
    corner.rx() -= width - UiMetrics::size(8);
    corner.ry() -= UiMetrics::size(4);
    connect(list, &DropBase::currentIndexChanged, this, [this, list](int row) {
        if (m_currentTicketId >= 0 && OpenTicket::find(m_currentTicketId))
            changePriority(29 - row, true);
        list->close();
    });
    list->showDrop(corner, width, false);
}

void MainForm::changePriority(int weight, bool fromList)
{
    const int ticketId = m_currentTicketId;
    auto* api = new TicketChangePriorityAPI(this);
    connect(api, &BaseAPI::error, api, &QObject::deleteLater);
    connect(api, &TicketChangePriorityAPI::finished, this, [this, api, ticketId, fromList] {
        api->deleteLater();
        if (!isDiscussionShown(ticketId))
            return;
        const int level = api->priorityWeight();
        if (level <= 0)
            return;
        m_priorityRow = 8 - level;
        setPriorityPixmap(qMin(level, 8));
        if (!fromList)
            return;
        qInfo() << "TicketChangePriorityAPI::updateTicket";
        if (m_ticketFilterBeforeFind == -1) {
            m_pendingTicketId = m_currentTicketId;
            updateTickets(true);
        } else {
            findPagesByTicket(copyOf(api->ticket(), this));
        }
    });
    enqueueApiRequest(api, ticketId, weight);
}

void MainForm::onStarClicked()
{
    Ticket* ticket = OpenTicket::find(m_currentTicketId);
    if (m_currentTicketId < 0 || !ticket)
        return;
    const int ticketId = m_currentTicketId;
    auto* api = new TicketChangeStaredAPI(m_ui->star);
    connect(api, &BaseAPI::error, api, &QObject::deleteLater);
    connect(api, &TicketChangeStaredAPI::finished, this, [this, api, ticketId] {
        api->deleteLater();
        if (!isDiscussionShown(ticketId))
            return;
        setStarGlyph(api->isStarred());
        if (api->ticket() && api->ticket()->id() == ticketId) {
            qInfo() << "TicketChangeStaredAPI::updateTicket";
            findPagesByTicket(copyOf(api->ticket(), this));
        }
    });
    enqueueApiRequest(api, ticketId, !ticket->isStarred());
}

void MainForm::onBugClicked()
{
    Ticket* ticket = OpenTicket::find(m_currentTicketId);
    if (m_currentTicketId < 0 || !ticket)
        return;
    const int ticketId = m_currentTicketId;
    auto* api = new TicketChangeBugAPI(m_ui->bug);
    connect(api, &BaseAPI::error, api, &QObject::deleteLater);
    connect(api, &TicketChangeBugAPI::finished, this, [this, api, ticketId] {
        api->deleteLater();
        const bool bug = api->isBug() != 0;
        if (isDiscussionShown(ticketId))
            setBugPixmap(bug);
        // Only the running task's own ticket: another one's flag is no reason to book the
        // task's time as bug work.
        Task* task = m_currentTaskBar ? m_currentTaskBar->currentTask() : nullptr;
        if (task && task->ticketId() == ticketId)
            m_currentTaskBar->setBug(bug);
    });
    enqueueApiRequest(api, ticketId, !ticket->isBug());
}

void MainForm::onTagClicked()
{
    if (m_currentTicketId < 0 || !OpenTicket::find(m_currentTicketId))
        return;
    changeCategory(m_currentTicketId, -1);
}

void MainForm::changeCategory(int ticketId, int idCategory)
{
    auto* api = new TicketChangeCategoryAPI(this);
    connect(api, &BaseAPI::error, api, &QObject::deleteLater);
    connect(api, &TicketChangeCategoryAPI::finished, this, [this, api, ticketId] {
        api->deleteLater();
        if (!api->isPending())
            reenterShownTicket(ticketId);
    });
    enqueueApiRequest(api, ticketId, idCategory);
}

void MainForm::reenterShownTicket(int ticketId)
{
    if (isDiscussionShown(ticketId))
        onEnterTicketComments(ticketId);
}

void MainForm::rereadShownTicket()
{
    const int ticketId = m_currentTicketId;
    if (!isDiscussionShown(ticketId) || m_discussion->askedTicketId() != ticketId)
        return;
    auto* api = new TicketInfoAPI(this);
    connect(api, &TicketInfoAPI::error, this, [api, ticketId] {
        api->deleteLater();
        qInfo() << "MainForm: ticket" << ticketId << "could not be read again, its header stays as it was";
    });
    connect(api, &TicketInfoAPI::finished, this, [this, api, ticketId] {
        api->deleteLater();
        const Ticket* reply = api->ticket();
        if (!reply || reply->id() != ticketId || !isDiscussionShown(ticketId))
            return;
        Ticket ticket;
        ticket.updateFrom(*reply);
        // The listed copy is what the list, the task bar and later refreshes read: it takes the
        // news too, whether the list's own reload comes before this reply or after.
        if (Ticket* known = OpenTicket::find(ticketId))
            known->updateFrom(*reply);
        // A name the user is typing is theirs to send: it stays, over the new name it started from.
        TicketNameEditCompleter* name = m_ui->ticketNameLabel;
        const bool typing = name->hasFocus() && name->isTextChanged();
        const QString typed = name->text();
        const int cursor = name->cursorPosition();
        onEnterTicketComments(&ticket);
        if (!isDiscussionShown(ticketId))
            return;
        // The chips read the listed ticket only when the composer takes another ticket; this
        // one may also have left the list.
        commentEditor()->chips()->showTicket(*reply);
        if (typing)
            name->showTyped(typed, cursor);
    });
    enqueueApiRequest(api, m_discussion->askedNumber());
}

void MainForm::onCategoryActivated(const QString& name)
{
    if (m_categoryNames.size() == m_categoryIds.size()) {
        const int index = m_categoryNames.indexOf(name);
        if (index < 0 || index >= m_categoryIds.size())
            return;
        if (m_currentTicketId >= 0)
            changeCategory(m_currentTicketId, m_categoryIds.at(index));
    }
    m_ui->ticketNameLabel->setTagChosen(true);
}

void MainForm::onAddTagClicked()
{
    if (!isOwner())
        return;
    const QString text = m_ui->ticketNameLabel->text();
    const int project = m_currentProjectId >= 0 ? m_currentProjectId : m_openTicketProjectId;
    // A blank name makes no tag.
    if (project < 0 || text.trimmed().isEmpty())
        return;
    // The tag goes to the ticket of the click, whatever is open when the service answers.
    const int ticketId = m_currentTicketId;
    // The typed text names the new tag: the ticket's news that follow show its own name again.
    m_ui->ticketNameLabel->holdAsTagName();
    auto* api = new TicketCategoryPostAPI(this);
    connect(api, &BaseAPI::error, api, &QObject::deleteLater);
    connect(api, &TicketCategoryPostAPI::finished, this, [this, api, ticketId] {
        api->deleteLater();
        onUpdateCategory(0);
        if (!api->name().isEmpty() && ticketId >= 0)
            changeCategory(ticketId, api->id());
    });
    enqueueApiRequest(api, project, text, 0);
}

void MainForm::onTicketNameEdited()
{
    if (isOwner())
        updateAddTagVisibility();
}

void MainForm::onTicketNameEditingFinished()
{
    // Picking a tag from the offers is no leaving.
    if (m_ui->ticketNameLabel->isPopupVisible())
        return;
    sendTypedName();
}

void MainForm::sendTypedName()
{
    TicketNameEditCompleter* field = m_ui->ticketNameLabel;
    const QString name = field->text().simplified();
    const int ticketId = m_nameTicketId;
    // A session that ended sent the name and kept it as a draft already.
    if (m_sessionFinished || name.isEmpty() || !field->isTextChanged() || ticketId <= 0)
        return;
    field->hideNotice();
    field->restoreSavedText();
    renameTicket(ticketId, name);
}

void MainForm::renameTicket(int ticketId, const QString& name)
{
    auto* api = new TicketChangeNameAPI(this);
    connect(api, &BaseAPI::error, this, [this, api, ticketId, name] {
        api->deleteLater();
        onRenameFailed(ticketId, name, CommentSendCheck::failureReason(*api));
    });
    connect(api, &TicketChangeNameAPI::finished, this, [this, api, ticketId, name] {
        api->deleteLater();
        // Sent as the session ended: its draft was kept already, for the next session to judge.
        if (m_sessionFinished)
            return;
        if (!api->isAnswered()) {
            onRenameFailed(ticketId, name, tr("the service's answer does not hold the ticket"));
            return;
        }
        // Shows the new name only on its own ticket's page; the user who went on stays there.
        if (!api->isPending())
            reenterShownTicket(ticketId);
    });
    enqueueApiRequest(api, ticketId, name);
}

void MainForm::onRenameFailed(int ticketId, const QString& name, const QString& reason)
{
    qInfo().noquote() << "MainForm: the new name of ticket" << ticketId << "was not saved:" << reason;
    TicketNameEditCompleter* field = m_ui ? m_ui->ticketNameLabel : nullptr;
    if (!field || m_sessionFinished || m_nameTicketId != ticketId || !isDiscussionShown(ticketId)) {
        m_nameDrafts.keep(ticketId, name, reason);
        return;
    }
    // A name typed anew since stays: it goes in its turn.
    if (!field->isTextChanged())
        field->showTyped(name, int(name.size()));
    field->sayNotice(tr("The name was not saved: %1. Press Enter to send it again.").arg(reason));
}

void MainForm::showNameDraft(int ticketId)
{
    TicketNameEditCompleter* field = m_ui->ticketNameLabel;
    // A name being typed now is newer: the draft waits.
    if (field->isReadOnly() || field->isTextChanged() || !m_nameDrafts.contains(ticketId))
        return;
    const TicketNameDrafts::Draft draft = m_nameDrafts.take(ticketId);
    field->showTyped(draft.name, int(draft.name.size()));
    if (!field->isTextChanged()) {
        field->restoreSavedText();
        return;
    }
    field->sayNotice(draft.reason.isEmpty()
                         ? tr("This name was typed before the last sign-out or quit and is not saved yet. Press "
                              "Enter to send it.")
                         : tr("The name was not saved: %1. Press Enter to send it again.").arg(draft.reason));
}

void MainForm::onTagMouseLeaved()
{
    if (!m_ui->ticketNameLabel->hasFocus() && m_ui->ticketNameLabel->text().isEmpty())
        m_ui->tag->hideGlyphs();
}

void MainForm::onTicketStatusChanged(Ticket* ticket)
{
    if (ticket && isDiscussionShown(ticket->id())) {
        findPagesByTicket(ticket);
        return;
    }
    delete ticket;
}
