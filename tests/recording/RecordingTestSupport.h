#pragma once

#include <QImage>
#include <QPainter>
#include <QString>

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
