#pragma once

#include <QByteArray>
#include <QPointer>
#include <QRect>
#include <QWidget>

class ContinuosRecorder;
class QLabel;
class ScreenshotsVideoForm;
class SelectFrame;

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
    // After a sign-in: the user's screenshot cache comes back.
    void onAuthorized();
    // Signs the user out; any request's authentication error lands here. Safe to repeat. The
    // screenshot cache is saved and emptied, and the cache database writes at once from then on.
    void onLogout();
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

private:
    void showGallery();
    void startContinuousRecording();

    QLabel* m_status = nullptr;
    QtAV::AVPlayer* m_player = nullptr;
    ScreenshotsVideoForm* m_galleryWindow = nullptr;
    bool m_selectAreaFirst = true;
    QPointer<SelectFrame> m_selectFrame;
    QPointer<ContinuosRecorder> m_continuousRecorder;
};
