// Company and project selection: the per-user cache shown before the service answers, the
// reloads after sign-in and on request, which company and project become current after each
// load, the user's picks, the announcement of projects shared lately, and the cache written back.

#include "mainform/MainForm.h"

#include "api/AppInitAPI.h"
#include "api/BaseAPI.h"
#include "api/ProjectsAPI.h"
#include "api/SocketIO.h"
#include "comments/CommentEditor.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/Company.h"
#include "entities/EntityCollection.h"
#include "entities/Project.h"
#include "entities/Ticket.h"
#include "entities/User.h"
#include "entities/UsersCache.h"
#include "mainform/ProjectsModel.h"
#include "mainform/ProjectsModelProxy.h"
#include "mainform/TicketCreator.h"
#include "mainform/Ui_MainForm.h"
#include "shell/SettingsForm.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/TimeManager.h"
#include "timetracking/TimeSpent.h"
#include "widgets/ClickableLabel.h"
#include "widgets/DropMenu.h"
#include "widgets/HoveringListView.h"
#include "widgets/JoinProjectNotification.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QSettings>
#include <QStackedWidget>

namespace {

// Fixed: type numbers of the per-user cache (stored in users' files).
constexpr int kUserType = 2;
constexpr int kCompaniesType = 4;
constexpr int kProjectsType = 5;
constexpr int kLastScreenshotType = 9;
constexpr int kCompanyUidType = 10;
constexpr int kTaskCacheType = 11;
constexpr int kTimezoneType = 12;
// Names typed in the discussion header and not yet saved (TicketNameDrafts).
constexpr int kNameDraftsType = 20;

// Fixed: the per-user settings key of the projects waiting to be announced.
const QString kCompanyProjectsKey = QStringLiteral("CompanyProjects");

QString idKey(int id)
{
    return QString::number(id);
}

} // namespace

QString MainForm::userGroup() const
{
    return Globals::instance().options()->user()->email();
}

int MainForm::realProjectCount() const
{
    int count = 0;
    for (const EntityBase* project : m_projects->list()) {
        if (project->id() != -1)
            ++count;
    }
    return count;
}

QList<int> MainForm::cachedProjectIds() const
{
    QList<int> ids;
    if (m_currentCompanyId == -1)
        return ids;
    const QVariantList list =
        CacheStorage::instance().getData(kProjectsType, idKey(m_currentCompanyId)).toMap().value(QStringLiteral("list")).toList();
    for (const QVariant& entry : list)
        ids.append(entry.toMap().value(QStringLiteral("id")).toInt());
    return ids;
}

// ---- sign-in and reloads ----

void MainForm::onLogin()
{
    m_timeManager->updateServerTimeDifference();
    m_currentTaskBar->updateCurrentTaskFromApi();
    m_timeSpent->loadSpentTime();
    emit spentTimeUpdated(m_timeSpent->spentToday());
    emit updateUserName(Globals::instance().options()->user()->name());
}

void MainForm::onAppInit()
{
    qInfo() << "MainForm: appInitAPI finished";
    m_hasNewCompanies = m_appInitApi->hasNewCompanies();
    if (!m_hasNewCompanies) {
        QSettings settings;
        settings.beginGroup(userGroup());
        if (settings.contains(kCompanyProjectsKey)) {
            const QVariantMap map = settings.value(kCompanyProjectsKey).toMap();
            if (map.isEmpty() || m_companies->count() == 1)
                settings.remove(kCompanyProjectsKey);
            else
                m_hasNewCompanies = true;
        }
        settings.endGroup();
    }
    User* user = Globals::instance().options()->user();
    user->setCacheKey(Globals::instance().options()->companyUid());
    saveCachedUser();
    m_timeSpent->loadSpentTime();
    m_projectsModel->setShowHidden(false);
    saveCachedCompanies();
    setCurrentCompanyInGui(m_companies->currentId());
    m_projectsReloading = true;
    updateProjects();
    m_currentTaskBar->updateCurrentTaskFromApi();
    m_timeSpent->loadSpentTime();
    updateAvatar();
    updateCompanyChangeIcon();
    if (!m_ticketCreatorChecked && user->isOwner()) {
        m_ticketCreatorChecked = true;
        updateTicketCreatorProject();
    }
}

