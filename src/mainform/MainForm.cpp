#include "mainform/MainForm.h"

#include "api/AppInitAPI.h"
#include "api/CommentsAPI.h"
#include "api/NewEventAPI.h"
#include "api/ProjectsAPI.h"
#include "api/SocketIO.h"
#include "api/TicketInfoAPI.h"
#include "api/TicketsAPI.h"
#include "api/UnreadTicketCommentsAPI.h"
#include "comments/CommentEditor.h"
#include "comments/CommentTextEdit.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "comments/DiscussionLoadNotice.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "core/StartupTrace.h"
#include "core/TrayActions.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/OpenTicket.h"
#include "entities/Project.h"
#include "entities/Ticket.h"
#include "entities/User.h"
#include "entities/UsersCache.h"
#include "kits/QtAwesome.h"
#include "mainform/DiscussionEntry.h"
#include "mainform/IconItemDelegate.h"
#include "mainform/CustomCompliter.h"
#include "mainform/ManageCategories.h"
#include "mainform/ProjectsModel.h"
#include "mainform/ProjectsModelProxy.h"
#include "mainform/TagLabel.h"
#include "mainform/TicketCreator.h"
#include "mainform/TicketItemDelegate.h"
#include "mainform/TicketNameEditCompleter.h"
#include "mainform/TicketsModel.h"
#include "mainform/TicketsReplyBuffer.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "shell/SettingsForm.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/IdleDialog.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/TimeManager.h"
#include "timetracking/TimeSpent.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ComboBox.h"
#include "widgets/EventFilter.h"
#include "widgets/HintWidget.h"
#include "widgets/HoveringListView.h"
#include "widgets/InnerShadowWidget.h"
#include "widgets/JoinProjectNotification.h"
#include "widgets/PixmapUtils.h"
#include "widgets/PriorityKeys.h"
#include "widgets/SendButtonToolTip.h"
#include "widgets/SyncButton.h"
#include "widgets/ToolTip.h"
#include "widgets/ToolTipWidget.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QPushButton>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {

// A failed list is asked again after 1 s, then 2, 4 ... up to 30 s between tries.
ReconnectBackoff::Times ticketsRetryTimes()
{
    ReconnectBackoff::Times times;
    times.firstMs = 1000;
    times.afterRefusalMs = 1000;
    times.longestMs = 30000;
    return times;
}

int unit(int k)
{
    return UiMetrics::size(k);
}

// The 33-unit icon and the square box it is centred in (1.5 times, same parity).
int iconSide()
{
    return UiMetrics::avatarSize.width();
}

int iconBox()
{
    return UiMetrics::avatarButtonSize.width();
}

// Parts built on first need: a child made in a widget shown already is not shown with it.
void showWithParent(QWidget* child)
{
    if (child->parentWidget()->isVisible())
        child->show();
}

} // namespace

