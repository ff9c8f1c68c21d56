#pragma once

#include <QBrush>
#include <QFont>
#include <QLabel>
#include <QPen>

// A label (a chip's glyph) that can paint a small outlined number over its content, ending at
// its bottom-right corner: more digits grow to the left from the same anchor. GUI thread only.
class DigitLabel : public QLabel
{
    Q_OBJECT
public:
    explicit DigitLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setDigit(int digit);
    // No number is painted.
    void clearDigit();
    QString digit() const { return m_digit; }
    // Only `bold` decides the weight: Bold when set, Normal otherwise.
    void setDigitFont(int pixelSize, int weight, bool bold);
    QFont digitFont() const { return m_digitFont; }
    void setFillColor(const QColor& color);
    // The outline's width also becomes the anchor's distance from the right edge; the baseline
    // goes down to the bottom edge.
    void setOutline(const QColor& color, int width);
    int insetX() const { return m_insetX; }
    int insetY() const { return m_insetY; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont m_digitFont;
    QBrush m_fillBrush;
    QPen m_outlinePen;
    int m_insetX = 4;
    int m_insetY = 4;
    QString m_digit;
};
