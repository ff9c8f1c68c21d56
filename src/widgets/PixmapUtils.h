#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

// Generated pictures of the interface. Every cached generator builds a text key from a fixed
// prefix and every argument that changes the picture, returns the picture stored under that key
// in `PixmapCache` when there is one (whatever `noCache` says), and otherwise draws it and
// stores it unless `noCache` is set. So a picture is drawn once per key for the whole run.
// GUI thread only.
namespace PixmapUtils {

// ---- Shared by every generator family -------------------------------------------------------

// Fills the place markers %1, %2, ... of `pattern` with `fields` in one pass (a field's own
// text is never scanned for markers); markers beyond the fields stay as they are.
QString makeKey(const QString& pattern, const QStringList& fields);
// Fields of keys. A free text (a name, a path) has backslashes and "|" escaped, so that it cannot fake
// a field boundary; colours are #aarrggbb (alpha changes the picture too); flags 0 or 1; a
// device pixel ratio in QString::arg's default form.
QString keyText(const QString& text);
inline QString keyColor(const QColor& color) { return color.name(QColor::HexArgb); }
inline QString keyFlag(bool flag) { return flag ? QStringLiteral("1") : QStringLiteral("0"); }
inline QString keyNumber(qint64 value) { return QString::number(value); }
inline QString keyRatio(double ratio) { return QStringLiteral("%1").arg(ratio); }

// The common pattern: lookup, draw on a miss, store unless `noCache`.
QPixmap cached(const QString& key, bool noCache, const std::function<QPixmap()>& draw);

// A premultiplied ARGB canvas of `size`, filled with transparent.
QImage transparentCanvas(const QSize& size);
// A box of `size` centred in `canvas` with integer arithmetic: left = (L + R) / 2 - (w - 1) / 2,
// the same for the top.
QRect centredRect(const QRect& canvas, const QSize& size);
// The inner size of a picture drawn inside a white ring: 0.95 of each side, both sides one
// larger when the width's margin would be odd (so the ring is even on both sides).
QSize ringInnerSize(const QSize& size);

// ---- Logos and initials ---------------------------------------------------------------------

// `source` scaled into a disc of `size`; with `ring`, inside a white ring.
QPixmap roundLogo(const QPixmap& source, const QSize& size, bool ring, bool noCache = false);

// `text` in `textColor` on a disc of `discColor` (inside a white ring with `ring`). The font is
// `fontFamily` at 0.4 of (inner height + fontAddend) pixels.
QPixmap initialsLogo(const QString& text, const QColor& textColor, const QColor& discColor,
                     const QSize& size, bool ring, bool noCache = false, int fontAddend = 0,
                     const QString& fontFamily = QString());
QString initialsLogoKey(const QString& text, const QColor& textColor, const QColor& discColor,
                        const QSize& size, bool ring, int fontAddend, const QString& fontFamily);
// `initialsLogo` of `initials(name)`.
QPixmap nameLogo(const QString& name, const QColor& textColor, const QColor& discColor,
                 const QSize& size, bool ring, bool noCache = false, int fontAddend = 0,
                 const QString& fontFamily = QString());
// First letter of the name and of its second word, upper case ("john-paul smith" gives "JP");
// "?" when the name has no letter to show.
QString initials(const QString& name);

// `source` at `size` with a count badge on its lower right, the canvas grown so the picture
// stays centred.
QPixmap notificationLogo(const QPixmap& source, const QSize& size, const QString& text,
                         const QSize& badgeSize, const QColor& textColor, const QColor& badgeColor,
                         const QColor& ringColor, bool noCache = false);
// `source` at `size` with the round online mark of `color` in its lower right corner.
QPixmap onlineLogo(const QPixmap& source, const QSize& size, const QColor& color,
                   bool noCache = false);
// The SVG symbol on a white disc, drawn at twice `size` and reduced.
QPixmap svgRoundLogo(const QString& svgPath, const QSize& size, bool noCache = false,
                     double devicePixelRatio = 1.0);

} // namespace PixmapUtils
