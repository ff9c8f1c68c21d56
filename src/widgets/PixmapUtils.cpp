#include "widgets/PixmapUtils.h"

#include "core/Globals.h"
#include "kits/QtAwesome.h"
#include "widgets/PixmapCache.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QDebug>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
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
    // Characters that show nothing of their own (controls, direction marks, line breaks) are no
    // initial: they separate words like blanks.
    QString words = name;
    for (QChar& c : words) {
        const QChar::Category category = c.category();
        if (c == QLatin1Char('-') || category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    words = words.simplified();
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

// ---- Icons and glyphs -----------------------------------------------------------------------

namespace {

// A ratio that can scale a picture; anything else draws at 1.
double usableRatio(double ratio) { return ratio > 0.0 && std::isfinite(ratio) ? ratio : 1.0; }

QSize scaledSize(const QSize& size, double ratio)
{
    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
}

// A transparent canvas of `logical` size at `ratio`.
QImage ratioCanvas(const QSize& logical, double ratio)
{
    QImage image = transparentCanvas(scaledSize(logical, ratio));
    image.setDevicePixelRatio(ratio);
    return image;
}

// Draws `picture` at its own pixel size (whatever its device pixel ratio), centred on `canvas`.
void drawCentredAtPixelSize(QPainter& painter, const QRect& canvas, const QPixmap& picture)
{
    if (!picture.isNull())
        painter.drawPixmap(centredRect(canvas, picture.size()), picture);
}

} // namespace

QPixmap circleIcon(const QPixmap& icon, const QSize& size, const QColor& color, bool noCache)
{
    const QString key = makeKey(QStringLiteral("hlogo|%1|%2x%3|%4"),
                                {keyNumber(icon.cacheKey()), keyNumber(size.width()),
                                 keyNumber(size.height()), keyColor(color)});
    return cached(key, noCache, [&] {
        QImage image = transparentCanvas(size);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(image.rect());
        drawCentredAtPixelSize(painter, image.rect(), icon);
        painter.end();
        return QPixmap::fromImage(image);
    });
}

QPixmap roundedRectIcon(const QPixmap& icon, const QSize& size, const QColor& color,
                        const QSize& radii, bool noCache)
{
    // A prefix of its own and the radii: a rounded-rectangle icon never comes back as the circle
    // of the same icon, nor as one with other corners.
    const QString key = makeKey(QStringLiteral("hrlogo|%1|%2x%3|%4|%5x%6"),
                                {keyNumber(icon.cacheKey()), keyNumber(size.width()),
                                 keyNumber(size.height()), keyColor(color),
                                 keyNumber(radii.width()), keyNumber(radii.height())});
    return cached(key, noCache, [&] {
        QImage image = transparentCanvas(size);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const QRect canvas = image.rect();
        painter.drawRect(QRect(canvas.topLeft(),
                               QPoint(canvas.left() + canvas.width() / 2 - 1, canvas.bottom())));
        painter.drawRoundedRect(canvas, radii.width(), radii.height(), Qt::AbsoluteSize);
        drawCentredAtPixelSize(painter, canvas, icon);
        painter.end();
        return QPixmap::fromImage(image);
    });
}

QPixmap svgIcon(const QString& svgPath, const QSize& size, bool noCache, double devicePixelRatio)
{
    const QString key = makeKey(QStringLiteral("icon-%1|%2x%3|%4"),
                                {keyText(svgPath), keyNumber(size.width()),
                                 keyNumber(size.height()), keyRatio(devicePixelRatio)});
    return cached(key, noCache, [&] {
        QSvgRenderer svg(svgPath);
        if (!svg.isValid()) {
            qWarning() << "PixmapUtils::svgIcon cannot read" << svgPath;
            return QPixmap();
        }
        const QRectF box = svg.viewBoxF();
        QSize logical = size;
        if (logical.width() == -1 && box.height() > 0)
            logical.setWidth(qRound(box.width() * logical.height() / box.height()));
        else if (logical.height() == -1 && box.width() > 0)
            logical.setHeight(qRound(box.height() * logical.width() / box.width()));
        const double ratio = usableRatio(devicePixelRatio);
        const QSize pixels = scaledSize(logical, ratio);
        if (pixels.isEmpty())
            return QPixmap();
        QPixmap pixmap(pixels);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // One logical pixel's worth stays free on the right and bottom, so a shape on the view
        // box's edge is not cut by the last pixel row.
        svg.render(&painter, QRectF(0, 0, pixels.width() - ratio, pixels.height() - ratio));
        painter.end();
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    });
}

QPixmap svgPixmap(const QString& svgPath, const QSize& size, int inset, bool noCache,
                  double devicePixelRatio)
{
    if (size.width() < inset || size.height() < inset)
        inset = 0;
    const QString key = makeKey(QStringLiteral("svgpix|%1|%2x%3|%4|%5"),
                                {keyText(svgPath), keyNumber(size.width()),
                                 keyNumber(size.height()), keyNumber(inset),
                                 keyRatio(devicePixelRatio)});
    return cached(key, noCache, [&] {
        const double ratio = usableRatio(devicePixelRatio);
        const QSize pixels = scaledSize(size, ratio);
        QSvgRenderer svg(svgPath);
        if (!svg.isValid())
            qWarning() << "PixmapUtils::svgPixmap cannot read" << svgPath;
        if (pixels.isEmpty())
            return QPixmap();
        QPixmap pixmap(pixels);
        pixmap.fill(Qt::transparent);
        if (svg.isValid()) {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRect canvas = pixmap.rect();
            const double w = std::max(0, pixels.width() - inset);
            const double h = std::max(0, pixels.height() - inset);
            const QRectF box((canvas.left() + canvas.right()) / 2 - w * 0.5,
                             (canvas.top() + canvas.bottom()) / 2 - h * 0.5, w, h);
            svg.render(&painter, box);
        }
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    });
}

QPixmap awesomeIcon(int glyph, int size, const QColor& color, const QMargins& margins,
                    bool noCache, double devicePixelRatio)
{
    const QString key = makeKey(
        QStringLiteral("awicon-%1|%2x%3|%4|%5|%6|%7|%8|%9"),
        {keyNumber(glyph), keyNumber(size), keyNumber(size), keyColor(color),
         keyRatio(devicePixelRatio), keyNumber(margins.left()), keyNumber(margins.top()),
         keyNumber(margins.right()), keyNumber(margins.bottom())});
    return cached(key, noCache, [&] {
        const double ratio = usableRatio(devicePixelRatio);
        const QIcon icon =
            Globals::instance().awesome()->icon(glyph, {{QStringLiteral("color"), color}});
        const int s = qRound(size * ratio);
        QImage image = transparentCanvas(
            QSize(qRound((size + margins.left() + margins.right()) * ratio),
                  qRound((size + margins.top() + margins.bottom()) * ratio)));
        if (image.isNull())
            return QPixmap();
        QPainter painter(&image);
        // Painted straight at device pixels: a pixmap asked of the icon would carry the
        // application's own ratio on top of ours.
        icon.paint(&painter, QRect(int(margins.left() * ratio), int(margins.top() * ratio), s, s));
        painter.end();
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    });
}

QPixmap rotatedAwesomeIcon(QChar tag, const QSize& size, const QColor& color, int angle,
                           bool noCache, double devicePixelRatio)
{
    // The colour and the angle are in the key too, so two callers that pick the same tag for
    // different colours still get their own pictures.
    const QString key = makeKey(QStringLiteral("rotatePix|%1|%2x%3|%4|%5|%6"),
                                {keyText(QString(tag)), keyNumber(size.width()),
                                 keyNumber(size.height()), keyRatio(devicePixelRatio),
                                 keyColor(color), keyNumber(angle)});
    return cached(key, noCache, [&] {
        constexpr int bugGlyph = 0xF188;
        const double ratio = usableRatio(devicePixelRatio);
        const QIcon icon =
            Globals::instance().awesome()->icon(bugGlyph, {{QStringLiteral("color"), color}});
        const int side = UiMetrics::iconFontSize;
        QImage image = transparentCanvas(scaledSize(QSize(side, side), ratio));
        QPainter painter(&image);
        icon.paint(&painter, image.rect());
        painter.end();
        QPixmap glyph = QPixmap::fromImage(image);
        glyph.setDevicePixelRatio(ratio);
        // The glyph is new on every call, so its turned copy could never be found again: keep
        // only the finished picture.
        return rotatedPixmap(glyph, false, true, angle);
    });
}

QPixmap rotatedPixmap(const QPixmap& source, bool smooth, bool noCache, double angle)
{
    const QString key = makeKey(QStringLiteral("rotpix|%1|%2|%3|%4"),
                                {keyNumber(source.cacheKey()), QString::number(angle),
                                 keyRatio(source.devicePixelRatioF()), keyFlag(smooth)});
    return cached(key, noCache, [&] {
        if (source.isNull())
            return QPixmap();
        const double r = source.devicePixelRatioF();
        QPixmap canvas(source.size());
        canvas.setDevicePixelRatio(r);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        const double cx = source.width() / r * 0.5;
        const double cy = source.height() / r * 0.5;
        painter.translate(cx, cy);
        painter.rotate(angle);
        painter.drawPixmap(int(-cx), int(-cy), source);
        painter.end();
        return canvas;
    });
}

QPixmap fontelloIcon(QChar glyph, const QColor& textColor, bool ring, const QColor& discColor,
                     int fontAddend)
{
    const int s = UiMetrics::size(52);
    return nameLogo(QString(glyph), textColor, discColor, QSize(s, s), ring, false, fontAddend,
                    QStringLiteral("Fontello"));
}

QPixmap spinnerFrame(const QSize& size, int angle, bool noCache, double devicePixelRatio)
{
    const QString key = makeKey(QStringLiteral("spin|%1x%2|%3|%4"),
                                {keyNumber(size.width()), keyNumber(size.height()),
                                 keyNumber(angle), keyRatio(devicePixelRatio)});
    return cached(key, noCache, [&] {
        const double ratio = usableRatio(devicePixelRatio);
        const QSize pixels = scaledSize(size, ratio);
        if (pixels.isEmpty())
            return QPixmap();
        QPixmap pixmap(pixels);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const double penWidth = size.width() / 7.0;
        painter.setPen(QPen(Qt::black, penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        // Inset by half the pen so the stroke stays inside the picture.
        const int m = int(std::ceil(penWidth * 0.5));
        painter.drawArc(QRect(m, m, size.width() - 2 * m, size.height() - 2 * m), -16 * angle,
                        300 * 16);
        painter.end();
        return pixmap;
    });
}

QPixmap trimIcon(const QSize& size, bool right, const QColor& color, bool noCache)
{
    const QString key =
        makeKey(QStringLiteral("trimicon|%1x%2|%3|%4"),
                {keyNumber(size.width()), keyNumber(size.height()), keyColor(color),
                 keyFlag(right)});
    return cached(key, noCache, [&] {
        QImage image = transparentCanvas(size);
        if (image.isNull())
            return QPixmap();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect canvas = image.rect();
        const double radius = size.height() / 6.2;
        QPainterPath outline;
        outline.addRoundedRect(QRectF(canvas), radius, radius);
        painter.setClipPath(outline);
        painter.fillRect(canvas, color);
        painter.setClipping(false);
        // Square the corners on the side that meets the selected range.
        const int h = int(size.width() * 0.5);
        const int shift = h + UiMetrics::size(1);
        painter.fillRect(canvas.translated(right ? shift : -shift, 0), color);

        const int g = std::max(int(h / 5.0), 1);
        const int gripHeight = int(size.height() * 0.5);
        const QColor grip(0x30, 0x30, 0x30);
        painter.setPen(grip);
        painter.setBrush(grip);
        painter.drawRoundedRect(QRect(h - g, (size.height() - gripHeight) / 2, 2 * g, gripHeight),
                                g, g);
        painter.end();
        return QPixmap::fromImage(image);
    });
}

QPixmap nextPrevIcon(bool prevActive, bool nextActive, int hovered, bool noCache,
                     double devicePixelRatio)
{
    const QString key = makeKey(QStringLiteral("nextPrev|%1|%2|%3|%4"),
                                {keyFlag(prevActive), keyFlag(nextActive),
                                 keyRatio(devicePixelRatio), keyNumber(hovered)});
    return cached(key, noCache, [&] {
        const double ratio = usableRatio(devicePixelRatio);
        const int W = UiMetrics::size(200);
        const int H = UiMetrics::size(40);
        const int M = UiMetrics::size(100);
        QImage image = ratioCanvas(QSize(W, H), ratio);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);

        const QColor hoverFill(0xf9, 0xf9, 0xf9);
        const QColor activeFill(0xe0, 0xe0, 0xe0);
        auto fill = [&](bool hover, bool active) {
            return hover ? hoverFill : active ? activeFill : QColor(Qt::white);
        };
        painter.fillRect(QRect(QPoint(0, 0), QPoint(M - 1, H - 1)), fill(hovered == 1, prevActive));
        painter.fillRect(QRect(QPoint(M, 0), QPoint(2 * M - 1, H - 1)),
                         fill(hovered == 2, nextActive));

        painter.setPen(Qt::darkGray);
        painter.setBrush(Qt::NoBrush);
        const int radius = UiMetrics::size(1) + UiMetrics::cornerRadius;
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0, 0, W, H), radius, radius);
        painter.setClipPath(outline);
        painter.drawPath(outline);
        painter.drawLine(QPointF(M + 0.5, 0), QPointF(M + 0.5, H));

        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(UiMetrics::size(20));
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        const QColor dimmed(0xac, 0xac, 0xac);
        const QColor plain(0x65, 0x65, 0x65);
        painter.setPen(hovered == 1 ? dimmed : plain);
        painter.drawText(QRect(0, 0, M, H), Qt::AlignCenter, QStringLiteral("<"));
        painter.setPen(hovered == 2 ? dimmed : plain);
        painter.drawText(QRect(M, 0, M, H), Qt::AlignCenter, QStringLiteral(">"));
        painter.end();
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    });
}

QPixmap audioLevelsPixmap(const QVector<int>& values, const QSize& size, const QColor& color,
                          int played)
{
    const int step = UiMetrics::size(3);
    const int width = step * (values.size() / 2);
    const int height = size.height() + (size.height() % 2 != 0 ? 1 : 0);
    QImage image = transparentCanvas(QSize(width, height));
    if (image.isNull())
        return QPixmap();
    QPainter painter(&image);
    const int s1 = UiMetrics::size(1);
    painter.setPen(QPen(color, s1));
    const int h2 = height / 2;
    for (int i = 0; i < values.size() - 1; i += 2) {
        painter.setOpacity(i < played ? 1.0 : 0.4);
        // Levels run from -128 to 128.
        const double f = values.at(i + 1) * 100 * 0.0078125 / 100;
        const double half = f * size.height() * 0.5;
        const int x = (i / 2) * step;
        painter.drawLine(QPointF(x, h2 - half), QPointF(x, h2 + half));
        painter.drawLine(QPointF(x + s1, h2 - half), QPointF(x + s1, h2 + half));
    }
    painter.end();
    return QPixmap::fromImage(image);
}

// ---- Thumbnails and previews ----------------------------------------------------------------

namespace {

// The logical size of a picture of `pixels` at `ratio`.
QSize logicalSize(const QSize& pixels, double ratio)
{
    return QSize(qRound(pixels.width() / ratio), qRound(pixels.height() / ratio));
}

QString thumbnailKey(const QString& pattern, const QPixmap& source, const QSize& size, double ratio,
                     int radius, const QColor& background, bool selected)
{
    return makeKey(pattern, {keyNumber(source.cacheKey()), keyNumber(size.width()),
                             keyNumber(size.height()), keyRatio(ratio), keyNumber(radius),
                             keyColor(background), keyFlag(selected)});
}

enum class ThumbnailScaling { Inside, Cover };
enum class ThumbnailOverlay { None, PlayIcon, FilmFrame };

// The rounded thumbnails share everything but how the source is scaled and what goes over it.
// Works on pictures only, so any thread may draw them.
QImage drawThumbnailImage(const QImage& source, const QSize& size, int radius, bool selected,
                          const QColor& background, double devicePixelRatio,
                          ThumbnailScaling scaling, ThumbnailOverlay overlay)
{
    const double ratio = usableRatio(devicePixelRatio);
    const int extra = selected ? qRound(UiMetrics::size(10) * ratio) : 0;
    QImage scaled;
    if (!source.isNull()) {
        if (scaling == ThumbnailScaling::Inside) {
            scaled = source.scaled(qRound(size.width() * ratio) + extra,
                                   qRound(size.height() * ratio) + extra, Qt::KeepAspectRatio,
                                   Qt::SmoothTransformation);
        } else {
            // Covers the box whatever its shape: a narrow source fills the width, a wide one the
            // height, and the other side overflows into the clip.
            const QSize box(int(size.width() * ratio + extra), int(size.height() * ratio + extra));
            const QSize cover = source.size().scaled(box, Qt::KeepAspectRatioByExpanding);
            if (cover.width() > 2 * box.width() || cover.height() > 2 * box.height()) {
                // Far from the box's shape, only the middle that shows is scaled: scaled whole, a
                // 4000x2 video frame became a picture of 270000x135 (150 MB, 0.4 s) to show 135x135.
                const double factor = std::min(double(source.width()) / box.width(),
                                               double(source.height()) / box.height());
                const QSize middle(std::clamp(int(std::ceil(box.width() * factor)), 1, source.width()),
                                   std::clamp(int(std::ceil(box.height() * factor)), 1, source.height()));
                const QRect shown(QPoint((source.width() - middle.width()) / 2, (source.height() - middle.height()) / 2),
                                  middle);
                scaled = source.copy(shown).scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            } else {
                scaled = source.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            }
        }
        scaled.setDevicePixelRatio(ratio);
    }

    // The canvas holds `size` logical pixels at the ratio, so the picture and its frame keep
    // their proportions on any screen.
    QImage image = ratioCanvas(size, ratio);
    if (image.isNull())
        return QImage();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect L(0, 0, size.width(), size.height());
    QPainterPath outline;
    outline.addRoundedRect(QRectF(L), radius, radius);
    painter.setClipPath(outline);
    painter.fillRect(L, background);
    if (!scaled.isNull())
        painter.drawImage(centredRect(L, logicalSize(scaled.size(), ratio)), scaled);

    if (overlay == ThumbnailOverlay::PlayIcon) {
        const int h4 = qRound(L.height() * 0.25);
        const QRect box = centredRect(L, QSize(qRound(L.width() * 0.25), h4));
        QSvgRenderer play(QStringLiteral(":/assets/images/playIcon.svg"));
        // The symbol keeps its own shape inside the box, however wide the thumbnail.
        const QSize symbol = play.defaultSize().scaled(box.size(), Qt::KeepAspectRatio);
        play.render(&painter, QRectF(centredRect(box, symbol)));
    } else if (overlay == ThumbnailOverlay::FilmFrame) {
        painter.drawImage(L, QImage(QStringLiteral(":/assets/images/videoFrame.png")));
    }

    painter.setBrush(Qt::NoBrush);
    if (selected) {
        painter.setPen(QPen(UiPalette::selectionColor, UiMetrics::size(4), Qt::SolidLine,
                            Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(outline);
    }
    painter.end();
    return image;
}

QPixmap drawThumbnail(const QPixmap& source, const QSize& size, int radius, bool selected,
                      const QColor& background, double devicePixelRatio,
                      ThumbnailScaling scaling, ThumbnailOverlay overlay)
{
    const QImage image = drawThumbnailImage(source.toImage(), size, radius, selected, background,
                                            devicePixelRatio, scaling, overlay);
    if (image.isNull())
        return QPixmap();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(usableRatio(devicePixelRatio));
    return pixmap;
}

} // namespace

QPixmap roundedPixmap(const QPixmap& source, const QSize& size, int radius,
                      const QColor& background, bool noCache, double devicePixelRatio)
{
    const QString key = makeKey(QStringLiteral("rcpix|%1|%2x%3|%4|%5|%6"),
                                {keyNumber(source.cacheKey()), keyNumber(size.width()),
                                 keyNumber(size.height()), keyRatio(devicePixelRatio),
                                 keyNumber(radius), keyColor(background)});
    return cached(key, noCache, [&] {
        if (source.isNull())
            return QPixmap();
        const double ratio = usableRatio(devicePixelRatio);
        QPixmap scaled = source.scaled(scaledSize(size, ratio), Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
        if (scaled.isNull())
            return QPixmap();
        scaled.setDevicePixelRatio(ratio);
        QImage image(scaled.size(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(background);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSize logical = logicalSize(scaled.size(), ratio);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(logical)), radius, radius);
        painter.setClipPath(outline);
        painter.drawPixmap(centredRect(QRect(QPoint(0, 0), logical), logical), scaled);
        painter.end();
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    });
}

QPixmap roundedThumbnail(const QPixmap& source, const QSize& size, int radius, bool selected,
                         const QColor& background, double devicePixelRatio, bool noCache)
{
    const QString key = thumbnailKey(QStringLiteral("rcrpix|%1|%2x%3|%4|%5|%6|%7"), source, size,
                                     devicePixelRatio, radius, background, selected);
    return cached(key, noCache, [&] {
        return drawThumbnail(source, size, radius, selected, background, devicePixelRatio,
                             ThumbnailScaling::Inside, ThumbnailOverlay::None);
    });
}

QPixmap roundedThumbnailFit(const QPixmap& source, const QSize& size, int radius, bool selected,
                            const QColor& background, double devicePixelRatio, bool noCache)
{
    const QString key = thumbnailKey(QStringLiteral("rcrpixnm|%1|%2x%3|%4|%5|%6|%7"), source,
                                     size, devicePixelRatio, radius, background, selected);
    return cached(key, noCache, [&] {
        return drawThumbnail(source, size, radius, selected, background, devicePixelRatio,
                             ThumbnailScaling::Cover, ThumbnailOverlay::None);
    });
}

QPixmap videoThumbnail(const QPixmap& source, const QSize& size, int radius, bool selected,
                       bool playIcon, double devicePixelRatio, const QColor& background,
                       bool noCache)
{
    const QString key =
        thumbnailKey(QStringLiteral("rcrpixt|%1|%2x%3|%4|%5|%6|%7|%8"), source, size,
                     devicePixelRatio, radius, background, selected)
            .replace(QLatin1String("%8"), keyFlag(playIcon));
    return cached(key, noCache, [&] {
        return drawThumbnail(source, size, radius, selected, background, devicePixelRatio,
                             ThumbnailScaling::Cover,
                             playIcon ? ThumbnailOverlay::PlayIcon : ThumbnailOverlay::FilmFrame);
    });
}

QImage roundedThumbnailFitImage(const QImage& source, const QSize& size, int radius, bool selected,
                                const QColor& background, double devicePixelRatio)
{
    return drawThumbnailImage(source, size, radius, selected, background, devicePixelRatio,
                              ThumbnailScaling::Cover, ThumbnailOverlay::None);
}

QImage videoThumbnailImage(const QImage& source, const QSize& size, int radius, bool selected,
                           bool playIcon, double devicePixelRatio, const QColor& background)
{
    return drawThumbnailImage(source, size, radius, selected, background, devicePixelRatio,
                              ThumbnailScaling::Cover,
                              playIcon ? ThumbnailOverlay::PlayIcon : ThumbnailOverlay::FilmFrame);
}

void fitSize(QSize& pictureSize, QSize& canvasSize, const QSize& imageSize, const QSize& minSize,
             const QSize& maxSize)
{
    // A negative bound is no bound.
    constexpr int unbounded = 16777215;
    const QSize upper(maxSize.width() < 0 ? unbounded : maxSize.width(),
                      maxSize.height() < 0 ? unbounded : maxSize.height());
    const QSize lower(std::max(0, minSize.width()), std::max(0, minSize.height()));

    QSize s(qRound(imageSize.width() * UiMetrics::scaleRatio),
            qRound(imageSize.height() * UiMetrics::scaleRatio));
    if (s.width() > upper.width() || s.height() > upper.height())
        s.scale(upper, Qt::KeepAspectRatio);
    canvasSize = QSize(std::min(std::max(lower.width(), s.width()), upper.width()),
                       std::min(std::max(lower.height(), s.height()), upper.height()));
    pictureSize = s;
    if (s.width() > canvasSize.width() || s.height() > canvasSize.height())
        pictureSize.scale(canvasSize, Qt::KeepAspectRatio);
}

QPainterPath roundedRectPath(const QRect& rect, int radius, int roundedCorners)
{
    const QRectF r(rect);
    QPainterPath path;
    if ((roundedCorners & AllCorners) == 0) {
        path.addRect(r);
        return path;
    }
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(r, radius, radius);
    // A square over each corner that stays sharp.
    const QSizeF corner(radius, radius);
    if (!(roundedCorners & TopLeft))
        path.addRect(QRectF(r.topLeft(), corner));
    if (!(roundedCorners & TopRight))
        path.addRect(QRectF(QPointF(r.right() - radius, r.top()), corner));
    if (!(roundedCorners & BottomLeft))
        path.addRect(QRectF(QPointF(r.left(), r.bottom() - radius), corner));
    if (!(roundedCorners & BottomRight))
        path.addRect(QRectF(QPointF(r.right() - radius, r.bottom() - radius), corner));
    return path.simplified();
}

QPixmap roundedPreview(const QPixmap& source, const QSize& minSize, const QSize& maxSize,
                       int radius, int roundedCorners, double devicePixelRatio,
                       const QColor& background, bool noCache)
{
    // The corners are in the key: the same picture with other rounded corners is another picture.
    const QString key = makeKey(
        QStringLiteral("rcpoc|%1|%2x%3|%4x%5|%6|%7|%8|%9"),
        {keyNumber(source.cacheKey()), keyNumber(minSize.width()), keyNumber(minSize.height()),
         keyNumber(maxSize.width()), keyNumber(maxSize.height()), keyRatio(devicePixelRatio),
         keyNumber(radius), keyColor(background), keyNumber(roundedCorners & AllCorners)});
    return cached(key, noCache, [&] {
        const double ratio = usableRatio(devicePixelRatio);
        QSize picture;
        QSize canvas;
        fitSize(picture, canvas, source.size(), minSize, maxSize);
        // The right edge gives up size(2) logical pixels (room for the row's own border).
        const QSize logical(canvas.width() - UiMetrics::size(2), canvas.height());
        if (logical.isEmpty())
            return QPixmap();
        QImage image = ratioCanvas(logical, ratio);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect L(QPoint(0, 0), logical);
        const QRect pictureRect = centredRect(L, picture);
        painter.setClipPath(roundedRectPath(L, radius, roundedCorners));
        painter.fillRect(L, background);

        if (!source.isNull() && !picture.isEmpty()) {
            QPixmap scaled = source.scaled(scaledSize(picture, ratio), Qt::KeepAspectRatio,
                                           Qt::SmoothTransformation);
            scaled.setDevicePixelRatio(ratio);
            // A checkerboard under the picture shows where it is transparent.
            const int s = UiMetrics::size(6);
            const int m = qRound(s * ratio * 2);
            QPixmap tile(m, m);
            tile.setDevicePixelRatio(ratio);
            tile.fill(Qt::white);
            {
                QPainter tilePainter(&tile);
                tilePainter.setPen(Qt::NoPen);
                tilePainter.setBrush(QColor(0xdf, 0xdf, 0xdf));
                tilePainter.drawRect(0, 0, s, s);
                tilePainter.drawRect(s, s, s, s);
            }
            painter.fillRect(pictureRect, QBrush(tile));
            painter.drawPixmap(pictureRect, scaled);
        }
        painter.end();
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    });
}

} // namespace PixmapUtils