MainForm::MainForm(AppInitAPI* appInitApi, NewEventAPI* newEventApi, QObject* unreadMessagesApi,
                   const QString& lastEmail, QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui_MainForm>())
    , m_companies(Globals::instance().companies())
    , m_projects(Globals::instance().projects())
    , m_tickets(Globals::instance().tickets())
    , m_projectsApi(new ProjectsAPI(m_projects, this))
    , m_projectsModel(new ProjectsModel(m_projects, this))
    , m_projectsProxy(new ProjectsModelProxy(m_projectsModel, this))
    , m_ticketsReply(new TicketsReplyBuffer(this))
    , m_ticketsApi(new TicketsAPI(m_ticketsReply, this))
    , m_ticketInfoApi(new TicketInfoAPI(this))
    , m_ticketsModel(new TicketsModel(m_tickets, m_ticketsApi, this))
    , m_appInitApi(appInitApi)
    , m_taskManager(m_companies, m_projects, m_tickets)
    , m_unreadTicketCommentsApi(new UnreadTicketCommentsAPI(m_tickets, this))
    , m_newEventApi(newEventApi)
    , m_comments(new EntityCollection(Comment::makeNew, this))
    , m_commentsApi(new CommentsAPI(m_comments, this))
    , m_commentsModel(new CommentsModel(m_comments, this))
    , m_discussion(nullptr)
    , m_refreshTimer(new QTimer(this))
{
    Q_UNUSED(unreadMessagesApi)
    Q_UNUSED(lastEmail)
    m_ticketsApi->setPaginated(true);
    // The cached project asks for its list while the form is built: the request must be known
    // as the one asked, or its reply is taken for a stale one and dropped.
    connect(m_ticketsApi, &TicketsAPI::started, this, &MainForm::onTicketsStarted);
    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, &MainForm::runScheduledRefresh);
    m_ticketsBackoff = ReconnectBackoff(ticketsRetryTimes());
    m_ticketsRetryTimer = new QTimer(this);
    m_ticketsRetryTimer->setSingleShot(true);
    connect(m_ticketsRetryTimer, &QTimer::timeout, this, &MainForm::retryTickets);
    m_ui->setupUi(this);
    StartupTrace::mark("main form widgets");

    m_ui->splitter->setStyleSheet(QStringLiteral("QSplitter::handle {background: #cecece; margin: 0px;}"));
    m_ui->splitter->setStretchFactor(0, 1);
    m_ui->splitter->setStretchFactor(1, 0);
    m_ui->chatLabel->hide();

    // Filters.
    m_ui->ticketFilter->setItems({tr("All"), tr("Open"), tr("Closed")});
    m_ui->assigneeFilter->setItems({tr("All assignees"), tr("Assigned to me")});
    m_ui->ticketFilter->setIcon(PixmapUtils::svgIcon(QStringLiteral(":/assets/images/tag.svg"), UiMetrics::listIconSize / 2));
    m_ui->assigneeFilter->setIcon(PixmapUtils::svgIcon(QStringLiteral(":/assets/images/user.svg"), UiMetrics::listIconSize / 2));
    connect(m_ui->ticketFilter, &ComboBox::activated, this, &MainForm::onFiltersChanged);
    connect(m_ui->assigneeFilter, &ComboBox::activated, this, &MainForm::onFiltersChanged);
    m_controlBarMarginOffset = (iconBox() / 2 - iconSide() / 2) / 2;
    QMargins margins = m_ui->controlBarWidget->contentsMargins();
    margins.setLeft(m_controlBarMarginOffset);
    m_ui->controlBarWidget->setContentsMargins(margins);

    buildProjectsList();
    buildTicketsList();

    // Pages.
    m_ui->verticalLayout_3->setAlignment(m_ui->commentsControlBarWidget, Qt::AlignHCenter);

    // Left pane.
    m_ui->leftPaneVerticalLayout->setSpacing(0);
    m_ui->leftPaneVerticalLayout->setContentsMargins(0, unit(2), 0, unit(10));
    m_ui->avatarLabel->setMinimumSize(UiMetrics::avatarButtonSize);
    const int line = unit(1);
    for (QFrame* frame : {m_ui->verticalLine, m_ui->horizontalLine}) {
        frame->setFrameShadow(QFrame::Plain);
        frame->setLineWidth(line);
    }
    m_ui->verticalLine->setFixedWidth(line);
    m_ui->horizontalLine->setFixedHeight(line);

    // Control bar.
    SyncButton* sync = m_ui->syncLabel;
    sync->updateIcon();
    sync->trackRequest(m_ticketInfoApi);
    sync->trackRequest(m_projectsApi);
    sync->trackRequest(m_ticketsApi);
    m_ui->keywordSearchLabel->setBackgroundColor(Qt::transparent);
    QLineEdit* keyword = m_ui->keywordLineEdit;
    keyword->setStyleSheet(QStringLiteral("border-radius: %2px; padding-left: %1px; padding-right: %1px;")
                               .arg(keyword->sizeHint().height() / 2)
                               .arg(unit(3)));
    keyword->setPlaceholderText(tr("Search tickets"));
    setMinimumSize(unit(1032), unit(820));

    StartupTrace::mark("main form lists");
    buildDiscussionPage();

    // The per-user cache shows the last session's lists before the service answers.
    CacheStorage::instance().init();
    loadCachedData();
    StartupTrace::mark("main form cached data loaded");

    m_timeManager = new TimeManager(this);
    m_timeSpent = new TimeSpent(this);
    m_currentTaskBar = new CurrentTaskBar(&m_taskManager, m_ui->taskbarContainerWidget);
    auto* taskbarLayout = new QHBoxLayout(m_ui->taskbarContainerWidget);
    taskbarLayout->setContentsMargins(0, 0, 0, 0);
    taskbarLayout->addWidget(m_currentTaskBar);
    m_currentTaskBar->alignWithList(m_ui->ticketsListView->viewport()->geometry());
    m_currentTaskBar->setTimeSpent(m_timeSpent);
    Globals::instance().setStartStopActionEnabled(false);
    m_currentTaskBar->showNoTaskPage();

    StartupTrace::mark("main form task bar");
    wire();
    wireTracking();

    updateAvatar();
    updateCompanyChangeIcon();
    m_ui->projectsListView->show();
    m_ui->avatarLabel->show();
    m_ui->ticketsStackedWidget->setCurrentWidget(m_ui->ticketsListPage);
    if (MainWindow* window = Globals::instance().mainWindow())
        window->updateTitle();
    updateFiltersPage();
    updateStartStopActionName();

    m_ui->commentsView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_ui->ticketsListView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The header bar and the composer float over the discussion list.
    m_ui->verticalLayout_3->removeWidget(m_ui->commentsControlBarWidget);
    m_ui->commentsControlBarWidget->setMinimumHeight(iconSide() + 2 * unit(8));

    m_selectFirstProject = true;
    m_ui->ticketsWidget->setupShadows();
}

MainForm::~MainForm()
{
    // The session ends first: a name being typed in the header is kept as a draft as it goes
    // out, not only sent as the focus leaves it. The focus handlers of the header and the creator read the form's widgets: the
    // focus leaves while they are all there, not when its widget is deleted.
    finishSession();
    QWidget* focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus))
        focus->clearFocus();
    delete m_timeSpent;
    m_timeSpent = nullptr;
    delete m_timeManager;
    m_timeManager = nullptr;
    CacheStorage::instance().close();
    Globals& globals = Globals::instance();
    globals.setTicketCreator(nullptr);
    globals.setCommentEditor(nullptr);
    globals.setCommentsControlBarWidget(nullptr);
    globals.setControlBarWidget(nullptr);
    globals.setHintWidget(nullptr);
    OpenTicket::close();
    // The current-task bar points into the task cache, which goes before the widgets do.
    delete m_currentTaskBar.data();
    m_ui.reset();
}

