#pragma once

#include <QWidget>

class QFrame;
class QVBoxLayout;

// What the tag dialogs share: they lie over their whole parent (following its resizes) on a
// dimmed backdrop, with a white frame in the middle whose layout the dialog fills. A press
// outside the frame and Escape close the dialog, and closing deletes it. GUI thread only.
class CategoryDialogBase : public QWidget
{
    Q_OBJECT
public:
    explicit CategoryDialogBase(QWidget* parent);

    QFrame* frame() const { return m_frame; }

protected:
    // The frame's layout: margins and spacing of the tag dialogs.
    QVBoxLayout* frameLayout() const { return m_frameLayout; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFrame* m_frame;
    QVBoxLayout* m_frameLayout;
};
