#include "shell/SessionClose.h"

#include "capture_frame/CacheManager.h"
#include "core/AccessToken.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/User.h"
#include "mainform/MainForm.h"
#include "shell/ContinuousRecordingControl.h"
#include "shell/DeliveryWait.h"
#include "shell/GalleryControl.h"
#include "shell/LiveChannelNotice.h"
#include "shell/LoginForm.h"
#include "shell/MainWindow.h"
#include "shell/PageWiring.h"
#include "shell/SettingsForm.h"
#include "shell/TrayController.h"
#include "shell/Ui_MainWindow.h"
#include "shell/UnsentStop.h"
#include "shell/WindowStateControl.h"
#include "timetracking/ActionQueue.h"
#include "timetracking/TimeManager.h"

#include <QDebug>
#include <QStackedWidget>

#include <utility>

SessionClose::SessionClose(MainWindow* window)
    : QObject(window)
    , m_window(window)
{
    // Before any work timer's own answer to the session's end, which would stop the interval
    // without the window hearing of it.
    connect(SessionEnd::instance(), &SessionEnd::ending, this, &SessionClose::onSessionEnding);
    connect(SessionEnd::instance(), &SessionEnd::exiting, this, &SessionClose::onExiting);
}

QString SessionClose::account()
{
    const QString email = Globals::instance().options()->user()->email();
    return email.isEmpty() ? LoginForm::lastEmail() : email;
}

void SessionClose::signOut(bool refused)
{
    MainWindow* window = m_window;
    Globals& globals = Globals::instance();
    m_signingOut = true;
    m_refused = refused;
    m_account = account();

    window->m_gallery->reset();
    CacheManager* cache = globals.cacheManager();
    // A sign-out before the list was loaded (a stored token refused at start) must not write an
    // empty list over the user's.
    if (cache->isLoaded())
        cache->save();
    cache->clear();
    CacheStorage::instance().syncWrites = true;

    if (window->m_tray->notificationCount() != 0)
        window->m_tray->setNotificationCount(0);
    window->m_authorized = false;

    // The next user must not be able to save this one's screen.
    window->m_continuous->stopForSignOut();
    globals.settings()->setAllowContinuousRecord(false);
    window->m_continuous->updateTrayText();

    // The timer stops the way a user stops it, so the floating bar and the tray stop claiming
    // it; then the form writes its cache while the session's data is still there.
    MainForm* form = window->m_mainForm;
    if (form)
        form->finishSession();
    window->m_floatingBar.hide();

    window->m_socket.disconnect();
    if (window->m_activityTimer.isActive())
        window->m_activityTimer.stop();

    if (SettingsForm* settings = window->m_settingsForm) {
        settings->QObject::disconnect();
        settings->hide();
        settings->deleteLater();
        window->m_settingsForm = nullptr;
    }
    globals.setStartStopActionEnabled(false);
    if (form) {
        // Out of sight and out of reach until it goes: no hotkey or tray entry starts its timer.
        PageWiring::unwireMainForm(window, form);
        window->m_ui->stackedWidget->removeWidget(form);
        form->hide();
        window->m_mainForm = nullptr;
        m_retiring = form;
    }
    // No badge of the session that ended.
    window->m_state->redrawTray();
    window->m_liveNotice->setActive(false);

    // The STOP goes with the session's token, which a refused session no longer has.
    TimeManager* timer = form ? form->timeManager() : nullptr;
    const bool stopWaits = !refused && timer && timer->undeliveredStop().isValid();
    delete m_wait;
    m_wait = stopWaits ? new DeliveryWait(timer, this) : nullptr;
    window->showLoginPage(true);
    if (!stopWaits || m_wait->isOver()) {
        finishSignOut(false);
        return;
    }
    qInfo() << "SessionClose: signing out once the stop reached the service, within" << DeliveryWait::kDeliveryMs
            << "ms";
    // Queued: the queue goes on with its next row under the session's token before the token goes.
    connect(m_wait, &DeliveryWait::ended, this, [this] { finishSignOut(false); }, Qt::QueuedConnection);
    connect(m_wait, &DeliveryWait::stopDelivered, this, [this] { finishSignOut(false); }, Qt::QueuedConnection);
}

void SessionClose::refusedWhileSigningOut()
{
    if (!m_signingOut || m_refused)
        return;
    qInfo() << "SessionClose: the service refused the session while its sign-out waited";
    m_refused = true;
    // From inside the refused request's answer: the session's form goes later.
    QMetaObject::invokeMethod(this, [this] { finishSignOut(false); }, Qt::QueuedConnection);
}

void SessionClose::finishNow()
{
    finishSignOut(true);
}

