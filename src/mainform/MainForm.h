#pragma once

#include "api/ReconnectBackoff.h"
#include "core/StorageFault.h"
#include "mainform/DiscussionDrafts.h"
#include "mainform/TicketNameDrafts.h"
#include "timetracking/TaskManager.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVersionNumber>
#include <QWidget>

#include <cstdint>

#include <memory>

class AppInitAPI;
class BaseAPI;
class ClickableLabel;
class Company;
class CommentEditor;
class CommentItem;
class CommentsAPI;
class CommentsModel;
class CurrentTaskBar;
class DiscussionEntry;
class DiscussionLoadNotice;
class EntityCollection;
class IdleDialog;
class InfoDialog;
class JoinProjectNotification;
class ManageCategories;
class MinimalBarWindow;
class NewEventAPI;
class ProjectsAPI;
class ProjectsModel;
class ProjectsModelProxy;
class QLabel;
class QMessageBox;
class QTimer;
class QModelIndex;
class QKeyEvent;
class SettingsForm;
class Ticket;
class TicketInfoAPI;
class TicketItemDelegate;
class TicketsAPI;
class TicketsModel;
class TicketsPageFinderAPI;
class TicketsReplyBuffer;
class TimeManager;
class TimeSpent;
class UnreadTicketCommentsAPI;
struct Ui_MainForm;

// The window content while a user is signed in: the projects column, the tickets list with its
// filters and pages, the ticket discussion page, the categories page and the current-task bar,
// and the work timer behind them. It owns what a signed-in user needs (the timer and the queue,
// the spent-time totals, the task cache, the list models and their requests) and wires them;
// the per-user cache shows the last companies, projects and tickets before the service answers
// and is written back when the session ends.
//
// The main window builds one form per sign-in and deletes it (later) at sign-out, after
// `finishSession` has stopped the timer and written the cache while the session's data was
// still there. GUI thread only.
class MainForm : public QWidget
{
    Q_OBJECT
public:
    // The unread-messages request and the e-mail are not used.
    MainForm(AppInitAPI* appInitApi, NewEventAPI* newEventApi, QObject* unreadMessagesApi, const QString& lastEmail,
             QWidget* parent = nullptr);
    ~MainForm() override;

    TimeSpent* timeSpent() const { return m_timeSpent; }
    bool isTimerRunning() const;
    int notificationCount() const { return m_notificationCount; }
    // Placed in the form's top row, shown in place of the content by setContentHidden.
    void setSettingsForm(SettingsForm* settingsForm);
    void setContentHidden(bool hidden);
    // Stops the work timer as the user would and writes the cache; the destructor then writes
    // nothing again. For the sign-out, before the shared collections are emptied.
    void finishSession();

