#include "comments/CommentEditorChips.h"

#include "api/TicketAssignAPI.h"
#include "api/TicketChangeBlockAPI.h"
#include "api/TicketDueOnAPI.h"
#include "api/TicketStatusAPI.h"
#include "api/TicketWatchersAPI.h"
#include "comments/CommentEditor.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/OpenTicket.h"
#include "entities/Ticket.h"
#include "entities/User.h"
#include "entities/UsersCache.h"
#include "mainform/CalendarWidget.h"
#include "mainform/DigitLabel.h"
#include "mainform/MessageWindow.h"
#include "mainform/PropertyLabel.h"
#include "widgets/ComboBoxAssignModel.h"
#include "widgets/ComboBoxWatchersModel.h"
#include "widgets/DropCustom.h"
#include "widgets/DropWatchers.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QStringListModel>

namespace {

int size(int k)
{
    return UiMetrics::size(k);
}

const QColor kOverdue(QStringLiteral("#bb381d"));

// A click on a chip whose popup is open closes it; until the ticket's first refresh, clicks open
// nothing. True when the click is done with.
template <typename Popup>
bool closedOrHeldBack(QPointer<Popup>& popup, const CommentEditor* editor)
{
    if (popup) {
        popup->close();
        return true;
    }
    return editor->isTicketIdSet();
}
const QColor kHover(QStringLiteral("#ececec"));

} // namespace

CommentEditorChips::CommentEditorChips(CommentEditor* editor, QWidget* row)
    : QObject(editor)
    , m_editor(editor)
    , m_assignLabel(new PropertyLabel(row))
    , m_statusLabel(new PropertyLabel(row))
    , m_dueOnLabel(new PropertyLabel(row))
    , m_blockLabel(new PropertyLabel(row))
    , m_watchersLabel(new PropertyLabel(row))
{
    // The project's users may have come before this composer: a ticket of that project then
    // refreshes the chips without the users arriving again.
    m_projectUserIds = Globals::instance().usersCache()->usersByProject();
    if (!m_projectUserIds.isEmpty())
        m_watcherRows = QList<int>{0} + m_projectUserIds;

    QFont bold = m_assignLabel->font();
    bold.setWeight(QFont::Bold);

    m_assignLabel->setText(tr("ASSIGN"));
    createDropAssign();
    connect(m_assignLabel, &PropertyLabel::clicked, this, &CommentEditorChips::createDropAssign);

    m_statusLabel->setTextFont(bold);
    createDropStatus();
    connect(m_statusLabel, &PropertyLabel::clicked, this, &CommentEditorChips::createDropStatus);

    m_dueOnLabel->setText(tr("DUE ON"));
    m_dueOnLabel->setTextFont(bold);
    m_dueOnLabel->setGlyphSize(0);
    m_dueOnLabel->setGlyph(QString(QChar(0xF023)));
    m_dueOnLabel->setGlyphVisible(false);

    m_blockLabel->setTextFont(QFont(QStringLiteral("Fontello")));
    m_blockLabel->setText(QString(QChar(0xE807)));
    createBlockChanges();
    connect(m_blockLabel, &PropertyLabel::clicked, this, &CommentEditorChips::createBlockChanges);

    createDropWatchers();
    connect(m_watchersLabel, &PropertyLabel::clicked, this, &CommentEditorChips::createDropWatchers);
    connect(m_dueOnLabel, &PropertyLabel::clicked, this, &CommentEditorChips::showDueOnCalendar);
}

const QStringList& CommentEditorChips::statusNames()
{
    // Fixed and untranslated: the service's statuses, upper-cased.
    static const QStringList names{QStringLiteral("OPEN"), QStringLiteral("RESOLVED"), QStringLiteral("CLOSED")};
    return names;
}

QStringList CommentEditorChips::blockMenu() const
{
    return m_blockMenus.value(m_blockVariant);
}

void CommentEditorChips::showTicket(const Ticket& ticket)
{
    if (!isOpenTicket(ticket.id()))
        return;
    assignShow(ticket);
    statusShow(ticket);
    blockShow(ticket);
    watchersShow(ticket);
}

int CommentEditorChips::ticketId() const
{
    return m_editor->ticketId();
}

bool CommentEditorChips::isOpenTicket(int id) const
{
    return id != -1 && id == m_editor->ticketId();
}

void CommentEditorChips::settle()
{
    m_editor->clearTicketIdSet();
}

