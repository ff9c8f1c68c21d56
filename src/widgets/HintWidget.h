#pragma once

#include <QFrame>

class ClickableLabel;
class QHBoxLayout;
class QLabel;

// The main form's white rounded box with one usage hint and a close glyph. Closing it hides it
// for the rest of the run (not saved); the settings window switches it with setActive. The
// stored switch is read once, shortly after construction.
class HintWidget : public QFrame
{
    Q_OBJECT
public:
    explicit HintWidget(QWidget* parent = nullptr);

    // Shows a random hint unless one is shown already or hints are off.
    void updateHint();
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Empties the hint so the next updateHint picks a new one.
    void clear();

    QString hintText() const;

signals:
    void hintUpdated();

private:
    void closeHint();

    QHBoxLayout* m_layout = nullptr;
    QLabel* m_hint = nullptr;
    ClickableLabel* m_closeButton = nullptr;
    bool m_active = true;
};
