#include "recording/NativeScreenRecorder.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "recording/ScreenshotEncoder.h"
#include "shell/MainWindow.h"
#include "widgets/InfoDialog.h"

#include <QAction>
#include <QDebug>
#include <QThread>

extern "C" {
#include <libavutil/error.h>
}

NativeScreenRecorder::NativeScreenRecorder(QObject* parent)
    : ScreenRecorderBase(QStringLiteral("NativeScreenRecorder"), Globals::instance().settings()->screenCaptureMethod() == 1,
                         parent)
{
    connect(m_encoder, &ScreenshotEncoder::error, this, [](const QString& text) {
        auto* dialog = new InfoDialog(Globals::instance().mainWindow());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setText(text);
        dialog->show();
    });
    if (auto* frame = qobject_cast<CaptureFrame*>(overlay()))
        connect(frame, &CaptureFrame::framePainted, captureContext(), [this](const QRect& area) { onFramePainted(area); });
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