// ---------------------------------------------------------------------------------------------
// Assignee

void CommentEditorChips::createDropAssign()
{
    if (!m_assignBuilt) {
        m_assignBuilt = true;
        connect(Globals::instance().usersCache(), &UsersCache::userByProjectChanged, this,
                &CommentEditorChips::assignRefreshUsers);
        connect(m_editor, &BaseEditor::ticketChanged, this, &CommentEditorChips::assignRefresh, Qt::DirectConnection);
        // An assignee the client had not met yet arrives after the ticket was shown, and its
        // avatar after that: the chip shows them as they come.
        connect(Globals::instance().usersCache(), &UsersCache::cacheChanged, this, [this](int id) {
            if (m_isAssigned && id == m_assignedUserId)
                showAssignee(id);
        });
        return;
    }
    if (closedOrHeldBack(m_assignPopup, m_editor))
        return;
    QList<int> rows = m_projectUserIds;
    if (m_assignLabel->text().startsWith(tr("ASSIGNED TO")))
        rows << 0;
    auto* popup = new DropCustom(m_editor);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    m_assignPopup = popup;
    auto* model = new ComboBoxAssignModel(popup);
    model->setUsers(rows);
    model->setIconSize(m_assignLabel->iconHeight());
    popup->setModel(model);
    popup->setItemHeight(m_assignLabel->height());
    if (m_assigneeRow != -1)
        popup->setCurrentIndex(m_assigneeRow);
    const int width = popup->textWidth(Globals::instance().usersCache()->longestWatcherName())
                      + m_assignLabel->height() + size(20);
    m_assignRows = rows;
    connect(popup, &DropBase::currentIndexChanged, this, &CommentEditorChips::onAssignChoice);
    popup->showDrop(m_assignLabel->globalTopLeft() + QPoint(0, size(1)), width, true);
}

void CommentEditorChips::onAssignChoice(int row)
{
    const int ticket = ticketId();
    if (ticket != -1 && m_assignPopup) {
        const int id = m_assignRows.value(row, -1);
        if (id >= 0) {
            m_assignedUserId = id;
            auto* request = new TicketAssignAPI(m_editor);
            connect(request, &BaseAPI::finished, this, [this, request, row, ticket] {
                if (Ticket* known = OpenTicket::find(ticket))
                    known->setIdAssignedUser(request->idAssignedUser());
                if (isOpenTicket(ticket)) {
                    m_assignedUserId = request->idAssignedUser();
                    showAssignee(m_assignedUserId);
                    m_assigneeRow = m_assignedUserId <= 0 ? -1 : row;
                }
                request->deleteLater();
            });
            connect(request, &BaseAPI::error, this,
                    [this, request, ticket] { showChipFailure(m_assignLabel, request, ticket); });
            enqueueApiRequest(request, ticket, id);
        }
    }
    if (m_assignPopup)
        m_assignPopup->close();
}

void CommentEditorChips::showAssignee(int id)
{
    if (id <= 0) {
        m_assignLabel->hideIcon();
        m_assignLabel->setText(tr("ASSIGN"));
        m_isAssigned = false;
        return;
    }
    m_assignLabel->setText(tr("ASSIGNED TO"));
    // A user still on the way from the service has no name yet: no icon until it arrives.
    User* user = Globals::instance().usersCache()->user(id);
    if (user && !user->name().isEmpty()) {
        QPixmap pixmap = user->avatarPixmap();
        if (pixmap.isNull())
            pixmap = PixmapUtils::nameLogo(user->name(), Qt::white, QColor(QStringLiteral("#b22222")),
                                           QSize(size(50), size(50)), false, false, 0, QStringLiteral("Sans Serif"));
        m_assignLabel->setIcon(pixmap, user->name());
    } else {
        m_assignLabel->hideIcon();
    }
    m_isAssigned = true;
}

void CommentEditorChips::assignRefreshUsers()
{
    m_editor->setUpdatesEnabled(false);
    qDebug() << "CommentEditor::createDropAssign::UsersCache::userByProjectChanged" << ticketId();
    m_projectUserIds = Globals::instance().usersCache()->usersByProject();
    m_assigneeRow = m_projectUserIds.indexOf(m_assignedUserId);
    m_editor->setUpdatesEnabled(true);
    if (ticketId() != -1)
        emit m_editor->ticketChanged(ticketId());
}

