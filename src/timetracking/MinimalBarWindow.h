#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

class ClickableLabel;
class QBoxLayout;
class QScreen;
class QTimer;
class VerticalLabel;

// The small frameless floating timer bar that stays above other windows: start/stop button, the
// tracked task and the elapsed time. It is dragged with the mouse, snaps to the edges of the
// screen's available area, turns vertical when dragged across the left or right screen edge (and
// back), and keeps its position and orientation between runs. A click that is not a drag asks for
// the main window.
//
// The main window owns it (no parent) and shows or hides it; the main form wires
// startStopClicked, onTimerStarted/onTimerStopped, setSpentTime and setTaskText. When screens come,
// go or change size the bar moves back onto a visible screen if it was left on none.
// GUI thread only.
class MinimalBarWindow : public QWidget
{
    Q_OBJECT
public:
    // The flags are ignored: the bar sets its own.
    explicit MinimalBarWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MinimalBarWindow() override;

    // Qt::Horizontal (1) or Qt::Vertical (2).
    int orientation() const { return m_orientation; }

signals:
    void raiseMainWindow();
    void startStopClicked();
    // Kept for the main form's wiring; the bar has no note editor and never emits it.
    void noteChanged(const QString& note);

public slots:
    void onTimerStarted();
    void onTimerStopped();
    void setSpentTime(int seconds);
    void setTaskText(const QString& ticketNum, const QString& note);
    // Moves the bar onto the nearest screen's available area when part of it lies on no screen.
    // Runs by itself after every screen change; public for the owner and the tests.
    void keepOnScreen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private slots:
    void updateTaskLabel();
    void moveFloatingWindow(QPoint mouseGlobalPos);

private:
    void loadSettings();
    void buildLayout();
    void watchScreen(QScreen* screen);
    void scheduleKeepOnScreen();

    bool m_pressed = false;
    bool m_moved = false;
    QPoint m_dragOffset;
    int m_orientation = Qt::Horizontal;
    QBoxLayout* m_layout = nullptr;
    ClickableLabel* m_startStopButton = nullptr;
    VerticalLabel* m_taskLabel = nullptr;
    VerticalLabel* m_timeLabel = nullptr;
    QString m_ticketNum;
    QString m_note;
    // Guarded: the screen the bar was last found on may be unplugged.
    QPointer<QScreen> m_screen;
    // Coalesces the bursts of screen signals a monitor change sends.
    QTimer* m_screensChangedTimer = nullptr;
};