void MainForm::finishSession()
{
    if (m_sessionFinished)
        return;
    m_sessionFinished = true;
    // A name being typed in the header goes out as leaving the field sends it, and waits as its
    // ticket's draft for the next session too: no answer may come before the program ends. The
    // next session drops the draft once the ticket has that name.
    if (m_ui) {
        TicketNameEditCompleter* name = m_ui->ticketNameLabel;
        const QString typed = name->text().simplified();
        if (m_nameTicketId > 0 && name->isTextChanged() && !typed.isEmpty()) {
            m_nameDrafts.keep(m_nameTicketId, typed, QString());
            name->restoreSavedText();
            renameTicket(m_nameTicketId, typed);
        }
    }
    stopTracking(QDateTime());
    saveCachedData();
}

void MainForm::buildProjectsList()
{
    HoveringListView* view = m_ui->projectsListView;
    auto* delegate = new IconItemDelegate();
    delegate->setParent(this);
    view->setItemDelegate(delegate);
    m_projectsProxy->setSourceModel(m_projectsModel);
    m_projectsProxy->setDynamicSortFilter(true);
    connect(m_projectsProxy, &QAbstractItemModel::dataChanged, this, &MainForm::selectCurrentProjectRow);
    view->setModel(m_projectsProxy);
    view->setCursorRole(Qt::UserRole + 1);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->verticalScrollBar()->setSingleStep(unit(6));
    view->setFixedWidth(iconBox() + unit(18));
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setIconSize(UiMetrics::avatarSize);
    view->setFocusPolicy(Qt::NoFocus);
    view->viewport()->installEventFilter(new ToolTip(this, view));
    view->viewport()->installEventFilter(new EventFilter(view, QEvent::Paint, [this](QEvent*) {
        selectCurrentProjectRow();
        return false;
    }));
    connect(delegate, &IconItemDelegate::hoverChanged, view, &HoveringListView::onHoverChanged);

    m_projectsNotice = new QLabel(view->viewport());
    m_projectsNotice->setObjectName(QStringLiteral("projectsNotice"));
    m_projectsNotice->setWordWrap(true);
    m_projectsNotice->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_projectsNotice->setTextFormat(Qt::PlainText);
    QFont font = m_projectsNotice->font();
    font.setPixelSize(unit(11));
    m_projectsNotice->setFont(font);
    QPalette palette = m_projectsNotice->palette();
    palette.setColor(QPalette::WindowText, UiPalette::ticketRowMutedColor);
    m_projectsNotice->setPalette(palette);
    m_projectsNotice->hide();
    view->viewport()->installEventFilter(new EventFilter(view, QEvent::Resize, [this](QEvent*) {
        if (!m_projectsNotice->isHidden())
            updateProjectsNotice();
        return false;
    }));
}

void MainForm::buildTicketsList()
{
    HoveringListView* view = m_ui->ticketsListView;
    const int width = UiMetrics::mainFormContentWidth;
    auto* creator = new TicketCreator(view->viewport());
    Globals::instance().setTicketCreator(creator);
    creator->hide();
    creator->setFixedWidth(width);

    view->setModel(m_ticketsModel);
    view->setItemDelegate(new TicketItemDelegate(view));
    view->setCursorRole(Qt::UserRole + 1);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->verticalScrollBar()->setSingleStep(unit(35));
    view->setMinimumWidth(unit(10) + width);
    m_ui->ticketsStackedWidget->setMinimumWidth(unit(20) + width);

    for (QWidget* widget : {m_ui->controlBarWidget, static_cast<QWidget*>(m_ui->hintWidget)}) {
        m_ui->verticalLayout_2->removeWidget(widget);
        widget->setParent(view->viewport());
        widget->setFixedWidth(width);
        widget->setCursor(Qt::ArrowCursor);
        widget->show();
    }
    m_controlBarHeight = m_ui->controlBarWidget->sizeHint().height() + unit(35);
    m_ui->controlBarWidget->setFixedHeight(m_controlBarHeight);
    // The list's status lines stand under the filters, where the tickets begin: at the window's
    // bottom, under an empty list, they went unseen.
    QLabel* message = m_ui->messageLabel;
    m_ui->verticalLayout_2->removeWidget(message);
    m_ui->controlLayout->addWidget(message);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->hide();
    Globals::instance().setControlBarWidget(m_ui->controlBarWidget);
    Globals::instance().setHintWidget(m_ui->hintWidget);
    connect(m_ui->hintWidget, &HintWidget::hintUpdated, view, &QListView::doItemsLayout);
}

