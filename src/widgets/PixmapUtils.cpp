#include "widgets/PixmapUtils.h"

#include "widgets/PixmapCache.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace PixmapUtils {

QString makeKey(const QString& pattern, const QStringList& fields)
{
    QString key;
    key.reserve(pattern.size() + 16 * fields.size());
    const int n = pattern.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < n && pattern.at(i + 1).isDigit()) {
            int digits = 1;
            if (i + 2 < n && pattern.at(i + 2).isDigit())
                digits = 2;
            const int marker = pattern.midRef(i + 1, digits).toInt();
            if (marker >= 1 && marker <= fields.size()) {
                key += fields.at(marker - 1);
                i += digits;
                continue;
            }
        }
        key += c;
    }
    return key;
}

QString keyText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('|'), QLatin1String("\\|"));
    return escaped;
}

QPixmap cached(const QString& key, bool noCache, const std::function<QPixmap()>& draw)
{
    QPixmap pixmap;
    if (PixmapCache::find(key, pixmap))
        return pixmap;
    pixmap = draw();
    if (!noCache)
        PixmapCache::insert(key, pixmap);
    return pixmap;
}

QImage transparentCanvas(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QRect centredRect(const QRect& canvas, const QSize& size)
{
    // QRect::moveCenter does exactly the integer centring wanted here.
    QRect box(QPoint(0, 0), size);
    box.moveCenter(canvas.center());
    return box;
}

QSize ringInnerSize(const QSize& size)
{
    QSize inner(qRound(0.95 * size.width()), qRound(0.95 * size.height()));
    if ((size.width() - inner.width()) % 2 != 0)
        inner += QSize(1, 1);
    return inner;
}

namespace {

// The white disc under a ringed picture; returns the rectangle left for the picture itself.
QRect paintRing(QPainter& painter, const QRect& canvas, bool ring)
{
    if (!ring)
        return canvas;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(canvas);
    return centredRect(canvas, ringInnerSize(canvas.size()));
}

} // namespace

QPixmap roundLogo(const QPixmap& source, const QSize& size, bool ring, bool noCache)
{
    const QString key = makeKey(QStringLiteral("rlogo|%1|%2x%3|%4"),
                                {keyNumber(source.cacheKey()), keyNumber(size.width()),
                                 keyNumber(size.height()), keyFlag(ring)});
    return cached(key, noCache, [&] {
        QImage image = transparentCanvas(size);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect inner = paintRing(painter, image.rect(), ring);
        const QPixmap scaled =
            source.scaled(inner.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainterPath clip;
        clip.addEllipse(QRectF(inner));
        painter.setClipPath(clip);
        painter.drawPixmap(inner, scaled);
        painter.end();
        return QPixmap::fromImage(image);
    });
}

QString initials(const QString& name)
{
    const QString words = QString(name).replace(QLatin1Char('-'), QLatin1Char(' ')).simplified();
    if (words.isEmpty())
        return QStringLiteral("?");
    // Whole characters, so a letter outside the basic plane is not cut in half.
    auto letterAt = [&words](int i) {
        const int length = words.at(i).isHighSurrogate() && i + 1 < words.size() ? 2 : 1;
        return words.mid(i, length);
    };
    QString result = letterAt(0);
    const int blank = words.indexOf(QLatin1Char(' '));
    if (blank >= 0 && blank + 1 < words.size())
        result += letterAt(blank + 1);
    return result.toUpper();
}

QString initialsLogoKey(const QString& text, const QColor& textColor, const QColor& discColor,
                        const QSize& size, bool ring, int fontAddend, const QString& fontFamily)
{
    return makeKey(QStringLiteral("ilogo|%1|%2|%3|%4x%5|%6|%7|%8"),
                   {keyText(text), keyColor(textColor), keyColor(discColor),
                    keyNumber(size.width()), keyNumber(size.height()), keyFlag(ring),
                    keyNumber(fontAddend), keyText(fontFamily)});
}

QPixmap initialsLogo(const QString& text, const QColor& textColor, const QColor& discColor,
                     const QSize& size, bool ring, bool noCache, int fontAddend,
                     const QString& fontFamily)
{
    const QString key =
        initialsLogoKey(text, textColor, discColor, size, ring, fontAddend, fontFamily);
    return cached(key, noCache, [&] {
        QImage image = transparentCanvas(size);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect inner = paintRing(painter, image.rect(), ring);
        painter.setPen(Qt::NoPen);
        painter.setBrush(discColor);
        painter.drawEllipse(inner);

        const int pixelSize = int((fontAddend + inner.height()) * 0.4);
        if (pixelSize > 0) {
            QFont font(fontFamily);
            font.setPixelSize(pixelSize);
            painter.setFont(font);
            painter.setPen(textColor);
            painter.drawText(inner, Qt::AlignCenter, text);
        }
        painter.end();
        return QPixmap::fromImage(image);
    });
}

QPixmap nameLogo(const QString& name, const QColor& textColor, const QColor& discColor,
                 const QSize& size, bool ring, bool noCache, int fontAddend,
                 const QString& fontFamily)
{
    return initialsLogo(initials(name), textColor, discColor, size, ring, noCache, fontAddend,
                        fontFamily);
}

QPixmap notificationLogo(const QPixmap& source, const QSize& size, const QString& text,
                         const QSize& badgeSize, const QColor& textColor, const QColor& badgeColor,
                         const QColor& ringColor, bool noCache)
{
    const QString key =
        makeKey(QStringLiteral("nlogo|%1|%2x%3|%4|%5|%6|%7x%8|%9"),
                {keyNumber(source.cacheKey()), keyNumber(size.width()), keyNumber(size.height()),
                 keyText(text), keyColor(badgeColor), keyColor(textColor),
                 keyNumber(badgeSize.width()), keyNumber(badgeSize.height()),
                 keyColor(ringColor)});
    return cached(key, noCache, [&] {
        // The badge sits where the picture's circle meets its 45-degree diagonal; the canvas
        // grows equally on both sides so the picture stays in its centre.
        const QRect picture(QPoint(0, 0), size);
        const QRect badgeAtCentre = centredRect(picture, badgeSize);
        const int r = int(size.height() / (2.0 * M_SQRT2));
        const QRect bounds =
            picture | badgeAtCentre.translated(-r, r) | badgeAtCentre.translated(r, -r);

        QImage image = transparentCanvas(bounds.size());
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect canvas = image.rect();
        const QPixmap scaled = source.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawPixmap(centredRect(canvas, size), scaled);

        const int s1 = UiMetrics::size(1);
        const int s2 = UiMetrics::size(2);
        QRect badge(QPoint(0, 0), badgeSize);
        badge.moveBottomRight(QPoint(canvas.right() - s2, canvas.bottom() - s2));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ringColor);
        painter.drawEllipse(badge.adjusted(-s1, -s1, s1, s1));
        painter.setBrush(badgeColor);
        painter.drawEllipse(badge);

        QFont font = painter.font();
        font.setStyleStrategy(QFont::PreferAntialias);
        qDebug() << "PixmapUtils::notificationLogo font" << font;
        font.setPixelSize(std::max(1, badgeSize.height() * 7 / 10));
        font.setWeight(QFont::Black);
        painter.setFont(font);
        const QSizeF textSize = QFontMetrics(font).boundingRect(text).size();
        QRectF textRect(badge.left() + badge.width() * 0.5 - textSize.width() * 0.5,
                        badge.top() + badge.height() * 0.5 - textSize.height() * 0.5,
                        textSize.width(), textSize.height());
        // Two digits look low beside one: lift them a little.
        if (text.size() > 1)
            textRect.translate(0, -s1);
        painter.setPen(textColor);
        painter.drawText(textRect, Qt::AlignCenter, text);
        painter.end();
        return QPixmap::fromImage(image);
    });
}

QPixmap onlineLogo(const QPixmap& source, const QSize& size, const QColor& color, bool noCache)
{
    const QString key = makeKey(QStringLiteral("onlineLogo|%1|%2x%3|%4"),
                                {keyNumber(source.cacheKey()), keyNumber(size.width()),
                                 keyNumber(size.height()), keyColor(color)});
    return cached(key, noCache, [&] {
        QImage image = transparentCanvas(size);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(image.rect(),
                           source.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        const int m = UiMetrics::onlineMarkSize;
        const int w = size.width();
        const int h = size.height();
        painter.setBrush(color);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawEllipse(QRect(QPoint(w - m - 1, h - m - 1), QPoint(w - 2, h - 2)));
        painter.end();
        return QPixmap::fromImage(image);
    });
}

QPixmap svgRoundLogo(const QString& svgPath, const QSize& size, bool noCache,
                     double devicePixelRatio)
{
    // Fixed form: the last place marker stays unfilled.
    const QString key = makeKey(QStringLiteral("svglpix|%1|%2x%3|%4|%5"),
                                {keyText(svgPath), keyNumber(size.width()),
                                 keyNumber(size.height()), keyRatio(devicePixelRatio)});
    return cached(key, noCache, [&] {
        // Drawn at double size and reduced, which smooths the disc's edge.
        QPixmap canvas(qRound(2.0 * size.width()), qRound(2.0 * size.height()));
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        const int d = int(std::min(2.0 * size.width(), 2.0 * size.height()) * 0.5 * M_SQRT2 - 1);
        const QRect disc = centredRect(canvas.rect(), QSize(d, d));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(disc);

        QSvgRenderer svg(svgPath);
        const int side = int((d / 2) * M_SQRT2);
        const QSize symbol = svg.defaultSize().scaled(side, side, Qt::KeepAspectRatio);
        svg.render(&painter, QRectF(centredRect(disc, symbol)));
        painter.end();

        canvas.setDevicePixelRatio(devicePixelRatio);
        return canvas.scaled(qRound(0.5 * canvas.width()), qRound(0.5 * canvas.height()),
                             Qt::KeepAspectRatio, Qt::SmoothTransformation);
    });
}

} // namespace PixmapUtils
