#pragma once

#include <QVersionNumber>
#include <QWidget>

class QLabel;
class QPushButton;

// The settings page of the signed-in user. For now a stand-in: the version, the update state,
// a "Logout" button that signs out, and the signals and slots the main window and the main form
// wire; the settings themselves come with the settings page.
class SettingsForm : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    QPushButton* logoutButton() const { return m_logoutButton; }

signals:
    void startUpdate();
    void checkUpdate();
    void back();
    void restartRequested();

public slots:
    void restoreHotkeys() {}
    void onShowUpdateCheckStatus(const QString& message);
    void onUpdateNotFound();
    void setNewVersion(const QVersionNumber& version);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onLogoutClicked();
    void onBack();

    QLabel* m_updateLabel;
    QPushButton* m_logoutButton;
};