void MainForm::buildDiscussionPage()
{
    // Header glyphs of the icon font.
    for (ClickableLabel* label : {m_ui->editTags, m_ui->addTag}) {
        QFont font(QStringLiteral("Fontello"));
        font.setPixelSize(UiMetrics::iconFontSize);
        label->setFont(font);
        label->setBackgroundColor(Qt::transparent);
        label->setTextColor(QColor(0x585858));
        label->setHoverTextColor(QColor(0x585858));
    }
    m_ui->editTags->setText(QString(QChar(0xE828)));
    m_ui->addTag->setText(QString(QChar(0xE86F)));
    m_ui->editTags->hide();
    m_ui->addTag->hide();
    m_ui->ticketNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_ui->priorityLabel->setAlignment(Qt::AlignCenter);
    m_ui->priorityLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    m_ui->priorityLabel->setStyleSheet(QStringLiteral("padding-left: %1px; padding-right: %1px;").arg(0));

    CommentsView* view = m_ui->commentsView;
    view->setFrameShape(QFrame::NoFrame);
    view->setMinimumWidth(unit(50) + UiMetrics::mainFormContentWidth);
    view->setMouseTracking(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked);
    view->setAutoScroll(false);
    view->setModel(m_commentsModel);
    auto* delegate = new CommentItemCacheDelegate(view);
    view->setItemDelegate(delegate);
    view->setStyleSheet(QStringLiteral("background-color: transparent; font-size: %1px").arg(unit(16)));
    m_ui->ticketsListView->verticalScrollBar()->setStyleSheet(QStringLiteral("background-color: transparent; "));
    QPalette palette = QApplication::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Text, Qt::black);
    QApplication::setPalette(palette);

    m_commentEditorStatusFrame = new QLabel(m_ui->ticketCommentsPage);
    m_commentEditorStatusFrame->setObjectName(QStringLiteral("commentEditorStatusFrame"));
    m_commentEditorStatusLabel = new QLabel(m_commentEditorStatusFrame);
    // A message longer than the line goes on in the next one, whole. Its words may be the
    // service's own or a file's name: text, never markup.
    m_commentEditorStatusLabel->setTextFormat(Qt::PlainText);
    m_commentEditorStatusLabel->setWordWrap(true);
    m_commentEditorStatusLabel->setAlignment(Qt::AlignCenter);
    auto* statusLayout = new QHBoxLayout(m_commentEditorStatusFrame);
    statusLayout->setContentsMargins(0, unit(2), 0, unit(2));
    statusLayout->addWidget(m_commentEditorStatusLabel);
    m_commentEditorStatusFrame->setFixedHeight(m_commentEditorStatusLabel->sizeHint().height() + unit(4));
    m_commentEditorStatusFrame->hide();
    m_loadNotice = new DiscussionLoadNotice(m_ui->ticketCommentsPage);
    Globals::instance().setCommentsControlBarWidget(m_ui->commentsControlBarWidget);
    m_discussion = new DiscussionEntry(m_commentsApi, m_comments, m_commentsModel, view, this);
    buildDiscussionHeader();
}

