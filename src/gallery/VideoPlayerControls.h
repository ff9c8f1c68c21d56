#pragma once

#include "gallery/PlayerControlsBase.h"

class QLabel;

// The strip under a video: play button, position slider and times, in one of two layouts.
// Compact (`trimAndShare` false, the discussion's players): a full-screen button on the right.
// Trim and share (the gallery's viewer): a share button, switched on once by
// `enableShareButton`, that reads "Trim" while the slider's handles cut the video and then
// applies the cut range to the player before asking for the trimmed copy. GUI thread only.
class VideoPlayerControls : public PlayerControlsBase
{
    Q_OBJECT
public:
    VideoPlayerControls(QWidget* parent, bool trimAndShare);
    ~VideoPlayerControls() override;

    void setPlayer(QtAV::AVPlayer* player) override;
    void setIcon(ClickableLabel* label, int glyph) override;
    void init() override;
    void updatePositionText() override;
    void updateDurationText() override;

    // True when the cursor is outside the visible bar.
    bool isMouseOutside() const;
    // Once, and only in the trim-and-share layout: shows the share button and widens the strip.
    void enableShareButton();

    bool isTrimAndShare() const { return m_trimAndShare; }
    bool isTrimmed() const { return m_trimmed; }
    QLabel* positionLabel() const { return m_positionLabel; }
    QLabel* durationLabel() const { return m_durationLabel; }
    ClickableLabel* shareButton() const { return m_shareButton; }
    ClickableLabel* fullScreenButton() const { return m_fullScreenButton; }

    static QString shareText();

signals:
    void fullScreenRequested();
    void shareVideo();
    void trimVideo();

private:
    void initTrimAndShare();
    void initCompact();
    void scaleTimeFonts();

    ClickableLabel* m_fullScreenButton = nullptr;
    QLabel* m_positionLabel;
    QLabel* m_durationLabel;
    ClickableLabel* m_shareButton = nullptr;
    bool m_trimmed = false;
    bool m_trimAndShare;
};