    const Ui_MainForm& ui() const { return *m_ui; }
    TimeManager* timeManager() const { return m_timeManager; }
    CurrentTaskBar* currentTaskBar() const;
    TaskManager* taskManager() { return &m_taskManager; }
    ProjectsAPI* projectsApi() const { return m_projectsApi; }
    ProjectsModel* projectsModel() const { return m_projectsModel; }
    ProjectsModelProxy* projectsProxy() const { return m_projectsProxy; }
    TicketsAPI* ticketsApi() const { return m_ticketsApi; }
    TicketInfoAPI* ticketInfoApi() const { return m_ticketInfoApi; }
    TicketsPageFinderAPI* pageFinder() const;
    int pendingTicketId() const { return m_pendingTicketId; }
    int keywordSearchMode() const { return m_keywordSearchMode; }
    QStringList categoryNames() const { return m_categoryNames; }
    QList<int> categoryIds() const { return m_categoryIds; }
    QList<int> categoryWeights() const { return m_categoryWeights; }
    // The project whose tags the lists hold, -1 before the first load.
    int categoryProjectId() const { return m_categoryProjectId; }
    TicketsModel* ticketsModel() const { return m_ticketsModel; }
    TicketItemDelegate* ticketsDelegate() const;
    int currentCompanyId() const { return m_currentCompanyId; }
    int currentProjectId() const { return m_currentProjectId; }
    int currentTicketId() const { return m_currentTicketId; }
    int openTicketProjectId() const { return m_openTicketProjectId; }
    int priorityRow() const { return m_priorityRow; }
    int starredCount() const { return m_starredCount; }
    EntityCollection* comments() const { return m_comments; }
    CommentsAPI* commentsApi() const { return m_commentsApi; }
    CommentsModel* commentsModel() const { return m_commentsModel; }
    DiscussionEntry* discussionEntry() const { return m_discussion; }
    // Says in the discussion that it could not be loaded.
    DiscussionLoadNotice* discussionLoadNotice() const { return m_loadNotice; }
    // The discussion's composer, the tags page's content and the new-projects notice, built on
    // first need.
    CommentEditor* commentEditor();
    ManageCategories* manageCategories();
    JoinProjectNotification* joinProjectNotice();
    IdleDialog* idleDialog() const;
    ClickableLabel* notificationBar() const;
    QString ticketsCacheKey() const;
    // The tray's start/stop entry is enabled exactly while it can do something: the timer runs,
    // or a start would start it (a ticket's task shown on the current-task bar, or on the
    // floating bar while that shows).
    void updateStartStopAction();
    // Live events asked for a reload of the list (and the unread counts) that waits for the
    // burst to end.
    bool isRefreshPending() const;
    // A failed list request is to be asked again: its pause runs, or it waits for the sign-in.
    bool isTicketsRetryPending() const;
    // The unread counts per project are to be asked again (a live event said they changed):
    // once for a burst of events, with the list reload the same events ask for.
    void refreshUnreadCounts();

signals:
    void projectLoaded();
    void updateFounded();
    void logout();
    void raiseMainWindow();
    void timerStarted(const QDateTime& start);
    void timerStopped(const QDateTime& stop);
    void needScreenshotAgreement();
    void goToSettings();
    void startUpdate();
    void updateUserName(const QString& name);
    void spentTimeUpdated(int seconds);
    void ticketsLoaded();
    void currentCompanyChanged(int companyId);
    void currentProjectChanged(int projectId);
    void doingSyncAll();

public slots:
    void onLogin();
    void onAppInit();
    void onLogout();
    void startStopTimer();
    void connectMinimalBar(MinimalBarWindow* bar);
    void onUpdateFound();
    void onUpdateNotFound();
    void onManageCategories();
    void updateProjects();
    void updateCounts(int count);
    void onUpdateCategory();
    void onUpdateCategory(int automatic);
    // The list the filters show. `renew`: the answer must hold what the service has now (a
    // refresh, a live event), so a request of the same list already out does not serve.
    void updateTickets(bool renew = false);
    void onFiltersChanged();
    void updateSearch();
    void keywordSearchToggled();
    // Opens the ticket on the list page that holds it, switching the filters that would hide
    // it; takes the ticket and deletes it.
    void findPagesByTicket(Ticket* ticket);
    // The list query of the filter controls, as updateTickets sends it.
    void findPageTickets(QMap<QString, QString>& filters, QStringList& sort) const;
    void showNoTicketFoundMessage(int number);
    void onEnterTicketComments(int ticketId);
    void onEnterTicketComments(Ticket* ticket);
    void onLeaveTicketComments();
    void setCurrentTicketInGui(int ticketId);
    void showNoTicketsFoundMessage();

    // Tracking control.
    void syncCurrentTaskAndTimers();
    void onSuspendDetected(const QDateTime& lastActive);
    void selectTicketByCurrentTask();
    void showIdleDialog(const QDateTime& idleStart);
    void showOverworkDialog();
    void showTimeIsIncorrectDialog();
    void updateStartStopActionName();
    void updateTotalTimeLabel();

