#pragma once

#include <QWidget>

// A transparent strip that paints nothing itself and remembers whether it has been hidden since
// the last `refresh`, so its owner can tell a strip that the pointer already opened from one
// that still waits. GUI thread only.
class StyledWidget2 : public QWidget
{
    Q_OBJECT
public:
    explicit StyledWidget2(QWidget* parent = nullptr);

    bool wasHidden() const { return m_hidden; }
    // Clears the hidden flag and schedules a repaint.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Repaints once 2 s after it shows: a compositor that drew the strip's first frame before
    // the window settled gets a fresh one.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_hidden = false;
};
