#pragma once

#include "timetracking/Clock.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;
class RoundProgressBar;

// "Are you working?" after five idle minutes. A ring counts the seconds up to 60; Yes, closing the
// window or Escape accept (the user was working), No or the end of the 60 seconds reject. The
// answer is the dialog's result and comes exactly once: later accept/reject calls (say the work
// timer stopping after a No) are ignored. The seconds are read from Clock, so tests can run the
// minute on a ManualClock. Shown non-modally by its owner. GUI thread only.
class IdleDialog : public QDialog
{
    Q_OBJECT
public:
    // Seconds until the dialog answers No by itself.
    static constexpr int kAnswerSeconds = 60;

    explicit IdleDialog(QWidget* parent = nullptr);
    ~IdleDialog() override;

    int secondsElapsed() const { return m_secondsElapsed; }
    bool isAnswered() const { return m_answered; }

    void done(int result) override;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_yesButton_clicked();
    void on_noButton_clicked();

private:
    void retranslateUi();
    void tick();

    RoundProgressBar* m_roundBar = nullptr;
    QLabel* m_label = nullptr;
    QPushButton* m_yesButton = nullptr;
    QPushButton* m_noButton = nullptr;

    int m_secondsElapsed = 0;
    bool m_answered = false;
    ClockTimer m_elapsed;
    QTimer* m_countdownTimer = nullptr;
};
