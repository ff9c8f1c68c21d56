#pragma once

#include <QLineEdit>

// A field that selects its whole text whenever it gets focus or is clicked, so a click never
// leaves a bare cursor in it. GUI thread only.
class LineEditWithFocusSelection : public QLineEdit
{
    Q_OBJECT
public:
    explicit LineEditWithFocusSelection(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
