#pragma once

#include <QButtonGroup>
#include <QFuture>
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QVersionNumber>
#include <QWidget>

#include <memory>

class GlobalHotKey;
class InfoDialog;
class KeySequenceEditFocused;
class LogSendAPI;
class QLabel;
class QPushButton;
class SendLogDialog;
class Settings;
struct Ui_SettingsForm;

// The settings page of the signed-in user, shown by the main form in place of its content.
//
// Most controls apply at once and write `Settings`; the interface ones push the settings to the
// service (sync is switched on whenever the page shows, and off before its sign-out). Leaving
// the page (Escape, back) saves, pushes and puts the hotkey editors back. A new interface size
// needs a restart, which the page asks for. The hotkey rows capture combinations from the global
// input hook; while one row is edited the other global hotkeys (all but start/stop) are off, and
// a page that goes away mid-edit turns them on again. Logs are packed off the GUI thread and
// sent with one request. GUI thread only.
class SettingsForm : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);
    ~SettingsForm() override;

    const Ui_SettingsForm& ui() const { return *m_ui; }
    QPushButton* logoutButton() const;
    SendLogDialog* sendLogDialogWidget() const { return m_sendLogDialog; }
    QButtonGroup* scaleGroup() { return &m_scaleGroup; }
    int chosenScale() const { return m_scale; }
    bool isEditingHotkey() const { return m_editingHotkey; }
    QList<KeySequenceEditFocused*> hotkeyEdits() const { return m_hotkeyEdits; }
    // The archive of the last send and its request while it runs (tests).
    QByteArray lastArchive() const { return m_lastArchive; }
    LogSendAPI* logSendRequest() const;

    // How long the results of a log upload and of an update check stay shown (tests shorten them).
    void setStatusShownMs(int logsMs, int updateCheckMs);

    // Fixed status texts of the hotkey rows.
    static QString hotkeyOkText();
    static QString hotkeyFailedText();

signals:
    void startUpdate();
    void checkUpdate();
    void back();
    void restartRequested();

public slots:
    void setNewVersion(const QVersionNumber& version);
    void updateSetings();
    void onShowUpdateCheckStatus(const QString& message);
    void onUpdateNotFound();
    void restoreHotkeys();
    void enableAllHotkeys();
    void disableAllHotkeys();
    void sendLogs();
    void showLogs(const QString& fileName, const QString& title);
    void sendLogDialog();
    // The folder chooser's answer (a cancelled chooser gives an empty path).
    void onFolderChosen(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // One hotkey row: its editor and status, and its sequence in Settings.
    struct HotkeyRow {
        QLabel* label = nullptr;
        KeySequenceEditFocused* editor = nullptr;
        QLabel* status = nullptr;
        GlobalHotKey* (Settings::*hotKey)() const = nullptr;
        QKeySequence (Settings::*sequence)() const = nullptr;
        void (Settings::*setSequence)(const QKeySequence&) = nullptr;
        bool (Settings::*registered)() const = nullptr;
    };

    void setUpSystemRows();
    void setUpVersionRows();
    void setUpScale();
    void setUpCapture();
    void setUpContinuous();
    void setUpInterfaceBoxes();
    void setUpHotkeys();
    void setUpLogs();
    void refreshVersion();
    void showCheckStatus(const QString& message);
    void onScaleClicked(int id);
    void onBack();
    void onLogoutClicked();
    // The autostart entry could not be written (`launch`) or removed.
    void showAutostartFailure(bool launch);
    void onContinuousToggled(bool checked);
    void setRecordingControlsEnabled(bool on);
    void onHotkeyFocus(int row);
    void onHotkeyEdited(int row);
    // The row (an index) that shows the editor's sequence too, -1 for none; such rows' texts are
    // cleared until the hotkeys are restored.
    int clearDuplicateSequences(KeySequenceEditFocused* editor);
    // Why the row's captured sequence cannot be taken (another row or program holds it); empty
    // when it may be.
    QString hotkeyRefusal(int index);
    void showHotkeyStatus(const HotkeyRow& row);
    static void setHotkeysRegistered(bool on);
    // A row's status belongs to its last action: a new text ends the time of the one before, and
    // a text with no time (0 ms) stays until the next.
    static void showStatus(QLabel* label, QTimer& clear, const QString& text, int shownMs);
    void onArchiveReady(const QByteArray& archive);
    void onLogsSent();
    void onLogsFailed();

    std::unique_ptr<Ui_SettingsForm> m_ui;
    QVersionNumber m_newVersion;
    bool m_checkingUpdate = false;
    QButtonGroup m_scaleGroup;
    QButtonGroup m_showWhatITypeGroup;
    QButtonGroup m_lastSelectedAreaGroup;
    int m_scale = 100;
    bool m_defaultScale = true;
    QList<KeySequenceEditFocused*> m_hotkeyEdits;
    QList<HotkeyRow> m_rows;
    bool m_editingHotkey = false;
    int m_editorWidth = -1;
    SendLogDialog* m_sendLogDialog = nullptr;
    QPointer<LogSendAPI> m_logSend;
    QPointer<InfoDialog> m_autostartNotice;
    QByteArray m_lastArchive;
    int m_logsStatusMs;
    int m_updateCheckStatusMs;
    QTimer m_logsStatusClear;
    QTimer m_updateCheckStatusClear;
};
