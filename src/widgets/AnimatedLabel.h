#pragma once

#include <QTimer>
#include <QWidget>

class CountdownWidget;
class QLabel;
class QPropertyAnimation;
class QScreen;

// A dark rounded notice that slides in near the top of one screen, stays for a set time
// (optionally with a three-bar countdown) and slides away. It lives in a parent that covers the
// whole virtual desktop, so its geometry is relative to the desktop's top-left corner.
// Mouse events pass through it. GUI thread only.
class AnimatedLabel : public QWidget
{
    Q_OBJECT
public:
    explicit AnimatedLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    // A negative display time keeps the notice down until stop().
    void setTimings(int rollDownMs, int displayMs, int rollUpMs, bool showCountdown);
    // Sizes the notice for its text and places it centred near the top of the screen.
    void setScreen(QScreen* screen);

    QString text() const;
    CountdownWidget* countdown() const { return m_countdown; }
    const QTimer& displayTimer() const { return m_displayTimer; }
    QPropertyAnimation* rollDownAnimation() const { return m_rollDownAnimation; }
    QPropertyAnimation* rollUpAnimation() const { return m_rollUpAnimation; }

public slots:
    void start();
    void stop();
    // Keeps a notice that is down there for another display time.
    void rollDown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_displayTimer;
    QPropertyAnimation* m_rollDownAnimation = nullptr;
    QPropertyAnimation* m_rollUpAnimation = nullptr;
    int m_displayMs = 0;
    int m_padding = 0;
    QLabel* m_textLabel = nullptr;
    CountdownWidget* m_countdown = nullptr;
    bool m_showCountdown = false;
};