void MainForm::updateProjects()
{
    // Asked over the requests whatever the live channel does: the channel only tells of changes.
    // The start-up data on its way loads the projects when it comes (a company switch asks for
    // both, and the live channel opened anew for the company asks again): one load, not two.
    if (m_appInitApi->isBusy()) {
        m_projectsAfterInit = true;
        return;
    }
    m_projectsAfterInit = false;
    enqueueApiRequest(m_projectsApi, QMap<QString, QString>{{QStringLiteral("is_active"), QStringLiteral("1")}});
}

void MainForm::projectChosenSteps(int projectId)
{
    setCurrentProjectInGui(projectId);
    m_projects->setCacheKey(idKey(m_currentCompanyId));
    saveCachedProjects();
    updateProjectsNotice();
    m_ui->projectsListView->updateGeometry();
    emit projectLoaded();
}

void MainForm::onProjectsLoaded()
{
    qInfo() << "ProjectsAPI::finished, setting current project = " << m_projects->currentId();
    m_projectsTrouble.clear();
    if (m_projects->count() > 0 && !m_projects->byId(m_projects->currentId()))
        m_projects->setCurrentId(m_projects->count() >= 2 ? m_projects->idAt(1) : -1);

    bool handled = false;
    if (m_currentCompanyId != -1) {
        QList<int> newIds;
        for (const EntityBase* project : m_projects->list()) {
            if (project->id() != -1)
                newIds.append(project->id());
        }
        const QList<int> cached = cachedProjectIds();
        if (!cached.isEmpty() && cached.size() < newIds.size()) {
            for (int id : cached)
                newIds.removeOne(id);
            if (!newIds.isEmpty()) {
                m_projects->setCurrentId(newIds.first());
                projectChosenSteps(newIds.first());
            }
            if (Globals::instance().company(m_currentCompanyId))
                announceNewProjects(newIds);
            handled = true;
        }
    }
    if (handled)
        return;

    projectChosenSteps(m_projects->currentId());

    const bool hasProjects = realProjectCount() > 0;
    if (!hasProjects) {
        Company* current = Globals::instance().company(m_currentCompanyId);
        // Two companies without projects would send the form from one to the other after every
        // reload, each switch asking for the start-up data and the projects again: switch at most
        // once until a company with projects was seen, and never under a running timer.
        const bool mayAlternate = !m_switchedWithoutProjects && !isTimerRunning();
        if (!m_hasNewCompanies && m_companies->count() == 2 && current && mayAlternate
            && !(current->isMy() && m_companyWithProjectsSeen)) {
            int other = -1;
            for (const EntityBase* company : m_companies->list()) {
                if (company->id() != m_currentCompanyId) {
                    other = company->id();
                    break;
                }
            }
            if (other != -1) {
                if (!current->isMy())
                    m_companyWithProjectsSeen = false;
                m_switchedWithoutProjects = true;
                qInfo() << "MainForm: no projects in company" << m_currentCompanyId << "- switching to" << other;
                setCurrentCompanyInGui(other);
                return;
            }
        }
    } else {
        m_companyWithProjectsSeen = true;
        m_switchedWithoutProjects = false;
    }

    if (m_hasNewCompanies && hasProjects)
        announcePendingForNewCompany();
}

bool MainForm::announceNewProjects(const QList<int>& newIds)
{
    Company* company = Globals::instance().company(m_currentCompanyId);
    if (!company)
        return false;
    const QString key = idKey(m_currentCompanyId);
    QSettings settings;
    settings.beginGroup(userGroup());
    QVariantMap map = settings.value(kCompanyProjectsKey).toMap();
    QVariantList list = map.value(key).toList();
    if (list.isEmpty() && m_hasNewCompanies) {
        for (const EntityBase* project : m_projects->list()) {
            if (project->id() != -1)
                list.append(project->id());
        }
    } else {
        for (int id : newIds) {
            if (!list.contains(QVariant(id)))
                list.append(id);
        }
    }
    map.insert(key, list);
    QStringList names;
    for (const EntityBase* entity : m_projects->list()) {
        if (entity->id() != -1 && list.contains(QVariant(entity->id())))
            names.append(static_cast<const Project*>(entity)->name());
    }
    const bool owner = Globals::instance().options()->user()->isOwner();
    if (names.isEmpty() || company->isMy() || owner) {
        map.remove(key);
        if (map.isEmpty())
            settings.remove(kCompanyProjectsKey);
        else
            settings.setValue(kCompanyProjectsKey, map);
        settings.endGroup();
        return false;
    }
    settings.setValue(kCompanyProjectsKey, map);
    settings.endGroup();
    joinProjectNotice()->setProjects(names, company->name());
    m_ui->ticketsStackedWidget->setCurrentWidget(m_ui->joinProjectNotificationPage);
    return true;
}

