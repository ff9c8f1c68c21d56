#pragma once

#include <QByteArray>
#include <QWidget>

class QLabel;

// The program's one window. For now it carries the start-up contract: registration in Globals,
// the local configuration, raising and the messages from later instances.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

public slots:
    void initAppFromApi();
    void onRaiseMainWindow();
    void onInstanceMessage(quint32 instanceId, const QByteArray& message);
    // Signs the user out; any request's authentication error lands here. Safe to repeat.
    void onLogout();

private:
    QLabel* m_status = nullptr;
};
