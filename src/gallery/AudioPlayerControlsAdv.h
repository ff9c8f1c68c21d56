#pragma once

#include "gallery/PlayerControlsBase.h"

#include <QColor>
#include <QSize>
#include <QVector>

class AudioWaveLabel;
class QLabel;

// The strip of a voice message: play button, the waveform (played bars opaque, a click seeks),
// the total length while stopped and "position/length" while playing, and a "Download" action
// the owner puts on its own widget. Seeking is on the waveform only: the slider stays hidden.
// GUI thread only.
class AudioPlayerControlsAdv : public PlayerControlsBase
{
    Q_OBJECT
public:
    AudioPlayerControlsAdv(const QColor& color, const QColor& backgroundColor, QWidget* parent = nullptr);

    void setPlayer(QtAV::AVPlayer* player) override;
    void setIcon(ClickableLabel* label, int glyph) override;
    void init() override;
    void updatePositionText() override;
    void updateDurationText() override;

    // `levels` as the comment has them; the bars drawn are thinned to the picture (WaveformBars).
    void setAudio(const QString& file, int durationMs, const QVector<int>& levels);
    // Says beside the play button, under the waveform, why the message does not play (`detail`
    // as its tool tip); empty: nothing said.
    void setNotice(const QString& text, const QString& detail = QString());
    QString notice() const;
    // "MM:SS"; minutes are not folded into hours.
    static QString formatDuration(int ms);
    // Bars drawn opaque for the current position.
    int playedCount() const;
    // The waveform picture's logical size, and the bars it has room for.
    static QSize waveSize();
    static int waveBars();
    // The levels drawn: pairs, at most as many as the picture has room for.
    const QVector<int>& levels() const { return m_levels; }

    QString file() const { return m_file; }
    AudioWaveLabel* waveLabel() const { return m_waveLabel; }
    QLabel* progressLabel() const { return m_progressLabel; }
    QLabel* durationLabel() const { return m_durationLabel; }
    QLabel* noticeLabel() const { return m_captionLabel; }
    QAction* downloadAction() const { return m_downloadAction; }

private:
    void updateTimeText();
    void updateWaveform();
    // A text label's style sheet: `look` and the strip's text size.
    QString textSheet(const QString& look) const;
    void onWaveClicked(int x);
    void openFile();

    QWidget* m_rightWidget;
    QLabel* m_progressLabel;
    QLabel* m_durationLabel;
    QString m_file;
    QLabel* m_captionLabel;
    // The times' and the caption's pixel size: 0.8 of the strip's font.
    int m_textPixelSize = 12;
    qint64 m_audioDuration = 0;
    QVector<int> m_levels;
    // The played count the waveform's picture shows; -1: none drawn for these levels.
    int m_drawnPlayed = -1;
    QColor m_color;
    QColor m_backgroundColor;
    AudioWaveLabel* m_waveLabel;
    QAction* m_downloadAction = nullptr;
};