void MainForm::announcePendingForNewCompany()
{
    const QString key = idKey(m_currentCompanyId);
    QSettings settings;
    settings.beginGroup(userGroup());
    QVariantMap map = settings.value(kCompanyProjectsKey).toMap();
    if (!map.contains(key)) {
        settings.endGroup();
        return;
    }
    QVariantList list = map.value(key).toList();
    if (list.isEmpty()) {
        for (const EntityBase* project : m_projects->list()) {
            if (project->id() != -1)
                list.append(project->id());
        }
        const QList<int> cached = cachedProjectIds();
        if (!cached.isEmpty() && cached.size() < list.size()) {
            for (int id : cached)
                list.removeAll(QVariant(id));
            if (!list.isEmpty()) {
                map.insert(key, list);
                settings.setValue(kCompanyProjectsKey, map);
                const int first = list.first().toInt();
                m_projects->setCurrentId(first);
                projectChosenSteps(first);
            }
        }
    }
    QStringList names;
    for (const EntityBase* entity : m_projects->list()) {
        if (entity->id() == -1 || !list.contains(QVariant(entity->id())))
            continue;
        names.append(static_cast<const Project*>(entity)->name());
        if (m_projects->currentId() == -1) {
            m_projects->setCurrentId(entity->id());
            projectChosenSteps(entity->id());
        }
    }
    Company* company = Globals::instance().company(m_currentCompanyId);
    if (company) {
        const bool owner = Globals::instance().options()->user()->isOwner();
        if (names.isEmpty() || company->isMy() || owner) {
            map.remove(key);
            if (map.isEmpty()) {
                settings.remove(kCompanyProjectsKey);
                m_hasNewCompanies = false;
            }
        } else {
            joinProjectNotice()->setProjects(names, company->name());
            m_ui->ticketsStackedWidget->setCurrentWidget(m_ui->joinProjectNotificationPage);
        }
    }
    settings.endGroup();
}

void MainForm::onJoinProjectClicked()
{
    m_hasNewCompanies = false;
    QSettings settings;
    settings.beginGroup(userGroup());
    if (settings.contains(kCompanyProjectsKey)) {
        QVariantMap map = settings.value(kCompanyProjectsKey).toMap();
        if (!map.isEmpty()) {
            map.remove(idKey(m_currentCompanyId));
            if (map.isEmpty())
                settings.remove(kCompanyProjectsKey);
            else
                settings.setValue(kCompanyProjectsKey, map);
        } else {
            settings.remove(kCompanyProjectsKey);
        }
    }
    settings.endGroup();
    m_ui->ticketsStackedWidget->setCurrentWidget(m_ui->ticketsListPage);
}

// ---- current company and project ----

void MainForm::applyCompanySettings(const Company* company)
{
    Options* options = Globals::instance().options();
    if (company->screensInterval() != options->screensInterval() || company->screensQuality() != options->screensQuality()
        || company->timezoneOffset() != options->timezoneOffset()) {
        qInfo() << "MainForm: company" << company->id() << "screenshot interval" << company->screensInterval()
                << "quality" << company->screensQuality() << "time-zone offset" << company->timezoneOffset();
    }
    options->setCompanyUid(company->uid());
    options->setTimezoneOffset(company->timezoneOffset());
    // The work timer and the screenshots read these at each tick and grab: a running interval
    // takes a new one at its next tick.
    options->setScreensInterval(company->screensInterval());
    options->setScreensQuality(company->screensQuality());
}

