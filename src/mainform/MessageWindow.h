#pragma once

#include "mainform/PopupFrame.h"

class ClickableLabel;
class QLabel;

// A small frameless popup with a close glyph and one line of text, shown beside a chip when a
// change failed or cannot be made. It closes on its close glyph or when it loses the focus;
// its user sets delete-on-close. The text is shown as plain text. GUI thread only.
class MessageWindow : public PopupFrame
{
    Q_OBJECT
public:
    MessageWindow(const QString& message, QWidget* parent = nullptr);

    QString message() const;
    ClickableLabel* closeButton() const { return m_closeButton; }

private:
    ClickableLabel* m_closeButton;
    QLabel* m_messageLabel;
};
