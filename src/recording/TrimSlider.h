#pragma once

#include <QSlider>

class ClickableLabel;

// The position slider of the video players, with an optional trim mode: two handles at the
// ends are dragged inwards to mark the stretch to keep, which is painted as a band; the position
// handle and clicks stay inside it, and `trimmedRange` tells the player what to play.
// Values are milliseconds of the video. GUI thread only.
class TrimSlider : public QSlider
{
    Q_OBJECT
public:
    explicit TrimSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Adds the two handles and the trim look; once only.
    void initTrimSlider();
    // Emits `trimmedRange` for the handles' positions (the whole range before trim mode).
    void updateTrimmedRange();
    // Both handles back at the ends.
    void resetTrim();

    bool isTrimEnabled() const { return m_trimEnabled; }
    bool isTrimmed() const { return m_trimmed; }
    ClickableLabel* leftHandle() const { return m_leftHandle; }
    ClickableLabel* rightHandle() const { return m_rightHandle; }
    // Pixel length of the slider's own position handle, from the last resize.
    int positionHandleLength() const { return m_sliderLength; }

    // The two sheets the slider switches between; fixed by the metrics.
    static QString trimmedStyleSheet();
    static QString untrimmedStyleSheet();

public slots:
    // The player's state: 0 stopped, 1 playing, 2 paused.
    void updateTrimPos(int state);
    // The player's position changed.
    void setValueTrim(int value);

signals:
    void trimmed(bool isTrimmed);
    void trimmedRange(qint64 left, qint64 right);
    void pause(bool pause);
    void play();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool dragLeftHandle(QMouseEvent* event);
    bool dragRightHandle(QMouseEvent* event);
    int valueAt(int x) const;
    // The rightmost position the position handle may take in the trimmed stretch.
    int upperBound() const;
    int leftHandleWidth() const;
    int rightHandleWidth() const;
    // Jumps to `value` as a click or handle drag does: the player follows `sliderMoved`.
    void moveTo(int value);

    ClickableLabel* m_leftHandle = nullptr;
    ClickableLabel* m_rightHandle = nullptr;
    bool m_trimmed = false;
    bool m_trimEnabled = false;
    int m_handleY = 0;
    int m_handleHeight = 0;
    int m_sliderMaxPos = 0;
    int m_sliderLength = 1;
    int m_rightHandleMaxX = 1;
    int m_span = 1;
    int m_rangeMin = 0;
    int m_rangeMax = 1;
    int m_playerState = 0;
};