    // Company and project selection.
    void onProjectsLoaded();
    void setCurrentCompanyInGui(int companyId);
    void setCurrentProjectInGui(int projectId);
    void showCompanyChangeWidget();
    void updateTicketCreatorProject();

private slots:
    // The discussion page, ticket property changes, live events and category requests hang
    // here; their behaviour comes with those pages.
    void onTicketInfoFound();
    void onTicketInfoFailed();
    // Ticket property changes of the discussion header.
    void onAddTagClicked();
    void onPriorityClicked();
    void onStarClicked();
    void onBugClicked();
    void onTagClicked();
    void onTagMouseLeaved();
    void onTicketNameEdited();
    void onTicketNameEditingFinished();
    void onCategoryActivated(const QString& name);
    // The discussion.
    void onCommentsParsingStarted();
    void onCommentsParsingFinished();
    void onCommentsInvalidate();
    void onNewIssueComment(int64_t idComment, int64_t idIssue, bool isEndList);
    // The list rows from `first` on moved: what the row delegate keeps by row number goes.
    void onCommentRowsInserted(int first);
    void onCommentRead(const CommentItem& item);
    void onCommentContentActivate(const CommentItem& item);
    void onCommentReply(const CommentItem& item);
    void onCommentStar(const CommentItem& item);
    void onCommentHyperlink(const QString& url);
    void onCommentsLoaded();
    void onCommentsError();
    void updateCommentEditorStatusGeometry();
    void onUserTyped();
    void onInstantScreenRequested();
    void placeComposer();
    void onComposerHeightChanged();
    void onChangeCategory(int idx, const QString& name, const QString& weight);
    void onCreateCategory(const QString& name, const QString& weight);
    void onDeleteCategories(const QList<int>& idxCategories);
    void onShowSuggestedTags(int show);
    void onMoveSuggested(const QList<int>& idxCategories);
    // Takes the copy the composer hands over.
    void onTicketStatusChanged(Ticket* ticket);
    void onSearchTicket(int number);
    void onCurrentTaskChanged() {}

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Construction.
    void buildProjectsList();
    void buildTicketsList();
    void buildDiscussionPage();
    void wire();
    void wireTracking();
    void updateAvatar();
    void updateCompanyChangeIcon();
    void selectCurrentProjectRow();
    void onReturnFromManageCategories(int projectId);
    void placeNotificationBar();
    void alignCurrentTaskBar();
    void syncAll();
    void updateFiltersPage();
    void onTicketsReply();
    void onTicketsError();
    // The list shown is the one of the filter controls (loaded or cached), or the search's.
    bool isTicketsListShown() const;
    // Under the filters, where the tickets begin: no tickets, none loaded yet, or why the
    // service's list is missing.
    void updateTicketsMessage();
    void setTicketsMessage(const QString& text);
    // The filters' bar takes the message's height, so the list makes room for it.
    void fitTicketsMessage();
    void onTicketsStarted();
    // The pause after a failed list request ended: the list wanted now is asked again.
    void retryTickets();
    // A list the form asks for: the company it is asked in, the query, and the cache key of the
    // filter combination (filter mode only).
    struct TicketsQuery {
        QString companyUid;
        QMap<QString, QString> filters;
        QString cacheKey;
        bool operator==(const TicketsQuery& other) const
        {
            return companyUid == other.companyUid && filters == other.filters && cacheKey == other.cacheKey;
        }
        bool operator!=(const TicketsQuery& other) const { return !(*this == other); }
    };
    // The filter controls' list now.
    TicketsQuery filtersQuery() const;
    void askTickets(const TicketsQuery& query, bool renew = false);
    // Whether a list request of this company and query answers the list the form asks for now.
    bool isWantedList(const QString& companyUid, const QMap<QString, QString>& filters) const;
    void startPageSearch();
    void onPageFinderReply(TicketsPageFinderAPI* finder);
    void endPageSearch();
    void openFoundTicket(Ticket* reply, int number);
    // Tag requests.
    int categoryProject() const;
    void onCategoriesLoaded(int serial, int project, const QStringList& names, const QList<int>& ids,
                            const QList<int>& weights);
    QStringList categoryIdsOf(const QList<int>& positions) const;
    // The database refused tracked time: a notice says what the disk said.
    void onStorageFailed(StorageFault::Cause cause);
    // It takes tracked time again and nothing waits in memory: the notice, still open, says so.
    void onStorageRecovered();
    // The work timer stopped on the service's word, or because the next interval of a
    // stop-and-start could not begin: the window, tray and bars say it stopped, and a notice
    // says why.
    void onStartRefused(int status, const QString& error, bool byService);
    void onTrackingEndedOnService(const QDateTime& localEnd, bool known);
    void trackingStoppedByTimer();
    // The discussion page.
    void buildDiscussionHeader();
    void fillDiscussionHeader(Ticket* ticket);
    bool isDiscussionShown(int ticketId) const;
    void dropForeignComments();
    void showDiscussionLoading();
    // The page says why the discussion is not shown: the last load's failure, or `reason`.
    void showDiscussionFailure(const QString& reason = QString());
    // The page with the header and the load notice alone, the keys going to `keys`.
    void showDiscussionNotice(QWidget* keys);
    void setStarGlyph(bool starred);
    void setBugPixmap(bool bug);
    void setPriorityPixmap(int level);
    void updateAddTagVisibility();
    bool handleDiscussionKey(QKeyEvent* event);
    bool handleCategoriesKey(QKeyEvent* event);
    void changePriority(int weight, bool fromList);
    void changeCategory(int ticketId, int idCategory);
    // The name typed in the header goes to the ticket whose name the header holds, as leaving
    // the field sends it: the user leaves the field or the ticket, or another ticket comes in.
    void sendTypedName();
    void renameTicket(int ticketId, const QString& name);
    // A rename that did not reach the service: said, and the name given back to send again; a
    // ticket no longer shown keeps it as its name's draft.
    void onRenameFailed(int ticketId, const QString& name, const QString& reason);
    // The header shows the ticket's name draft, when it has one, and why it is there.
    void showNameDraft(int ticketId);
    void reenterShownTicket(int ticketId);
    // The ticket shown is read again from the service (it may have changed while no news came):
    // its header and task follow, its discussion stays.
    void rereadShownTicket();
    void onScreenshotClicked();
    void onScreenChanged();
    // Live events: one reload of the list (`list`), of the tickets' unread counts (`unread`)
    // and of the projects' (`counts`) for a burst of them.
    void scheduleRefresh(bool list, bool unread, bool counts = false);
    // The live channel is up: when it was down meanwhile, what it would have told is asked for
    // (the projects with their unread counts, the list, the tickets' unread counts, the
    // ticket shown and its discussion).
    void onLiveChannelUp();
    void runScheduledRefresh();

