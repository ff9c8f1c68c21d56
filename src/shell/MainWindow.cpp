#include "shell/MainWindow.h"

#include "api/AppInitAPI.h"
#include "api/NetworkManagerInstance.h"
#include "api/NewEventAPI.h"
#include "capture_frame/CacheManager.h"
#include "capture_frame/CaptureFrame.h"
#include "capture_frame/SelectFrame.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "core/StartupTrace.h"
#include "core/TrayActions.h"
#include "core/Utils.h"
#include "entities/Company.h"
#include "entities/User.h"
#include "entities/UsersCache.h"
#include "mainform/MainForm.h"
#include "recording/ContinuosRecorder.h"
#include "platform/WindowActivation.h"
#include "shell/ChangelogWindow.h"
#include "shell/ContinuousRecordingControl.h"
#include "shell/GalleryControl.h"
#include "shell/InstanceControl.h"
#include "shell/LiveChannelNotice.h"
#include "shell/LocalConfig.h"
#include "shell/LoginForm.h"
#include "shell/PageWiring.h"
#include "shell/SessionClose.h"
#include "shell/SettingsForm.h"
#include "shell/Ui_SettingsForm.h"
#include "shell/TrackingResume.h"
#include "shell/UserQuit.h"
#include "shell/TrayController.h"
#include "shell/Ui_MainWindow.h"
#include "shell/UpdateOffer.h"
#include "shell/WindowStateControl.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/ScreenshotAgreementForm.h"
#include "timetracking/TimeSpent.h"
#include "widgets/ClickableLabel.h"
#include "widgets/EventFilter.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/InfoDialog.h"
#include "widgets/UiMetrics.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmapCache>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QStyle>
#include <QTime>
#include <QWindow>

#include <utility>

