#pragma once

#include "recording/ScreenRecorderBase.h"

class QThread;

// The background recording of the screen into a replay buffer (about the last 130 seconds,
// at most the byte cap), with the last pressed key combination shown on the video for 400 ms.
// The owner saves the buffer with `saveBuffer` and then calls `stop`; the recorder finishes the
// file and deletes itself (after `recordingFailed` when the file is not complete). The save runs
// in the processing thread, so the owner's thread never waits for the disk; a saved file is
// dated by its first frame. When the capture ends by itself (the input failed),
// `recordingInterrupted` says so and the buffer can still be saved.
//
// Threads: the object lives in a thread of its own (deferred deletion and the key handler run
// there). `start`, `stop` and `saveBuffer` may be called from the owner's thread. Delete it with
// deleteLater: the destructor waits for the capture and processing threads.
class ContinuosRecorder : public ScreenRecorderBase
{
    Q_OBJECT
public:
    explicit ContinuosRecorder(QObject* parent = nullptr);
    ~ContinuosRecorder() override;

    // A null area records the union of the screens in use. `error` receives a negative code on
    // failure.
    bool start(const QString& file, int* error, QRect area, double dpr);
    void stop();
    bool saveBuffer();

    QString avErrorString(int code) const;

    // The key box drawn on a picture (also for tests): centred, its bottom M points above the
    // picture's bottom, the font shrunk until the text fits (never below 1 px).
    static QRect paintKeyOverlay(QImage& picture, const QString& text);

signals:
    void recordStarted();
    void restart();

protected:
    void captureStarting() override;
    bool dropsFramesAfterStop() const override { return true; }
    bool finishWhenInputEnds() const override { return false; }
    void paintExtras(QImage& picture, qint64 capturedMs) override;

private:
    QThread* m_ownThread = nullptr;
    bool m_showKeys = false;
    QMetaObject::Connection m_keyConnection;
};

// Logs the MP4 box structure of a file; true.
bool dumpMp4Atoms(const QString& path);
