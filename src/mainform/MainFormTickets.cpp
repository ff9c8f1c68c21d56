// The tickets list as the main form drives it: the query built from the filters, the choice of
// filters kept per company, the list cached per filter combination and shown before the
// service answers, and a clicked ticket becoming the current task.

#include "mainform/MainForm.h"

#include "api/TicketsAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "entities/User.h"
#include "kits/QtAwesome.h"
#include "mainform/TicketItemDelegate.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/Task.h"
#include "timetracking/TimeManager.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ComboBox.h"
#include "widgets/HoveringListView.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>

namespace {

// Fixed: type numbers of the per-user cache (stored in users' files).
constexpr int kTicketsType = 6;
constexpr int kTicketFilterType = 14;
constexpr int kAssigneeFilterType = 15;

// Defaults of a company seen for the first time: "Open" and "All assignees".
constexpr int kDefaultTicketFilter = 1;
constexpr int kDefaultAssigneeFilter = 0;

// Fixed: the service's sort keys, in order of precedence.
const QStringList& ticketSort()
{
    static const QStringList sort{QStringLiteral("-is_unread"), QStringLiteral("-is_starred"),
                                  QStringLiteral("-priority_weight"), QStringLiteral("-dta_last_event")};
    return sort;
}

QString withoutOuterQuotes(const QString& text)
{
    if (text.isEmpty())
        return text;
    const QChar first = text.front();
    const QChar last = text.back();
    if ((first == QLatin1Char('\'') && last == QLatin1Char('\'')) || (first == QLatin1Char('"') && last == QLatin1Char('"')))
        return text.size() == 1 ? QString() : text.mid(1, text.size() - 2);
    return text;
}

// A stored index that the combo cannot show (a damaged cache, an older layout) gives the default.
int storedIndex(const QVariant& value, int count, int fallback)
{
    bool ok = false;
    const int index = value.toInt(&ok);
    if (!value.isValid() || !ok || index < 0 || index >= count)
        return fallback;
    return index;
}

} // namespace

QString MainForm::ticketsCacheKey() const
{
    return QStringLiteral("%1|%2|%3|%4")
        .arg(m_currentCompanyId)
        .arg(m_currentProjectId)
        .arg(m_ui->ticketFilter->currentIndex())
        .arg(m_ui->assigneeFilter->currentIndex());
}

void MainForm::updateTickets()
{
    if (m_keywordSearchMode == 1) {
        updateSearch();
        return;
    }
    // Fixed: the service's filter names and values.
    QMap<QString, QString> filters;
    const int status = m_ui->ticketFilter->currentIndex();
    if (status == 1)
        filters.insert(QStringLiteral("is_open"), QStringLiteral("1"));
    else if (status == 2)
        filters.insert(QStringLiteral("is_open"), QStringLiteral("0"));
    if (m_ui->assigneeFilter->currentIndex() == 1)
        filters.insert(QStringLiteral("id_assigned_user"), QString::number(Globals::instance().options()->user()->id()));
    if (m_projects->currentId() >= 0)
        filters.insert(QStringLiteral("id_project"), QString::number(m_projects->currentId()));
    m_ticketsModel->setSearchText(withoutOuterQuotes(m_ui->keywordLineEdit->text()));
    // At most the newest list request waits behind a running one.
    m_ticketsApi->clearQueue();
    enqueueApiRequest(m_ticketsApi, filters, ticketSort());
}

void MainForm::onFiltersChanged()
{
    saveTicketFilters();
    cacheTickets();
    showCachedTickets();
    updateTickets();
}

void MainForm::updateFiltersPage()
{
    int glyph = 0;
    if (m_keywordSearchMode == 1) {
        m_ui->filtersStackedWidget->setCurrentWidget(m_ui->keywordSearchPage);
        m_ui->keywordLineEdit->setFocus(Qt::OtherFocusReason);
        glyph = 0xF00D;
    } else {
        m_ui->filtersStackedWidget->setCurrentWidget(m_ui->filtersPage);
        m_ui->keywordLineEdit->clear();
        m_ticketsModel->setSearchText(QString());
        glyph = 0xF002;
    }
    const int iconSize = qRound(UiMetrics::size(33) * 0.5);
    int box = qRound(qRound(UiMetrics::size(33) * 3.0) / 2.0);
    if ((box - UiMetrics::size(33)) % 2 != 0)
        ++box;
    const qreal ratio = devicePixelRatioF();
    QPixmap icon = Globals::instance().awesome()->icon(glyph).pixmap(QSize(iconSize, iconSize) * ratio);
    icon.setDevicePixelRatio(ratio);
    const int half = qRound(box / 2.0);
    m_ui->keywordSearchLabel->setIcon(icon, QSize(half, half));
    qInfo() << "MainForm::updateFiltersPage mwScreenScale" << 1.0 << "dpr" << ratio << "iconSize" << iconSize;
}

void MainForm::onTicketsReply()
{
    if (m_currentTaskBar) {
        Task* task = m_currentTaskBar->currentTask();
        setCurrentTicketInGui(task ? task->ticketId() : -1);
    }
    m_tickets->setCacheKey(ticketsCacheKey());
    cacheTickets();
    emit ticketsLoaded();
}