void MainForm::wire()
{
    Globals& globals = Globals::instance();
    HoveringListView* projectsView = m_ui->projectsListView;
    HoveringListView* ticketsView = m_ui->ticketsListView;
    TicketItemDelegate* ticketDelegate = ticketsDelegate();
    auto* commentsDelegate = static_cast<CommentItemCacheDelegate*>(m_ui->commentsView->itemDelegate());
    TicketCreator* creator = globals.ticketCreator();
    SocketIO* socket = globals.socket();

    connect(projectsView, &QAbstractItemView::pressed, this, &MainForm::onProjectPressed);
    connect(m_projectsApi, &ProjectsAPI::finished, m_projectsModel, &ProjectsModel::updateHiddenBadge);
    connect(m_projectsApi, &ProjectsAPI::started, this, [projectsView] { projectsView->setUpdatesEnabled(false); });
    connect(m_projectsApi, &ProjectsAPI::finished, this, [this] {
        if (m_newEventApi)
            enqueueApiRequest(m_newEventApi);
    });
    connect(m_projectsApi, &ProjectsAPI::finished, this, &MainForm::onProjectsLoaded);
    connect(m_projectsApi, &ProjectsAPI::error, this, [this, projectsView] {
        projectsView->setUpdatesEnabled(true);
        // A cancel of the form's own says nothing of the service.
        if (!m_projectsApi->wasAborted()) {
            m_projectsTrouble = failureReason(m_projectsApi);
            updateProjectsNotice();
        }
    });
    if (m_newEventApi) {
        connect(m_newEventApi, &NewEventAPI::finished, this, [projectsView] { projectsView->setUpdatesEnabled(true); });
        connect(m_newEventApi, &NewEventAPI::error, this, [this, projectsView] {
            projectsView->setUpdatesEnabled(true);
            m_countsWithList = false;
        });
    }

    connect(creator, &TicketCreator::resizedwindow, this, [this, creator] {
        emit ticketsDelegate()->sizeHintChanged(m_ticketsModel->index(0));
        QListView* view = m_ui->ticketsListView;
        if (creator->height() > view->height() - 10)
            view->verticalScrollBar()->setValue(creator->height() - view->viewport()->height());
        else
            view->scrollTo(m_ticketsModel->index(0));
    });
    connect(creator, &TicketCreator::visibleChanged, this,
            [this] { emit ticketsDelegate()->sizeHintChanged(m_ticketsModel->index(0)); });
    // The new ticket opens whatever the filters show: its page is sought as a searched ticket's,
    // switching the filters that would hide it.
    connect(creator, &TicketCreator::goToTicket, this, [this](int ticketId) {
        if (Ticket* created = Globals::instance().ticket(ticketId)) {
            auto* copy = new Ticket(this);
            copy->fromVariant(created->toVariant());
            findPagesByTicket(copy);
            return;
        }
        m_pendingTicketId = ticketId;
        updateTickets(true);
    });

    connect(m_ui->ticketsStackedWidget, &QStackedWidget::currentChanged, this, [this] {
        QWidget* page = m_ui->ticketsStackedWidget->currentWidget();
        if (page == m_ui->ticketsListPage || page == m_ui->ticketCommentsPage) {
            if (m_ui->taskbarContainerWidget->isHidden()) {
                m_ui->horizontalLine->show();
                m_ui->taskbarContainerWidget->show();
            }
            alignCurrentTaskBar();
        } else {
            m_ui->horizontalLine->hide();
            m_ui->taskbarContainerWidget->hide();
        }
    });
    connect(m_ticketsModel, &QAbstractItemModel::dataChanged, ticketDelegate,
            [ticketDelegate](const QModelIndex& topLeft) { ticketDelegate->invalidateRow(topLeft.row()); });
    connect(m_ticketsModel, &TicketsModel::moveToEnd, ticketsView, &QAbstractItemView::scrollToBottom);
    connect(m_commentsModel, &QAbstractItemModel::dataChanged, commentsDelegate,
            [commentsDelegate](const QModelIndex& topLeft) { commentsDelegate->invalidateRow(topLeft.row()); });
    connect(m_ticketsModel, &QAbstractItemModel::modelReset, this, &MainForm::showNoTicketsFoundMessage);
    connect(m_ticketsModel, &QAbstractItemModel::rowsInserted, this, &MainForm::showNoTicketsFoundMessage);
    connect(ticketDelegate, &TicketItemDelegate::enterTicket, this, qOverload<int>(&MainForm::onEnterTicketComments));
    connect(ticketDelegate, &TicketItemDelegate::hoverChanged, ticketsView, &HoveringListView::onHoverChanged);
    connect(ticketDelegate, &TicketItemDelegate::hoverButtonChanged, ticketsView, &HoveringListView::onButtonHoverChanged);

    connect(globals.options(), &Options::companyHasToBeUpdated, this, [this] {
        if (!m_appInitApi->isBusy())
            enqueueApiRequest(m_appInitApi);
    });
    connect(m_appInitApi, &AppInitAPI::finished, this, &MainForm::onAppInit);
    connect(m_appInitApi, &AppInitAPI::error, this, [this] {
        // Its answer would have loaded the projects the column lacks.
        if (!isProjectsListShown() && m_appInitApi->isConnectionError() && !m_appInitApi->wasAborted()) {
            m_projectsTrouble = failureReason(m_appInitApi);
            updateProjectsNotice();
        }
        if (std::exchange(m_projectsAfterInit, false))
            updateProjects();
    });
    connect(m_ticketsApi, &TicketsAPI::finished, this, &MainForm::onTicketsReply);
    connect(m_ticketsApi, &TicketsAPI::error, this, &MainForm::onTicketsError);
    connect(m_ticketInfoApi, &TicketInfoAPI::finished, this, &MainForm::onTicketInfoFound);
    connect(m_ticketInfoApi, &TicketInfoAPI::error, this, &MainForm::onTicketInfoFailed);
    connect(m_ui->avatarLabel, &ClickableLabel::clicked, this, &MainForm::goToSettings);
    connect(globals.options()->user(), &User::updated, this, &MainForm::updateAvatar);
    connect(globals.trayActions()->logoutAction(), &QAction::triggered, this, &MainForm::onLogout);
    connect(m_ui->companyChangeLabel, &ClickableLabel::clicked, this, &MainForm::showCompanyChangeWidget);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (!window)
            return;
        connect(window, &QWindow::screenChanged, this, &MainForm::onScreenChanged, Qt::UniqueConnection);
    });
    connect(m_ui->syncLabel, &ClickableLabel::clicked, this, &MainForm::syncAll);
    connect(m_ui->keywordSearchLabel, &ClickableLabel::clicked, this, &MainForm::keywordSearchToggled);
    connect(m_ui->keywordLineEdit, &QLineEdit::returnPressed, this, &MainForm::updateSearch);
    connect(m_ui->editTags, &ClickableLabel::clicked, this, &MainForm::onManageCategories);
    connect(m_ui->addTag, &ClickableLabel::clicked, this, &MainForm::onAddTagClicked);
    connect(m_ui->priorityLabel, &ClickableLabel::clicked, this, &MainForm::onPriorityClicked);
    connect(m_ui->star, &ClickableLabel::clicked, this, &MainForm::onStarClicked);
    connect(m_ui->bug, &ClickableLabel::clicked, this, &MainForm::onBugClicked);
    connect(m_ui->tag, &TagLabel::mouseLeaved, this, &MainForm::onTagMouseLeaved);
    connect(m_ui->tag, &TagLabel::clicked, this, &MainForm::onTagClicked);
    connect(m_ui->ticketNameLabel, &QLineEdit::textEdited, this, &MainForm::onTicketNameEdited);
    connect(m_ui->ticketNameLabel, &QLineEdit::editingFinished, this, &MainForm::onTicketNameEditingFinished);
    connect(m_ui->ticketNameLabel->gridCompleter(), QOverload<const QString&>::of(&QCompleter::activated), this,
            &MainForm::onCategoryActivated);
    connect(ticketsView, &HoveringListView::verticalScrollBarShown, this, [this](bool shown, int width) {
        QMargins margins = m_ui->controlBarWidget->contentsMargins();
        margins.setRight((shown ? width : 0) - m_controlBarMarginOffset);
        m_ui->controlBarWidget->setContentsMargins(margins);
        fitTicketsMessage();
    });
    connect(m_commentsModel, &CommentsModel::parsingStarted, m_discussion, &DiscussionEntry::onAboutToReset);
    connect(m_commentsModel, &CommentsModel::parsingStarted, this, &MainForm::onCommentsParsingStarted);
    connect(m_commentsModel, &CommentsModel::parsingFinished, this, &MainForm::onCommentsParsingFinished);
    connect(m_commentsModel, &CommentsModel::parsingFinished, m_discussion, &DiscussionEntry::onReset);
    connect(m_commentsModel, &CommentsModel::invalidate, this, &MainForm::onCommentsInvalidate);
    if (socket)
        connect(socket, &SocketIO::newIssueCommentRequested, this, &MainForm::onNewIssueComment);
    // Before the discussion's own handlers: they place the list by rows measured anew.
    connect(m_commentsModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first) { onCommentRowsInserted(first); });
    connect(commentsDelegate, &CommentItemCacheDelegate::commentRead, this, &MainForm::onCommentRead);
    connect(commentsDelegate, &CommentItemCacheDelegate::commentItemContentActivate, this,
            &MainForm::onCommentContentActivate);
    connect(commentsDelegate, &CommentItemCacheDelegate::commentReply, this, &MainForm::onCommentReply);
    connect(commentsDelegate, &CommentItemCacheDelegate::commentStar, this, &MainForm::onCommentStar);
    connect(commentsDelegate, &CommentItemCacheDelegate::commentHyperlinkActivated, this,
            &MainForm::onCommentHyperlink);
    connect(m_commentsApi, &CommentsAPI::finished, this, &MainForm::onCommentsLoaded);
    connect(m_commentsApi, &CommentsAPI::countCommentsStar, this, [this](int count) { m_starredCount = count; });
    connect(m_commentsApi, &CommentsAPI::error, this, &MainForm::onCommentsError);
    connect(m_loadNotice, &DiscussionLoadNotice::retryRequested, m_discussion, &DiscussionEntry::reload);
    connect(globals.settings(), &Settings::hotkeysUpdated, this, &MainForm::updateAvatar);
    if (socket) {
        // The refresh button turns for the requests it starts, not for the live channel: while
        // the channel is down it is the one way left to ask the service.
        connect(socket, &SocketIO::socketConnected, this, [this] {
            if (!m_companyUsersFresh)
                Globals::instance().usersCache()->loadCompanyUsers(m_currentCompanyId);
            m_companyUsersFresh = false;
            if (std::exchange(m_ticketsRetryWaitsForChannel, false))
                retryTickets();
            onLiveChannelUp();
        }, Qt::QueuedConnection);
        connect(socket, &SocketIO::socketClosed, this, [this] { m_companyUsersFresh = false; }, Qt::QueuedConnection);
        // A loss, or an attempt that failed: what the service tells until the channel is up
        // reaches nobody.
        connect(socket, &SocketIO::reconnectScheduled, this, [this] { m_newsMissed = true; });
        connect(socket, &SocketIO::instantScreenRequested, this, &MainForm::onInstantScreenRequested,
                Qt::QueuedConnection);
    }
    connect(m_companies, &EntityCollection::allUpdated, this,
            [this] { m_ui->companyChangeLabel->setVisible(m_companies->count() >= 2); });
    connect(m_ui->commentsView->verticalScrollBar(), &QScrollBar::valueChanged, this, &MainForm::placeComposer);
    connect(m_tickets, &EntityCollection::allUpdated, this, [this] {
        if (Globals::instance().options()->user()->isOwner())
            updateTicketCreatorProject();
    });
    connect(m_projects, &EntityCollection::entityUpdated, this, [this] {
        if (Globals::instance().options()->user()->isOwner())
            updateTicketCreatorProject();
    });
    connect(this, &MainForm::projectLoaded, this, &MainForm::onProjectLoadedSignal);

    // Both lists' scroll bars come and go with their content; the task bar follows the list.
    auto realign = [this](QWidget* page) {
        return [this, page](QEvent*) {
            if (m_currentTaskBar && m_ui->ticketsStackedWidget->currentWidget() == page)
                alignCurrentTaskBar();
            return false;
        };
    };
    for (QEvent::Type type : {QEvent::Show, QEvent::Hide}) {
        m_ui->commentsView->verticalScrollBar()->installEventFilter(
            new EventFilter(this, type, realign(m_ui->ticketCommentsPage)));
        ticketsView->verticalScrollBar()->installEventFilter(new EventFilter(this, type, realign(m_ui->ticketsListPage)));
    }
}