void CommentEditorChips::assignRefresh(int id)
{
    if (const Ticket* ticket = OpenTicket::find(id)) {
        qDebug() << "createDropAssign " << id << ticketId();
        assignShow(*ticket);
    }
}

void CommentEditorChips::assignShow(const Ticket& ticket)
{
    m_assignedUserId = ticket.idAssignedUser();
    showAssignee(m_assignedUserId);
    m_assigneeRow = m_assignedUserId <= 0 ? -1 : m_projectUserIds.indexOf(m_assignedUserId);
    settle();
}

// ---------------------------------------------------------------------------------------------
// Status

void CommentEditorChips::createDropStatus()
{
    if (!m_statusBuilt) {
        m_statusBuilt = true;
        wireRefresh("createDropStatusByUserProjectChanged ", "createDropStatus ", &CommentEditorChips::statusRefresh);
        return;
    }
    if (closedOrHeldBack(m_statusPopup, m_editor))
        return;
    openList(m_statusLabel, m_statusPopup, statusNames(),
             [](DropBase* popup) { return popup->textWidth(QStringLiteral("RESOLVED")) + size(40); }, m_statusIndex,
             &CommentEditorChips::onStatusChoice);
}

void CommentEditorChips::statusRefresh(int id)
{
    if (const Ticket* ticket = OpenTicket::find(id))
        statusShow(*ticket);
}

void CommentEditorChips::statusShow(const Ticket& ticket)
{
    const int index = statusNames().indexOf(ticket.status().toUpper());
    if (index >= 0) {
        m_statusIndex = index;
        m_statusLabel->setText(statusNames().at(index));
        applyStatusIndex(index);
    }
    settle();
}

void CommentEditorChips::applyStatusIndex(int index)
{
    if (index == 0) {
        m_dueOnLabel->show();
        m_blockLabel->setVisible(Globals::instance().options()->user()->isOwner());
    } else {
        m_dueOnLabel->hide();
        m_blockLabel->hide();
    }
}

void CommentEditorChips::onStatusChoice(int row)
{
    const int ticket = ticketId();
    if (ticket != -1 && row >= 0 && row < statusNames().size()) {
        auto* request = new TicketStatusAPI(m_editor);
        connect(request, &BaseAPI::finished, this, [this, request, row, ticket] {
            Ticket* replied = request->ticket();
            Ticket* known = OpenTicket::find(ticket);
            if (known && replied && replied->id() == ticket)
                known->updateFrom(*replied);
            if (isOpenTicket(ticket)) {
                const QString status = request->status().toUpper();
                if (!status.isEmpty()) {
                    m_statusIndex = row;
                    m_statusLabel->setText(status);
                    applyStatusIndex(row);
                }
                auto* copy = new Ticket(m_editor);
                if (replied)
                    copy->fromVariant(replied->toVariant());
                emit m_editor->statusChanged(copy);
            }
            request->deleteLater();
        });
        connect(request, &BaseAPI::error, this,
                [this, request, ticket] { showChipFailure(m_statusLabel, request, ticket); });
        enqueueApiRequest(request, ticket, statusNames().at(row).toLower());
    }
    if (m_statusPopup)
        m_statusPopup->close();
}

// ---------------------------------------------------------------------------------------------
// Due date and change lock

