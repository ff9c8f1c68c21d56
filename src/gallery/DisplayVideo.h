#pragma once

#include "gallery/FullScreenDisplayBase.h"
#include "kits/AVPlayer.h"

#include <QPointer>
#include <QTimer>

class QLabel;
class VideoPlayerControls;
class WaitingSpinnerWidget;

namespace QtAV {
class WidgetRenderer;
}

// The full-screen video viewer: the opener's player drawn on a video surface, with a control
// strip floating near the bottom that hides when the mouse rests elsewhere, a spinner until the
// video plays, Space for play and pause, and three actions: save the video (download button),
// save a trimmed copy and share the video as a link (local recordings). A video smaller than the
// screen shows at its own size; what keeps it from playing is said in the middle, and a sound that
// does not play, over the top of the picture that plays without it.
//
// The player stays the opener's: the viewer plays it while shown and, when it goes, leaves it
// stopped, without repeat and with its whole time range (unless the opener took it back with
// `detachPlayerAndDeleteLater`), then emits `aboutToClose`. GUI thread only.
class DisplayVideo : public FullScreenDisplayBase
{
    Q_OBJECT
public:
    DisplayVideo(QtAV::AVPlayer* player, qint64 authorId, const QDateTime& date, QWidget* parent,
                 bool downloadButton, bool toolTipWindow);
    ~DisplayVideo() override;

    void setFileName(const QString& name) { m_fileName = name; }
    QString fileName() const { return m_fileName; }
    // Switches to another local file; nothing when it does not exist. The strip keeps nothing of
    // the file before: no length until the new file tells its own.
    void setVideo(const QString& path);
    void detachPlayerAndDeleteLater();

    QtAV::AVPlayer* player() const { return m_player; }
    VideoPlayerControls* controls() const { return m_controls; }
    QtAV::WidgetRenderer* renderer() const { return m_renderer; }
    WaitingSpinnerWidget* spinner() const { return m_spinner; }
    QLabel* fileNameLabel() const { return m_fileNameLabel; }

    // Where a trimmed copy of `path` is proposed: the same folder and extension, the base name
    // (without a "_1".."_99" suffix of an earlier copy) followed by "_" and the first free number
    // from 1 to 59, else 60. Only the file name changes.
    static QString proposedTrimPath(const QString& path);

signals:
    void aboutToClose();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void onStartedPlay();
    void onStoppedPlay();
    void showPlayerControls();
    void hidePlayerControls();
    void toggleFullScreen();

private:
    void placeControls();
    // In the middle, or at the top over a picture that plays on.
    void showPlayerMessage(const QString& message, bool atTop);
    void placeMessage();
    void setFileNameText(const QString& path);
    // The centre of the area the upload overlay and the trim progress are placed on.
    QPoint actionCentre() const;
    void saveVideo();
    void saveTrimmedVideo();
    void shareVideo();

    QPointer<QtAV::AVPlayer> m_player;
    VideoPlayerControls* m_controls = nullptr;
    QTimer m_hideTimer;
    QString m_fileName;
    QLabel* m_fileNameLabel = nullptr;
    QtAV::WidgetRenderer* m_renderer = nullptr;
    WaitingSpinnerWidget* m_spinner = nullptr;
    QLabel* m_messageLabel = nullptr;
    bool m_messageAtTop = false;
};
