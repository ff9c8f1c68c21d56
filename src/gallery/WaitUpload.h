#pragma once

#include <QWidget>

class WaitingSpinnerWidget;

// The "Uploading..." overlay shown while a video is shared: a dark rounded square with a spinner.
// It lets every click through and deletes itself when closed. GUI thread only.
class WaitUpload : public QWidget
{
    Q_OBJECT
public:
    WaitUpload(QWidget* parent, Qt::WindowFlags f);

    WaitingSpinnerWidget* spinner() const { return m_spinner; }

private:
    WaitingSpinnerWidget* m_spinner;
};
