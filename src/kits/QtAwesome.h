#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QVariantMap>

// The icon-font kit: Font Awesome 4.7 glyphs as QIcons and as a font for labels.
//
// `initFont` registers the font file once; after that `icon(glyph, options)` gives an icon that
// paints the glyph afresh at whatever size it is asked for (no stored bitmaps, so it stays sharp
// at any size and device pixel ratio). Options: "color" (QColor) is the glyph colour in every
// mode; without it the glyph is drawn in `defaultColor`. A disabled icon draws the same colour at
// reduced opacity.
// GUI thread only (fonts and painting of icons need it).
class QtAwesome : public QObject
{
    Q_OBJECT
public:
    explicit QtAwesome(QObject* parent = nullptr);

    // Registers the font at `fontPath` (a resource or a file). False, with a warning in the log,
    // when the file is missing or not a font; the kit then draws nothing.
    bool initFont(
        const QString& fontPath = QStringLiteral(":/assets/fonts/fontawesome-webfont.ttf"));
    bool isReady() const { return !m_family.isEmpty(); }
    // The family name the font registered under; empty before a successful `initFont`.
    QString family() const { return m_family; }

    // The icon font at `pixelSize` (at least 1) for labels that show glyphs as text.
    QFont font(int pixelSize) const;

    // An icon that draws the glyph (a Font Awesome code point such as 0xF188) filling the
    // height of whatever rectangle it is painted into, centred.
    QIcon icon(int glyph, const QVariantMap& options = QVariantMap()) const;

    static const QColor defaultColor;

private:
    QString m_family;
};