namespace {

// New decoration hints for a shown window without taking it down: setWindowFlags hides it, and
// shown again under a window manager that still names it active it gets the keyboard back on the
// server but never hears of it, so typing goes nowhere.
void setFlagsInPlace(QWidget* window, Qt::WindowFlags flags)
{
    QWindow* handle = window->windowHandle();
    if (!window->isVisible() || !handle || (window->windowFlags() ^ flags) & Qt::WindowType_Mask) {
        window->setWindowFlags(flags);
        return;
    }
    window->overrideWindowFlags(flags);
    handle->setFlags(flags);
}

// Fixed: settings groups and keys of the window.
const QString kWindowGroup = QStringLiteral("MainWindow");
const QString kGeometryKey = QStringLiteral("geometry");
const QString kMaximizedKey = QStringLiteral("maximized");
const QString kMinimizedNotificationKey = QStringLiteral("showMinimizedNotification");

constexpr int kActivityMs = 60000;
// The login page's size in UI units.
constexpr int kLoginWidth = 735;
constexpr int kLoginHeight = 520;

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui_MainWindow>())
    , m_appIcon(QStringLiteral(":/assets/images/logo/new_logo_outlined_128x128.png"))
    , m_trackingIcon(QStringLiteral(":/assets/images/logo/tracking_On_128x128.png"))
{
    m_ui->setupUi(this);
    setWindowIcon(m_appIcon);

    Globals& globals = Globals::instance();
    globals.setMainWindow(this);
    globals.setSocket(&m_socket);

    connect(&m_socket, &SocketIO::userChangeOnline, this,
            [](int64_t userId, bool online, bool timerOnline, const QString& activity) {
                UsersCache* users = Globals::instance().usersCache();
                const int id = int(userId);
                if (!users->contains(id)) {
                    users->fetchUser(id);
                    return;
                }
                if (User* user = users->user(id)) {
                    user->setIsOnline(online);
                    user->setIsTimerOnline(timerOnline);
                    user->setDtaActivity(activity);
                    emit user->updated();
                }
            });

    // The endpoints first: with a stored token the init request's connection opens while the
    // rest of the window is built.
    readLocalConfig();
    StartupTrace::mark("local configuration read");
    preconnect();
    // Before the first page is built, so no widget is polished twice.
    qApp->setStyleSheet(UiMetrics::appStyleSheet);
    StartupTrace::mark("style sheet");

    m_ui->updateLabel->setTextColor(Qt::blue);
    m_ui->updateLabel->setClickable(false);
    m_ui->updateLabel->hide();

    QPixmapCache::setCacheLimit(51200);

    m_ui->stackedWidget->setCurrentWidget(m_ui->checkingAuthenticationPage);

    m_appInitApi = new AppInitAPI(this);
    m_sessionClose = new SessionClose(this);

    connect(m_appInitApi, &AppInitAPI::beforeReturningFinished, this, &MainWindow::createMainForm);
    connect(m_appInitApi, &AppInitAPI::finished, this, &MainWindow::onInitFinished);
    connect(m_appInitApi, &AppInitAPI::error, this, &MainWindow::onInitError);

    m_newEventApi = new NewEventAPI(this);
    m_newEventBackoff = ReconnectBackoff(SocketIO::defaultBackoff());
    m_newEventRetryTimer.setSingleShot(true);
    connect(&m_newEventRetryTimer, &QTimer::timeout, this, [this] { enqueueApiRequest(m_newEventApi); });
    connect(m_newEventApi, &NewEventAPI::error, this, [this] {
        // One retry pending at a time, whatever else asked meanwhile.
        if (!m_newEventRetryTimer.isActive())
            m_newEventRetryTimer.start(m_newEventBackoff.next());
    });
    connect(m_newEventApi, &NewEventAPI::finished, this, [this] {
        m_newEventBackoff.reset();
        m_newEventRetryTimer.stop();
    });
    connect(m_newEventApi, &NewEventAPI::countChanged, this, [this](int count) {
        setNotificationCount(count);
        if (m_mainForm) {
            m_mainForm->updateCounts(count);
            m_mainForm->update();
        }
    });

    connectSocket();
    m_liveNotice = new LiveChannelNotice(this, m_ui->liveChannelNotice, &m_socket);

    m_ui->statusWidget->hide();

    m_ui->headerLine->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    m_ui->headerLine->setFrameShape(QFrame::Box);
    const int line = qMax(1, UiMetrics::size(1));
    m_ui->headerLine->setFixedHeight(line);
    m_ui->headerLine->setLineWidth(line);
    m_ui->headerLine->setVisible(Globals::platform() == 1);

    qApp->installEventFilter(globals.appEventFilter());

    installEventFilter(new EventFilter(this, QEvent::ActivationChange, [this](QEvent*) {
        if (!Globals::instance().captureFrameVisible() && isActiveWindow() && m_mainForm)
            refreshOnActivation();
        return false;
    }));
    installEventFilter(new EventFilter(this, QEvent::FocusIn, [](QEvent*) {
        qDebug() << "MainWindow focus in";
        return false;
    }));
    installEventFilter(new EventFilter(this, QEvent::FocusOut, [](QEvent*) {
        qDebug() << "MainWindow focus out";
        return false;
    }));

    m_tray = new TrayController(this, m_appIcon, m_trackingIcon);
    connect(this, &MainWindow::requestTrayIconBlink, m_tray, &TrayController::startBlink);
    m_state = new WindowStateControl(this, &m_floatingBar, m_tray);
    readSettings();
    updateTitle();
    m_instances = new InstanceControl(this);
    m_updates = new UpdateOffer(this, m_tray, m_ui->updateLabel);
    connectTrayActions();

    // Connected before the start, so a failing first start already reaches the retries.
    KeyMouseEventsTracker* tracker = KeyMouseEventsTracker::instance();
    connect(tracker, &KeyMouseEventsTracker::startFailed, m_instances, &InstanceControl::onInputHookFailed);
    tracker->startUiohookWorker();

    Settings* settings = globals.settings();
    m_gallery = new GalleryControl(this);
    if (GlobalHotKey* hotKey = settings->screenshotsManagerHotKey())
        connect(hotKey, &GlobalHotKey::activated, this, [this] { m_gallery->show(); });
    if (GlobalHotKey* hotKey = settings->showMainWindowHotKey())
        connect(hotKey, &GlobalHotKey::activated, m_state, &WindowStateControl::onShowWindowHotKey);
    m_continuous = new ContinuousRecordingControl(this);
    connect(settings, &Settings::allowContinuousRecordChanged, m_continuous,
            &ContinuousRecordingControl::onSettingChanged);
    connect(this, &MainWindow::virtualScreenGeometryChanged, m_continuous,
            &ContinuousRecordingControl::onScreensChanged);
}

