// The tickets list as the main form drives it: the query built from the filters, the choice of
// filters kept per company, the list cached per filter combination and shown before the
// service answers, and a clicked ticket becoming the current task.
//
// A list reply is shown, and cached, only while it answers the list the form asks for: the
// request lands in a buffer, and the form takes it when the company it was sent in and its
// query are still those of the last list asked for, and the filter controls still show that
// combination. A reply overtaken by a switch (company, project, filters, keyword) is dropped,
// so no list is ever shown or cached under another combination's key.
//
// A list request that fails on the way (no answer in time, a lost connection, a 5xx, 408 or
// 429) is asked again after a pause that grows, while signed in, whatever the live channel
// does; an answer that says the request itself is wrong is not. Any list asked meanwhile
// replaces the retry, and another list wanted, or an answer, starts the pauses afresh.

#include "mainform/MainForm.h"

#include "api/TicketInfoAPI.h"
#include "api/TicketsAPI.h"
#include "api/TicketsPageFinderAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "entities/User.h"
#include "kits/QtAwesome.h"
#include "mainform/DiscussionEntry.h"
#include "mainform/TicketItemDelegate.h"
#include "mainform/TicketsModel.h"
#include "mainform/TicketsReplyBuffer.h"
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
#include <QTimer>
#include <QVBoxLayout>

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

// Both ends the same quote: single or double (one quote alone counts).
bool isQuoted(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    const QChar last = text.back();
    return (first == QLatin1Char('\'') && last == QLatin1Char('\''))
           || (first == QLatin1Char('"') && last == QLatin1Char('"'));
}

