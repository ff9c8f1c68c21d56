#pragma once

#include <QFrame>

// A small frameless popup window on white with a light rounded border, the look of the chips'
// popups (the date picker, the message popup). It closes when it loses the focus, as popups do.
// GUI thread only.
class PopupFrame : public QFrame
{
    Q_OBJECT
public:
    // The object name is also the style sheet's selector.
    PopupFrame(const QString& objectName, QWidget* parent);
};
