#pragma once

#include <QColor>
#include <QPushButton>

// One square icon button of the annotation toolbar. In the colour state it shows a disc of its
// swatch colour instead of its icon; a checked tool button shows its icon in the tool's current
// colour. GUI thread only.
class ScreenButton : public QPushButton
{
    Q_OBJECT
public:
    // Fixed numbers: the toolbar and the overlay switch on them.
    enum ButtonState { Normal = 0, Color = 1 };

    ScreenButton(QChar glyph, const QColor& swatchColor, const QString& hint, QChar key, bool checkable,
                 QWidget* parent);

    bool isColorState() const { return m_state == Color; }
    ButtonState state() const { return m_state; }
    QChar key() const { return m_key; }
    QChar glyph() const { return m_glyph; }
    QString hint() const { return m_hint; }
    QColor swatchColor() const { return m_swatchColor; }
    // Re-reads the current colour of this button's tool from the settings.
    void updateStyleSheet();

public slots:
    // Ignored by buttons that are not checkable; unchecks the others.
    void setState(ScreenButton::ButtonState state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_swatchColor;
    QChar m_glyph;
    ButtonState m_state = Normal;
    QChar m_key;
    QString m_hint;
};
