#include "comments/CardShadow.h"

#include "widgets/UiMetrics.h"

#include <QPainter>
#include <QPainterPath>

// Qt's own image blur; exported by QtWidgets, declared only in a private header.
Q_DECL_IMPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality, bool alphaOnly,
                                int transposed = 0);

namespace {
// How far the shadow reaches beside the card (logical pixels).
int margin()
{
    return UiMetrics::size(10);
}
} // namespace

const CardShadow::Template& CardShadow::shadowTemplate(int width, int radius, qreal dpr)
{
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(width).arg(radius).arg(dpr).arg(UiMetrics::size(9));
    auto it = m_templates.find(key);
    if (it != m_templates.end())
        return *it;
    Template t;
    // The blur reaches about `reach` beyond and into the shape: the bands must hold all of it, and
    // the middle line must lie where the shadow beside a tall card no longer changes.
    const int reach = UiMetrics::size(12);
    t.pad = reach;
    t.band = t.pad + reach + radius;
    t.height = 2 * t.band + 1;
    const int m = margin();
    const QSize pixels(qRound((width + 2 * m) * dpr), qRound(t.height * dpr));
    // In device pixels throughout: the blur draws its result at the image's own pixel size.
    QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter sp(&shape);
        sp.scale(dpr, dpr);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.setPen(Qt::NoPen);
        sp.setBrush(Qt::white);
        sp.drawRoundedRect(QRectF(m, t.pad, width, t.height - 2 * t.pad), radius, radius);
    }
    t.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    t.image.fill(Qt::transparent);
    {
        QPainter bp(&t.image);
        qt_blurImage(&bp, shape, UiMetrics::size(9), false, true);
        bp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        bp.fillRect(t.image.rect(), QColor(0, 0, 0, 60));
    }
    const int line = qRound(t.band * dpr);
    t.middle = QPixmap::fromImage(t.image.copy(0, line, t.image.width(), qMax(1, qRound((t.band + 1) * dpr) - line)));
    t.middle.setDevicePixelRatio(dpr);
    return *m_templates.insert(key, t);
}

void CardShadow::paint(QPainter* p, int left, int width, int top, int bottom, bool roundTop, bool roundBottom,
                       int radius, qreal dpr, const QRect& within)
{
    const Template& t = shadowTemplate(width, radius, dpr);
    const int m = margin();
    const qreal x = left - m;
    const qreal w = width + 2 * m;
    const qreal px = qreal(t.image.width());
    // Logical rows of the template to pixel rows.
    auto rows = [&](qreal from, qreal to) {
        return QRectF(0, qRound(from * dpr), px, qRound(to * dpr) - qRound(from * dpr));
    };
    qreal midStart = qMax(within.top(), top);
    qreal midEnd = qMin(within.bottom(), bottom) + 1;
    const int band = t.band;
    const int inside = band - t.pad;
    // A card shorter than both bands: each band gives up its inner half.
    const int cardHeight = bottom - top + 1;
    const int topInside = roundBottom ? qMin(inside, cardHeight / 2) : inside;
    const int bottomInside = roundTop ? qMin(inside, cardHeight - cardHeight / 2) : inside;
    if (roundTop) {
        p->drawImage(QRectF(x, top - t.pad, w, t.pad + topInside), t.image, rows(0, t.pad + topInside));
        midStart = top + topInside;
    }
    if (roundBottom) {
        const int from = t.height - t.pad - bottomInside;
        p->drawImage(QRectF(x, bottom + 1 - bottomInside, w, t.pad + bottomInside), t.image, rows(from, t.height));
        midEnd = bottom + 1 - bottomInside;
    }
    if (midEnd > midStart)
        p->drawTiledPixmap(QRectF(x, midStart, w, midEnd - midStart), t.middle);
}