CommentEditor* MainForm::commentEditor()
{
    if (m_ui->commentEditor)
        return m_ui->commentEditor;
    // It floats over the discussion list, above the list and below the status line, and comes
    // after the list in the focus chain.
    auto* editor = new CommentEditor(m_ui->ticketCommentsPage);
    editor->setObjectName(QStringLiteral("commentEditor"));
    m_ui->commentEditor = editor;
    editor->stackUnder(m_commentEditorStatusFrame);
    QWidget::setTabOrder(m_ui->commentsView, editor);
    QPushButton* send = editor->sendButton();
    send->installEventFilter(new SendButtonToolTip(this, send, editor));
    editor->setFixedWidth(UiMetrics::mainFormContentWidth);
    editor->setMinimumHeight(unit(240));
    editor->resize(editor->sizeHint().expandedTo(QSize(0, unit(240))));
    Globals::instance().setCommentEditor(editor);
    editor->setNewestShownComment([this](int ticketId) {
        int newest = 0;
        if (m_discussion->shownTicketId() == ticketId) {
            for (int i = 0; i < m_comments->count(); ++i)
                newest = qMax(newest, m_comments->idAt(i));
        }
        return newest;
    });

    connect(editor, &BaseEditor::resized, m_commentsModel, &CommentsModel::updateLastRow);
    connect(editor, &BaseEditor::backTabPressed, this, [this] {
        if (!m_ui->ticketNameLabel->isReadOnly())
            m_ui->ticketNameLabel->setFocus();
    });
    connect(editor, &BaseEditor::resized, this, &MainForm::updateCommentEditorStatusGeometry);
    connect(editor, &BaseEditor::statusShowed, this, [this](const QString& text) {
        m_commentEditorStatusLabel->setText(text);
        updateCommentEditorStatusGeometry();
        m_commentEditorStatusFrame->show();
        m_commentEditorStatusFrame->raise();
    });
    connect(editor, &BaseEditor::statusCleared, this, [this] {
        m_commentEditorStatusLabel->clear();
        m_commentEditorStatusFrame->hide();
    });
    connect(editor, &BaseEditor::userTyped, this, &MainForm::onUserTyped);
    connect(editor, &BaseEditor::heightTextChanged, this, &MainForm::onComposerHeightChanged);
    connect(editor, &BaseEditor::replyModeFinished, this, &MainForm::placeComposer);
    connect(editor, &CommentEditor::statusChanged, this, &MainForm::onTicketStatusChanged);
    // The composer has the focus on the page, and a text field takes Alt+digit as the digit:
    // the priority keys are the page's before the composer sees them.
    editor->textEdit()->installEventFilter(new EventFilter(this, QEvent::KeyPress, [this](QEvent* event) {
        auto* key = static_cast<QKeyEvent*>(event);
        return PriorityKeys::level(key) != 0 && handleDiscussionKey(key);
    }));
    showWithParent(editor);
    return editor;
}