void SessionClose::finishSignOut(bool now)
{
    if (!m_signingOut)
        return;
    MainForm* form = m_retiring;
    TimeManager* timer = form ? form->timeManager() : nullptr;
    if (timer && timer->undeliveredStop().isValid()) {
        qInfo() << "SessionClose: the stop did not reach the service"
                << (m_refused ? "(the session was refused)" : "in time");
        UnsentStop::remember(m_account, timer);
    } else if (m_wait) {
        qInfo() << "SessionClose: the stop reached the service";
    }
    if (now)
        delete form;
    else if (form)
        form->deleteLater();
    dropSession();
}

void SessionClose::dropSession()
{
    if (!m_signingOut)
        return;
    m_signingOut = false;
    AccessToken::remove();
    // The next user must neither see nor send anything of this one's.
    Globals& globals = Globals::instance();
    globals.companies()->clearAll();
    globals.companies()->setCurrentId(-1);
    globals.projects()->clearAll();
    globals.projects()->setCurrentId(-1);
    globals.tickets()->clearAll();
    globals.tickets()->setCurrentId(-1);
    globals.hiddenProjectIds().clear();
    globals.options()->clearSession();
    if (!m_window->m_destroying)
        updateLoginPage();
}

void SessionClose::updateLoginPage()
{
    LoginForm* page = m_window->m_loginForm;
    if (!page)
        return;
    page->setSessionEnded(m_refused, UnsentStop::all());
    page->setWaiting(m_signingOut);
}

void SessionClose::watch(MainForm* form)
{
    m_refused = false;
    TimeManager* timer = form ? form->timeManager() : nullptr;
    if (!timer)
        return;
    connect(timer->actionQueue(), &ActionQueue::queueEmpty, this, [] { UnsentStop::delivered(account()); });
    connect(timer, &TimeManager::intervalDelivered, this,
            [](const QDateTime&, const QDateTime& end) { UnsentStop::delivered(account(), end); });
}

void SessionClose::onSessionEnding(SessionEnd::Reason reason)
{
    // An exit() from inside the toolkit with the display still there (its connection cut by a
    // window manager's kill): the STOP is only queued. A lost display waits as a signal does,
    // without the event loop (DeliveryWait::waitHere).
    if (reason == SessionEnd::ProcessExit)
        return;
    if (m_signingOut) {
        qInfo() << "SessionClose: the session ends" << reason << "while a sign-out waits for its stop";
        if (m_wait)
            m_wait->waitHere();
        finishNow();
        return;
    }
    MainForm* form = m_window->m_mainForm;
    QPointer<TimeManager> timer = form ? form->timeManager() : nullptr;
    if (!timer || !timer->isRunning())
        return;
    qInfo() << "SessionClose: the session ends" << reason << "- stopping the running interval and sending its stop";
    form->startStopTimer();
    if (timer)
        waitForStop(timer, false);
}

void SessionClose::waitForStop(TimeManager* timer, bool withoutEventLoop)
{
    m_endWaited = true;
    QPointer<TimeManager> watched = timer;
    DeliveryWait wait(timer);
    m_endWait = &wait;
    // Said as the wait ends: should the process end in the middle, the wait finishes there and
    // never comes back here.
    bool told = false;
    const auto tell = [&told, watched](DeliveryWait::End end) {
        if (std::exchange(told, true))
            return;
        if (watched && watched->undeliveredStop().isValid()) {
            qInfo() << "SessionClose: the stop did not reach the service (" << end << ") - it stays queued";
            UnsentStop::remember(account(), watched);
        } else {
            qInfo() << "SessionClose: the stop reached the service";
        }
    };
    connect(&wait, &DeliveryWait::ended, this, tell);
    tell(withoutEventLoop ? wait.waitWithoutEventLoop() : wait.waitHere());
}

void SessionClose::onExiting()
{
    // A quit's own wait is over by then; an exit() with the display there only queues the STOP.
    const SessionEnd::Reason reason = SessionEnd::instance()->reason();
    if (reason == SessionEnd::ProcessExit || reason == SessionEnd::Quit)
        return;
    if (m_endWait) {
        m_endWait->waitWithoutEventLoop();
        return;
    }
    MainForm* form = m_window->m_mainForm;
    QPointer<TimeManager> timer = form ? form->timeManager() : nullptr;
    if (m_endWaited || m_signingOut || !timer)
        return;
    // The process ends before the session's end got to its wait: in the middle of stopping the
    // interval, or before.
    if (timer->isRunning()) {
        qInfo() << "SessionClose: the process ends - stopping the running interval";
        form->startStopTimer();
    }
    if (!timer || !timer->undeliveredStop().isValid())
        return;
    qInfo() << "SessionClose: the process ends before the stop was awaited - waiting for it now";
    waitForStop(timer, true);
}

#include "moc_SessionClose.cpp"
