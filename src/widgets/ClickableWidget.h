#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A plain area coloured by its own style sheet, with a hover colour and a `clicked` signal.
// A click counts only after the pointer entered, so a second click without leaving and
// re-entering emits nothing. GUI thread only.
class ClickableWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ClickableWidget(QWidget* parent = nullptr);

    void setClickable(bool on);
    bool isClickable() const { return m_clickable; }
    void setBackgroundColor(const QColor& color);
    void setHoverColor(const QColor& color) { m_hoverColor = color; }
    // Sets the style sheet "background-color: <#AARRGGBB>; <corner style>; ".
    void applyColor(const QColor& color);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pressed = false;
    bool m_clickable = true;
    bool m_hovered = false;
    QColor m_backgroundColor;
    QColor m_hoverColor;
    QString m_cornerStyle;
};