ManageCategories* MainForm::manageCategories()
{
    if (m_ui->manageCategories)
        return m_ui->manageCategories;
    auto* categories = new ManageCategories(m_ui->manageCategoriesPage);
    categories->setObjectName(QStringLiteral("manageCategories"));
    m_ui->manageCategories = categories;
    m_ui->layoutCatetories->addWidget(categories, 0, Qt::AlignHCenter);
    connect(categories, &ManageCategories::changeCategory, this, &MainForm::onChangeCategory);
    connect(categories, &ManageCategories::createCategory, this, &MainForm::onCreateCategory);
    connect(categories, &ManageCategories::deleteCategories, this, &MainForm::onDeleteCategories);
    connect(categories, &ManageCategories::showSuggestedtags, this, &MainForm::onShowSuggestedTags);
    connect(categories, &ManageCategories::moveSuggested, this, &MainForm::onMoveSuggested);
    showWithParent(categories);
    return categories;
}

JoinProjectNotification* MainForm::joinProjectNotice()
{
    if (m_ui->joinProject)
        return m_ui->joinProject;
    auto* notice = new JoinProjectNotification(m_ui->joinProjectNotificationPage);
    notice->setObjectName(QStringLiteral("joinProject"));
    m_ui->joinProject = notice;
    notice->setFixedSize(unit(743), unit(622));
    m_ui->layoutJoinProject->addWidget(notice, 0, Qt::AlignCenter);
    connect(notice, &JoinProjectNotification::clicked, this, &MainForm::onJoinProjectClicked);
    showWithParent(notice);
    return notice;
}

void MainForm::onScreenChanged()
{
    updateAvatar();
    updateCompanyChangeIcon();
    if (m_currentTaskBar)
        m_currentTaskBar->updateColors();
}

void MainForm::alignCurrentTaskBar()
{
    if (!m_currentTaskBar)
        return;
    QWidget* page = m_ui->ticketsStackedWidget->currentWidget();
    if (page == m_ui->ticketCommentsPage)
        m_currentTaskBar->alignWithList(m_ui->commentsView->viewport()->geometry());
    else if (page == m_ui->ticketsListPage)
        m_currentTaskBar->alignWithList(m_ui->ticketsListView->viewport()->geometry());
}

CurrentTaskBar* MainForm::currentTaskBar() const
{
    return m_currentTaskBar;
}

ClickableLabel* MainForm::notificationBar() const
{
    return m_notificationBar;
}

IdleDialog* MainForm::idleDialog() const
{
    return m_idleDialog;
}

TicketItemDelegate* MainForm::ticketsDelegate() const
{
    return static_cast<TicketItemDelegate*>(m_ui->ticketsListView->itemDelegate());
}

bool MainForm::isTimerRunning() const
{
    return m_timeManager && m_timeManager->isRunning();
}

void MainForm::setSettingsForm(SettingsForm* settingsForm)
{
    m_settingsForm = settingsForm;
    if (settingsForm)
        m_ui->horizontalLayout_3->insertWidget(2, settingsForm, 1);
}

void MainForm::setContentHidden(bool hidden)
{
    m_ui->splitter->setVisible(!hidden);
}

void MainForm::syncAll()
{
    qInfo() << "MainForm: refresh asked";
    emit doingSyncAll();
    enqueueApiRequest(m_appInitApi);
    Globals::instance().usersCache()->loadCompanyUsers(m_currentCompanyId);
    // The projects' reload asks for no list while the project stays: the button asks for it.
    updateTickets(true);
    // The projects' unread counts too, whether or not the start-up data and the projects come;
    // the tickets' come with the list, which shows what they count.
    if (m_newEventApi) {
        m_countsWithList = true;
        enqueueApiRequest(m_newEventApi);
    }
}

