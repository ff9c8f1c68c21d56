#include "WindowHarness.h"

#include "TestSupport.h"

#include "api/AppInitAPI.h"
#include "api/BaseAPI.h"
#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Logging.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "mainform/MainForm.h"
#include "entities/Project.h"
#include "entities/Ticket.h"
#include "mainform/ProjectsModel.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "shell/LoginForm.h"
#include "shell/MainWindow.h"
#include "shell/Ui_MainWindow.h"
#include "widgets/HoveringListView.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QSettings>
#include <QStackedWidget>

bool WindowHarness::start(int requestTimeoutMs)
{
    m_error.clear();
    AccessToken::setKeychain(&m_keychain);
    if (!m_service.start()) {
        m_error = m_service.errorString();
        return false;
    }
    if (!LocalService::trustCa(m_service.caFile())) {
        m_error = QStringLiteral("no certificate to trust in %1").arg(m_service.caFile());
        return false;
    }
    BaseAPI::setDefaultTimeoutMs(requestTimeoutMs);
    initLogs();
    UiMetrics::init();
    qApp->setStyleSheet(UiMetrics::appStyleSheet);
    return true;
}

bool WindowHarness::reset(bool signedIn)
{
    if (!m_service.reset())
        return false;
    setApiUrl(m_service.apiUrl());
    setSocketUrl(m_service.socketUrl());
    QSettings settings;
    settings.remove(QStringLiteral("Authentication/last_email"));
    // Fixed: where the STOPs owed the service are kept (UnsentStop); an earlier case's are not this one's.
    settings.remove(QStringLiteral("Authentication/unsent_stops"));
    settings.remove(QStringLiteral("MainWindow"));
    // A fresh start: nothing of an earlier session.
    Globals& globals = Globals::instance();
    Options* options = globals.options();
    options->clearSession();
    for (EntityCollection* collection : {globals.companies(), static_cast<EntityCollection*>(globals.projects()),
                                         globals.tickets()}) {
        collection->clearAll();
        collection->setCurrentId(-1);
    }
    globals.hiddenProjectIds().clear();
    if (signedIn) {
        settings.setValue(QStringLiteral("Authentication/last_email"), LocalService::demoEmail());
        options->token()->setValue(LocalService::demoToken());
    } else {
        AccessToken::remove();
    }
    return true;
}

void WindowHarness::stop()
{
    close();
    Globals::instance().shutdown();
    AccessToken::setKeychain(nullptr);
    m_service.stop();
}

MainWindow* WindowHarness::open(bool show)
{
    close();
    m_window = new MainWindow();
    if (show) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    m_window->initAppFromApi();
    return m_window;
}

void WindowHarness::close()
{
    delete m_window.data();
    flushDeletes();
}

MainWindow* WindowHarness::window() const
{
    return m_window;
}

MainForm* WindowHarness::mainForm() const
{
    return m_window ? m_window->mainForm() : nullptr;
}

bool WindowHarness::waitSignedIn(int timeoutMs)
{
    return tovi::test::waitFor(
        [this] {
            MainForm* form = mainForm();
            return form && m_window->ui().stackedWidget->currentWidget() == form && m_window->socket()->isConnected()
                   && form->projectsModel()->rowCount() > 1;
        },
        timeoutMs);
}

bool WindowHarness::waitLoginPage(int timeoutMs)
{
    return tovi::test::waitFor(
        [this] {
            return m_window && m_window->ui().stackedWidget->currentWidget() == m_window->loginForm()
                   && m_window->loginForm()->isVisible();
        },
        timeoutMs);
}

bool WindowHarness::waitIdle(int timeoutMs)
{
    return tovi::test::waitFor(
        [this] {
            flushDeletes();
            MainForm* form = mainForm();
            if (!form)
                return false;
            for (BaseAPI* api : form->findChildren<BaseAPI*>()) {
                if (api->isBusy() || api->queuedCalls() > 0)
                    return false;
            }
            return !form->isRefreshPending() && !m_window->appInitApi()->isBusy();
        },
        timeoutMs);
}

QModelIndex WindowHarness::projectRow(int projectId) const
{
    MainForm* form = mainForm();
    QAbstractItemModel* projects = form ? form->ui().projectsListView->model() : nullptr;
    for (int row = 0; projects && row < projects->rowCount(); ++row) {
        const QModelIndex index = projects->index(row, 0);
        auto* project = index.data(ProjectsModel::ProjectRole).value<Project*>();
        if (project && project->id() == projectId)
            return index;
    }
    return QModelIndex();
}

QModelIndex WindowHarness::ticketRow(int ticketId) const
{
    MainForm* form = mainForm();
    TicketsModel* model = form ? form->ticketsModel() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        auto* ticket = index.data(Qt::UserRole).value<Ticket*>();
        if (ticket && ticket->id() == ticketId)
            return index;
    }
    return QModelIndex();
}

bool WindowHarness::shot(QWidget* widget, const QString& name)
{
    return widget && widget->grab().save(QStringLiteral(TOVI_BINARY_DIR "/%1.png").arg(name));
}

void WindowHarness::flushDeletes()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}
