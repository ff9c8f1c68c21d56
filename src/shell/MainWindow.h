#pragma once

#include "api/SocketIO.h"
#include "timetracking/MinimalBarWindow.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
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
class ContinuousRecordingControl;
class GalleryControl;
class InstanceControl;
class LiveChannelNotice;
class LoginForm;
class MainForm;
class NewEventAPI;
class QLabel;
class QScreen;
class ScreenshotAgreementForm;
class ScreenshotsVideoForm;
class SelectFrame;
class SessionClose;
class SettingsForm;
class TrayController;
class UpdateOffer;
class WindowStateControl;
struct Ui_MainWindow;

// The program's one window: a stack of pages (checking the stored sign-in, the sign-in form,
// the main form, the screenshot consent) and the signed-in state around it. It signs the user
// in from the stored token through the service's init request, builds what a signed-in user
// needs (settings page, main form, tray actions, hotkeys, live channel) and takes it down again
// at sign-out, which any request's 401 also starts. It owns the live channel, the unread-count
// request and the floating timer bar, and keeps its geometry in the settings. Beside it: the
// pages' connections (PageWiring), the gallery window and its player (GalleryControl), the tray
// and the window's state (WindowStateControl, TrayController), messages from other launches and
// restarts (InstanceControl), updates (UpdateOffer), the continuous recorder
// (ContinuousRecordingControl), and the end of a session that may be tracking time: sign-out and
// the desktop session's end (SessionClose).
//
// Sign-out runs once per session, and it may start inside a slot of an object the forms own (a
// request's 401, the settings page's "Logout"): the forms are deleted later, never while one of
// their objects is still emitting. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT
    // The window's own sign-out, kept apart: it takes the signed-in members down.
    friend class SessionClose;

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Built on first need (this call, the settings button, the tray's continuous-recording
    // action), not at sign-in; null while signed out.
    SettingsForm* settingsForm();
    // The settings page if it was built, without building it.
    SettingsForm* builtSettingsForm() const;
    MinimalBarWindow* floatingBar() { return &m_floatingBar; }
    MainForm* mainForm() const;
    // Built the first time it is shown: a start with a stored token that the service accepts
    // never needs it.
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
    bool isDestroying() const { return m_destroying; }
    QRect normalGeometry() const;
    QSystemTrayIcon* trayIcon() const;
    TrayController* tray() const { return m_tray; }
    WindowStateControl* stateControl() const { return m_state; }
    InstanceControl* instances() const { return m_instances; }
    UpdateOffer* updateOffer() const { return m_updates; }
    ContinuousRecordingControl* continuousControl() const { return m_continuous; }
    // The strip that says live updates are paused: the live channel is refused or cannot connect.
    QLabel* liveChannelNotice() const;
    // The user is here: the live channel hears it.
    void reportUserActive();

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
    // Signs the user out, at the user's word or through onSessionRefused (SessionClose). Runs once
    // a session. The screenshot cache is saved and emptied, and the cache database writes at once
    // from then on.
    void onLogout();
    // The sign-out of a session the service no longer takes (a request's 401): the sign-in page
    // says why.
    void onSessionRefused();
    void goToSettings();
    void showScreenshotAgreement();
    void updateTitle();

    // The tray and the window's state (WindowStateControl).
    void onRaiseMainWindow();
    void updateTrayIcon();
    void setNotificationCount(int count);
    void startHidden();
    void hideToTray();
    void showFloatingWindowOnTimerStart();
    void hideTimerFloatingPanel();
    void disableTrackinAction();
    void showChangelog();

    // Other launches, restarts and the input hook (InstanceControl).
    void onInstanceMessage(quint32 instanceId, const QByteArray& message);
    static void restartApp();
    void onKeyMouseTrackerFailed(int status);
    // Updates (UpdateOffer).
    void onUpdateFound(const QVersionNumber& version);
    void onUpdateLabelClicked();
    // After a restart that interrupted tracking: starts the same task again once the main form
    // shows it (the old process stopped it at its last tick).
    void resumeTrackingAfterRestart();
    // 0 save the replay buffer (or start when none runs), 1 start, 2 stop. A start first lets the
    // user choose the area (SelectFrame) while the area-selection flag is set; the recorder
    // starts when that overlay is gone, with the area it left in `continuousRecordingArea`.
    void onContinuousRecord(int action);

public:
    // The area of the continuous recorder, kept for the whole run: overlay coordinates (the virtual
    // desktop's top-left at 0, 0); null for every screen in use.
    static QRect& continuousRecordingArea();
    bool selectAreaFirst() const;
    void setSelectAreaFirst(bool on);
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
    void connectTrayActions();
    void connectSocket();
    void onInitFinished();
    void onInitError();
    void continueSignedIn();
    void showSignedInState();
    // Shows the tray icon: at once while the window is hidden, after the signed-in page's first
    // paint while it is shown.
    void showTrayIcon();
    void createLoginForm();
    void createSettingsForm();
    void createMainForm();
    void showLoginPage(bool fixSize);
    void refreshOnActivation();
    // The service refused the live channel: a REST request finds out whether the session itself
    // is still valid (a 401 signs out).
    void onLiveChannelRefused();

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
    GalleryControl* m_gallery = nullptr;
    TrayController* m_tray = nullptr;
    WindowStateControl* m_state = nullptr;
    InstanceControl* m_instances = nullptr;
    UpdateOffer* m_updates = nullptr;
    ContinuousRecordingControl* m_continuous = nullptr;
    SessionClose* m_sessionClose = nullptr;
    bool m_authorized = false;
    // Set by a sign-out and by a start without a stored token; cleared by a sign-in. Keeps a
    // burst of 401s from signing out more than once.
    bool m_signedOut = false;
    // The sign-out under way was the service's refusal of the session.
    bool m_sessionRefused = false;
    // Inside the init request's finished handling, which reaches the main form on its own.
    bool m_inInitFinished = false;
    bool m_wasShown = false;
    // When the window last asked for fresh data on activation (ms of the day), -1 before.
    int m_activationRefreshAt = -1;
    bool m_destroying = false;
    bool m_userActive = false;
    bool m_shortScreen = false;
    LiveChannelNotice* m_liveNotice = nullptr;
    QTimer m_activityTimer;
    QIcon m_appIcon;
    QIcon m_trackingIcon;
};
