#pragma once

#include <QScrollBar>

// The scroll bar of the hovering list views. It keeps the position it is moving to, so quick
// repeated wheel notches and key presses add up, and announces every programmatic move with
// scrollAnimation() (never a drag of the handle), which lets rows ignore clicks while the list
// moves under the pointer. GUI thread only.
class SmoothScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    SmoothScrollBar(QWidget* parent, Qt::Orientation orientation);

    int targetValue() const { return m_targetValue; }

public slots:
    void setValue(int value);
    // Moves towards the start by `delta` (a negative delta moves towards the end).
    void scroll(int delta);
    // Keyboard scrolling: Up/Down a line (a longer one while the key repeats), PageUp/PageDown a
    // page; every other key does nothing.
    void scrollKey(int key);

signals:
    void scrollAnimation();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Announces the move, goes to m_targetValue and takes back the value actually reached, so the
    // target never runs beyond the range.
    void moveToTarget();

    int m_targetValue;
};
