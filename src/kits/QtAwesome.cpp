#include "kits/QtAwesome.h"

#include <QFontDatabase>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QtDebug>

#include <algorithm>

const QColor QtAwesome::defaultColor(50, 50, 50);

namespace {

// Paints one glyph of the icon font at the size of the rectangle it is given.
class GlyphIconEngine : public QIconEngine
{
public:
    GlyphIconEngine(const QString& family, QChar glyph, const QColor& color)
        : m_family(family), m_glyph(glyph), m_color(color)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        if (m_family.isEmpty() || rect.isEmpty())
            return;
        QFont font(m_family);
        // The em square of Font Awesome is taller than its glyphs (they sit between the ascent
        // and the descent lines), so a pixel size of the rectangle's height makes a glyph fill
        // it without spilling.
        font.setPixelSize(std::max(1, std::min(rect.height(), rect.width())));
        font.setStyleStrategy(QFont::PreferAntialias);
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(font);
        painter->setPen(m_color);
        if (mode == QIcon::Disabled)
            painter->setOpacity(painter->opacity() * 0.4);
        painter->drawText(rect, Qt::AlignCenter, QString(m_glyph));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty())
            return QPixmap();
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, image.rect(), mode, state);
        painter.end();
        return QPixmap::fromImage(image);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QIconEngine* clone() const override
    {
        return new GlyphIconEngine(m_family, m_glyph, m_color);
    }

    QString key() const override { return QStringLiteral("ToviGlyphIconEngine"); }

private:
    QString m_family;
    QChar m_glyph;
    QColor m_color;
};

} // namespace

QtAwesome::QtAwesome(QObject* parent) : QObject(parent) {}

bool QtAwesome::initFont(const QString& fontPath)
{
    if (isReady())
        return true;
    const int fontId = QFontDatabase::addApplicationFont(fontPath);
    const QStringList families =
        fontId < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(fontId);
    if (families.isEmpty()) {
        qWarning() << "QtAwesome: cannot load the icon font" << fontPath;
        return false;
    }
    m_family = families.first();
    return true;
}

QFont QtAwesome::font(int pixelSize) const
{
    QFont font(m_family);
    font.setPixelSize(std::max(1, pixelSize));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QIcon QtAwesome::icon(int glyph, const QVariantMap& options) const
{
    QColor color = defaultColor;
    const QVariant wanted = options.value(QStringLiteral("color"));
    if (wanted.canConvert<QColor>() && wanted.value<QColor>().isValid())
        color = wanted.value<QColor>();
    // Font Awesome 4.7 lies wholly in the basic plane; anything else has no glyph here.
    const QChar character = glyph > 0 && glyph <= 0xFFFF ? QChar(glyph) : QChar();
    if (character.isNull())
        qWarning() << "QtAwesome: no glyph" << glyph;
    return QIcon(new GlyphIconEngine(character.isNull() ? QString() : m_family, character, color));
}

#include "moc_QtAwesome.cpp"
