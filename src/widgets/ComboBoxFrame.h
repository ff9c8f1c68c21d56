#pragma once

#include <QColor>
#include <QFrame>

class QLabel;

// What the program's combo boxes share: a click made of a press and a release inside, the
// hover background, and margins that follow the height. Each box writes its own style sheet from
// `currentBackgroundColor`.
class ComboBoxFrame : public QFrame
{
    Q_OBJECT
public:
    explicit ComboBoxFrame(QWidget* parent = nullptr);

    void setBackgroundColor(const QColor& color);
    void setHoverColor(const QColor& color);
    void setHoverEnabled(bool enabled) { m_hoverEnabled = enabled; }

signals:
    void clicked();

protected:
    QColor currentBackgroundColor() const { return m_currentBackgroundColor; }
    virtual void applyStyleSheet() = 0;
    // Shows pixmap in iconLabel at the pixel height of textLabel's font; a null one hides it.
    void showIcon(QLabel* iconLabel, const QLabel* textLabel, const QPixmap& pixmap) const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_pressed = false;
    bool m_hoverEnabled = true;
    QColor m_backgroundColor;
    QColor m_hoverBackgroundColor;
    QColor m_currentBackgroundColor;
};
