#pragma once

#include "recording/ScreenRecorderBase.h"

class RecordingNotices;

// One manual screen recording: the area the capture overlay framed, following the frame while
// it moves, to an MP4 file with the cursor, click ripples and the microphone. Its notices keep
// out of the recording (RecordingNotices).
//
// `start` opens the input and the file; the capture begins at the overlay's next repaint
// (`framePainted`). A recording ends in exactly one of `recordingFinished` (a complete file) or
// `recordingFailed`; before that, `recordingInterrupted` says it ended without a `stop` (the
// input failed or encoding failed). When x11grab refuses the grab (an area off screen after a
// screen went away) the capture-video action is triggered once, in the GUI thread.
//
// Threads: construction, `start`, `stop` and destruction in the GUI thread; see
// ScreenRecorderBase for the rest.
class NativeScreenRecorder : public ScreenRecorderBase
{
    Q_OBJECT
public:
    // `parent` is the capture overlay; its `framePainted` drives the capture area.
    explicit NativeScreenRecorder(QObject* parent = nullptr);
    ~NativeScreenRecorder() override;

    // `area` in logical points relative to the virtual desktop's top-left corner; `error`
    // receives a negative code on failure.
    bool start(QRect area, const QString& file, int* error, double dpr);
    // Ignored before the capture thread runs and after the first call.
    void stop();
    RecordingNotices* notices() const { return m_notices; }

public slots:
    void onFramePainted(const QRect& area);

signals:
    void aboutToStartCapture();
    void recordingStarted();

protected:
    void captureStarting() override;
    void readFailed(int code) override;

private:
    // Overlay coordinates (the virtual desktop's top-left at 0, 0) to global ones.
    static QRect toGlobal(const QRect& area);
    QObject* overlay() const;
    RecordingNotices* m_notices;
    QMetaObject::Connection m_startOnPaint;
    bool m_captureVideoTriggered = false;
};
