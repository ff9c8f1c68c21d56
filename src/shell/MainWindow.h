#pragma once

#include "api/SocketIO.h"
#include "timetracking/MinimalBarWindow.h"

#include <QByteArray>
#include <QIcon>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVersionNumber>

#include <memory>

namespace QtAV {
class AVPlayer;
}

class AppInitAPI;
class ContinuosRecorder;
class LoginForm;
class MainForm;
class NewEventAPI;
class QMenu;
class QScreen;
class ScreenshotAgreementForm;
class ScreenshotsVideoForm;
class SelectFrame;
class SettingsForm;
struct Ui_MainWindow;

// The program's one window: a stack of pages (checking the stored sign-in, the sign-in form,
// the main form, the screenshot consent) and the signed-in state around it. It signs the user
// in from the stored token through the service's init request, builds what a signed-in user
// needs (settings page, main form, tray actions, hotkeys, live channel) and takes it down again
// at sign-out, which any request's 401 also starts. It owns the live channel, the unread-count
// request, the floating timer bar and the gallery window, starts the global input hook, answers
// other instances' messages and keeps its geometry in the settings.
//
// Sign-out runs once per session, and it may start inside a slot of an object the forms own (a
// request's 401, the settings page's "Logout"): the forms are deleted later, never while one of
// their objects is still emitting. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    SettingsForm* settingsForm() const;
    MinimalBarWindow* floatingBar() { return &m_floatingBar; }
    MainForm* mainForm() const;
    LoginForm* loginForm() const { return m_loginForm; }
    // Both built on first use: a signed-in window that never opens the gallery or plays a video
    // keeps the media backend and the gallery's widgets out of memory.
    ScreenshotsVideoForm* galleryWindow();
    // The one player the gallery's videos play in; the window owns it.
    QtAV::AVPlayer* player();
    ScreenshotAgreementForm* agreementForm() const { return m_agreementForm; }
    SocketIO* socket() { return &m_socket; }
    AppInitAPI* appInitApi() const { return m_appInitApi; }
    const Ui_MainWindow& ui() const { return *m_ui; }
    bool isAuthorized() const { return m_authorized; }
    QRect normalGeometry() const { return m_normalGeometry; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }

    // The window's size while signed in: size(1032) x size(820).
    static QSize defaultSize();
    // The screen at the rectangle's centre, else at one of its corners, else the primary one.
    static QScreen* screenForRect(const QRect& rect);
    // A null rectangle: the default size centred in the primary screen's available area;
    // otherwise the rectangle's corner with the default size.
    static QRect defaultGeometry(const QRect& rect);
    // The rectangle moved (and if need be shortened) into its screen's available area.
    static QRect fitToScreen(const QRect& rect);

public slots:
    void initAppFromApi();
    // After a sign-in; among the rest, the user's screenshot cache comes back.
    void onAuthorized(const QJsonObject& appInit = QJsonObject());
    // Signs the user out; any request's authentication error lands here. Runs once a session.
    // The screenshot cache is saved and emptied, and the cache database writes at once from then on.
    void onLogout();
    void goToSettings();
    void showScreenshotAgreement();

    void onRaiseMainWindow();
    void updateTitle();
    void updateTrayIcon();
    void onTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void setNotificationCount(int count);
    void hideToTray();
    void showFloatingWindowOnTimerStart();
    void hideTimerFloatingPanel();
    void disableTrackinAction();

    void onInstanceMessage(quint32 instanceId, const QByteArray& message);
    static void restartApp();
    void onUpdateFound(const QVersionNumber& version);
    void onUpdateNotFound();
    void checkUpdate();
    static void startUpdate();
    void onUpdateLabelClicked();
    void onKeyMouseTrackerFailed(int status);
    // 0 save the replay buffer (or start when none runs), 1 start, 2 stop. A start first lets the
    // user choose the area (SelectFrame) while the area-selection flag is set; the recorder
    // starts when that overlay is gone, with the area it left in `continuousRecordingArea`.
    void onContinuousRecord(int action);

public:
    // The area of the continuous recorder, kept for the whole run: overlay coordinates (the virtual
    // desktop's top-left at 0, 0); null for every screen in use.
    static QRect& continuousRecordingArea();
    bool selectAreaFirst() const { return m_selectAreaFirst; }
    void setSelectAreaFirst(bool on) { m_selectAreaFirst = on; }
    SelectFrame* selectFrame() const;
    ContinuosRecorder* continuousRecorder() const;

signals:
    void requestProjectsUpdate();
    void updateCategory();
    void manageCategory();
    void requestTrayIconBlink();
    void virtualScreenGeometryChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Opens the connection of the init request ahead of it when a token is stored.
    void preconnect();
    void readSettings();
    void writeSettings();
    void watchScreen(QScreen* screen, int number);
    void connectTrayActions();
    void createTrayIcon();
    void onInitFinished();
    void onInitError();
    void continueSignedIn();
    void showSignedInState();
    void createSettingsForm();
    void createMainForm();
    void showLoginPage(bool fixSize);
    void refreshOnActivation();
    void trayCheck();
    void showGallery();
    void onShowMainWindowHotKey();
    void endSharedSession();
    // A recording of the capture overlay starts or ends: the floating bar keeps out of it.
    void onRecordingStarted();
    void onRecordingStopped();
    void startContinuousRecording();

    std::unique_ptr<Ui_MainWindow> m_ui;
    LoginForm* m_loginForm = nullptr;
    QPointer<SettingsForm> m_settingsForm;
    QPointer<MainForm> m_mainForm;
    ScreenshotAgreementForm* m_agreementForm = nullptr;
    AppInitAPI* m_appInitApi = nullptr;
    NewEventAPI* m_newEventApi = nullptr;
    // A failing unread-count request is asked again less and less often, as the live channel
    // is, and afresh after an answer.
    QTimer m_newEventRetryTimer;
    ReconnectBackoff m_newEventBackoff;
    SocketIO m_socket;
    MinimalBarWindow m_floatingBar;
    ScreenshotsVideoForm* m_galleryWindow = nullptr;
    QtAV::AVPlayer* m_player = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_trayMenu = nullptr;
    QRect m_normalGeometry;
    Qt::WindowStates m_windowState;
    bool m_authorized = false;
    // Set by a sign-out and by a start without a stored token; cleared by a sign-in. Keeps a
    // burst of 401s from signing out more than once.
    bool m_signedOut = false;
    // Inside the init request's finished handling, which reaches the main form on its own.
    bool m_inInitFinished = false;
    bool m_wasShown = false;
    bool m_showMinimizedNotification = true;
    bool m_destroying = false;
    bool m_userActive = false;
    bool m_selectAreaFirst = true;
    bool m_shortScreen = false;
    int m_notificationCount = 0;
    bool m_blinkPhase = false;
    QTimer m_blinkTimer;
    QTimer m_blinkStopTimer;
    QTimer m_activityTimer;
    QTimer* m_trayCheckTimer = nullptr;
    QIcon m_appIcon;
    QIcon m_trackingIcon;
    QPointer<SelectFrame> m_selectFrame;
    QPointer<ContinuosRecorder> m_continuousRecorder;
};
