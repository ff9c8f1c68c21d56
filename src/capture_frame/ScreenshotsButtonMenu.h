#pragma once

#include <QList>
#include <QWidget>

class ScreenButton;
class ToolbarHost;

// The annotation toolbar: eleven buttons (six tools, save, copy, share, undo, close) that report
// which one was activated, by a click or by its letter typed anywhere while the overlay
// annotates. It doubles as a nine-colour palette: in the colour state a button offers its swatch.
// It only reports; the overlay decides what an index or a colour does. Its parent must be the
// overlay (a ToolbarHost). GUI thread only.
class ScreenshotsButtonMenu : public QWidget
{
    Q_OBJECT
public:
    // Fixed: the indexes `modeSelected` reports.
    enum Index {
        RectangleButton = 0, ArrowButton, LineButton, TextButton, DrawButton, PixelatorButton,
        SaveButton, CopyButton, ShareButton, UndoButton, CloseButton,
    };

    explicit ScreenshotsButtonMenu(QWidget* parent);

    const QList<ScreenButton*>& buttons() const { return m_buttons; }

signals:
    void modeSelected(int index);
    void colorSelected(const QColor& color);
    void changeToColorMode();
    void showHint(const QString& hint);
    void hideHint();

private:
    void addButton(int index, QChar glyph, const QColor& swatch, const QString& hint, QChar key, bool checkable);
    void onClicked(ScreenButton* button, int index);
    void onLetter(ScreenButton* button, int index);
    // Checks a checkable button and reports its colour (colour state) or its index.
    void activate(ScreenButton* button, int index);
    ToolbarHost* host() const;
    bool hostVisible() const;

    QList<ScreenButton*> m_buttons;
};
