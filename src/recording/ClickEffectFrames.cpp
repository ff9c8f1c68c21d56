#include "recording/ClickEffectFrames.h"

#include "core/Settings.h"
#include "widgets/UiMetrics.h"

#include <QImage>
#include <QtWidgets/qtwidgetsglobal.h>
#include <QMap>
#include <QPainter>
#include <QVector>

#include <atomic>
#include <cmath>

QT_BEGIN_NAMESPACE
// Exported by QtWidgets; the same blur QGraphicsBlurEffect uses.
extern Q_WIDGETS_EXPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality,
                                         bool alphaOnly, int transposed);
QT_END_NAMESPACE

namespace {

using Table = QMap<int, QVector<QPixmap>>;

Table& table()
{
    static Table frames;
    return frames;
}

std::atomic<bool> g_built{false};

int frameSide()
{
    const int base = qRound(96.0 * UiMetrics::basePixelSize / 15.0);
    const int stored = Settings::storedScaleFactor();
    const float scale = float(stored > 0 ? stored : 100) / 100.0f;
    return int(float(base) / scale);
}

QVector<QPixmap> buildRate(int fps, int side)
{
    QVector<QPixmap> frames;
    const int n = fps / 2;
    for (int e = 1; e <= n; ++e) {
        const double theta = (double(e) / double(n)) * M_PI * 0.5;
        const int alpha = int(std::cos(theta) * 255);
        QImage ring(side, side, QImage::Format_ARGB32_Premultiplied);
        ring.fill(Qt::transparent);
        {
            QPainter painter(&ring);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(QColor(255, 0, 0, alpha), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            const double radius = std::sin(theta) * side * 0.9 * 0.5;
            painter.drawEllipse(QRectF(ring.width() * 0.5 - radius, ring.height() * 0.5 - radius, 2 * radius,
                                       2 * radius));
        }
        QImage blurred(side, side, QImage::Format_ARGB32_Premultiplied);
        blurred.fill(Qt::transparent);
        {
            QPainter painter(&blurred);
            qt_blurImage(&painter, ring, 5.0, true, false, 0);
        }
        QPixmap pixmap;
        pixmap.convertFromImage(blurred);
        frames.append(pixmap);
    }
    return frames;
}

// Single precision, as the frames were timed when they were made.
float frameIndex(int fps, qint64 msSinceClick)
{
    const float interval = 1000.0f / float(fps);
    return float(msSinceClick) / interval;
}

const QVector<QPixmap>* framesOf(int fps)
{
    if (!g_built.load(std::memory_order_acquire))
        return nullptr;
    const Table& frames = table();
    const auto it = frames.constFind(fps);
    return it == frames.constEnd() ? nullptr : &it.value();
}

} // namespace

void buildClickEffectFrames()
{
    if (g_built.load(std::memory_order_acquire))
        return;
    const int side = frameSide();
    for (int fps : Settings::videorecFpsChoices())
        table().insert(fps, buildRate(fps, side));
    g_built.store(true, std::memory_order_release);
}

int clickEffectFrameCount(int fps)
{
    const QVector<QPixmap>* frames = framesOf(fps);
    return frames ? frames->size() : 0;
}

QPixmap clickEffectFrame(int fps, qint64 msSinceClick)
{
    const QVector<QPixmap>* frames = framesOf(fps);
    if (!frames || fps <= 0)
        return {};
    const float index = frameIndex(fps, msSinceClick);
    if (index < 0 || index >= float(frames->size()))
        return {};
    return frames->at(int(index));
}

bool clickEffectFinished(int fps, qint64 msSinceClick)
{
    if (fps <= 0)
        return true;
    return frameIndex(fps, msSinceClick) >= float(clickEffectFrameCount(fps));
}
