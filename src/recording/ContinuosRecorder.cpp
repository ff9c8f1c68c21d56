#include "recording/ContinuosRecorder.h"

#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "recording/FileMetadata.h"
#include "recording/ScreenshotEncoder.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QPainter>
#include <QThread>

extern "C" {
#include <libavutil/error.h>
}

namespace {

constexpr qint64 kKeyOverlayMs = 400;

// The last key combination, shared by every continuous recorder of the process.
struct KeyOverlay
{
    QMutex mutex;
    QString text;
    qint64 pressedMs = -1; // monotonicMs()
};

KeyOverlay& keyOverlay()
{
    static KeyOverlay overlay;
    return overlay;
}

// The combination a frame grabbed at `capturedMs` (monotonicMs()) shows: by the grab's time, not
// the drawing's, so frames drawn late on a busy machine still show it for its whole time.
QString keyTextAt(qint64 capturedMs)
{
    KeyOverlay& overlay = keyOverlay();
    QMutexLocker lock(&overlay.mutex);
    if (overlay.pressedMs < 0 || capturedMs < overlay.pressedMs || capturedMs - overlay.pressedMs > kKeyOverlayMs)
        return {};
    return overlay.text;
}

} // namespace

ContinuosRecorder::ContinuosRecorder(QObject* parent)
    : ScreenRecorderBase(QStringLiteral("ContinuosRecorder"), Globals::instance().settings()->screenCaptureMethod() == 1,
                         parent)
{
    m_ownThread = new QThread();
    m_ownThread->setObjectName(QStringLiteral("ContinuosRecorder"));
    connect(m_ownThread, &QThread::finished, m_ownThread, &QObject::deleteLater);
    if (!parent) {
        moveToThread(m_ownThread);
        m_ownThread->start();
    }
    connect(m_encoder, &ScreenshotEncoder::restart, this, &ContinuosRecorder::restart);
    // A finished or failed recording takes the recorder with it.
    connect(this, &ScreenRecorderBase::recordingFinished, this, &QObject::deleteLater);
    connect(this, &ScreenRecorderBase::recordingFailed, this, &QObject::deleteLater);
}

ContinuosRecorder::~ContinuosRecorder()
{
    Globals::instance().setContinuousRecording(true);
    if (captureThread()->isRunning()) {
        requestStop();
        m_encoder->stop();
    }
    shutdown();
    disconnect(m_keyConnection);
    m_ownThread->quit();
    if (!m_ownThread->isRunning())
        m_ownThread->deleteLater();
}

bool ContinuosRecorder::start(const QString& file, int* error, QRect area, double dpr)
{
    const QRect desk = ScreenUtils::virtualDesktopRect(false);
    if (area.width() == 0 && area.height() == 0)
        area = ScreenUtils::activeScreensRect().translated(-desk.topLeft());
    m_showKeys = Globals::instance().settings()->showWhatItypeOnVideo();
    if (!startRecording(area, file, error, dpr, true))
        return false;
    if (m_showKeys && !m_keyConnection) {
        m_keyConnection = connect(KeyMouseEventsTracker::instance(), &KeyMouseEventsTracker::keyPressed, this,
                                  [](const QString& combination) {
                                      KeyOverlay& overlay = keyOverlay();
                                      QMutexLocker lock(&overlay.mutex);
                                      overlay.text = combination;
                                      overlay.pressedMs = ScreenshotEncoder::monotonicMs();
                                  });
    }
    startCaptureThread();
    return true;
}

void ContinuosRecorder::stop()
{
    if (requestStop())
        m_encoder->stop();
    else if (isRecording() && !captureThread()->isRunning())
        finishLater();
}

bool ContinuosRecorder::saveBuffer() { return m_encoder->requestBufferedSave(); }

QString ContinuosRecorder::avErrorString(int code) const
{
    return tr(ScreenshotEncoder::avErrorText(code).toUtf8().constData());
}

void ContinuosRecorder::captureStarting()
{
    Globals::instance().setContinuousRecording(false);
    emit recordStarted();
}

void ContinuosRecorder::paintExtras(QImage& picture, qint64 capturedMs)
{
    if (!m_showKeys)
        return;
    // now() may be a test's clock; the key's time is on the monotonic one.
    const QString text = keyTextAt(ScreenshotEncoder::monotonicMs() - (now() - capturedMs));
    if (!text.isEmpty())
        paintKeyOverlay(picture, text);
}

QRect ContinuosRecorder::paintKeyOverlay(QImage& picture, const QString& text)
{
    const int base = UiMetrics::basePixelSize;
    const qreal ratio = picture.devicePixelRatio();
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    int pixelSize = qRound(base * 36 / 15.0);
    font.setPixelSize(pixelSize);
    while (pixelSize > 1 && QFontMetrics(font).horizontalAdvance(text) >= picture.width()) {
        --pixelSize;
        font.setPixelSize(pixelSize);
    }
    const QFontMetrics metrics(font);
    const int width = int(metrics.horizontalAdvance(text) * 1.01);
    const int height = metrics.height();
    const int centre = qRound(((picture.width() - 1) / 2) / ratio);
    const int bottom = int(picture.height() / ratio - qRound(20 * base / 15.0));
    const QRect box(centre - width / 2, bottom - height, width, height);
    painter.fillRect(box, QColor(0, 0, 0, 150));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
    return box;
}

bool dumpMp4Atoms(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite)) {
        walkMp4Atoms(&file);
        file.flush();
        file.close();
    }
    return true;
}

#include "moc_ContinuosRecorder.cpp"