void MainForm::setCurrentCompanyInGui(int companyId)
{
    if (!m_companies->byId(companyId))
        companyId = Globals::instance().options()->user()->idCompany();
    if (companyId == m_currentCompanyId) {
        // The same company reloaded: what changed at the service applies from now on.
        if (auto* company = static_cast<Company*>(m_companies->byId(companyId)))
            applyCompanySettings(company);
        return;
    }
    auto* company = static_cast<Company*>(m_companies->byId(companyId));
    if (!company)
        return;
    m_companies->setCurrentId(companyId);
    // A ticket sought in the other company is not looked for here.
    m_pendingTicketId = -1;
    endPageSearch();
    restoreLastScreenshot();

    applyCompanySettings(company);
    Globals::instance().usersCache()->loadCompanyUsers(companyId);
    m_companyUsersFresh = true;
    qInfo() << "MainForm::setCurrentCompanyInGui, companyUid = " << company->uid();
    qInfo() << "MainForm::setCurrentCompanyInGui, id = " << companyId;

    if (m_currentCompanyId == -1) {
        m_currentCompanyId = companyId;
    } else {
        saveCachedProjects();
        cacheTickets();
        saveTicketFilters();
        // Drafts are the other company's tickets', the one being written too.
        m_drafts.leave(m_ui->commentEditor);
        if (m_ui->commentEditor)
            m_ui->commentEditor->dropDrafts();
        // The projects on their way are the company's left: their answer would fill this
        // company's column. The switch asks for this company's.
        m_projectsApi->clearQueue();
        m_projectsApi->abort();
        m_currentCompanyId = companyId;
        // The service tells a live channel the events of the company it was opened for.
        if (SocketIO* socket = Globals::instance().socket())
            socket->reopen();
        restoreTicketFilters();
        loadCachedProjects();
        showCachedTickets();
        setCurrentProjectInGui(m_projects->currentId());
        if (!m_appInitApi->isBusy())
            enqueueApiRequest(m_appInitApi);
    }
    emit currentCompanyChanged(companyId);
}

void MainForm::setCurrentProjectInGui(int projectId)
{
    if (projectId != -1 && projectId == m_currentProjectId)
        return;
    qInfo() << "MainForm::setCurrentProjectInGui, id = " << projectId;
    if (!m_projects->byId(projectId))
        projectId = -1;
    if (projectId == m_currentProjectId)
        return;
    qInfo() << "MainForm::setCurrentProjectInGui, setting current project id = " << projectId;
    m_projects->setCurrentId(projectId);
    onLeaveTicketComments();
    if (m_keywordSearchMode != 0) {
        m_keywordSearchMode = 0;
        updateFiltersPage();
    }
    m_currentProjectId = projectId;
    selectCurrentProjectRow();
    cacheTickets();
    showCachedTickets();
    updateTickets();
    emit currentProjectChanged(projectId);
    m_categoryNames.clear();
    m_categoryIds.clear();
    m_categoryWeights.clear();
    onUpdateCategory(0);
}

void MainForm::onProjectPressed(const QModelIndex& index)
{
    if (m_settingsForm && m_settingsForm->isVisible())
        emit m_settingsForm->back();
    auto* project = index.data(Qt::UserRole).value<Project*>();
    if (!project) {
        if (!m_projectsModel->allProjectsShown()) {
            // Unfolding sorts and filters the list anew, which ends the pressed index: the view
            // goes to the row the plus entry was on.
            const int row = index.row();
            m_projectsModel->setShowHidden(true);
            const QModelIndex unfolded = m_ui->projectsListView->model()->index(row, 0);
            if (unfolded.isValid())
                m_ui->projectsListView->scrollTo(unfolded);
        }
        return;
    }
    if (project->id() == m_currentProjectId
        && m_ui->ticketsStackedWidget->currentWidget() == m_ui->ticketCommentsPage) {
        onLeaveTicketComments();
        return;
    }
    const int id = project->id();
    qInfo() << "projectstListView::clicked, setting current project with id =" << id;
    onReturnFromManageCategories(id);
    pickProject(id);
}

void MainForm::pickProject(int projectId)
{
    setCurrentProjectInGui(projectId);
    updateTicketCreatorProject();
    m_projectsReloading = false;
}

void MainForm::onProjectLoadedSignal()
{
    if (m_projectsReloading) {
        qDebug() << "MainForm::projectLoaded";
        TicketCreator* creator = Globals::instance().ticketCreator();
        if (creator && (!Globals::instance().options()->user()->isOwner() || m_currentProjectId < 0))
            creator->hide();
        if (m_projects->currentId() == -1) {
            const QModelIndex first = m_ui->projectsListView->model()->index(1, 0);
            if (first.isValid() && m_selectFirstProject) {
                qDebug() << "MainForm::projectLoaded projectsListView::pressed";
                emit m_ui->projectsListView->pressed(first);
            }
        }
    }
    m_selectFirstProject = false;
}

