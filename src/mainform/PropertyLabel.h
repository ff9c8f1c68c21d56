#pragma once

#include <QColor>
#include <QFrame>

class DigitLabel;
class QLabel;

// A clickable chip of one ticket property: an icon-font glyph (with an optional painted number)
// on the left, a bold text in the middle and a round picture (an avatar, with a tool tip) on the
// right, each hidden while it has nothing to show. Its background changes while the pointer is
// over it; a press and release inside emit `clicked`. Texts and tool tips are shown as plain
// text, whatever the service sent. GUI thread only.
class PropertyLabel : public QFrame
{
    Q_OBJECT
public:
    explicit PropertyLabel(QWidget* parent = nullptr);

    // An empty glyph hides it.
    void setGlyph(const QString& glyph);
    // The icon font at this size; a negative size is the default icon size, 0 keeps the size.
    void setGlyphSize(int pixelSize);
    void setGlyphVisible(bool visible);
    DigitLabel* digitLabel() const { return m_glyphLabel; }
    // An empty text hides it.
    void setText(const QString& text);
    QString text() const;
    void setTextFont(const QFont& font);
    void setTextColor(const QColor& color);
    // Shown from the next hover change or resize.
    void setBackgroundColor(const QColor& color);
    void setHoverColor(const QColor& color);
    // A null picture hides it and leaves the tool tip as it was.
    void setIcon(const QPixmap& pixmap, const QString& toolTip);
    void hideIcon();
    int iconHeight() const;
    QLabel* textLabel() const { return m_textLabel; }
    QLabel* iconLabel() const { return m_iconLabel; }
    QColor currentColor() const { return m_currentColor; }
    int margin() const { return m_margin; }
    // The chip's top-left corner on the screen: where the popups of a click open.
    QPoint globalTopLeft() const;
    void updateStyleSheet();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DigitLabel* m_glyphLabel;
    QLabel* m_textLabel;
    QLabel* m_iconLabel;
    QColor m_backgroundColor = Qt::transparent;
    QColor m_hoverColor;
    QColor m_currentColor = Qt::transparent;
    bool m_pressed = false;
    int m_margin;
};
