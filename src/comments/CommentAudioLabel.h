#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>

class AudioPlaybackGroup;
class AudioPlayerControlsAdv;
class CommentFile;
class WaitingSpinnerWidget;

namespace QtAV {
class AVPlayer;
}

// A voice message of the discussion: the strip (play button, waveform, time, seeking on the
// waveform) around a player made on the first play. Seeking while stopped starts playback at the
// chosen place; starting or resuming tells the message's group (AudioPlaybackGroup), whose other
// playing messages pause. A busy spinner turns (and disables the label) while the file loads.
//
// The file's address must be http or https (anything else: nothing plays); it is played from a
// private copy fetched through our network layer (MediaFileCache). A fetch that fails, a player
// error, or a stop before playback began stops the spinner, so the message can be tried again.
// When the fetch failed or was refused (an address on the reader's own machine, say), or the sound
// server does not answer, the strip says so beside the play button, with the reason as its tool
// tip, until the next try. GUI thread only.
class CommentAudioLabel : public QFrame
{
    Q_OBJECT
public:
    explicit CommentAudioLabel(QWidget* parent = nullptr);
    ~CommentAudioLabel() override;

    // The message to play; makes no player. Called again, the next first play opens the new file.
    void setFile(CommentFile* file);
    // The group whose messages take turns with this one; null: none (a label only measured).
    void setGroup(AudioPlaybackGroup* group);

    QString url() const { return m_url; }
    int fileId() const { return m_fileId; }
    qint64 startPosition() const { return m_startPosition; }
    AudioPlayerControlsAdv* controls() const { return m_controls; }
    QtAV::AVPlayer* player() const { return m_player; }
    WaitingSpinnerWidget* spinner() const { return m_spinner; }

signals:
    void startedPlaying(int fileId);

public slots:
    void onPlayPauseButton();
    void onCurrentPositionChanged(qint64 position);
    void onStartedPlay();
    void onStoppedPlay();
    void onOtherStartedPlaying(int fileId);

private:
    bool ensurePlayer();
    // True (and `retry` called later) while the first player must wait for the media backend.
    bool waitForBackend(std::function<void()> retry);
    // Plays from stopped: the spinner, the group told, the file fetched first when needed.
    void playFromStopped();
    void showLoading();
    void stopLoading();
    void onFetched(const QString& path, const QString& error);

    AudioPlayerControlsAdv* m_controls;
    QtAV::AVPlayer* m_player = nullptr;
    QString m_url;
    WaitingSpinnerWidget* m_spinner = nullptr;
    qint64 m_startPosition = 0;
    int m_fileId = 0;
    QPointer<AudioPlaybackGroup> m_group;
    QString m_localFile;
    bool m_fetching = false;
    bool m_started = false;
    bool m_waitingForBackend = false;
};