void MainForm::updateTicketCreatorProject()
{
    TicketCreator* creator = Globals::instance().ticketCreator();
    if (!creator)
        return;
    int projectId = m_projects->currentId();
    if (projectId < 0 && m_tickets->count() > 0) {
        projectId = -1;
        if (Ticket* first = Globals::instance().ticket(m_tickets->idAt(0)))
            projectId = first->idProject();
        if (projectId < 0)
            return;
    }
    if (!m_projects->byId(projectId))
        return;
    const bool visible = (!m_projectsReloading || Globals::instance().options()->user()->isOwner())
                         && m_currentProjectId >= 0;
    creator->setVisible(visible);
    if (visible)
        creator->setProject(projectId);
}

void MainForm::showCompanyChangeWidget()
{
    QList<QWidget*> labels;
    const bool timerRuns = Globals::instance().isTimerStarted();
    const int h = UiMetrics::size(10);
    const int v = UiMetrics::size(5);
    for (const EntityBase* entity : m_companies->list()) {
        const auto* company = static_cast<const Company*>(entity);
        auto* label = new ClickableLabel();
        label->setText(company->name().simplified());
        label->setClickable(true);
        label->setHoverBackgroundColor(QColor(0xececec));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setContentsMargins(h, v, h, v);
        label->setEnabled(!timerRuns);
        if (company->id() == m_currentCompanyId)
            label->setBackgroundColor(QColor(0xececec));
        label->setObjectName(QStringLiteral("company_%1").arg(company->id()));
        labels.append(label);
    }
    DropMenu* menu = createDropMenuWidget(QStringLiteral("companiesDropDown"), m_ui->companyChangeLabel, labels);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int margin = menu->layout() ? menu->layout()->contentsMargins().left() : 0;
    QPoint anchor = m_ui->avatarLabel->mapToGlobal(m_ui->avatarLabel->rect().bottomRight());
    anchor -= QPoint(margin + UiMetrics::size(25), margin + UiMetrics::size(30));
    menu->setAnchor(anchor);
    menu->adjustSize();

    int row = 0;
    for (const EntityBase* entity : m_companies->list()) {
        const int companyId = entity->id();
        auto* label = static_cast<ClickableLabel*>(labels.at(row++));
        connect(label, &ClickableLabel::clicked, this, [this, menu, companyId] {
            m_ui->ticketsStackedWidget->setCurrentWidget(m_ui->ticketsListPage);
            if (companyId != m_currentCompanyId) {
                if (m_settingsForm && m_settingsForm->isVisible())
                    emit m_settingsForm->back();
                onLeaveTicketComments();
            }
            m_selectFirstProject = true;
            setCurrentCompanyInGui(companyId);
            m_projectsReloading = true;
            updateProjects();
            menu->close();
            if (TicketCreator* creator = Globals::instance().ticketCreator())
                creator->clearData();
            updateTicketCreatorProject();
        });
    }
    menu->show();
}

void MainForm::onLogout()
{
    // Through the form's own stop, so the bars, the tray and the title stop claiming a timer.
    stopTracking(QDateTime());
    emit logout();
}

// ---- the per-user cache ----

void MainForm::loadCachedData()
{
    qInfo() << "MainForm: loading cached data";
    loadCachedSession();
    loadCachedCompanies();
    restoreTicketFilters();
    loadCachedProjects();
    showCachedTickets();
    m_taskManager.fromVariant(CacheStorage::instance().getData(kTaskCacheType));
    m_nameDrafts.fromVariant(CacheStorage::instance().getData(kNameDraftsType));
}

void MainForm::loadCachedSession()
{
    CacheStorage& cache = CacheStorage::instance();
    Options* options = Globals::instance().options();
    const QString uid = cache.getData(kCompanyUidType).toString();
    if (!uid.isEmpty())
        options->setCompanyUid(uid);
    options->setTimezoneOffset(cache.getData(kTimezoneType).toInt());
    loadCachedUser();
}

void MainForm::loadCachedUser()
{
    const QVariant stored = CacheStorage::instance().getData(kUserType, Globals::instance().options()->companyUid());
    User scratch;
    scratch.fromVariant(stored);
    if (!scratch.email().isEmpty())
        Globals::instance().options()->user()->fromVariant(stored);
}

void MainForm::loadCachedCompanies()
{
    m_companies->fromVariant(CacheStorage::instance().getData(kCompaniesType));
    setCurrentCompanyInGui(m_companies->currentId());
}

