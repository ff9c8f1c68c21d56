#pragma once

#include <QTimer>
#include <QWidget>

// Three bars that vanish from the right, one per tick of a timer whose interval the owner sets.
class CountdownWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CountdownWidget(QWidget* parent = nullptr);

    // Shows all three bars again and starts counting.
    void restart();

    void setInterval(int ms) { m_timer.setInterval(ms); }
    int interval() const { return m_timer.interval(); }
    int remaining() const { return m_remaining; }
    bool isCounting() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();

    int m_remaining = 3;
    QTimer m_timer;
};
