#pragma once

#include <QFrame>

// A plain frame for pop-ups that belong to an anchor widget; it hides itself when the pointer
// leaves it. Styled by the application sheet's ToolTipWidget rule. GUI thread only.
class ToolTipWidget : public QFrame
{
    Q_OBJECT
public:
    ToolTipWidget(QWidget* anchor, QWidget* parent);

    QWidget* anchor() const { return m_anchor; }

protected:
    void leaveEvent(QEvent* event) override;

private:
    QWidget* m_anchor = nullptr;
};