void MainForm::loadCachedProjects()
{
    if (m_currentCompanyId == -1)
        return;
    const QVariant cached = CacheStorage::instance().getData(kProjectsType, idKey(m_currentCompanyId));
    if (cached.isValid())
        m_projects->fromVariant(cached);
    else if (!isProjectsListShown())
        // Nothing kept of this company's projects: those shown are another company's, and
        // would pass for this one's (their tickets asked here, the ticket creator's project)
        // until the service answers.
        m_projects->clearAll();
    updateProjectsNotice();
    const int current = m_projects->currentId();
    setCurrentProjectInGui(m_projects->byId(current) ? current : -1);
}

bool MainForm::isProjectsListShown() const
{
    // Each load and the cache name the list by the company it is of.
    return m_currentCompanyId != -1 && m_projects->cacheKey() == idKey(m_currentCompanyId);
}

void MainForm::updateProjectsNotice()
{
    if (!m_projectsNotice)
        return;
    if (isProjectsListShown()) {
        m_projectsNotice->hide();
        return;
    }
    if (m_projectsTrouble.isEmpty()) {
        m_projectsNotice->setText(tr("Projects not loaded yet"));
        m_projectsNotice->setToolTip(tr("The company's projects are not loaded yet. They show once the service answers."));
    } else {
        m_projectsNotice->setText(tr("Projects not loaded: %1").arg(m_projectsTrouble));
        m_projectsNotice->setToolTip(
            tr("The company's projects are not loaded: %1. They show once it answers.").arg(m_projectsTrouble));
    }
    // Under the entry for all projects, the one row a column without projects holds.
    HoveringListView* view = m_ui->projectsListView;
    const QRect all = view->visualRect(view->model()->index(0, 0));
    const int margin = UiMetrics::size(4);
    const int width = view->viewport()->width() - 2 * margin;
    m_projectsNotice->setGeometry(margin, qMax(0, all.bottom() + 1) + UiMetrics::size(8), width,
                                  m_projectsNotice->heightForWidth(width));
    m_projectsNotice->show();
}

QString MainForm::failureReason(const BaseAPI* api)
{
    if (api->statusCode() >= 0)
        return tr("the service could not answer (HTTP %1)").arg(api->statusCode());
    return api->timedOut() ? tr("the service did not answer in time") : tr("the service cannot be reached");
}

void MainForm::saveCachedData()
{
    saveCachedSession();
    saveCachedCompanies();
    saveCachedProjects();
    cacheTickets();
    CacheStorage::instance().save(kTaskCacheType, m_taskManager.toVariant());
    CacheStorage::instance().save(kNameDraftsType, m_nameDrafts.toVariant());
}

void MainForm::saveCachedSession()
{
    CacheStorage& cache = CacheStorage::instance();
    Options* options = Globals::instance().options();
    cache.save(kCompanyUidType, options->companyUid());
    cache.save(kTimezoneType, options->timezoneOffset());
    saveCachedUser();
}

void MainForm::saveCachedUser()
{
    User* user = Globals::instance().options()->user();
    if (!user->cacheKey().isEmpty())
        CacheStorage::instance().save(kUserType, user->toVariant(), user->cacheKey());
}

void MainForm::saveCachedCompanies()
{
    CacheStorage::instance().save(kCompaniesType, m_companies->toVariant());
}

void MainForm::saveCachedProjects()
{
    // The key is the company the collection was loaded for; none before its first load.
    if (m_currentCompanyId == -1 || m_projects->cacheKey().isEmpty())
        return;
    CacheStorage::instance().save(kProjectsType, m_projects->toVariant(), m_projects->cacheKey());
}

void MainForm::saveLastScreenshot(const QPixmap& screenshot)
{
    QPixmap& last = *Globals::instance().lastScreenshotPixmap();
    last = screenshot.scaledToHeight(240, Qt::SmoothTransformation);
    CacheStorage::instance().save(kLastScreenshotType, last, idKey(m_currentCompanyId));
    if (m_currentTaskBar)
        m_currentTaskBar->setLastScreenshot(last);
}

void MainForm::restoreLastScreenshot()
{
    QPixmap& last = *Globals::instance().lastScreenshotPixmap();
    last = QPixmap();
    last = CacheStorage::instance().getData(kLastScreenshotType, idKey(m_companies->currentId())).value<QPixmap>();
    if (m_currentTaskBar)
        m_currentTaskBar->setLastScreenshot(last);
}
