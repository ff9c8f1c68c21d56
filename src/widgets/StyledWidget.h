#pragma once

#include <QWidget>

// A plain QWidget that paints the background, border and radius its style sheet gives it (a bare
// QWidget subclass ignores them). GUI thread only.
class StyledWidget : public QWidget
{
    Q_OBJECT
public:
    explicit StyledWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