QString withoutOuterQuotes(const QString& text)
{
    if (!isQuoted(text))
        return text;
    return text.size() == 1 ? QString() : text.mid(1, text.size() - 2);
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

// A retried list goes out only for a user signed in; the list comes over the requests, the
// live channel only tells of changes.
bool signedIn()
{
    const MainWindow* window = Globals::instance().mainWindow();
    return window && window->isAuthorized();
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

void MainForm::findPageTickets(QMap<QString, QString>& filters, QStringList& sort) const
{
    // Fixed: the service's filter names and values.
    filters.clear();
    const int status = m_ui->ticketFilter->currentIndex();
    if (status == 1)
        filters.insert(QStringLiteral("is_open"), QStringLiteral("1"));
    else if (status == 2)
        filters.insert(QStringLiteral("is_open"), QStringLiteral("0"));
    if (m_ui->assigneeFilter->currentIndex() == 1)
        filters.insert(QStringLiteral("id_assigned_user"), QString::number(Globals::instance().options()->user()->id()));
    if (m_projects->currentId() >= 0)
        filters.insert(QStringLiteral("id_project"), QString::number(m_projects->currentId()));
    sort = ticketSort();
}

MainForm::TicketsQuery MainForm::filtersQuery() const
{
    TicketsQuery query;
    QStringList sort;
    findPageTickets(query.filters, sort);
    query.companyUid = Globals::instance().options()->companyUid();
    query.cacheKey = ticketsCacheKey();
    return query;
}

void MainForm::askTickets(const TicketsQuery& query, bool renew)
{
    // A request now replaces a retry that waits; another list's failures start from the
    // shortest pause.
    if (query != m_ticketsWanted)
        m_ticketsBackoff.reset();
    m_ticketsRetryTimer->stop();
    m_ticketsRetryWaitsForChannel = false;
    m_ticketsWanted = query;
    // The same list is on its way already (the same filters keep the page): its answer serves,
    // or the same list asked again behind it. An answer that must hold what the service has
    // now waits for the one on its way to end: that one left before the change it must show.
    const bool onItsWay = m_ticketsApi->isBusy() && m_ticketsAsked.companyUid == query.companyUid
                          && m_ticketsAsked.filters == query.filters && m_ticketsApi->filters() == query.filters;
    if (onItsWay && (m_ticketsRenewQueued || !renew)) {
        if (!m_ticketsRenewQueued)
            m_ticketsApi->clearQueue();
        return;
    }
    // At most the newest list request waits behind a running one.
    m_ticketsApi->clearQueue();
    m_ticketsRenewQueued = onItsWay;
    enqueueApiRequest(m_ticketsApi, query.filters, ticketSort());
}

void MainForm::updateTickets(bool renew)
{
    if (m_keywordSearchMode == 1) {
        updateSearch();
        return;
    }
    m_ticketsModel->setSearchText(withoutOuterQuotes(m_ui->keywordLineEdit->text()));
    askTickets(filtersQuery(), renew);
}

void MainForm::onTicketsStarted()
{
    ++m_ticketsStarted;
    m_ticketsRenewQueued = false;
    m_ticketsAsked.companyUid = m_ticketsApi->companyUid().isEmpty() ? Globals::instance().options()->companyUid()
                                                                     : m_ticketsApi->companyUid();
    m_ticketsAsked.filters = m_ticketsApi->filters();
}

bool MainForm::isWantedList(const QString& companyUid, const QMap<QString, QString>& filters) const
{
    if (companyUid != m_ticketsWanted.companyUid || filters != m_ticketsWanted.filters)
        return false;
    if (m_ticketsWanted.companyUid != Globals::instance().options()->companyUid())
        return false;
    const bool search = m_ticketsWanted.filters.contains(QStringLiteral("keyword"));
    if (search != (m_keywordSearchMode == 1))
        return false;
    return search || m_ticketsWanted.cacheKey == ticketsCacheKey();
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
    m_ticketsBackoff.reset();
    m_ticketsTrouble.clear();
    if (!isWantedList(m_ticketsAsked.companyUid, m_ticketsAsked.filters)) {
        qInfo() << "MainForm: a tickets reply for a list no longer asked for is dropped";
        updateTicketsMessage();
        // The list wanted now, unless its request waits already: a dropped reply must not
        // leave the cached list on screen. Search mode just switched on waits for its Return.
        const bool searchAsked = m_ticketsWanted.filters.contains(QStringLiteral("keyword"));
        if (m_ticketsApi->queuedCalls() == 0 && (m_keywordSearchMode == 0 || searchAsked))
            updateTickets();
        return;
    }
    m_tickets->setAll(m_ticketsReply->issues());
    m_ticketsShown = m_ticketsWanted;
    if (m_currentTaskBar) {
        Task* task = m_currentTaskBar->currentTask();
        setCurrentTicketInGui(task ? task->ticketId() : -1);
    }
    if (!m_ticketsWanted.cacheKey.isEmpty()) {
        m_tickets->setCacheKey(m_ticketsWanted.cacheKey);
        cacheTickets();
    }
    updateTicketsMessage();
    emit ticketsLoaded();
    if (m_pendingTicketId == -1)
        return;
    if (Ticket* ticket = Globals::instance().ticket(m_pendingTicketId)) {
        m_pendingTicketId = -1;
        m_pageSearchedTicketId = -1;
        onEnterTicketComments(ticket);
    } else if (m_pageSearchedTicketId == m_pendingTicketId || m_keywordSearchMode == 1) {
        // The page the finder named does not hold the ticket (the list changed meanwhile, or
        // the finder and the list disagree), or the user went on to a search: asking again
        // could go on for ever.
        qDebug() << "MainForm: ticket" << m_pendingTicketId << "is not on its page, the search ends";
        m_pendingTicketId = -1;
        m_pageSearchedTicketId = -1;
    } else {
        startPageSearch();
    }
}

void MainForm::onTicketsError()
{
    const bool connection = m_ticketsApi->isConnectionError();
    if (!connection)
        m_ticketsTrouble.clear();
    else if (!m_ticketsApi->wasAborted())
        m_ticketsTrouble = failureReason(m_ticketsApi);
    if (connection && m_keywordSearchMode == 1) {
        m_keywordSearchMode = 0;
        updateFiltersPage();
    }
    updateTicketsMessage();
    // A cancel of the form's own, a request refused as wrong, or another list already waiting
    // to go: nothing to ask again.
    if (!connection || m_ticketsApi->wasAborted() || m_ticketsApi->queuedCalls() > 0)
        return;
    const int pause = m_ticketsBackoff.next();
    qInfo() << "MainForm: the tickets list request failed, asked again in" << pause << "ms";
    m_ticketsRetryTimer->start(pause);
}

void MainForm::retryTickets()
{
    // The search field asks on its Return.
    if (m_keywordSearchMode == 1)
        return;
    if (!signedIn()) {
        qInfo() << "MainForm: the tickets list is asked again once signed in";
        m_ticketsRetryWaitsForChannel = true;
        return;
    }
    updateTickets();
}

bool MainForm::isTicketsRetryPending() const
{
    return m_ticketsRetryTimer->isActive() || m_ticketsRetryWaitsForChannel;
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
    // Written by the cache's worker: other people's names and descriptions can make the list
    // large, and a burst of news saves it once a second.
    CacheStorage::instance().saveLater(kTicketsType, m_tickets->toVariant(), m_tickets->cacheKey());
}

void MainForm::showCachedTickets()
{
    if (m_currentCompanyId == -1 || m_keywordSearchMode != 0)
        return;
    const QVariant cached = CacheStorage::instance().getData(kTicketsType, ticketsCacheKey());
    if (cached.isValid()) {
        m_tickets->fromVariant(cached);
    } else if (m_tickets->cacheKey() != ticketsCacheKey()) {
        // Nothing kept of this list: the one shown is another project's or filter's, and would
        // pass for this one's until the service answers.
        m_tickets->clearAll();
    }
    updateTicketsMessage();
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
    updateTicketsMessage();
}

bool MainForm::isTicketsListShown() const
{
    if (m_keywordSearchMode == 1 && m_ticketsShown.filters.contains(QStringLiteral("keyword"))
        && m_ticketsShown == m_ticketsWanted)
        return true;
    const QString key = m_tickets->cacheKey();
    return !key.isEmpty() && key == ticketsCacheKey();
}

void MainForm::updateTicketsMessage()
{
    const bool empty = m_tickets->count() == 0;
    QString text;
    if (!isTicketsListShown() && empty) {
        text = m_ticketsTrouble.isEmpty()
                   ? tr("The tickets are not loaded yet.")
                   : tr("The tickets are not loaded: %1. They show once it answers.").arg(m_ticketsTrouble);
    } else if (!m_ticketsTrouble.isEmpty()) {
        text = empty ? tr("No tickets found, but the list may be out of date: %1.").arg(m_ticketsTrouble)
                     : tr("The tickets shown may be out of date: %1.").arg(m_ticketsTrouble);
    } else if (empty) {
        text = tr("No tickets found");
    }
    setTicketsMessage(text);
}

void MainForm::setTicketsMessage(const QString& text)
{
    m_ui->messageLabel->setText(text);
    m_ui->messageLabel->setVisible(!text.isEmpty());
    fitTicketsMessage();
}

void MainForm::fitTicketsMessage()
{
    QWidget* bar = m_ui->controlBarWidget;
    QLabel* message = m_ui->messageLabel;
    int height = m_controlBarHeight;
    if (!message->isHidden()) {
        const QMargins margins = bar->contentsMargins() + m_ui->controlLayout->contentsMargins();
        height += m_ui->controlLayout->spacing() + message->heightForWidth(bar->width() - margins.left() - margins.right());
    }
    if (bar->height() == height)
        return;
    bar->setFixedHeight(height);
    if (TicketItemDelegate* delegate = ticketsDelegate())
        emit delegate->sizeHintChanged(m_ticketsModel->index(TicketsModel::kPlaceholderRows - 1));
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

// ---- keyword and number search ----

void MainForm::updateSearch()
{
    const QString text = m_ui->keywordLineEdit->text();
    bool isNumber = false;
    const int number = text.toInt(&isNumber, 10);
    if (isNumber && !isQuoted(text)) {
        m_numberSearchCompany = Globals::instance().options()->companyUid();
        m_numberSearched = number;
        enqueueApiRequest(m_ticketInfoApi, number);
        return;
    }
    const QString keyword = withoutOuterQuotes(text);
    TicketsQuery query;
    query.companyUid = Globals::instance().options()->companyUid();
    if (m_projects->currentId() >= 0)
        query.filters.insert(QStringLiteral("id_project"), QString::number(m_projects->currentId()));
    if (m_keywordSearchMode == 1)
        query.filters.insert(QStringLiteral("keyword"), keyword);
    m_ticketsModel->setSearchText(keyword);
    askTickets(query);
}

void MainForm::keywordSearchToggled()
{
    if (m_keywordSearchMode == 1) {
        m_keywordSearchMode = 0;
        showCachedTickets();
        updateTickets();
    } else {
        m_keywordSearchMode = 1;
    }
    updateFiltersPage();
}

void MainForm::showNoTicketFoundMessage(int number)
{
    setTicketsMessage(tr("Ticket with number %1 does not exist.").arg(number));
}

void MainForm::onTicketInfoFound()
{
    // Only the last number the user searched for, in the company and the search it was asked in.
    if (m_keywordSearchMode != 1 || m_ticketInfoApi->queuedCalls() > 0 || m_ticketInfoApi->number() != m_numberSearched
        || m_numberSearchCompany != Globals::instance().options()->companyUid()) {
        qInfo() << "MainForm: the ticket of an earlier number search is not opened";
        return;
    }
    openFoundTicket(m_ticketInfoApi->ticket(), m_ticketInfoApi->number());
}

void MainForm::onTicketInfoFailed()
{
    if (m_ticketInfoApi->queuedCalls() > 0 || m_ticketInfoApi->number() != m_numberSearched
        || m_numberSearchCompany != Globals::instance().options()->companyUid())
        return;
    m_currentTicketId = -2;
    showNoTicketFoundMessage(m_ticketInfoApi->number());
}

void MainForm::openFoundTicket(Ticket* reply, int number)
{
    setTicketsMessage(QString());
    if (!reply || reply->id() <= 0) {
        showNoTicketFoundMessage(number);
        return;
    }
    auto* copy = new Ticket(this);
    copy->fromVariant(reply->toVariant());
    findPagesByTicket(copy);
}

void MainForm::onSearchTicket(int number)
{
    auto* api = new TicketInfoAPI(this);
    const QString company = Globals::instance().options()->companyUid();
    connect(api, &TicketInfoAPI::finished, this, [this, api, company, number] {
        api->deleteLater();
        // A ticket number names a ticket of the company it was asked in.
        if (company != Globals::instance().options()->companyUid())
            return;
        setTicketsMessage(QString());
        auto* copy = new Ticket(this);
        copy->fromVariant(api->ticket()->toVariant());
        // The task's number may name another ticket here (the task is another company's): only
        // the task's own ticket opens.
        const Task* task = m_currentTaskBar ? m_currentTaskBar->currentTask() : nullptr;
        if (task && task->ticketNum() == number && task->ticketId() > 0 && copy->id() > 0
            && copy->id() != task->ticketId()) {
            qInfo() << "CurrentTaskBar::searchTicket: number" << number << "names ticket" << copy->id()
                    << "here, not the task's" << task->ticketId();
            delete copy;
            showNoTicketFoundMessage(number);
            return;
        }
        if (copy->idProject() != m_currentProjectId) {
            qDebug() << "CurrentTaskBar::searchTicket " << copy->idProject();
            pickProject(copy->idProject());
        }
        if (copy->id() > 0) {
            qDebug() << "CurrentTaskBar::searchTicket::findPagesByTicket";
            findPagesByTicket(copy);
        } else {
            delete copy;
            showNoTicketFoundMessage(number);
        }
    });
    connect(api, &TicketInfoAPI::error, this, [this, api, company, number] {
        api->deleteLater();
        if (company == Globals::instance().options()->companyUid())
            showNoTicketFoundMessage(number);
    });
    enqueueApiRequest(api, number);
}

// ---- finding the page of a ticket ----

TicketsPageFinderAPI* MainForm::pageFinder() const
{
    return m_pageFinder;
}

void MainForm::findPagesByTicket(Ticket* ticket)
{
    std::unique_ptr<Ticket> owned(ticket);
    if (!ticket)
        return;
    qDebug() << "MainForm::findPagesByTicket";
    // The ticket shown, sought again after the user's change of it: its discussion keeps the
    // reader's place, also when the project switch below leaves the page.
    if (isDiscussionShown(ticket->id()))
        m_discussion->holdPlace();
    if (m_keywordSearchMode == 1) {
        m_keywordSearchMode = 0;
        updateFiltersPage();
    }
    // The project first: picking it leaves the discussion, which puts back the filter an earlier
    // search switched; the switches below are this search's and must outlive it.
    const int project = m_projects->currentId();
    if (project >= 0 && project != ticket->idProject())
        pickProject(ticket->idProject());
    const int status = m_ui->ticketFilter->currentIndex();
    int wanted = status;
    if (status == 2 && ticket->isOpen())
        wanted = 1;
    else if (status == 1 && !ticket->isOpen())
        wanted = 2;
    if (wanted != status) {
        // Leaving puts back the user's own choice, however often searches switched since: a
        // ticket resolved and reopened leaves the list where the user had it.
        if (m_ticketFilterBeforeFind == -1)
            m_ticketFilterBeforeFind = status;
        else if (m_ticketFilterBeforeFind == wanted)
            m_ticketFilterBeforeFind = -1;
        m_ui->ticketFilter->setCurrentIndex(wanted);
    }
    if (m_ui->assigneeFilter->currentIndex() == 1
        && ticket->idAssignedUser() != Globals::instance().options()->user()->id())
        m_ui->assigneeFilter->setCurrentIndex(0);

    m_pendingTicketId = ticket->id();
    m_pageSearchedTicketId = -1;
    endPageSearch();
    // The list shown is the one asked for and lacks the ticket: its page is found first, so
    // only that page of the list is read.
    const TicketsQuery query = filtersQuery();
    if (!Globals::instance().ticket(ticket->id()) && query == m_ticketsShown && query == m_ticketsWanted
        && !m_ticketsApi->isBusy()) {
        startPageSearch();
        return;
    }
    updateTickets();
}

void MainForm::endPageSearch()
{
    if (!m_pageFinder)
        return;
    m_pageFinder->disconnect(this);
    m_pageFinder->deleteLater();
    m_pageFinder = nullptr;
}

void MainForm::startPageSearch()
{
    QMap<QString, QString> filters;
    QStringList sort;
    findPageTickets(filters, sort);
    const QString company = Globals::instance().options()->companyUid();
    // One search at a time for the sought ticket in this list.
    if (m_pageFinder && m_pageFinder->targetTicketId() == m_pendingTicketId && m_pageFinderQuery.filters == filters
        && m_pageFinderQuery.companyUid == company)
        return;
    endPageSearch();
    auto* finder = new TicketsPageFinderAPI(this);
    m_pageFinder = finder;
    m_pageFinderQuery = TicketsQuery{company, filters, QString()};
    connect(finder, &TicketsPageFinderAPI::finished, this, [this, finder] { onPageFinderReply(finder); });
    connect(finder, &TicketsPageFinderAPI::error, this, [this, finder] {
        if (finder != m_pageFinder)
            return;
        endPageSearch();
        m_pendingTicketId = -1;
    });
    enqueueApiRequest(finder, filters, sort, m_pendingTicketId);
}

void MainForm::onPageFinderReply(TicketsPageFinderAPI* finder)
{
    if (finder != m_pageFinder)
        return;
    // The list changed since the search began: its count is of another list.
    if (finder->targetTicketId() != m_pendingTicketId
        || !isWantedList(m_pageFinderQuery.companyUid, m_pageFinderQuery.filters)) {
        qInfo() << "MainForm: a page search for a list no longer shown ends";
        endPageSearch();
        return;
    }
    if (finder->isFound()) {
        const int page = finder->pageIndex() + 1;
        qDebug() << "TicketsPageFinderAPI::finded: page " << page << " currentpage: " << finder->currentPage();
        m_pageSearchedTicketId = m_pendingTicketId;
        endPageSearch();
        m_ticketsApi->clearQueue();
        m_ticketsApi->setParams(m_ticketsWanted.filters, ticketSort());
        m_ticketsApi->setCurrentPage(page);
        m_ticketsApi->call();
    } else if (finder->hasMore()) {
        qDebug() << "TicketsPageFinderAPI::hasMorePage";
        finder->nextPage();
    } else {
        qDebug() << "TicketsPageFinderAPI::NoPage";
        endPageSearch();
        m_pendingTicketId = -1;
    }
}

void MainForm::updateCounts(int count)
{
    const bool withList = std::exchange(m_countsWithList, false);
    if (count == m_lastUnreadTotal)
        return;
    const bool first = m_lastUnreadTotal < 0;
    m_lastUnreadTotal = count;
    if (!first && !withList)
        scheduleRefresh(true, false);
}
