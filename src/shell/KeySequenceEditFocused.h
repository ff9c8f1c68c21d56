#pragma once

#include <QKeySequence>
#include <QLineEdit>

// The editor of one global hotkey on the settings page. While it has the focus it shows a prompt
// and takes the next key combination the global input hook reports (not its own key events, so
// combinations another application would take still reach it). Escape shows the prompt again
// after a capture, and on the prompt cancels. Its text is never selectable nor typed into; the
// page reads the sequence with `keySequence` when the editing ends (`editingFinished`).
// GUI thread only.
class KeySequenceEditFocused : public QLineEdit
{
    Q_OBJECT
public:
    explicit KeySequenceEditFocused(QWidget* parent = nullptr);

    // Fixed prompt and looks.
    static QString prompt();

    // An empty sequence is ignored.
    void setKeySequence(const QKeySequence& sequence);
    QKeySequence keySequence() const { return m_keySequence; }
    bool isCapturing() const { return m_capturing; }
    // A combination of modifiers alone (no key to go with them).
    static bool isModifierOnly(int combination);

signals:
    void focusIn();
    void focusOut();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onHookKey(const QString& combination);
    void onTextChanged(const QString& text);
    void showPrompt();
    void centre();

    bool m_capturing = false;
    QKeySequence m_keySequence;
    QKeySequence m_previousKeySequence;
};