    // Tracking control.
    void startTracking();
    void stopTracking(const QDateTime& stopTime);
    void showNoTaskMessage(const QString& title, const QString& text);
    bool isScreenshotAgreed() const;

    // Company and project selection, cache.
    void onProjectPressed(const QModelIndex& index);
    // The company's uid, time-zone offset, screenshot interval and quality become the session's.
    void applyCompanySettings(const Company* company);
    // The project becomes current as a pick of the user's: its list, the ticket creator's project.
    void pickProject(int projectId);
    void onProjectLoadedSignal();
    void projectChosenSteps(int projectId);
    void loadedCompanyProjectSteps();
    bool announceNewProjects(const QList<int>& newIds);
    void announcePendingForNewCompany();
    void onJoinProjectClicked();
    void loadCachedData();
    void loadCachedSession();
    void loadCachedUser();
    void loadCachedCompanies();
    void loadCachedProjects();
    // The projects column holds the current company's list, loaded or cached.
    bool isProjectsListShown() const;
    // In the projects column while it holds none of the company's projects: why.
    void updateProjectsNotice();
    // Why a request got no answer it could use, in words for the user.
    static QString failureReason(const BaseAPI* api);
    void saveCachedData();
    void saveCachedSession();
    void saveCachedUser();
    void saveCachedCompanies();
    void saveCachedProjects();
    void saveLastScreenshot(const QPixmap& screenshot);
    void restoreLastScreenshot();
    void saveTicketFilters();
    void restoreTicketFilters();
    void cacheTickets();
    void showCachedTickets();
    int realProjectCount() const;
    QList<int> cachedProjectIds() const;
    QString userGroup() const;

