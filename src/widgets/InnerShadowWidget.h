#pragma once

#include <QWidget>

class QFrame;

// The container of the tickets list: a soft shadow along its inner left and top edges, cast by
// two thin frames placed just outside those edges.
class InnerShadowWidget : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Called by the owner once the widget has its size.
    void setupShadows();

    QFrame* leftShadow() const { return m_leftShadow; }
    QFrame* topShadow() const { return m_topShadow; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* m_leftShadow = nullptr;
    QFrame* m_topShadow = nullptr;
};
