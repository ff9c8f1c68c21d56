#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QWidget>

// The full-screen capture overlay. For now only the contract the registry relies on: its
// signals, the two areas it is handed back, and whether it is set up for video.
class CaptureFrame : public QWidget
{
    Q_OBJECT
public:
    explicit CaptureFrame(QWidget* parent = nullptr);

    void setSelectionRect(const QRect& rect) { m_selectionRect = rect; }
    QRect selectionRect() const { return m_selectionRect; }
    void setLastRecordRect(const QRect& rect) { m_lastRecordRect = rect; }
    QRect lastRecordRect() const { return m_lastRecordRect; }
    bool isVideoCapture() const { return m_videoCapture; }
    void setVideoCapture(bool on) { m_videoCapture = on; }

    // The screen recorder's Qt grab: `area` of the root window, in logical points; a black
    // picture of its size when there is no screen or desktop window. Called from the recorder's
    // capture thread: it only reads the desktop window id the GUI thread stored.
    static QPixmap videorecImpl(const QRect& area);

signals:
    void recordingStarted();
    void recordingStopped();
    void framePainted(const QRect& frame);
    void rectangleColorChanged(const QColor& color);
    void rectangleLineWidthChanged(int width);
    void arrowColorChanged(const QColor& color);
    void arrowLineWidthChanged(int width);
    void textColorChanged(const QColor& color);
    void textSizeChanged(int size);
    void lineColorChanged(const QColor& color);
    void lineWidthChanged(int width);
    void polylineColorChanged(const QColor& color);
    void polylineWidthChanged(int width);

private:
    QRect m_selectionRect;
    QRect m_lastRecordRect;
    bool m_videoCapture = false;
};
