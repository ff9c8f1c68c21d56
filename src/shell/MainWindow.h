#pragma once

#include <QByteArray>
#include <QWidget>

class QLabel;
class ScreenshotsVideoForm;

namespace QtAV {
class AVPlayer;
}

// The program's one window. For now it carries the start-up contract: registration in Globals,
// the local configuration, raising and the messages from later instances.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The one player the gallery's videos play in; the window owns it.
    QtAV::AVPlayer* player() const { return m_player; }
    ScreenshotsVideoForm* galleryWindow() const { return m_galleryWindow; }

public slots:
    void initAppFromApi();
    void onRaiseMainWindow();
    void onInstanceMessage(quint32 instanceId, const QByteArray& message);
    // Signs the user out; any request's authentication error lands here. Safe to repeat.
    void onLogout();

private:
    void showGallery();

    QLabel* m_status = nullptr;
    QtAV::AVPlayer* m_player = nullptr;
    ScreenshotsVideoForm* m_galleryWindow = nullptr;
};
