#include "capture_frame/SelectionPainting.h"

#include "widgets/UiMetrics.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>

namespace SelectionPainting {

namespace {
constexpr int kLabelAlpha = 155;
}

void paintFrame(QPainter* painter, const QRect& grown)
{
    const QRect& g = grown;
    painter->setBrush(Qt::NoBrush);
    QPen pen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter->setPen(pen);
    painter->drawRect(QRectF(g.left() - 0.5, g.top() - 0.5, g.width() + 1, g.height() + 1));
    pen.setColor(Qt::black);
    painter->setPen(pen);
    painter->drawRect(QRectF(g.left() - 1.5, g.top() - 1.5, g.width() + 3, g.height() + 3));
}

void paintHandles(QPainter* painter, const QRect& grown, int side)
{
    paintFrame(painter, grown);
    const QRect& g = grown;
    const int half = (side - 1) / 2;
    const int midX = qRound((g.left() + g.right()) / 2.0);
    const int midY = qRound((g.top() + g.bottom()) / 2.0);
    const QPoint points[] = {g.topLeft(), g.topRight(), g.bottomLeft(), g.bottomRight(),
                             {g.left(), midY}, {g.right(), midY}, {midX, g.top()}, {midX, g.bottom()}};
    painter->setPen(QPen(Qt::white, 0.87, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::black);
    for (const QPoint& point : points)
        painter->drawRect(QRect(point - QPoint(half, half), QSize(side, side)));
}

QFont labelFont(double scale)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(qMax(1, int(UiMetrics::size(15) * scale)));
    return font;
}

QRect labelRect(const QString& text, const QPoint& at, double scale)
{
    const QRect box = QFontMetrics(labelFont(scale)).boundingRect(text);
    return QRect(at, QSize(box.width() + 10, box.height() + 2));
}

void paintLabel(QPainter* painter, const QString& text, const QPoint& at)
{
    const QFont font = labelFont();
    painter->setFont(font);
    const QRect r(at, QFontMetrics(font).boundingRect(text).size());
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, kLabelAlpha));
    painter->drawRoundedRect(QRect(r.topLeft(), QSize(r.width() + 10, r.height() + 2)), UiMetrics::size(3),
                             UiMetrics::size(3));
    painter->setPen(Qt::white);
    painter->drawText(r.translated(5, 1), Qt::AlignCenter, text);
}

QCursor crossCursor(const QRect& toolRect, const QPoint& centre, const QPixmap& picture)
{
    const QRect& s = toolRect;
    QPixmap shape(s.size());
    shape.fill(Qt::black);
    {
        QPainter painter(&shape);
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const int half = s.width() / 2;
        painter.drawLine(centre.x(), centre.y() - half, centre.x(), centre.y() + half);
        painter.drawLine(centre.x() - half, centre.y(), centre.x() + half, centre.y());
    }
    QPixmap cross(s.size());
    cross.fill(Qt::transparent);
    {
        QPainter painter(&cross);
        painter.setClipRegion(QRegion(shape.createMaskFromColor(Qt::black)));
        const qreal ratio = picture.devicePixelRatio();
        const QRect source(qRound(s.x() * ratio), qRound(s.y() * ratio), qRound(s.width() * ratio),
                           qRound(s.height() * ratio));
        painter.drawPixmap(QRect(QPoint(0, 0), s.size()), picture, source);
    }
    QImage image = cross.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0)
                line[x] = qRgb(255 - qRed(line[x]), 255 - qGreen(line[x]), 255 - qBlue(line[x]));
        }
    }
    return QCursor(QPixmap::fromImage(image), centre.x(), centre.y());
}

} // namespace SelectionPainting
