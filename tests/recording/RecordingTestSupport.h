#pragma once

#include <QImage>
#include <QPainter>
#include <QString>

#include <functional>

// What every recording says of its colours (MediaProbe::colourTags): BT.601's matrix into the
// video range, from the screen's sRGB.
inline const QString kRecordingColourTags = QStringLiteral("smpte170m tv bt709 iec61966-2-1");

// A picture that changes with n: a moving bar and a counter, so every frame differs.
inline QImage movingPattern(const QSize& size, int n)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 60, 90));
    QPainter painter(&image);
    painter.fillRect((n * 7) % qMax(1, size.width() - 20), 10, 20, size.height() - 20, QColor(230, 200, 40));
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size.width(), 30), Qt::AlignCenter, QString::number(n));
    return image;
}

// Noise compresses badly: big packets.
inline QImage noisePicture(const QSize& size, int n)
{
    QImage noise(size, QImage::Format_RGB32);
    quint32 seed = quint32(n * 7919 + 1);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = seed;
        }
    }
    return noise;
}

#include <QWidget>

// A frameless window of one colour with coloured squares (global rectangles), placed where the
// test says: a known picture on the screen to record.
class PatternWindow : public QWidget
{
public:
    PatternWindow(const QRect& geometry, const QColor& background,
                  const QList<QPair<QRect, QColor>>& squares = {})
        : m_background(background)
        , m_squares(squares)
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
        setGeometry(geometry);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_background);
        for (const auto& square : m_squares)
            painter.fillRect(square.first.translated(-geometry().topLeft()), square.second);
    }

private:
    QColor m_background;
    QList<QPair<QRect, QColor>> m_squares;
};

inline bool nearColour(QRgb pixel, const QColor& wanted, int tolerance = 40)
{
    return qAbs(qRed(pixel) - wanted.red()) < tolerance && qAbs(qGreen(pixel) - wanted.green()) < tolerance
        && qAbs(qBlue(pixel) - wanted.blue()) < tolerance;
}

inline bool reddish(QRgb pixel) { return qRed(pixel) > qGreen(pixel) + 50 && qRed(pixel) > qBlue(pixel) + 50; }

inline int countPixels(const QImage& image, const std::function<bool(QRgb)>& test, const QRect& within = QRect())
{
    const QRect area = within.isNull() ? image.rect() : within.intersected(image.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// The bounding box of the pixels that are neither the background nor red (the cursor).
inline QRect cursorBox(const QImage& image, const QColor& background, const QRect& within = QRect())
{
    const QRect area = within.isNull() ? image.rect() : within.intersected(image.rect());
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (!nearColour(pixel, background, 70) && !reddish(pixel))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The opaque part of a picture with alpha.
inline QRect opaqueBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                box |= QRect(x, y, 1, 1);
    return box;
}
