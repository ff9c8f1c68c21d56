#pragma once

#include <QFrame>

class CheckBoxCustom;
class QLabel;

// The program's own check box: an icon-font glyph and an optional text in one row with a light
// hover background. A click (press and release inside the row) flips it and emits `checked`;
// setChecked from code never emits. GUI thread only.
class CheckBoxLabel : public QFrame
{
    Q_OBJECT
public:
    explicit CheckBoxLabel(QWidget* parent = nullptr);

    // An empty text hides the text label.
    void setText(const QString& text);
    void setChecked(bool value);
    bool isChecked() const;
    // Rounds every corner and indents the glyph a little.
    void setBorderRadius(int radius);

    CheckBoxCustom* box() const { return m_box; }
    QLabel* textLabel() const { return m_textLabel; }

signals:
    void checked(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_checked = false;
    bool m_pressed = false;
    CheckBoxCustom* m_box;
    QLabel* m_textLabel;
};