void MainForm::onLiveChannelUp()
{
    // A channel up at its first try missed nothing: the start's requests brought it all.
    if (!std::exchange(m_newsMissed, false))
        return;
    qInfo() << "MainForm: the live channel is back, asking for what it missed";
    // The projects' unread counts follow their load; a load on its way serves.
    if (!m_projectsAfterInit && !m_projectsApi->isBusy() && m_projectsApi->queuedCalls() == 0)
        updateProjects();
    scheduleRefresh(true, true);
    // The ticket shown may have left the list, or never been in it: it is asked for itself.
    if (isDiscussionShown(m_currentTicketId)) {
        m_discussion->reload();
        rereadShownTicket();
    }
}

void MainForm::updateAvatar()
{
    User* user = Globals::instance().options()->user();
    if (!user)
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize size = UiMetrics::avatarSize * ratio;
    QPixmap picture = !user->avatarUrl().isEmpty()
                          ? user->avatar(size)
                          : PixmapUtils::roundLogo(QPixmap(QStringLiteral(":/assets/images/gear.png")), size, false);
    const int count = m_notificationCount + Globals::instance().settings()->failedHotKeysCount();
    if (count != 0) {
        const QSize badge(qRound(picture.width() * 0.55), qRound(picture.height() * 0.55));
        picture = PixmapUtils::notificationLogo(picture, picture.size(), QString::number(count), badge, Qt::white,
                                                QColor(0xc44512), Qt::transparent);
    }
    picture.setDevicePixelRatio(ratio);
    m_ui->avatarLabel->setIcon(picture, UiMetrics::avatarButtonSize);
}

void MainForm::updateCompanyChangeIcon()
{
    const qreal ratio = devicePixelRatioF();
    QPixmap icon = PixmapUtils::svgIcon(QStringLiteral(":/assets/images/company.svg"),
                                        UiMetrics::avatarButtonSize * ratio);
    icon.setDevicePixelRatio(ratio);
    m_ui->companyChangeLabel->setIcon(icon, UiMetrics::avatarButtonSize);
    m_ui->companyChangeLabel->setVisible(m_companies->count() >= 2);
}

void MainForm::selectCurrentProjectRow()
{
    QAbstractItemModel* model = m_ui->projectsListView->model();
    if (!model)
        return;
    m_projectsProxy->sort(0, Qt::AscendingOrder);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        // The plus entry of the hidden projects has no project.
        auto* project = index.data(Qt::UserRole).value<Project*>();
        if (project && project->id() == m_currentProjectId)
            m_ui->projectsListView->setCurrentIndex(index);
    }
}

void MainForm::onReturnFromManageCategories(int projectId)
{
    if (m_ui->ticketsStackedWidget->currentWidget() == m_ui->manageCategoriesPage) {
        manageCategories()->resetPage();
        onLeaveTicketComments();
    } else if (projectId == -1 || projectId != m_currentProjectId) {
        if (!isTimerRunning())
            Globals::instance().hideTimerFloatingPanel();
    } else if (m_ticketsApi->currentPage() != 1) {
        m_ticketsApi->firstPage();
    }
}

void MainForm::onManageCategories()
{
    manageCategories()->setCategories(m_categoryNames, m_categoryWeights);
    m_ui->ticketsStackedWidget->setCurrentWidget(m_ui->manageCategoriesPage);
}

// ---- update notification bar ----

void MainForm::onUpdateFound()
{
    updateAvatar();
    if (m_notificationBar) {
        emit updateFounded();
        return;
    }
    auto* bar = new ClickableLabel(this);
    m_notificationBar = bar;
    bar->setObjectName(QStringLiteral("notificationBar"));
    bar->setText(tr("New version of Tovi is available. Click here to update"));
    const QColor background(84, 84, 84);
    bar->setBackgroundColor(background);
    bar->setHoverBackgroundColor(background.lighter(150));
    bar->setTextColor(Qt::white);
    bar->setHoverTextColor(Qt::white);
    connect(bar, &ClickableLabel::clicked, this, &MainForm::startUpdate);
    placeNotificationBar();
    emit updateFounded();
}

void MainForm::placeNotificationBar()
{
    if (!m_notificationBar)
        return;
    QWidget* area = window();
    const QSize size = m_notificationBar->sizeHint();
    m_notificationBar->resize(size);
    const QPoint topLeft((area->width() - 1) / 2 - (size.width() - 1) / 2, area->height() - size.height());
    m_notificationBar->move(mapFrom(area, topLeft));
    m_notificationBar->show();
    m_notificationBar->raise();
    m_notificationBar->activateWindow();
}

void MainForm::onUpdateNotFound()
{
    updateAvatar();
    delete m_notificationBar.data();
}

// ---- events ----

void MainForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_ui)
        m_ui->retranslateUi(this);
}

void MainForm::resizeEvent(QResizeEvent* event)
{
    placeNotificationBar();
    QWidget::resizeEvent(event);
    alignCurrentTaskBar();
    placeComposer();
}

void MainForm::showEvent(QShowEvent* event)
{
    placeNotificationBar();
    QWidget::showEvent(event);
    if (Globals::instance().ticketCreator())
        emit ticketsDelegate()->sizeHintChanged(m_ticketsModel->index(0));
}

void MainForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    TicketCreator* creator = Globals::instance().ticketCreator();
    if (creator && !Globals::instance().options()->user()->isOwner())
        creator->hide();
}

#include "moc_MainForm.cpp"
