#pragma once

#include <QTimer>
#include <QWidget>

// The red dot of the record toolbar that blinks while a recording runs (500 ms on, 500 ms off).
class VideoRecIndicatorLabel : public QWidget
{
    Q_OBJECT
public:
    VideoRecIndicatorLabel(int side, QWidget* parent = nullptr);

    void start();
    void stop();
    bool isDotVisible() const { return m_visible; }
    int blinkInterval() const { return m_timer.interval(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    bool m_visible = false;
};
