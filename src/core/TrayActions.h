#pragma once

#include <QString>

class QAction;

// The application-wide actions shared by the tray menu, the main window, the main form, the
// settings window and the capture and recording code: one object per command, so enabling,
// disabling, triggering or renaming it anywhere shows in every menu that holds it.
// Owns its actions. GUI thread only.
class TrayActions
{
public:
    TrayActions();
    ~TrayActions();
    TrayActions(const TrayActions&) = delete;
    TrayActions& operator=(const TrayActions&) = delete;

    QAction* showMainWindowAction() const { return m_showMainWindowAction; }
    QAction* startStopAction() const { return m_startStopAction; }
    QAction* makeScreenshotAction() const { return m_makeScreenshotAction; }
    QAction* captureVideoAction() const { return m_captureVideoAction; }
    QAction* saveLastScreenRecordingAction() const { return m_saveLastScreenRecordingAction; }
    QAction* continuousRecordingAction() const { return m_continuousRecordingAction; }
    QAction* quitAction() const { return m_quitAction; }
    QAction* logoutAction() const { return m_logoutAction; }

    // The hotkey text is shown as given (the settings store passes it in upper case, "ALT+1").
    void setShowMainWindowHotkey(const QString& hotkey);
    void setStartStopHotkey(const QString& hotkey);
    void setMakeScreenshotHotkey(const QString& hotkey);
    void setCaptureVideoHotkey(const QString& hotkey);

private:
    QAction* m_showMainWindowAction = nullptr;
    QAction* m_startStopAction = nullptr;
    QAction* m_makeScreenshotAction = nullptr;
    QAction* m_captureVideoAction = nullptr;
    QAction* m_saveLastScreenRecordingAction = nullptr;
    QAction* m_continuousRecordingAction = nullptr;
    QAction* m_quitAction = nullptr;
    QAction* m_logoutAction = nullptr;
};
