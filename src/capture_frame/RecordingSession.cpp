#include "capture_frame/RecordingSession.h"

#include "capture_frame/CaptureFrame.h"
#include "platform/FrontmostApplication.h"
#include "recording/NativeScreenRecorder.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmap>

namespace {

// While a recording runs the frontmost application is asked this often.
constexpr int kFrontmostPollMs = 333;

} // namespace

RecordingSession::RecordingSession(CaptureFrame* overlay)
    : QObject(overlay)
    , m_overlay(overlay)
    // The overlay's paints drive the capture area: the recorder finds them through its parent.
    , m_recorder(new NativeScreenRecorder(overlay))
{
    m_frontmostPoll.setInterval(kFrontmostPollMs);
    connect(&m_frontmostPoll, &QTimer::timeout, this, [this] {
        frontmostApplicationName(this, [this](const QString& name) { emit frontmostPolled(name); });
    });
    connect(m_recorder, &NativeScreenRecorder::aboutToStartCapture, this, &RecordingSession::aboutToStartCapture);
    connect(m_recorder, &ScreenRecorderBase::recordingInterrupted, this, &RecordingSession::interrupted);
    connect(m_recorder, &ScreenRecorderBase::recordingFinished, this,
            [this] { emit finished(m_recorder->fileName()); });
    connect(m_recorder, &ScreenRecorderBase::recordingFailed, this, &RecordingSession::failed);
}

bool RecordingSession::start(const QRect& area, const QString& path, int* error, double ratio)
{
    if (!m_recorder->start(area, path, error, ratio))
        return false;
    m_frontmostPoll.start();
    return true;
}

void RecordingSession::stop()
{
    m_frontmostPoll.stop();
    m_recorder->stop();
}

void RecordingSession::applyClickThroughShape(const std::function<void(QPainter*)>& paintFrame,
                                              const QList<QWidget*>& controls)
{
    QPixmap shape(m_overlay->size());
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        paintFrame(&painter);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        const QWidget::RenderFlags flags = QWidget::DrawWindowBackground | QWidget::DrawChildren;
        for (QWidget* control : controls) {
            if (control->isVisible())
                control->render(&painter, control->pos(), QRegion(), flags);
        }
    }
    // An X shape on the overlay's window.
    m_overlay->setMask(shape.mask());
}

#include "moc_RecordingSession.cpp"