    std::unique_ptr<Ui_MainForm> m_ui;
    EntityCollection* m_companies;
    EntityCollection* m_projects;
    EntityCollection* m_tickets;
    ProjectsAPI* m_projectsApi;
    ProjectsModel* m_projectsModel;
    ProjectsModelProxy* m_projectsProxy;
    // The list request's reply lands here first.
    TicketsReplyBuffer* m_ticketsReply;
    TicketsAPI* m_ticketsApi;
    TicketInfoAPI* m_ticketInfoApi;
    TicketsModel* m_ticketsModel;
    TimeManager* m_timeManager = nullptr;
    TimeSpent* m_timeSpent = nullptr;
    QPointer<IdleDialog> m_idleDialog;
    QPointer<QMessageBox> m_noTaskBox;
    QPointer<ClickableLabel> m_notificationBar;
    AppInitAPI* m_appInitApi;
    TaskManager m_taskManager;
    QPointer<CurrentTaskBar> m_currentTaskBar;
    int m_notificationCount = 0;
    int m_currentCompanyId = -1;
    // The company's users were asked for since the live channel last went down: the connection
    // that follows needs not ask again.
    bool m_companyUsersFresh = false;
    int m_currentProjectId = -2;
    int m_pendingTicketId = -1;
    int m_keywordSearchMode = 0;
    // The filters' bar without a message.
    int m_controlBarHeight = 0;
    QLabel* m_commentEditorStatusFrame = nullptr;
    QLabel* m_commentEditorStatusLabel = nullptr;
    DiscussionLoadNotice* m_loadNotice = nullptr;
    int m_currentTicketId = -1;
    UnreadTicketCommentsAPI* m_unreadTicketCommentsApi;
    NewEventAPI* m_newEventApi;
    EntityCollection* m_comments;
    CommentsAPI* m_commentsApi;
    CommentsModel* m_commentsModel;
    QPointer<SettingsForm> m_settingsForm;
    int m_priorityRow = 0;
    int m_starredCount = 0;
    QStringList m_categoryNames;
    QList<int> m_categoryIds;
    QList<int> m_categoryWeights;
    bool m_projectsReloading = false;
    // A projects load waits for the start-up data on its way; it goes when that fails.
    bool m_projectsAfterInit = false;
    // Why the company's projects are not loaded (the service out of reach, a server error);
    // empty once the service answered.
    QString m_projectsTrouble;
    QLabel* m_projectsNotice = nullptr;
    bool m_selectFirstProject = false;
    int m_openTicketProjectId = -1;
    bool m_hasNewCompanies = false;
    int m_ticketFilterBeforeFind = -1;
    // The discussion asked for and shown, and the reader's place in it.
    DiscussionEntry* m_discussion;
    // The ticket whose draft the composer holds: entering it again keeps the draft.
    DiscussionDrafts m_drafts;
    // The ticket whose name the header's field holds, -1 before the first; kept after the page
    // is left, so that a name typed there still goes to its own ticket.
    int m_nameTicketId = -1;
    TicketNameDrafts m_nameDrafts;

    int m_controlBarMarginOffset = 0;
    // One message about a refused database write per episode: until the held actions are
    // written again.
    bool m_storageEpisode = false;
    StorageFault::Cause m_storageCause = StorageFault::None;
    QPointer<InfoDialog> m_storageNotice;
    // Per session, so the next user starts afresh: the ticket creator was placed once for an
    // owner; a company with projects was loaded.
    bool m_ticketCreatorChecked = false;
    bool m_companyWithProjectsSeen = false;
    // A switch to the other of two companies because this one had no projects, not yet
    // followed by a company with projects.
    bool m_switchedWithoutProjects = false;
    bool m_sessionFinished = false;

    // The list asked for last, the list of the request in flight, and the list shown.
    TicketsQuery m_ticketsWanted;
    TicketsQuery m_ticketsAsked;
    TicketsQuery m_ticketsShown;
    // The request waiting behind the one in flight asks the same list again.
    bool m_ticketsRenewQueued = false;
    // The running page search and the list it counts in.
    QPointer<TicketsPageFinderAPI> m_pageFinder;
    TicketsQuery m_pageFinderQuery;
    // The sought ticket whose page the finder named: the list of that page lacking it ends the
    // search.
    int m_pageSearchedTicketId = -1;
    // The company and number of the last number search of the keyword field.
    QString m_numberSearchCompany;
    int m_numberSearched = -1;
    // The unread-event total last seen this session; none until the first, which the list asked
    // at sign-in already reflects.
    int m_lastUnreadTotal = -1;
    // The reload that live events asked for: when it runs, whether the unread counts go too,
    // and since when it waits.
    QTimer* m_refreshTimer = nullptr;
    bool m_refreshList = false;
    bool m_refreshUnread = false;
    bool m_refreshCounts = false;
    // The unread counts asked last went out with a list request of their own time.
    bool m_countsWithList = false;
    // List requests started so far.
    int m_ticketsStarted = 0;
    // The live channel was down since it was last up (or since the form was built): news the
    // service told meanwhile never came.
    bool m_newsMissed = false;
    // Comments of the open discussion asked for and not yet answered.
    QSet<int> m_commentsFetching;
    QElapsedTimer m_refreshWaiting;
    // A list request that failed on the way (no answer, a lost connection, a 5xx, 408 or 429)
    // is asked again after a pause that grows, from the first failure of the list wanted.
    QTimer* m_ticketsRetryTimer = nullptr;
    ReconnectBackoff m_ticketsBackoff;
    // Why the last list request got no list (the service out of reach, a server error); empty
    // once the service answered.
    QString m_ticketsTrouble;
    // The pause ended while not signed in: the live channel's connection, which follows the
    // sign-in, asks.
    bool m_ticketsRetryWaitsForChannel = false;
    // Only the newest tag load is applied.
    int m_categoryLoadSerial = 0;
    int m_categoryProjectId = -1;
};