void MainForm::onTicketsError()
{
    if (m_ticketsApi->isConnectionError() && m_keywordSearchMode == 1) {
        m_keywordSearchMode = 0;
        updateFiltersPage();
    }
}

void MainForm::saveTicketFilters()
{
    if (m_currentCompanyId == -1)
        return;
    CacheStorage& cache = CacheStorage::instance();
    const QString key = QString::number(m_currentCompanyId);
    cache.save(kTicketFilterType, m_ui->ticketFilter->currentIndex(), key);
    cache.save(kAssigneeFilterType, m_ui->assigneeFilter->currentIndex(), key);
}

void MainForm::restoreTicketFilters()
{
    CacheStorage& cache = CacheStorage::instance();
    const QString key = QString::number(m_currentCompanyId);
    m_ui->ticketFilter->setCurrentIndex(storedIndex(cache.getData(kTicketFilterType, key), 3, kDefaultTicketFilter));
    m_ui->assigneeFilter->setCurrentIndex(
        storedIndex(cache.getData(kAssigneeFilterType, key), 2, kDefaultAssigneeFilter));
}

void MainForm::cacheTickets()
{
    if (m_currentCompanyId == -1 || m_keywordSearchMode != 0 || m_tickets->cacheKey().isEmpty())
        return;
    CacheStorage::instance().save(kTicketsType, m_tickets->toVariant(), m_tickets->cacheKey());
}

void MainForm::showCachedTickets()
{
    if (m_currentCompanyId == -1 || m_keywordSearchMode != 0)
        return;
    m_tickets->fromVariant(CacheStorage::instance().getData(kTicketsType, ticketsCacheKey()));
    if (m_currentTaskBar) {
        Task* task = m_currentTaskBar->currentTask();
        setCurrentTicketInGui(task ? task->ticketId() : -1);
    }
}

void MainForm::showNoTicketsFoundMessage()
{
    if (TicketItemDelegate* delegate = ticketsDelegate())
        delegate->resetCache();
    if (m_currentTaskBar)
        m_currentTaskBar->setViewedTicketId(-1);
    m_ui->messageLabel->setText(m_tickets->count() == 0 ? tr("No tickets found") : QString());
}

void MainForm::setCurrentTicketInGui(int ticketId)
{
    const int previous = m_tickets->indexOf(m_tickets->currentId());
    const int next = m_tickets->indexOf(ticketId);
    m_tickets->setCurrentId(next != -1 ? ticketId : -1);
    for (int index : {previous, next}) {
        if (index == -1)
            continue;
        const QModelIndex row = m_ticketsModel->index(index + TicketsModel::kPlaceholderRows);
        if (TicketItemDelegate* delegate = ticketsDelegate())
            delegate->invalidateRow(row.row());
        m_ui->ticketsListView->update(row);
    }
}

void MainForm::onEnterTicketComments(int ticketId)
{
    if (Ticket* ticket = Globals::instance().ticket(ticketId))
        onEnterTicketComments(ticket);
}

void MainForm::onEnterTicketComments(Ticket* ticket)
{
    if (!ticket || !m_currentTaskBar)
        return;
    // While no timer runs, the ticket the user clicked becomes the task to track.
    if (isTimerRunning()) {
        m_currentTaskBar->setViewedTicketId(ticket->id());
        return;
    }
    const int ticketId = ticket->id();
    QPointer<Ticket> guard(ticket);
    if (m_projects->currentId() != -1)
        setCurrentProjectInGui(ticket->idProject());
    // A project switch may have replaced the listed tickets.
    if (!guard)
        ticket = Globals::instance().ticket(ticketId);
    if (ticket)
        m_currentTaskBar->setTicket(ticket);
}

void MainForm::onLeaveTicketComments()
{
    qInfo() << "MainForm::onLeaveTicketComments";
    m_currentTicketId = -1;
    m_openTicketProjectId = -1;
    QWidget* page = m_ui->ticketsStackedWidget->currentWidget();
    const bool onList = page == m_ui->ticketsListPage;
    if (m_ticketFilterBeforeFind != -1 && m_ticketFilterBeforeFind != m_ui->ticketFilter->currentIndex()
        && m_pendingTicketId == -1 && !onList) {
        qDebug() << "onLeaveTicketComments::changeStatusOnLeave:" << m_ticketFilterBeforeFind;
        m_ui->ticketFilter->setCurrentIndex(m_ticketFilterBeforeFind);
        m_ticketFilterBeforeFind = -1;
    }
    m_ui->ticketsStackedWidget->setCurrentWidget(m_ui->ticketsListPage);
    if (!Globals::instance().isTimerStarted() && m_currentTaskBar) {
        m_currentTaskBar->showNoTaskPage();
        if (MainWindow* window = Globals::instance().mainWindow())
            window->disableTrackinAction();
    }
    m_ui->keywordLineEdit->clear();
    // Nothing was left when the list was showing already; its caller reloads it.
    if (!onList)
        updateTickets();
}

void MainForm::onTicketStatusChanged(Ticket* ticket)
{
    delete ticket;
}
