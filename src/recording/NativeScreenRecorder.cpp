#include "recording/NativeScreenRecorder.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "recording/RecordingNotices.h"
#include "recording/ScreenshotEncoder.h"

#include <QAction>
#include <QDebug>
#include <QThread>

extern "C" {
#include <libavutil/error.h>
}

NativeScreenRecorder::NativeScreenRecorder(QObject* parent)
    : ScreenRecorderBase(QStringLiteral("NativeScreenRecorder"), Globals::instance().settings()->screenCaptureMethod() == 1,
                         parent)
    , m_notices(new RecordingNotices(this))
{
    connect(m_encoder, &ScreenshotEncoder::error, this, [this](const QString& text) { m_notices->show(text); });
    connect(this, &ScreenRecorderBase::recordingFinished, m_notices, &RecordingNotices::recordingEnded);
    connect(this, &ScreenRecorderBase::recordingFailed, m_notices, &RecordingNotices::recordingEnded);
    if (auto* frame = qobject_cast<CaptureFrame*>(overlay())) {
        connect(frame, &CaptureFrame::framePainted, captureContext(), [this](const QRect& area) { onFramePainted(area); });
        connect(frame, &CaptureFrame::framePainted, m_notices,
                [this](const QRect& area) { m_notices->setArea(toGlobal(area)); });
    }
}

NativeScreenRecorder::~NativeScreenRecorder()
{
    stop();
    disconnect(m_startOnPaint);
    shutdown();
}

QObject* NativeScreenRecorder::overlay() const
{
    if (auto* frame = qobject_cast<CaptureFrame*>(parent()))
        return frame;
    return Globals::instance().captureFrame();
}

bool NativeScreenRecorder::start(QRect area, const QString& file, int* error, double dpr)
{
    m_captureVideoTriggered = false;
    if (!startRecording(area, file, error, dpr, false))
        return false;
    m_notices->recordingStarted(toGlobal(area));
    disconnect(m_startOnPaint);
    // The capture begins at the overlay's next repaint, once.
    auto* frame = qobject_cast<CaptureFrame*>(overlay());
    m_startOnPaint = connect(frame, &CaptureFrame::framePainted, this, [this] {
        disconnect(m_startOnPaint);
        startCaptureThread();
    });
    emit aboutToStartCapture();
    return true;
}

void NativeScreenRecorder::stop() { requestStop(); }

QRect NativeScreenRecorder::toGlobal(const QRect& area)
{
    return area.translated(ScreenUtils::virtualDesktopRect().topLeft());
}

void NativeScreenRecorder::onFramePainted(const QRect& area) { setArea(area); }

void NativeScreenRecorder::captureStarting() { emit recordingStarted(); }

void NativeScreenRecorder::readFailed(int code)
{
    if (code != AVERROR(EACCES) || m_captureVideoTriggered)
        return;
    // The server refused the grab (the area left the screens): the overlay answers the action.
    m_captureVideoTriggered = true;
    qDebug() << "videoRecordAction->triggered true";
    if (QAction* action = m_captureVideoAction)
        QMetaObject::invokeMethod(action, [action] { emit action->triggered(true); }, Qt::QueuedConnection);
}

#include "moc_NativeScreenRecorder.cpp"
