#pragma once

#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>

class CaptureFrame;
class NativeScreenRecorder;
class QPainter;
class QWidget;

// One screen recording framed by the capture overlay: the recorder, the overlay's click-through
// shape while it records, and the poll of the application in front, so the one the user left to
// stop the recording can be brought back. The overlay owns it and keeps the controls.
//
// The recorder is a child of the overlay, whose paints drive its capture area. A recording ends
// in exactly one of `finished` (a complete file) or `failed`; `interrupted` comes before that when
// it ended without `stop`. GUI thread only.
class RecordingSession : public QObject
{
    Q_OBJECT
public:
    explicit RecordingSession(CaptureFrame* overlay);

    NativeScreenRecorder* recorder() const { return m_recorder; }
    // Starts the recorder on `area` (logical points of the virtual desktop) into `path`, and the
    // poll; `error` receives the recorder's code on failure.
    bool start(const QRect& area, const QString& path, int* error, double ratio);
    // Stops the poll and the recorder.
    void stop();
    bool isPolling() const { return m_frontmostPoll.isActive(); }

    // Only what `paintFrame` draws on the overlay and the `controls` take the pointer; the rest
    // of the overlay lets it through to the windows below.
    void applyClickThroughShape(const std::function<void(QPainter*)>& paintFrame, const QList<QWidget*>& controls);

signals:
    // The application in front at each poll while recording.
    void frontmostPolled(const QString& name);
    void aboutToStartCapture();
    void interrupted();
    void finished(const QString& fileName);
    void failed(const QString& reason);

private:
    CaptureFrame* m_overlay;
    NativeScreenRecorder* m_recorder;
    QTimer m_frontmostPoll;
};
