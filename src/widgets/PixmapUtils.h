#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPainterPath>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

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

// ---- Icons and glyphs -----------------------------------------------------------------------

// `icon` at its own pixel size, centred on a disc of `color` filling `size`.
QPixmap circleIcon(const QPixmap& icon, const QSize& size, const QColor& color,
                   bool noCache = false);
// `icon` at its own pixel size, centred on a shape of `color` with square corners on the left
// and corners of `radii` on the right.
QPixmap roundedRectIcon(const QPixmap& icon, const QSize& size, const QColor& color,
                        const QSize& radii, bool noCache = false);
// The SVG at `size` logical pixels; a width (or height) of -1 follows the view box's aspect
// ratio. Null when the SVG cannot be read.
QPixmap svgIcon(const QString& svgPath, const QSize& size, bool noCache = false,
                double devicePixelRatio = 1.0);
// The SVG centred on a transparent picture of `size`, `inset` device pixels smaller than it
// (no inset when a side is smaller than the inset).
QPixmap svgPixmap(const QString& svgPath, const QSize& size, int inset, bool noCache = false,
                  double devicePixelRatio = 1.0);
// A Font Awesome glyph of the icon-font kit, `size` × `size` logical pixels in `color`, with
// transparent `margins` around it.
QPixmap awesomeIcon(int glyph, int size, const QColor& color, const QMargins& margins,
                    bool noCache = false, double devicePixelRatio = 1.0);
// The Font Awesome bug glyph at the icon-font size in `color`, turned by `angle` degrees.
// `tag` names the caller's variant; `size` only tells keys apart.
QPixmap rotatedAwesomeIcon(QChar tag, const QSize& size, const QColor& color, int angle,
                           bool noCache = false, double devicePixelRatio = 1.0);
// `source` turned by `angle` degrees about its centre, on a canvas of its own size.
QPixmap rotatedPixmap(const QPixmap& source, bool smooth, bool noCache, double angle);
// A glyph of the "Fontello" icon font on a disc, at the UI metric of 52 units.
QPixmap fontelloIcon(QChar glyph, const QColor& textColor, bool ring, const QColor& discColor,
                     int fontAddend = 0);
// One frame of the sync spinner: a 300-degree black arc starting `angle` degrees clockwise.
QPixmap spinnerFrame(const QSize& size, int angle, bool noCache = false,
                     double devicePixelRatio = 1.0);
// A handle of the trim slider: rounded on its outer side, square on the `right` (or left) side,
// with a dark grip in the middle.
QPixmap trimIcon(const QSize& size, bool right, const QColor& color, bool noCache = false);
// The "<" ">" button pair of ticket rows; `hovered` is 1 for the left half, 2 for the right.
QPixmap nextPrevIcon(bool prevActive, bool nextActive, int hovered, bool noCache = false,
                     double devicePixelRatio = 1.0);
// Level bars of a voice message: `values` holds pairs whose second value is a level in
// -128..128; bars before `played` are opaque. Not cached.
QPixmap audioLevelsPixmap(const QVector<int>& values, const QSize& size, const QColor& color,
                          int played);

// ---- Thumbnails and previews ----------------------------------------------------------------

// Corner bits of `roundedRectPath` and `roundedPreview`. Fixed: callers pass plain numbers.
enum RoundedCorner { TopLeft = 1, TopRight = 2, BottomLeft = 4, BottomRight = 8, AllCorners = 15 };

// `source` scaled into `size` with rounded corners; outside them `background`.
QPixmap roundedPixmap(const QPixmap& source, const QSize& size, int radius,
                      const QColor& background, bool noCache = false,
                      double devicePixelRatio = 1.0);
// A rounded thumbnail of `size` logical pixels, the source fitted inside on `background`;
// `selected` enlarges the picture and frames it in the selection colour.
QPixmap roundedThumbnail(const QPixmap& source, const QSize& size, int radius, bool selected,
                         const QColor& background, double devicePixelRatio = 1.0,
                         bool noCache = false);
// As `roundedThumbnail`, but the source covers the whole thumbnail and its overflow is cut off.
QPixmap roundedThumbnailFit(const QPixmap& source, const QSize& size, int radius, bool selected,
                            const QColor& background, double devicePixelRatio = 1.0,
                            bool noCache = false);
// The same two thumbnails as pictures, drawn in the caller's thread (any thread) and not cached.
QImage roundedThumbnailFitImage(const QImage& source, const QSize& size, int radius, bool selected,
                                const QColor& background, double devicePixelRatio = 1.0);
QImage videoThumbnailImage(const QImage& source, const QSize& size, int radius, bool selected,
                           bool playIcon, double devicePixelRatio = 1.0,
                           const QColor& background = Qt::black);
// `roundedThumbnailFit` with a play symbol (`playIcon`) or a film frame over it.
QPixmap videoThumbnail(const QPixmap& source, const QSize& size, int radius, bool selected,
                       bool playIcon, double devicePixelRatio = 1.0,
                       const QColor& background = Qt::black, bool noCache = false);
// An image preview sized between `minSize` and `maxSize` (see `fitSize`), the chosen corners
// rounded, a checkerboard under transparent parts.
QPixmap roundedPreview(const QPixmap& source, const QSize& minSize, const QSize& maxSize,
                       int radius, int roundedCorners, double devicePixelRatio = 1.0,
                       const QColor& background = Qt::transparent, bool noCache = false);
// The picture size (`imageSize` times the interface scale, shrunk into `maxSize`) and the canvas
// size (that, bounded by `minSize` and `maxSize`). A negative maximum side means no bound.
void fitSize(QSize& pictureSize, QSize& canvasSize, const QSize& imageSize, const QSize& minSize,
             const QSize& maxSize);
// A rectangle whose corners in `roundedCorners` are rounded with `radius`; no bits: plain.
QPainterPath roundedRectPath(const QRect& rect, int radius, int roundedCorners);

} // namespace PixmapUtils