MainWindow::~MainWindow()
{
    m_socket.QObject::disconnect();
    m_destroying = true;
    m_sessionClose->finishNow();
    writeSettings();
    delete m_loginForm;
    m_loginForm = nullptr;
    delete m_mainForm.data();
    delete m_settingsForm.data();
    m_ui.reset();
    Globals& globals = Globals::instance();
    globals.deleteContinuousRecorder();
    if (globals.mainWindow() == this)
        globals.setMainWindow(nullptr);
    if (globals.socket() == &m_socket)
        globals.setSocket(nullptr);
}

SettingsForm* MainWindow::settingsForm()
{
    if (!m_settingsForm) {
        createSettingsForm();
        if (m_settingsForm)
            m_settingsForm->restoreHotkeys();
    }
    return m_settingsForm;
}

SettingsForm* MainWindow::builtSettingsForm() const
{
    return m_settingsForm;
}

MainForm* MainWindow::mainForm() const
{
    return m_mainForm;
}

QSize MainWindow::defaultSize()
{
    return QSize(UiMetrics::size(1032), UiMetrics::size(820));
}

QScreen* MainWindow::screenForRect(const QRect& rect)
{
    for (const QPoint& point : {rect.center(), rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
        if (QScreen* screen = QGuiApplication::screenAt(point))
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

QRect MainWindow::defaultGeometry(const QRect& rect)
{
    const QSize size = defaultSize();
    if (!rect.isNull())
        return QRect(rect.topLeft(), size);
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect area = primary ? primary->availableGeometry() : QRect(0, 0, size.width(), size.height());
    const int left = (area.left() + area.right()) / 2 - (size.width() - 1) / 2;
    const int top = (area.top() + area.bottom()) / 2 - (size.height() - 1) / 2;
    return QRect(QPoint(left, top), size);
}

QRect MainWindow::fitToScreen(const QRect& rect)
{
    QScreen* screen = screenForRect(rect);
    if (!screen)
        return rect;
    const QRect area = screen->availableGeometry();
    QRect fitted = rect;
    if (fitted.left() < area.left())
        fitted.moveLeft(area.left());
    if (fitted.top() < area.top())
        fitted.moveTop(area.top());
    if (fitted.right() > area.right())
        fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom())
        fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left())
        fitted.setLeft(area.left());
    if (fitted.top() < area.top())
        fitted.setTop(area.top());
    return fitted;
}

void MainWindow::readSettings()
{
    QSettings settings;
    settings.beginGroup(kWindowGroup);
    QRect stored = settings.value(kGeometryKey, QRect()).toRect();
    qInfo().noquote() << "MainWindow::readSettings geometry:" << WindowStateControl::rectText(stored);
    if (stored.isNull()) {
        stored = defaultGeometry(stored);
        qInfo().noquote() << "MainWindow::readSettings new geometry:" << WindowStateControl::rectText(stored);
    }
    // Fitted with the title bar, which the stored geometry leaves out.
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    QRect withTitle = stored;
    withTitle.setTop(withTitle.top() - titleBar);
    QRect fitted = fitToScreen(withTitle);
    fitted.setTop(fitted.top() + titleBar);
    m_state->setNormalGeometry(fitted);
    setGeometry(fitted);
    qInfo().noquote() << "MainWindow::readSettings adjusted geometry:" << WindowStateControl::rectText(fitted);

    m_state->watchScreens();

    m_state->setMinimizedNoticeDue(settings.value(kMinimizedNotificationKey, true).toBool());
    settings.endGroup();
}

void MainWindow::writeSettings()
{
    QSettings settings;
    settings.setValue(QStringLiteral("appVersion"), Globals::version());
    settings.setValue(QStringLiteral("firstRun"), false);
    settings.beginGroup(kWindowGroup);
    settings.setValue(kGeometryKey, m_state->normalGeometry());
    settings.setValue(kMaximizedKey, isMaximized());
    settings.setValue(kMinimizedNotificationKey, m_state->minimizedNoticeDue());
    settings.endGroup();
    qInfo().noquote() << "MainWindow::writeSettings geometry:" << WindowStateControl::rectText(geometry());
}

void MainWindow::connectTrayActions()
{
    TrayActions* actions = Globals::instance().trayActions();
    connect(actions->showMainWindowAction(), &QAction::triggered, this, &MainWindow::onRaiseMainWindow);
    connect(actions->saveLastScreenRecordingAction(), &QAction::triggered, this, [this] { onContinuousRecord(0); });
    connect(actions->quitAction(), &QAction::triggered, this, [] { UserQuit::request(); });
    // The settings page's check box carries this setting; a page built by this very trigger
    // did not hear it.
    connect(actions->continuousRecordingAction(), &QAction::triggered, this, [this] {
        if (m_settingsForm || !m_mainForm)
            return;
        createSettingsForm();
        m_settingsForm->ui().allowContinuousRecord->toggle();
    });
}

QSystemTrayIcon* MainWindow::trayIcon() const
{
    return m_tray->icon();
}

QRect MainWindow::normalGeometry() const
{
    return m_state->normalGeometry();
}

void MainWindow::updateTrayIcon()
{
    m_state->redrawTray();
}

void MainWindow::setNotificationCount(int count)
{
    m_state->setNotificationCount(count);
}

// ---- the live channel ----

void MainWindow::connectSocket()
{
    // The main form asks once for a burst of events, with the list reload they ask for.
    const auto countsChanged = [this] {
        if (m_mainForm)
            m_mainForm->refreshUnreadCounts();
        else
            enqueueApiRequest(m_newEventApi);
    };
    connect(&m_socket, &SocketIO::dashboardEvent, this, countsChanged);
    connect(&m_socket, &SocketIO::dashboardEventRead, this, countsChanged);

    connect(&m_activityTimer, &QTimer::timeout, this, [this] {
        m_userActive = KeyMouseEventsTracker::instance()->isUserActive();
        if (m_userActive)
            m_socket.sendActivity(true);
    });
    connect(&m_socket, &SocketIO::socketConnected, this, [this] {
        // The main form asks for the projects, and with them the unread counts, and for what
        // the channel missed while it was down.
        if (!m_mainForm)
            enqueueApiRequest(m_newEventApi);
        if (!m_activityTimer.isActive())
            m_activityTimer.start(kActivityMs);
    });
    connect(&m_socket, &SocketIO::socketClosed, this, [this] {
        if (m_activityTimer.isActive())
            m_activityTimer.stop();
        if (m_authorized)
            m_socket.reconnect();
    });
    connect(&m_socket, &SocketIO::refused, this, &MainWindow::onLiveChannelRefused);
    connect(&m_socket, &SocketIO::projectChanged, this, &MainWindow::requestProjectsUpdate);
}

void MainWindow::onLiveChannelRefused()
{
    if (!m_authorized)
        return;
    // The channel keeps asking, less and less often; the notice says so. Whether the session
    // itself still holds is the REST side's to say: a refusal there signs out.
    enqueueApiRequest(m_newEventApi);
}

QLabel* MainWindow::liveChannelNotice() const
{
    return m_ui->liveChannelNotice;
}

// ---- sign-in ----

void MainWindow::preconnect()
{
    if (Globals::instance().options()->token()->value().isEmpty())
        return;
    StartupTrace::mark("stored token read");
    const QUrl url(apiUrl());
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return;
    if (!NetworkManagerInstance::instance())
        NetworkManagerInstance::renew();
    // The handshake overlaps the window's construction: about 20 ms sooner with the local
    // service (median of four starts), more across a real network.
    NetworkManagerInstance::instance()->connectToHostEncrypted(url.host(), quint16(url.port(443)));
}

void MainWindow::initAppFromApi()
{
    if (Globals::instance().options()->token()->value().isEmpty()) {
        m_signedOut = true;
        showLoginPage(true);
        return;
    }
    m_signedOut = false;
    if (!m_appInitApi->isBusy())
        enqueueApiRequest(m_appInitApi);
}

void MainWindow::onInitFinished()
{
    StartupTrace::mark("init request answered");
    qInfo() << "MainWindow: appInitAPI finished";
    Options* options = Globals::instance().options();
    if (options->companyUid().isEmpty()) {
        Company* company = m_appInitApi->currentCompany();
        options->setCompanyUid(company->uid());
        options->setTimezoneOffset(company->timezoneOffset());
    }
    m_inInitFinished = true;
    continueSignedIn();
    m_inInitFinished = false;
}

void MainWindow::onInitError()
{
    qInfo() << "MainWindow: appInitAPI finished with error";
    if (m_appInitApi->isConnectionError()) {
        // The service is out of reach: the user goes on with the cached data.
        continueSignedIn();
        return;
    }
    qInfo().noquote() << "m_appInitApi error" << m_appInitApi->statusCode() << m_appInitApi->errorMessage();
    m_signedOut = true;
    showLoginPage(true);
}

void MainWindow::continueSignedIn()
{
    if (m_authorized) {
        if (m_settingsForm)
            m_settingsForm->restoreHotkeys();
        showSignedInState();
    } else {
        onAuthorized();
    }
}

void MainWindow::showSignedInState()
{
    Globals& globals = Globals::instance();
    m_tray->setBlinkPhase(true);
    // Only when a start or a stop can happen: not before a ticket is chosen.
    if (m_mainForm)
        m_mainForm->updateStartStopAction();
    else
        globals.setStartStopActionEnabled(false);
    if (m_mainForm)
        m_ui->stackedWidget->setCurrentWidget(m_mainForm);
    TrayActions* actions = globals.trayActions();
    for (QAction* action : {actions->startStopAction(), actions->makeScreenshotAction(), actions->captureVideoAction()})
        action->setVisible(true);
}

void MainWindow::onAuthorized(const QJsonObject&)
{
    // The sign-in asks for everything itself: the window shown again by the flag change below
    // is no return of the user.
    m_activationRefreshAt = QTime::currentTime().msecsSinceStartOfDay();
    Globals& globals = Globals::instance();
    m_signedOut = false;
    m_liveNotice->setActive(true);

    setFlagsInPlace(this, windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    const QSize size = defaultSize();
    setMinimumSize(size);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

    const QRect normal = m_state->normalGeometry();
    QScreen* screen = normal.isNull() ? QGuiApplication::primaryScreen() : screenForRect(normal);
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(), size);
    m_shortScreen = available.height() < size.height();
    QSize signedInSize = normal.isNull() ? size : normal.size();
    if (m_shortScreen) {
        signedInSize = QSize(size.width(), available.height() - UiMetrics::size(40));
        setMinimumSize(signedInSize);
        qDebug() << "Mainwindow::oversize " << size << signedInSize;
        if (m_mainForm)
            m_mainForm->setMinimumSize(signedInSize);
    }
    // Back where the signed-in window was: the sign-in page sat centred on the screen.
    if (normal.isNull())
        resize(signedInSize);
    else
        setGeometry(fitToScreen(QRect(normal.topLeft(), signedInSize)));
    if (!m_shortScreen)
        setMinimumSize(size);

    TrayActions* actions = globals.trayActions();
    for (QAction* action : {actions->showMainWindowAction(), actions->startStopAction(), actions->makeScreenshotAction(),
                            actions->captureVideoAction(), actions->continuousRecordingAction()})
        action->setVisible(true);
    actions->saveLastScreenRecordingAction()->setVisible(globals.settings()->allowContinuousRecord());

    Settings* settings = globals.settings();
    for (GlobalHotKey* hotKey : {settings->videoRecordHotKey(), settings->captureFrameHotKey(),
                                 settings->screenshotsManagerHotKey()}) {
        if (hotKey)
            hotKey->setRegistered(true);
    }

    // The settings page, built later, turns this on as it is built; the capture overlay reads it
    // from the start.
    settings->setAutoSelectPainterToolEnabled(true);
    if (m_settingsForm)
        m_settingsForm->restoreHotkeys();
    createMainForm();

    showSignedInState();
    StartupTrace::mark("signed-in page current");
    showTrayIcon();

    m_mainForm->onLogin();
    // Inside the init reply's handling the form's own connection runs onAppInit right after
    // this; a second pass would send every request of the start twice.
    if (!m_inInitFinished)
        m_mainForm->onAppInit();

    if (!m_socket.isConnected())
        m_socket.connect();

    m_authorized = true;
    resumeTrackingAfterRestart();

    CacheManager* cache = globals.cacheManager();
    cache->load();
    StartupTrace::mark("signed-in requests sent");

    if (m_loginForm && m_loginForm->isVisible())
        m_loginForm->hide();
    if (!m_wasShown)
        return;
    show();
    if (m_shortScreen) {
        m_mainForm->update();
        update();
    }
}

void MainWindow::showTrayIcon()
{
    m_tray->showAfterFirstPaint(m_mainForm);
}

void MainWindow::createLoginForm()
{
    if (m_loginForm)
        return;
    m_loginForm = new LoginForm();
    m_ui->stackedWidget->addWidget(m_loginForm);
    connect(m_loginForm, &LoginForm::authorized, this, [this](const QJsonObject& appInit) {
        m_appInitApi->parseInit(appInit);
        emit m_appInitApi->finished();
    });
}

void MainWindow::createSettingsForm()
{
    if (m_settingsForm || !m_mainForm)
        return;
    m_settingsForm = new SettingsForm(this);
    m_settingsForm->setWindowFlags(Qt::Popup | Qt::WindowCloseButtonHint);
    SettingsForm* form = m_settingsForm;
    PageWiring::wireSettingsForm(this, form);
    m_mainForm->setSettingsForm(form);
    form->hide();
}

void MainWindow::createMainForm()
{
    if (m_mainForm)
        return;
    StartupTrace::mark("main form construction");
    // Built inside the page stack: a form built apart has all its widgets' styles resolved
    // again when it moves in.
    m_mainForm = new MainForm(m_appInitApi, m_newEventApi, nullptr, LoginForm::lastEmail(), m_ui->stackedWidget);
    StartupTrace::mark("main form built with cached data");
    MainForm* form = m_mainForm;
    m_ui->stackedWidget->addWidget(form);

    PageWiring::wireMainForm(this, form);
    m_sessionClose->watch(form);
}

void MainWindow::goToSettings()
{
    if (!settingsForm() || !m_mainForm)
        return;
    if (m_settingsForm->isVisible()) {
        emit m_settingsForm->back();
        return;
    }
    m_mainForm->setContentHidden(true);
    m_settingsForm->show();
    m_settingsForm->raise();
}

void MainWindow::showScreenshotAgreement()
{
    if (!m_agreementForm) {
        m_agreementForm = new ScreenshotAgreementForm();
        m_ui->stackedWidget->addWidget(m_agreementForm);
        PageWiring::wireAgreementForm(this, m_agreementForm);
    }
    m_ui->stackedWidget->setCurrentWidget(m_agreementForm);
    onRaiseMainWindow();
}

// ---- sign-out ----

void MainWindow::onLogout()
{
    if (m_signedOut)
        return;
    m_signedOut = true;
    qInfo() << "MainWindow::onLogout";
    m_sessionClose->signOut(m_sessionRefused);
}

void MainWindow::onSessionRefused()
{
    if (m_signedOut) {
        m_sessionClose->refusedWhileSigningOut();
        return;
    }
    m_sessionRefused = true;
    onLogout();
    m_sessionRefused = false;
}

void MainWindow::showLoginPage(bool fixSize)
{
    Globals& globals = Globals::instance();
    globals.options()->user()->fromJson(QJsonObject{{QString(), QJsonValue()}});
    updateTitle();

    TrayActions* actions = globals.trayActions();
    for (QAction* action : {actions->startStopAction(), actions->makeScreenshotAction(), actions->captureVideoAction(),
                            actions->continuousRecordingAction(), actions->saveLastScreenRecordingAction()})
        action->setVisible(false);
    Settings* settings = globals.settings();
    for (GlobalHotKey* hotKey : {settings->captureFrameHotKey(), settings->videoRecordHotKey(),
                                 settings->screenshotsManagerHotKey()}) {
        if (hotKey)
            hotKey->setRegistered(false);
    }

    if (fixSize) {
        // The signed-in window's place, not the sign-in page's own.
        if (m_ui->stackedWidget->currentWidget() != m_loginForm || !m_loginForm)
            m_state->rememberGeometry();
        setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
        setWindowFlags(windowFlags() & ~Qt::WindowMinimizeButtonHint);
        setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        const QSize size(UiMetrics::size(kLoginWidth), UiMetrics::size(kLoginHeight));
        setMinimumSize(size);
        setMaximumSize(size);
        resize(size);
        QScreen* screen = screenForRect(m_state->normalGeometry());
        const QRect area = screen ? screen->geometry() : QRect(QPoint(), size);
        move(area.left() + area.width() / 2 - size.width() / 2, area.top() + area.height() / 2 - size.height() / 2);
    }

    createLoginForm();
    m_sessionClose->updateLoginPage();
    m_ui->stackedWidget->setCurrentWidget(m_loginForm);
    show();
    raise();
    activateWindow();
}

// ---- window state, title, floating bar ----

void MainWindow::updateTitle()
{
    Globals& globals = Globals::instance();
    const QString name = globals.options()->user()->name();
    const QString userPart = (!name.isEmpty() && m_mainForm) ? QStringLiteral(". User: %1").arg(name) : QString();
    QString title = QStringLiteral("%1 %2%3%4").arg(QStringLiteral("Tovi"), Globals::version(), QString(), userPart);
    if (m_mainForm) {
        TimeSpent* spent = m_mainForm->timeSpent();
        const QString worked = QStringLiteral("Worked today: %1. Month: %2")
                                   .arg(formatHms(spent ? unsigned(qMax(0, spent->spentToday())) : 0u),
                                        formatHms(spent ? unsigned(qMax(0, spent->spentThisMonth())) : 0u));
        title = QStringLiteral("%1. %2").arg(title, worked);
        m_tray->icon()->setToolTip(worked);
    }
    setWindowTitle(title);
}

// ---- the tray and the window's state ----

void MainWindow::onRaiseMainWindow()
{
    m_state->raise();
}

void MainWindow::reportUserActive()
{
    m_userActive = true;
    m_socket.sendActivity(true);
}

void MainWindow::startHidden()
{
    m_state->startHidden();
}

void MainWindow::hideToTray()
{
    m_state->hideToTray();
}

void MainWindow::showFloatingWindowOnTimerStart()
{
    m_state->showFloatingBarOnTimerStart();
}

void MainWindow::hideTimerFloatingPanel()
{
    m_state->hideFloatingBarWhenIdle();
}

void MainWindow::disableTrackinAction()
{
    m_state->disableTrackingAction();
}

void MainWindow::showChangelog()
{
    if (Globals::instance().captureFrame()->isVisible() && m_mainForm)
        return;
    ChangelogWindow::open(this, m_appIcon, screenForRect(geometry()));
}

ScreenshotsVideoForm* MainWindow::galleryWindow()
{
    return m_gallery->gallery();
}

QtAV::AVPlayer* MainWindow::player()
{
    return m_gallery->player();
}

void MainWindow::refreshOnActivation()
{
    const int now = QTime::currentTime().msecsSinceStartOfDay();
    if (m_activationRefreshAt < 0)
        m_activationRefreshAt = now;
    const int elapsed = now - m_activationRefreshAt;
    if (elapsed >= 10001) {
        if (m_mainForm)
            m_mainForm->updateTickets();
    } else if (elapsed >= 4001) {
        enqueueApiRequest(m_newEventApi);
    }
    m_activationRefreshAt = now;
}

// ---- events ----

void MainWindow::closeEvent(QCloseEvent* event)
{
    qDebug() << "MainWindow closeEvent";
    m_userActive = false;
    Globals& globals = Globals::instance();
    if (m_settingsForm && m_settingsForm->isVisible()) {
        globals.settings()->save();
        globals.settings()->syncToServer();
    }
    m_state->closeRequested(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    qDebug() << "MainWindow showEvent";
    QMainWindow::showEvent(event);
    m_wasShown = true;
    if (m_mainForm)
        refreshOnActivation();
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    switch (event->type()) {
    case QEvent::WindowStateChange:
        m_state->stateChanged();
        break;
    case QEvent::ActivationChange:
        if (isVisible() && isActiveWindow() && !m_userActive) {
            m_userActive = true;
            m_socket.sendActivity(true);
        }
        break;
    case QEvent::LanguageChange:
        m_ui->retranslateUi(this);
        break;
    default:
        break;
    }
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    m_state->moved();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    m_state->resized();
    QMainWindow::resizeEvent(event);
}

// ---- other launches, restarts, updates, the input hook ----

void MainWindow::onInstanceMessage(quint32 instanceId, const QByteArray& message)
{
    m_instances->onMessage(instanceId, message);
}

void MainWindow::restartApp()
{
    InstanceControl::restart();
}

void MainWindow::onKeyMouseTrackerFailed(int status)
{
    m_instances->onInputHookFailed(status);
}

void MainWindow::onUpdateFound(const QVersionNumber& version)
{
    m_updates->onUpdateFound(version);
}

void MainWindow::onUpdateLabelClicked()
{
    m_updates->askToInstall();
}

void MainWindow::resumeTrackingAfterRestart()
{
    TrackingResume::resumeOn(m_mainForm);
}

SelectFrame* MainWindow::selectFrame() const { return m_continuous->selectFrame(); }
ContinuosRecorder* MainWindow::continuousRecorder() const { return m_continuous->recorder(); }
bool MainWindow::selectAreaFirst() const { return m_continuous->selectAreaFirst(); }
void MainWindow::setSelectAreaFirst(bool on) { m_continuous->setSelectAreaFirst(on); }

QRect& MainWindow::continuousRecordingArea()
{
    return ContinuousRecordingControl::area();
}

void MainWindow::onContinuousRecord(int action)
{
    m_continuous->request(action);
}

#include "moc_MainWindow.cpp"
