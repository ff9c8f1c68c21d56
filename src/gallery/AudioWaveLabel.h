#pragma once

#include <QLabel>

// The waveform picture of a voice message; a left click on it reports where, for seeking.
// GUI thread only.
class AudioWaveLabel : public QLabel
{
    Q_OBJECT
public:
    explicit AudioWaveLabel(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

signals:
    // x in the label's coordinates.
    void audioFormClicked(int position);

protected:
    // Takes the left press: a label ignores it, and the release then never comes here.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
