#pragma once

#include <QColor>
#include <QLabel>

// The glyph box of a CheckBoxLabel: the checked or unchecked glyph of the "Fontello" icon font,
// darker while the pointer is over the box. GUI thread only.
class CheckBoxCustom : public QLabel
{
    Q_OBJECT
public:
    static const QChar checkedGlyph;
    static const QChar uncheckedGlyph;

    explicit CheckBoxCustom(QWidget* parent = nullptr);

    void setChecked(bool value);
    bool isChecked() const { return m_checked; }
    bool isHovered() const { return m_hover; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_checked = false;
    QColor m_color{0x797979};
    QColor m_hoverColor{0x111111};
    bool m_hover = false;
};
