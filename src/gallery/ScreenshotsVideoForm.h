#pragma once

#include <QWidget>

// The gallery page "My Screenshots and Videos". For now a stand-in with the calls the main
// window makes.
class ScreenshotsVideoForm : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    int updates() const { return m_updates; }

public slots:
    void updateFromServer() { ++m_updates; }
    // Hidden, nothing selected, back on page 1, no thumbnails.
    void reset() { hide(); }

private:
    int m_updates = 0;
};
