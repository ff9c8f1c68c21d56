#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The floating progress panel shown while a video is written: a rounded semi-transparent panel
// with a centred text over a 0..100 progress bar. Mouse events pass through it; closing deletes
// it. Its owner sets the value, moves, shows and closes it. GUI thread only.
class WaitSaved : public QWidget
{
    Q_OBJECT
public:
    explicit WaitSaved(const QString& text, QWidget* parent = nullptr,
                       Qt::WindowFlags flags = Qt::WindowFlags());

    void setValue(int value);
    int value() const;
    QString text() const;

private:
    QProgressBar* m_progressBar;
    QLabel* m_label;
};
