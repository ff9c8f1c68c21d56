#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVersionNumber>

class ClickableLabel;
class MainWindow;
class QMessageBox;
class TrayController;

// The main window's side of updates: a found version is offered (the update bar, the settings
// page, one tray balloon per version once the icon is in a tray), and installed only after the
// user said so in a box naming the version, since installing ends the program and its tracking.
// Without the maintenance tool (a system whose packages bring the updates) nothing is checked
// periodically. GUI thread only.
class UpdateOffer : public QObject
{
    Q_OBJECT
public:
    UpdateOffer(MainWindow* window, TrayController* tray, ClickableLabel* label);

    void onUpdateFound(const QVersionNumber& version);
    void onUpdateNotFound();
    void checkUpdate();
    // Asks whether to install the offered version now; "Update now" installs it.
    void askToInstall();
    // Installs without asking (the helper ends the program).
    static void startUpdate();

    QVersionNumber offeredVersion() const { return m_offeredVersion; }
    QMessageBox* askBox() const;
    const QTimer& periodicCheck() const { return m_recheck; }

private:
    void install(bool windowWasShown);

    MainWindow* m_window;
    TrayController* m_tray;
    ClickableLabel* m_label;
    QTimer m_recheck;
    QVersionNumber m_offeredVersion;
    QPointer<QMessageBox> m_box;
};
