#pragma once

#include <QColor>
#include <QPoint>
#include <QPushButton>
#include <QString>

// A small push button showing one glyph of the product icon font ("fontello"), square or round,
// with its own glyph, background and hover colours. Its whole look is a style sheet that is
// rebuilt whenever one of its properties changes. GUI thread only.
class FontelloButton : public QPushButton
{
    Q_OBJECT
public:
    // Bits of `setBorder`.
    enum Corner { NoCorner = 0, TopLeft = 1, TopRight = 2, BottomLeft = 4, BottomRight = 8 };

    // `symbol` is a code point of the icon font (0xFE800 and up; its lower 16 bits are the
    // character shown). Transparent background, no corners.
    FontelloButton(uint symbol, int size, QWidget* parent = nullptr, bool isSquare = true,
                   const QColor& color = Qt::black, const QColor& hoverBgColor = Qt::transparent,
                   const QColor& hoverTextColor = Qt::black);
    // Square when `radius` is below 1; keeps this bordered look until a property changes.
    FontelloButton(uint symbol, int size, int fontSize, int radius, int borderWidth, QWidget* parent,
                   const QColor& borderColor, const QColor& bgColor, const QColor& color,
                   const QColor& hoverBgColor, const QColor& hoverTextColor);

    uint symbol() const { return m_symbol; }
    bool isSquare() const { return m_isSquare; }

public slots:
    void setSymbol(uint symbol);
    void setSize(int size);
    void setColor(const QColor& color);
    void setBgColor(const QColor& color);
    void setHoverBgColor(const QColor& hoverBgColor);
    void setHoverTextColor(const QColor& hoverTextColor);
    void setFontSize(int fontSize);
    void setIsSquare(bool isSquare);
    // `corner` is an OR of Corner bits; the corners show on square buttons only.
    void setBorder(int corner, int radius = 0);
    // Off makes the button transparent for the mouse: no highlight, clicks go to what is below.
    void setHover(bool hover);
    // Both show at the next repaint.
    void setRotate(double angle = 0);
    void setRenderOffset(const QPoint& offset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyStyle();
    QString glyph() const;

    uint m_symbol;
    int m_size;
    bool m_isSquare;
    QColor m_bgColor = Qt::transparent;
    QColor m_color;
    QColor m_hoverBgColor;
    QColor m_hoverTextColor;
    int m_fontSize = 0;
    QString m_border;
    double m_rotate = 0;
    bool m_hover = true;
    QPoint m_renderOffset;
};
