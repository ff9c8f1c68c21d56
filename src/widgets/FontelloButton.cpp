#include "widgets/FontelloButton.h"

#include "widgets/UiMetrics.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace {
// Glyphs of the icon font that are drawn at sizes of their own.
constexpr uint kSmallGlyph = 0xFE850;
constexpr uint kLargeGlyph = 0xFE82B;
constexpr uint kMediumGlyph = 0xFE838;
} // namespace

FontelloButton::FontelloButton(uint symbol, int size, QWidget* parent, bool isSquare, const QColor& color,
                               const QColor& hoverBgColor, const QColor& hoverTextColor)
    : QPushButton(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_isSquare(isSquare)
    , m_color(color)
    , m_hoverBgColor(hoverBgColor)
    , m_hoverTextColor(hoverTextColor)
    , m_fontSize(symbol == kSmallGlyph ? UiMetrics::size(14) : UiMetrics::size(16))
{
    setContentsMargins(0, 0, 0, 0);
    setBorder(NoCorner, 0);
}

FontelloButton::FontelloButton(uint symbol, int size, int fontSize, int radius, int borderWidth,
                               QWidget* parent, const QColor& borderColor, const QColor& bgColor,
                               const QColor& color, const QColor& hoverBgColor,
                               const QColor& hoverTextColor)
    : QPushButton(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_isSquare(radius < 1)
    , m_bgColor(bgColor)
    , m_color(color)
    , m_hoverBgColor(hoverBgColor)
    , m_hoverTextColor(hoverTextColor)
    , m_fontSize(fontSize)
{
    setContentsMargins(0, 0, 0, 0);
    setFixedSize(size, size);
    setText(glyph());
    setStyleSheet(QStringLiteral("FontelloButton {    background-color: %2;   color: %3;   border: %7px solid %6;"
                                 "   border-radius: %8px;   font-family: fontello;   font-size: %1px;"
                                 "   margin: 0px;   padding: 0px;}"
                                 "FontelloButton:hover {   background-color: %4;   color: %5;}")
                      .arg(QString::number(fontSize), bgColor.name(QColor::HexArgb), color.name(),
                           hoverBgColor.name(QColor::HexArgb), hoverTextColor.name(),
                           borderColor.name(QColor::HexArgb), QString::number(borderWidth),
                           QString::number(radius)));
    setCursor(Qt::PointingHandCursor);
}

QString FontelloButton::glyph() const
{
    return QString(QChar(static_cast<ushort>(m_symbol & 0xFFFF)));
}

void FontelloButton::applyStyle()
{
    setFixedSize(m_size, m_size);
    setText(glyph());
    int glyphSize = m_fontSize;
    if (m_symbol == kLargeGlyph)
        glyphSize = UiMetrics::size(30);
    else if (m_symbol == kMediumGlyph)
        glyphSize = UiMetrics::size(26);
    const QString radius = m_isSquare ? m_border
                                      : QStringLiteral("border-radius: %1px;").arg(int(m_size * 0.5) - 1);
    setStyleSheet(QStringLiteral("FontelloButton {    background-color: %3;   color: %4;   %1;   border: none;"
                                 "   font-family: fontello;   font-size: %2px;   margin: 0px;   padding: 0px;}"
                                 "FontelloButton:hover {   background-color: %5;   color: %6;}")
                      .arg(radius, QString::number(glyphSize), m_bgColor.name(QColor::HexArgb),
                           m_color.name(), m_hoverBgColor.name(), m_hoverTextColor.name()));
    setCursor(Qt::PointingHandCursor);
}

void FontelloButton::setSymbol(uint symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    applyStyle();
}

void FontelloButton::setSize(int size)
{
    if (size == m_size)
        return;
    m_size = size;
    applyStyle();
}

void FontelloButton::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    applyStyle();
}

void FontelloButton::setBgColor(const QColor& color)
{
    if (color == m_bgColor)
        return;
    m_bgColor = color;
    applyStyle();
}

void FontelloButton::setHoverBgColor(const QColor& hoverBgColor)
{
    if (hoverBgColor == m_hoverBgColor)
        return;
    m_hoverBgColor = hoverBgColor;
    applyStyle();
}

void FontelloButton::setHoverTextColor(const QColor& hoverTextColor)
{
    if (hoverTextColor == m_hoverTextColor)
        return;
    m_hoverTextColor = hoverTextColor;
    applyStyle();
}

void FontelloButton::setFontSize(int fontSize)
{
    if (fontSize == m_fontSize)
        return;
    m_fontSize = fontSize;
    applyStyle();
}

void FontelloButton::setIsSquare(bool isSquare)
{
    m_isSquare = isSquare;
    if (isSquare)
        setBorder(NoCorner, 0);
    else
        applyStyle();
}

void FontelloButton::setBorder(int corner, int radius)
{
    m_border = QStringLiteral("border-radius: 0px;");
    static const char* const kCorners[] = {"border-top-left-radius: %1px;", "border-top-right-radius: %1px;",
                                           "border-bottom-left-radius: %1px;",
                                           "border-bottom-right-radius: %1px;"};
    for (int bit = 0; bit < 4; ++bit) {
        if (corner & (1 << bit))
            m_border += QString::fromLatin1(kCorners[bit]).arg(radius);
    }
    applyStyle();
}

void FontelloButton::setHover(bool hover)
{
    m_hover = hover;
    setAttribute(Qt::WA_TransparentForMouseEvents, !hover);
}

void FontelloButton::setRotate(double angle)
{
    m_rotate = angle;
}

void FontelloButton::setRenderOffset(const QPoint& offset)
{
    m_renderOffset = offset;
}

void FontelloButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect r = option.rect;
    const QPoint centre((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
    painter.translate(centre);
    painter.rotate(m_rotate);
    painter.translate(-centre);
    painter.translate(m_renderOffset);
    painter.drawControl(QStyle::CE_PushButton, option);
}

#include "moc_FontelloButton.cpp"
