#include "gallery/AudioWaveLabel.h"

#include <QMouseEvent>

AudioWaveLabel::AudioWaveLabel(QWidget* parent, Qt::WindowFlags f)
    : QLabel(parent, f)
{
}

void AudioWaveLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QLabel::mousePressEvent(event);
}

void AudioWaveLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->localPos().toPoint();
    if (rect().contains(at))
        emit audioFormClicked(at.x());
}

#include "moc_AudioWaveLabel.cpp"
