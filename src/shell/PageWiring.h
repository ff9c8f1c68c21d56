#pragma once

class MainForm;
class MainWindow;
class ScreenshotAgreementForm;
class SettingsForm;

// The connections between the main window and the pages it builds into its stack: the main
// form (sign-out, raising the window, the timer's floating bar and tray icon, updates, hotkeys),
// the settings page (updates, restarts, going back to the main form) and the screenshot consent
// page (the answer kept, the start that asked for it going on). Every connection has the window
// or the page as its context, so it goes with whichever goes first. GUI thread only.
class PageWiring
{
public:
    static void wireMainForm(MainWindow* window, MainForm* form);
    // Undoes wireMainForm for a form that stays a while after its session ended: nothing of the
    // window, the tray or the hotkeys reaches it, and nothing of it the window.
    static void unwireMainForm(MainWindow* window, MainForm* form);
    static void wireSettingsForm(MainWindow* window, SettingsForm* form);
    static void wireAgreementForm(MainWindow* window, ScreenshotAgreementForm* form);
};
