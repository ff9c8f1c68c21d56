#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QVideoFrame>
#include <QWidget>

namespace QtAV {

// A widget that shows the frames of the player it is given to (AVPlayer::setRenderer), scaled
// to fit with the aspect ratio kept and centred; outside the picture it paints nothing, so the
// window behind shows. It keeps the last frame, so a paused or stopped picture stays.
// GUI thread only (the player hands frames over on it).
class WidgetRenderer : public QWidget
{
    Q_OBJECT
public:
    explicit WidgetRenderer(QWidget* parent = nullptr);
    ~WidgetRenderer() override;

    // Shows the frame; the player calls it for each one.
    void present(const QVideoFrame& frame);
    // How many frames arrived since construction.
    int frameCount() const { return m_frameCount; }
    // The last frame as an image; null before the first.
    QImage currentImage() const;
    // Where the picture lies in the widget; empty before the first frame.
    QRect pictureRect() const;

signals:
    void frameArrived();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVideoFrame m_frame;
    int m_frameCount = 0;
    QElapsedTimer m_sincePresent;
};

} // namespace QtAV
