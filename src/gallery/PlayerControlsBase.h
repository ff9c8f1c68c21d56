#pragma once

#include "kits/AVPlayer.h"

#include <QWidget>

class ClickableLabel;
class TrimSlider;

// The common part of the bars of controls under a playing video or voice message: the play
// button, the position slider (with optional trim handles) and the position and duration in
// milliseconds, shown as "MM:SS" or, from an hour on, "H:MM:SS" for every time of the strip.
// The strip never owns the player: its owner hands it over once with `setPlayer` and keeps it.
// The duration only grows (a position beyond it raises it) until `init` or `resetTimes` (another
// file) resets the strip.
// GUI thread only.
class PlayerControlsBase : public QWidget
{
    Q_OBJECT
public:
    explicit PlayerControlsBase(QWidget* parent = nullptr);
    ~PlayerControlsBase() override;

    virtual void setPlayer(QtAV::AVPlayer* player);
    virtual void setIcon(ClickableLabel* label, int glyph) = 0;
    virtual void init();
    // No length and position 0, as for a file not yet read: the strip of another file starts
    // so, keeping nothing of the file before.
    void resetTimes();
    virtual void updatePositionText() = 0;
    virtual void updateDurationText() = 0;

    qint64 duration() const { return m_duration; }
    qint64 position() const { return m_position; }
    QString formatTime(qint64 ms) const;

    ClickableLabel* playButton() const { return m_playButton; }
    TrimSlider* trimSlider() const { return m_trimSlider; }
    QWidget* innerWidget() const { return m_innerWidget; }
    // 1: minutes and seconds; 2: hours, minutes and seconds.
    int timeFormat() const { return m_timeFormat; }

    // Glyphs of the icon font the strips show.
    static constexpr int kPlayGlyph = 0xF04B;
    static constexpr int kPauseGlyph = 0xF04C;

public slots:
    void setDuration(qint64 duration);
    void setPosition(qint64 pos);
    void onStarted();
    void setPaused(bool on);
    void onStoppedAt(qint64 milliseconds);
    void enableTrimmed();
    void resetTrim();

signals:
    void currentPositionChanged(qint64 position);
    void playStopRequested();
    void trimmed(bool trimmed);

protected slots:
    void sliderMoved(int pos);

protected:
    void applyDuration(qint64 duration);

    QWidget* m_innerWidget;
    ClickableLabel* m_playButton;
    TrimSlider* m_trimSlider;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    int m_timeFormat = 1;
};
