#pragma once

#include "comments/CommentImageLabel.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QPointer>
#include <QTimer>

class DisplayVideo;
class QLabel;
class VideoPlayerControls;
class WaitingSpinnerWidget;

namespace QtAV {
class AVPlayer;
class WidgetRenderer;
}

// What the two inline video players share (CommentVideoLabel in discussion rows,
// CommentEditorGraphics in the composer's attachment previews): a poster picture with a play
// symbol; a click loads and plays the video in place with a control strip that hides itself when
// the mouse rests elsewhere; a click while it plays pauses or resumes; the end of the video shows
// the poster again; the strip's full-screen button lends the player to the full-screen viewer,
// which gives it back when it closes.
//
// The video's address must be http or https (anything else: nothing plays). It is played from a
// private copy fetched through our network layer (MediaFileCache), only when that copy is an MP4
// or QuickTime video; a busy spinner turns from the click on (shown before the player is even
// made) until the first picture, and clicks meanwhile change nothing. A failed fetch, a refused
// file or a player error is logged, and the poster comes back with its play symbol, ready for
// another try; when the copy could not be had (the fetch failed, or was refused: an address on
// the reader's own machine, a file that is no MP4), a notice on the poster says that the video
// cannot be played, with the reason as its tool tip, until the next try. When the sound server
// does not answer, the picture plays on without sound, and a notice at its top says so.
//
// Destroying the label, whoever does it, first takes the player back from a full-screen viewer
// it lent it to and closes that viewer, then stops the player; the player, the strip and the
// renderer are children of the label. GUI thread only.
class InlineVideoLabel : public CommentImageLabel
{
    Q_OBJECT
public:
    ~InlineVideoLabel() override;

    // The play symbol over the poster, a square of `size`.
    void setPlayIconSize(const QSize& size);
    void setFileName(const QString& name) { m_fileName = name; }
    QString fileName() const { return m_fileName; }
    QString url() const { return m_url; }

    QtAV::AVPlayer* player() const { return m_player; }
    VideoPlayerControls* controls() const { return m_controls; }
    QtAV::WidgetRenderer* renderer() const { return m_renderer; }
    QLabel* playIcon() const { return m_playIcon; }
    QLabel* loadingPanel() const { return m_loadingPanel; }
    // The notice that the video cannot be played, or plays without sound; null until one was
    // needed.
    QLabel* notice() const { return m_notice; }
    WaitingSpinnerWidget* spinner() const { return m_spinner; }
    // The full-screen viewer the player is lent to; null when none is open.
    DisplayVideo* fullScreenViewer() const;

public slots:
    // First click: makes the player and plays; later: pauses or resumes a playing video, plays
    // a stopped one again.
    virtual void startPlay();
    void stopPlay();
    void onStartedPlay();
    void onStoppedPlay();
    void onError(const QString& message);
    void showPlayerControls();
    void hidePlayerControls();
    void disableLoop();
    // Lends the player to the full-screen viewer (the strip's full-screen button).
    virtual void displayFullScreen() = 0;

protected:
    // `direction`: how the play symbol and the loading panel are laid out; `controlsHideMs`: how
    // long the strip stays after the mouse stopped moving over the label.
    InlineVideoLabel(QBoxLayout::Direction direction, int controlsHideMs, QWidget* parent);

    void setVideoUrl(const QString& url);
    // Makes the player, strip and renderer when not made yet; false (nothing made) without a
    // web address.
    bool ensurePlayer();
    // Lends the player to a new full-screen viewer and shows it; null without a player.
    DisplayVideo* openFullScreen(qint64 authorId, const QDateTime& date);
    bool hasControls() const { return m_controls != nullptr; }
    void placeControls();
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupPlayer();
    void showLoading();
    void hideLoading();
    // Plays the private copy, fetching it first when needed.
    void playWhenReady();
    void onFetched(const QString& path, const QString& error);
    // `text` over the video, `detail` as its tool tip.
    void showNotice(const QString& text, const QString& detail);
    void placeNotice();

    bool m_firstPlay = true;
    VideoPlayerControls* m_controls = nullptr;
    QtAV::AVPlayer* m_player = nullptr;
    QtAV::WidgetRenderer* m_renderer = nullptr;
    QLabel* m_playIcon = nullptr;
    QLabel* m_loadingPanel = nullptr;
    QLabel* m_notice = nullptr;
    QString m_url;
    QTimer m_controlsTimer;
    WaitingSpinnerWidget* m_spinner = nullptr;
    QString m_fileName;
    QPointer<DisplayVideo> m_fullScreen;
    QBoxLayout* m_layout = nullptr;
    // The private copy the player has; empty until fetched.
    QString m_localFile;
    bool m_fetching = false;
    // The loading panel shows: the video is being fetched or started.
    bool m_loading = false;
    bool m_playWhenFetched = false;
};
