#pragma once

#include <QLabel>

// The dark bubble under (or above) a capture toolbar that names the button under the mouse and
// its letter. The overlay shows and places it; it follows the buttons' enter and leave events
// only. GUI thread only.
class ButtonsHints : public QLabel
{
    Q_OBJECT
public:
    explicit ButtonsHints(QWidget* parent);

    // Sets the text and fits the label to it.
    void setHintText(const QString& text);

    // Where the bubble goes for a selection (overlay coordinates, inclusive edges), a toolbar,
    // the overlay and the bubble's own size: at the selection's left edge (shifted left by what
    // the toolbar would overflow the overlay), under the toolbar when there is room below the
    // selection, else above it. Not clamped to the overlay.
    static QPoint placement(const QRect& selection, const QSize& toolbar, const QSize& overlay,
                            const QSize& bubble);
};
