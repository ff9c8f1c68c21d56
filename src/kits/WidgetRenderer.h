#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTransform>
#include <QVideoFrame>
#include <QWidget>

namespace QtAV {

// A widget that shows the frames of the player it is given to (AVPlayer::setRenderer), scaled
// to fit with the aspect ratio kept and centred (up to a largest scale, when one is set);
// outside the picture it paints nothing, so the window behind shows. It keeps the last frame, so
// a paused or stopped picture stays, until it is cleared (the player's next file).
// GUI thread only (the player hands frames over on it).
class WidgetRenderer : public QWidget
{
    Q_OBJECT
public:
    explicit WidgetRenderer(QWidget* parent = nullptr);
    ~WidgetRenderer() override;

    // Shows the frame; the player calls it for each one.
    void present(const QVideoFrame& frame);
    // Shows no picture until the next frame.
    void clear();
    // How frames are turned and mirrored for display (quarter turns and mirrors only): a phone's
    // upright video is stored sideways with a display matrix saying so.
    void setDisplayTransform(const QTransform& turn);
    // How many frames arrived since construction.
    int frameCount() const { return m_frameCount; }
    // The last frame as an image, turned as it is shown; null before the first.
    QImage currentImage() const;
    // Where the picture lies in the widget; empty before the first frame.
    QRect pictureRect() const;
    // At most this many of the widget's pixels per pixel of the video: a smaller video is shown
    // at that size, not enlarged to the widget. 0 (the default): always fitted to the widget.
    void setMaximumScale(qreal scale);
    qreal maximumScale() const { return m_maximumScale; }

signals:
    void frameArrived();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVideoFrame m_frame;
    int m_frameCount = 0;
    qreal m_maximumScale = 0;
    QTransform m_turn;
    QElapsedTimer m_sincePresent;
};

} // namespace QtAV