QString CommentEditorChips::dueOnText(const QString& dtaDueOn)
{
    if (dtaDueOn.isEmpty())
        return tr("DUE ON");
    QDateTime when = QDateTime::fromString(dtaDueOn, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    when.setTimeSpec(Qt::UTC);
    const QDate date = when.date();
    return tr("DUE ON: ") + QString::number(date.day()) + QLatin1Char(' ')
           + QLocale(QStringLiteral("en_US")).monthName(date.month(), QLocale::ShortFormat).toUpper();
}

bool CommentEditorChips::isOverdue(const QString& dtaDueOn, const QDate& today)
{
    QDateTime when = QDateTime::fromString(dtaDueOn, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    when.setTimeSpec(Qt::UTC);
    return when.isValid() && when.date() < today;
}

void CommentEditorChips::setNeutralDueOnColors()
{
    m_dueOnLabel->setBackgroundColor(Qt::transparent);
    m_dueOnLabel->setTextColor(Qt::black);
    m_dueOnLabel->setHoverColor(kHover);
    m_dueOnLabel->updateStyleSheet();
}

void CommentEditorChips::showDueOn(const QString& dtaDueOn)
{
    if (!dtaDueOn.isEmpty() && isOverdue(dtaDueOn, QDate::currentDate())) {
        m_dueOnLabel->setBackgroundColor(kOverdue);
        m_dueOnLabel->setTextColor(Qt::white);
        m_dueOnLabel->setHoverColor(kOverdue);
        m_dueOnLabel->updateStyleSheet();
    } else {
        setNeutralDueOnColors();
    }
    m_dueOnLabel->setText(dueOnText(dtaDueOn));
}

void CommentEditorChips::createBlockChanges()
{
    if (!m_blockBuilt) {
        m_blockBuilt = true;
        // Fixed and untranslated, by variant: 2 with a due date, plus 1 while blocked.
        m_blockMenus = {{QStringLiteral("Block changes")},
                        {QStringLiteral("Enable changes")},
                        {QStringLiteral("Reset deadline"), QStringLiteral("Block changes")},
                        {QStringLiteral("Reset deadline"), QStringLiteral("Enable changes")}};
        wireRefresh("createBlockChangesByUserChanged ", "createBlockChanges ", &CommentEditorChips::blockRefresh);
        return;
    }
    if (closedOrHeldBack(m_blockPopup, m_editor))
        return;
    openList(m_blockLabel, m_blockPopup, m_blockMenus.value(m_blockVariant), [this](DropBase* popup) {
        // Measured once and kept; the text is never shown.
        if (m_blockPopupWidth < 0)
            m_blockPopupWidth = popup->textWidth(QStringLiteral("Reset deadline BTN")) + size(40);
        return m_blockPopupWidth;
    }, -1, &CommentEditorChips::onBlockChoice);
}

void CommentEditorChips::wireRefresh(const char* usersLine, const char* ticketLine, void (CommentEditorChips::*refresh)(int))
{
    connect(Globals::instance().usersCache(), &UsersCache::userByProjectChanged, this, [this, usersLine, refresh] {
        if (!OpenTicket::find(ticketId()))
            return;
        qDebug() << usersLine << ticketId() << ticketId();
        (this->*refresh)(ticketId());
    });
    connect(m_editor, &BaseEditor::ticketChanged, this, [this, ticketLine, refresh](int id) {
        if (OpenTicket::find(id))
            qDebug() << ticketLine << id << ticketId();
        (this->*refresh)(id);
    }, Qt::DirectConnection);
}

void CommentEditorChips::openList(PropertyLabel* chip, QPointer<DropCustom>& slot, const QStringList& rows,
                                  const std::function<int(DropBase*)>& width, int current,
                                  void (CommentEditorChips::*choice)(int))
{
    auto* popup = new DropCustom(chip);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    slot = popup;
    popup->setModel(new QStringListModel(rows, popup));
    popup->setItemHeight(chip->height());
    const int popupWidth = width(popup);
    popup->setCurrentIndex(current);
    connect(popup, &DropBase::currentIndexChanged, this, choice);
    popup->showDrop(chip->globalTopLeft() + QPoint(0, size(1)), popupWidth, true);
}

void CommentEditorChips::blockRefresh(int id)
{
    if (const Ticket* ticket = OpenTicket::find(id))
        blockShow(*ticket);
}

void CommentEditorChips::blockShow(const Ticket& ticket)
{
    const QString dtaDueOn = ticket.dtaDueOn();
    const bool blocked = ticket.isBlockDueOn();
    showDueOn(dtaDueOn);
    m_dueOnLabel->setGlyphVisible(blocked);
    m_blockVariant = (dtaDueOn.isEmpty() ? 0 : 2) + (blocked ? 1 : 0);
    settle();
}

void CommentEditorChips::onBlockChoice(int row)
{
    const int variant = m_blockVariant;
    const QString choice = m_blockMenus.value(variant).value(row);
    if (ticketId() != -1) {
        if (choice == QLatin1String("Reset deadline"))
            sendDueOn(QString(), variant - 2);
        else if (choice == QLatin1String("Block changes"))
            sendChangeBlock(true, variant + 1);
        else if (choice == QLatin1String("Enable changes"))
            sendChangeBlock(false, variant - 1);
    }
    if (m_blockPopup)
        m_blockPopup->close();
}

void CommentEditorChips::sendDueOn(const QString& dtaDueOn, int variantAfter)
{
    const int ticket = ticketId();
    auto* request = new TicketDueOnAPI(m_editor);
    const bool reset = dtaDueOn.isEmpty();
    connect(request, &BaseAPI::finished, this, [this, request, ticket, reset, variantAfter] {
        const QString replied = request->dtaDueOn();
        if (Ticket* known = OpenTicket::find(ticket))
            known->setDtaDueOn(replied);
        if (isOpenTicket(ticket)) {
            if (!reset) {
                showDueOn(replied);
            } else if (replied.isEmpty()) {
                m_blockVariant = variantAfter;
                showDueOn(QString());
            }
        }
        request->deleteLater();
    });
    connect(request, &BaseAPI::error, this,
            [this, request, ticket] { showChipFailure(m_dueOnLabel, request, ticket); });
    enqueueApiRequest(request, ticket, dtaDueOn);
}

void CommentEditorChips::sendChangeBlock(bool blocked, int variantAfter)
{
    const int ticket = ticketId();
    auto* request = new TicketChangeBlockAPI(m_editor);
    connect(request, &BaseAPI::finished, this, [this, request, ticket, variantAfter] {
        if (Ticket* known = OpenTicket::find(ticket))
            known->setBlockDueOn(request->isBlockDueOn());
        if (isOpenTicket(ticket)) {
            m_dueOnLabel->setGlyphVisible(request->isBlockDueOn());
            if (variantAfter == 0 || variantAfter == 1)
                setNeutralDueOnColors();
            m_blockVariant = variantAfter;
        }
        request->deleteLater();
    });
    connect(request, &BaseAPI::error, this,
            [this, request, ticket] { showChipFailure(m_blockLabel, request, ticket); });
    enqueueApiRequest(request, ticket, blocked);
}

void CommentEditorChips::showDueOnCalendar()
{
    if (m_dueOnCalendar) {
        m_dueOnCalendar->close();
        return;
    }
    auto* calendar = new CalendarWidget(m_editor);
    calendar->setAttribute(Qt::WA_DeleteOnClose);
    m_dueOnCalendar = calendar;
    connect(calendar, &CalendarWidget::clicked, this, &CommentEditorChips::onDueOnPicked);
    calendar->show();
    calendar->move(m_dueOnLabel->globalTopLeft() - QPoint(0, calendar->height()));
    calendar->setFocus(Qt::PopupFocusReason);
}

void CommentEditorChips::onDueOnPicked(const QDate& date)
{
    if (m_dueOnCalendar)
        m_dueOnCalendar->close();
    if (!m_isAssigned) {
        showMessage(m_dueOnLabel, tr("This ticket has not been assigned to anyone yet"));
        return;
    }
    if (ticketId() != -1)
        sendDueOn(date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"), m_blockVariant);
}

// ---------------------------------------------------------------------------------------------
// Watchers

void CommentEditorChips::createDropWatchers()
{
    if (!m_watchersBuilt) {
        m_watchersBuilt = true;
        DigitLabel* glyph = m_watchersLabel->digitLabel();
        const qreal dpr = m_editor->devicePixelRatioF();
        const int side = glyph->height() - size(4);
        glyph->setPixmap(PixmapUtils::svgPixmap(QStringLiteral(":/assets/images/watchers.svg"), QSize(side, side),
                                                int(size(8) * dpr), false, dpr));
        m_watchersLabel->setGlyphVisible(true);
        glyph->setDigit(m_watcherCount);
        glyph->setDigitFont(size(14), 70, true);
        glyph->setFillColor(kOverdue);
        glyph->setOutline(QColor(QStringLiteral("#f4f4f4")), size(4));
        connect(Globals::instance().usersCache(), &UsersCache::userByProjectChanged, this,
                &CommentEditorChips::watchersRefreshUsers);
        connect(m_editor, &BaseEditor::ticketChanged, this, &CommentEditorChips::watchersRefresh, Qt::DirectConnection);
        return;
    }
    if (closedOrHeldBack(m_watchersPopup, m_editor))
        return;
    auto* popup = new DropWatchers(m_watchersLabel);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    m_watchersPopup = popup;
    auto* model = new ComboBoxWatchersModel(popup);
    model->setUsers(m_watcherRows);
    model->setIconSize(m_watchersLabel->iconHeight() / 2);
    popup->setModel(model);
    popup->setItemHeight(m_watchersLabel->height());
    model->setExcludeUsers(m_excludedUserIds);
    popup->setCurrentIndex(0);
    const int width = popup->textWidth(Globals::instance().usersCache()->longestWatcherName()) + size(30)
                      + m_watchersLabel->height();
    connect(model, &ComboBoxWatchersModel::usersAdd, this, [this](int id) { onWatcherChoice(id, true); });
    connect(model, &ComboBoxWatchersModel::usersDel, this, [this](int id) { onWatcherChoice(id, false); });
    popup->showDrop(m_watchersLabel->globalTopLeft() + QPoint(0, size(1)), width, true);
}

void CommentEditorChips::recountWatchers()
{
    m_watcherCount = m_watcherRows.isEmpty() ? 0 : m_watcherRows.size() - 1 - m_excludedUserIds.size();
    m_watchersLabel->digitLabel()->setDigit(m_watcherCount);
}

void CommentEditorChips::watchersRefreshUsers()
{
    m_editor->setUpdatesEnabled(false);
    qDebug() << "CommentEditor::createDropWatchers::UsersCache::userByProjectChanged" << ticketId();
    m_watcherRows = QList<int>{0} + Globals::instance().usersCache()->usersByProject();
    Ticket* ticket = nullptr;
    if (ticketId() == -1) {
        m_watcherCount = m_watcherRows.size() - 1;
    } else {
        ticket = OpenTicket::find(ticketId());
        m_watcherCount = ticket ? m_watcherRows.size() - 1 - ticket->watchersExclude().size() : 0;
    }
    m_watchersLabel->digitLabel()->setDigit(m_watcherCount);
    m_editor->setUpdatesEnabled(true);
    if (ticket)
        emit m_editor->ticketChanged(ticketId());
}

void CommentEditorChips::watchersRefresh(int id)
{
    if (const Ticket* ticket = OpenTicket::find(id)) {
        qDebug() << "createDropWatchers " << id << ticketId();
        watchersShow(*ticket);
    }
}

void CommentEditorChips::watchersShow(const Ticket& ticket)
{
    m_excludedUserIds = ticket.watchersExclude();
    recountWatchers();
    settle();
}

void CommentEditorChips::onWatcherChoice(int id, bool exclude)
{
    const int ticket = ticketId();
    if (ticket == -1)
        return;
    auto* request = new TicketWatchersAPI(m_editor);
    connect(request, &BaseAPI::finished, this, [this, request, ticket] {
        const QList<int> excluded = request->watchersExclude();
        if (Ticket* known = OpenTicket::find(ticket))
            known->setWatchersExclude(excluded);
        if (isOpenTicket(ticket)) {
            m_excludedUserIds = excluded;
            if (m_watchersPopup)
                m_watchersPopup->setExcludeUsers(excluded);
            recountWatchers();
        } else if (m_watchersPopup) {
            // Its list shows another ticket's watchers now.
            m_watchersPopup->close();
        }
        request->deleteLater();
    });
    connect(request, &BaseAPI::error, this, [this, request, exclude, ticket] {
        request->deleteLater();
        // The chips show another ticket by now: its chips are not the place for this failure.
        if (!isOpenTicket(ticket)) {
            qWarning() << "CommentEditor: a watchers change failed for ticket" << ticket << "no longer open:"
                       << request->statusCode() << request->errorMessage();
            // It waits for an answer that will not come for the ticket shown.
            if (m_watchersPopup)
                m_watchersPopup->close();
            return;
        }
        showMessage(m_watchersLabel, exclude ? tr("Server error") : tr("Connect error"));
        if (m_watchersPopup)
            m_watchersPopup->close();
    });
    if (exclude)
        enqueueApiRequest(request, ticket, QList<int>{id}, QList<int>());
    else
        enqueueApiRequest(request, ticket, QList<int>(), QList<int>{id});
}

// ---------------------------------------------------------------------------------------------
// Messages

void CommentEditorChips::showMessage(PropertyLabel* chip, const QString& text)
{
    if (m_message)
        m_message->close();
    auto* window = new MessageWindow(text, m_editor);
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_message = window;
    window->show();
    window->move(chip->globalTopLeft() - QPoint(0, window->height()));
    window->setFocus(Qt::PopupFocusReason);
}

void CommentEditorChips::showChipFailure(PropertyLabel* chip, BaseAPI* request, int ticketId)
{
    const QString message = request->errorMessage();
    qWarning() << "CommentEditor: a ticket change failed" << ticketId << request->statusCode() << message;
    if (isOpenTicket(ticketId))
        showMessage(chip, tr("The change could not be saved. Try again later."));
    request->deleteLater();
}

#include "moc_CommentEditorChips.cpp"
